// The graphics device: the one contract between the drawing code and the rasterizer.
// Enum values follow the fixed-function API the show was designed against, so state
// tables read the same; the names are ours.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace zel {

class StageTimes;

// Result codes: 0 is success, negative values are failures.
using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kFail = static_cast<Result>(0x80004005u);
constexpr Result kOutOfMemory = static_cast<Result>(0x8007000Eu);
constexpr Result kInvalidCall = static_cast<Result>(0x8876086Cu);
constexpr bool succeeded(Result r) { return r >= 0; }
constexpr bool failed(Result r) { return r < 0; }

enum class Format : uint32_t {
    Unknown = 0,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    A1R5G5B5 = 25,
    A4R4G4B4 = 26,
    D16 = 80,
    D24S8 = 75,
};
int bytesPerPixel(Format f);  // 0 for Unknown

enum class Pool : uint32_t { Default = 0, Managed = 1, SystemMem = 2 };

enum Usage : uint32_t {
    kUsageNone = 0,
    kUsageRenderTarget = 0x1,
    kUsageDepthStencil = 0x2,
    kUsageWriteOnly = 0x8,
    kUsageDynamic = 0x200,
};

enum class RenderState : uint32_t {
    ZEnable = 7,
    FillMode = 8,
    ZWriteEnable = 14,
    AlphaTestEnable = 15,
    SrcBlend = 19,
    DestBlend = 20,
    CullMode = 22,
    ZFunc = 23,
    AlphaRef = 24,
    AlphaFunc = 25,
    AlphaBlendEnable = 27,
    FogEnable = 28,
    SpecularEnable = 29,
    FogColor = 34,
    EdgeAntialias = 40,
    StencilEnable = 52,
    Clipping = 136,
    Lighting = 137,
    ClipPlaneEnable = 152,
    VertexBlend = 151,
    IndexedVertexBlendEnable = 167,
};
constexpr uint32_t kRenderStateCount = 256;

enum class TextureStageState : uint32_t {
    ColorOp = 1,
    ColorArg1 = 2,
    ColorArg2 = 3,
    AlphaOp = 4,
    AlphaArg1 = 5,
    AlphaArg2 = 6,
    TexCoordIndex = 11,
    AddressU = 13,
    AddressV = 14,
    MagFilter = 16,
    MinFilter = 17,
    MipFilter = 18,
    TextureTransformFlags = 24,
};
constexpr uint32_t kTextureStageStateCount = 32;
constexpr uint32_t kTextureStageCount = 2;

enum Cull : uint32_t { kCullNone = 1, kCullClockwise = 2, kCullCounterClockwise = 3 };
enum FillMode : uint32_t { kFillPoint = 1, kFillWireframe = 2, kFillSolid = 3 };
enum DepthEnable : uint32_t { kDepthFalse = 0, kDepthTrue = 1 };

enum Blend : uint32_t {
    kBlendZero = 1,
    kBlendOne = 2,
    kBlendSrcColor = 3,
    kBlendInvSrcColor = 4,
    kBlendSrcAlpha = 5,
    kBlendInvSrcAlpha = 6,
    kBlendDestAlpha = 7,
    kBlendInvDestAlpha = 8,
    kBlendDestColor = 9,
    kBlendInvDestColor = 10,
};

enum Compare : uint32_t {
    kCmpNever = 1,
    kCmpLess = 2,
    kCmpEqual = 3,
    kCmpLessEqual = 4,
    kCmpGreater = 5,
    kCmpNotEqual = 6,
    kCmpGreaterEqual = 7,
    kCmpAlways = 8,
};

enum TextureOp : uint32_t {
    kOpDisable = 1,
    kOpSelectArg1 = 2,
    kOpSelectArg2 = 3,
    kOpModulate = 4,
};

enum TextureArg : uint32_t { kArgDiffuse = 0, kArgCurrent = 1, kArgTexture = 2 };
enum TextureFilter : uint32_t { kFilterNone = 0, kFilterPoint = 1, kFilterLinear = 2 };
enum TextureAddress : uint32_t { kAddressWrap = 1, kAddressMirror = 2, kAddressClamp = 3 };
enum TextureTransform : uint32_t { kTextureTransformDisable = 0 };
enum VertexBlendFlags : uint32_t { kVertexBlendDisable = 0 };

enum class PrimitiveType : uint32_t { PointList = 1, LineList = 2, TriangleList = 4 };

enum ClearFlags : uint32_t { kClearTarget = 1, kClearZBuffer = 2, kClearStencil = 4 };
enum LockFlags : uint32_t { kLockNone = 0, kLockReadOnly = 0x10, kLockDiscard = 0x2000 };

// Flexible vertex formats in use: pre-transformed position, diffuse, specular, one texture
// coordinate pair (32 bytes) and the same without specular (28 bytes).
constexpr uint32_t kFvfScreenVertex = 0x1C4;
constexpr uint32_t kFvfTextVertex = 0x144;

struct Rect {
    int32_t left, top, right, bottom;
};
struct Point {
    int32_t x, y;
};

struct DisplayMode {
    uint32_t width = 0, height = 0, refreshRate = 0;
    Format format = Format::Unknown;
};

struct DeviceCaps {
    uint32_t maxTextureWidth = 0, maxTextureHeight = 0;
};

struct SurfaceDesc {
    Format format = Format::Unknown;
    uint32_t usage = 0;
    Pool pool = Pool::Default;
    uint32_t width = 0, height = 0;
};

struct LockedRect {
    int32_t pitch = 0;  // bytes from one row to the next
    void* bits = nullptr;
};

// Intrusive reference count; a resource deletes itself when the last reference goes.
class Resource {
public:
    Resource() = default;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
    uint32_t addRef() { return ++refs_; }
    uint32_t release() {
        uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    uint32_t refCount() const { return refs_; }

protected:
    virtual ~Resource() = default;

private:
    std::atomic<uint32_t> refs_{1};
};

// Owning reference to a Resource. Adopts the creator's reference on construction from a
// raw pointer; copies add a reference.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}  // adopts
    Ref(const Ref& o) : p_(o.p_) {
        if (p_) p_->addRef();
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    Ref(const Ref<U>& o) : p_(o.get()) {
        if (p_) p_->addRef();
    }
    ~Ref() { reset(); }
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    void reset() {
        if (p_) std::exchange(p_, nullptr)->release();
    }
    static Ref share(T* p) {
        if (p) p->addRef();
        return Ref(p);
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const Ref& o) const { return p_ == o.p_; }

private:
    T* p_ = nullptr;
};

class Surface : public Resource {
public:
    virtual SurfaceDesc desc() const = 0;
    virtual Result lockRect(LockedRect& out, const Rect* rect, uint32_t flags) = 0;
    virtual Result unlockRect() = 0;
};

class Texture : public Resource {
public:
    virtual uint32_t levelCount() const = 0;
    virtual Result getLevelDesc(uint32_t level, SurfaceDesc& out) const = 0;
    virtual Result getSurfaceLevel(uint32_t level, Ref<Surface>& out) = 0;
    virtual Result lockRect(uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags) = 0;
    virtual Result unlockRect(uint32_t level) = 0;
};

class VertexBuffer : public Resource {
public:
    virtual uint32_t size() const = 0;  // bytes
    // size 0 locks from offset to the end. The memory stays the same across unlock and re-lock.
    virtual Result lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) = 0;
    virtual Result unlock() = 0;
};

// The device operations the show relies on. One frame is drawn between beginScene and
// endScene and handed on by present.
class Device : public Resource {
public:
    virtual Result getDisplayMode(DisplayMode& out) = 0;
    virtual uint32_t getAvailableTextureMem() = 0;
    virtual Result getDeviceCaps(DeviceCaps& out) = 0;

    virtual Result createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                 Format format, Pool pool, Ref<Texture>& out) = 0;
    virtual Result createDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                             Ref<Surface>& out) = 0;
    virtual Result createImageSurface(uint32_t width, uint32_t height, Format format,
                                      Ref<Surface>& out) = 0;
    virtual Result createVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, Pool pool,
                                      Ref<VertexBuffer>& out) = 0;

    virtual Result getBackBuffer(Ref<Surface>& out) = 0;
    virtual Result getRenderTarget(Ref<Surface>& out) = 0;
    virtual Result getDepthStencilSurface(Ref<Surface>& out) = 0;
    // depth may be null: drawing then has no depth buffer.
    virtual Result setRenderTarget(Surface* colour, Surface* depth) = 0;
    // Copies rectangles between two surfaces of one format; null rects copies the whole source,
    // null points places each rectangle at its own position.
    virtual Result copyRects(Surface* source, const Rect* rects, uint32_t count, Surface* dest,
                             const Point* points) = 0;

    virtual Result clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour,
                         float z, uint32_t stencil) = 0;
    virtual Result beginScene() = 0;
    virtual Result endScene() = 0;
    virtual Result present() = 0;

    virtual Result setRenderState(RenderState state, uint32_t value) = 0;
    virtual Result getRenderState(RenderState state, uint32_t& out) = 0;
    virtual Result setTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) = 0;
    virtual Result getTextureStageState(uint32_t stage, TextureStageState state, uint32_t& out) = 0;
    virtual Result setTexture(uint32_t stage, Texture* texture) = 0;

    virtual Result setVertexShader(uint32_t fvf) = 0;
    virtual Result setStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) = 0;
    virtual Result drawPrimitive(PrimitiveType type, uint32_t startVertex,
                                 uint32_t primitiveCount) = 0;

    // State blocks record the states set between begin and end; capture refreshes a block's
    // recorded states from the current ones, apply sets them. Token 0 is never a block.
    virtual Result beginStateBlock() = 0;
    virtual Result endStateBlock(uint32_t& token) = 0;
    virtual Result captureStateBlock(uint32_t token) = 0;
    virtual Result applyStateBlock(uint32_t token) = 0;
    virtual Result deleteStateBlock(uint32_t token) = 0;

    // Where the drawing code adds the time of its stages (device/StageTimes.h); null, the
    // default, when nobody is measuring.
    virtual StageTimes* stageTimes() { return nullptr; }
};

}  // namespace zel
