// The software Device: resources, render and texture-stage state, state blocks, clears,
// copies, present, and draw submission into the rasterizer (row bands split across threads).
#include "device/SoftwareDevice.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <thread>

#include "device/PixelFormat.h"
#include "device/Rasterizer.h"
#include "device/SoftwareResources.h"
#include "device/ThreadPool.h"
#include "platform/FrameSink.h"

namespace zel {

namespace {

constexpr int kBandRows = 16;            // rows per band handed to one thread
constexpr uint64_t kParallelPixels = 16384;  // smaller draws stay on the calling thread
constexpr uint32_t kParallelLines = 64;        // as for lines

uint32_t fullMipCount(uint32_t w, uint32_t h) {
    uint32_t n = 1;
    while (w > 1 || h > 1) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        ++n;
    }
    return n;
}

// Byte offsets of the parts of a vertex format with pre-transformed positions.
struct VertexLayout {
    uint32_t size = 0;
    int diffuse = -1, specular = -1, tex = -1;
};

bool layoutOf(uint32_t fvf, VertexLayout& out) {
    if ((fvf & 0x00E) != 0x004) return false;  // only x, y, z, rhw positions
    uint32_t off = 16;
    if (fvf & 0x010) off += 12;  // normal
    if (fvf & 0x020) off += 4;   // point size
    if (fvf & 0x040) { out.diffuse = int(off); off += 4; }
    if (fvf & 0x080) { out.specular = int(off); off += 4; }
    const uint32_t texSets = (fvf >> 8) & 0xF;
    if (texSets > 8) return false;
    if (texSets > 0) out.tex = int(off);
    off += 8 * texSets;
    out.size = off;
    return true;
}

RasterVertex fetch(const uint8_t* p, const VertexLayout& l) {
    RasterVertex v;
    std::memcpy(&v.x, p, 16);
    v.diffuse = 0xFFFFFFFFu;  // the defaults of a format without these parts
    v.specular = 0;
    v.u = v.v = 0.0f;
    if (l.diffuse >= 0) std::memcpy(&v.diffuse, p + l.diffuse, 4);
    if (l.specular >= 0) std::memcpy(&v.specular, p + l.specular, 4);
    if (l.tex >= 0) std::memcpy(&v.u, p + l.tex, 8);
    return v;
}

struct StateBlock {
    std::map<uint32_t, uint32_t> renderStates;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> stageStates;
    bool hasTexture[kTextureStageCount] = {};
    Ref<Texture> textures[kTextureStageCount];
    bool hasFvf = false;
    uint32_t fvf = 0;
};

class SoftwareDevice final : public Device {
public:
    explicit SoftwareDevice(const SoftwareDeviceConfig& c);
    bool ready() const { return bool(backBuffer_); }

    Result getDisplayMode(DisplayMode& out) override {
        out = config_.displayMode;
        return kOk;
    }
    uint32_t getAvailableTextureMem() override {
        return uint32_t(std::min<uint64_t>(budget_->available(), 0xFFFFFFFFu));
    }
    Result getDeviceCaps(DeviceCaps& out) override {
        out.maxTextureWidth = out.maxTextureHeight = config_.maxTextureSize;
        return kOk;
    }

    Result createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                         Format format, Pool pool, Ref<Texture>& out) override;
    Result createDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                     Ref<Surface>& out) override;
    Result createImageSurface(uint32_t width, uint32_t height, Format format,
                              Ref<Surface>& out) override;
    Result createVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, Pool pool,
                              Ref<VertexBuffer>& out) override;

    Result getBackBuffer(Ref<Surface>& out) override {
        out = Ref<Surface>(backBuffer_);
        return kOk;
    }
    Result getRenderTarget(Ref<Surface>& out) override {
        out = Ref<Surface>(colourTarget_);
        return kOk;
    }
    Result getDepthStencilSurface(Ref<Surface>& out) override {
        out = Ref<Surface>(depthTarget_);
        return depthTarget_ ? kOk : kFail;
    }
    Result setRenderTarget(Surface* colour, Surface* depth) override;
    Result copyRects(Surface* source, const Rect* rects, uint32_t count, Surface* dest,
                     const Point* points) override;

    Result clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float z,
                 uint32_t stencil) override;
    Result beginScene() override {
        if (inScene_) return kInvalidCall;
        inScene_ = true;
        return kOk;
    }
    Result endScene() override {
        if (!inScene_) return kInvalidCall;
        inScene_ = false;
        return kOk;
    }
    Result present() override;

    Result setRenderState(RenderState state, uint32_t value) override;
    Result getRenderState(RenderState state, uint32_t& out) override;
    Result setTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) override;
    Result getTextureStageState(uint32_t stage, TextureStageState state, uint32_t& out) override;
    Result setTexture(uint32_t stage, Texture* texture) override;

    Result setVertexShader(uint32_t fvf) override;
    Result setStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) override;
    Result drawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;

    Result beginStateBlock() override;
    Result endStateBlock(uint32_t& token) override;
    Result captureStateBlock(uint32_t token) override;
    Result applyStateBlock(uint32_t token) override;
    Result deleteStateBlock(uint32_t token) override;

    void setSink(FrameSink* sink) { config_.sink = sink; }
    const RasterCounters& counters() const { return counters_; }
    void setSkip(bool skip) { skip_ = skip; }
    SoftSurface* backBuffer() const { return backBuffer_.get(); }

private:
    ~SoftwareDevice() override = default;

    bool resolve(DrawState& s);
    void drawTriangles(const DrawState& s, const uint8_t* data, uint32_t stride,
                       const VertexLayout& l, uint32_t count);
    static void bandJob(void* context, int index);
    void drawLines(const DrawState& s, const uint8_t* data, uint32_t stride, const VertexLayout& l,
                   uint32_t count);
    static void lineJob(void* context, int index);

    SoftwareDeviceConfig config_;
    std::shared_ptr<MemoryBudget> budget_;
    ThreadPool pool_;
    Ref<SoftSurface> backBuffer_, autoDepth_, colourTarget_, depthTarget_;

    uint32_t renderStates_[kRenderStateCount] = {};
    uint32_t stageStates_[kTextureStageCount][kTextureStageStateCount] = {};
    Ref<SoftTexture> textures_[kTextureStageCount];
    uint32_t fvf_ = 0;
    Ref<SoftVertexBuffer> stream_;
    uint32_t stride_ = 0;

    std::map<uint32_t, std::unique_ptr<StateBlock>> blocks_;
    std::unique_ptr<StateBlock> recording_;
    uint32_t nextToken_ = 1;
    bool inScene_ = false;
    bool skip_ = false;

    std::vector<TriangleSetup> setups_;  // reused across draws
    struct alignas(64) BandCount {
        uint64_t pixels = 0;
    };
    std::vector<BandCount> bandPixels_;
    const DrawState* bandState_ = nullptr;
    std::vector<RasterVertex> lineEnds_;  // reused across draws
    RasterCounters counters_;
};

int pickThreads(int asked) {
    if (asked > 0) return std::min(asked, 64);
    const unsigned hw = std::thread::hardware_concurrency();
    return int(std::clamp(hw == 0 ? 1u : hw, 1u, 16u));
}

SoftwareDevice::SoftwareDevice(const SoftwareDeviceConfig& c)
    : config_(c),
      budget_(std::make_shared<MemoryBudget>(c.availableTextureMem)),
      pool_(pickThreads(c.threads)),
      bandPixels_(size_t(pool_.size())) {
    const bool backOk = c.backBufferFormat == Format::X8R8G8B8 || c.backBufferFormat == Format::R5G6B5;
    const bool depthOk = c.depthFormat == Format::Unknown || c.depthFormat == Format::D16 ||
                         (c.depthFormat == Format::D24S8 && c.supportsD24S8);
    if (c.width == 0 || c.height == 0 || c.width > 16384 || c.height > 16384 || !backOk || !depthOk)
        return;
    backBuffer_ = Ref<SoftSurface>(new SoftSurface(c.backBufferFormat, c.width, c.height,
                                                   kUsageRenderTarget, Pool::Default, nullptr));
    colourTarget_ = backBuffer_;
    if (c.depthFormat != Format::Unknown) {
        autoDepth_ = Ref<SoftSurface>(new SoftSurface(c.depthFormat, c.width, c.height,
                                                      kUsageDepthStencil, Pool::Default, nullptr));
        depthTarget_ = autoDepth_;
    }

    // The fixed-function defaults of the original device.
    auto rs = [&](RenderState s, uint32_t v) { renderStates_[uint32_t(s)] = v; };
    rs(RenderState::ZEnable, autoDepth_ ? kDepthTrue : kDepthFalse);
    rs(RenderState::FillMode, kFillSolid);
    rs(RenderState::ZWriteEnable, 1);
    rs(RenderState::SrcBlend, kBlendOne);
    rs(RenderState::DestBlend, kBlendZero);
    rs(RenderState::CullMode, kCullCounterClockwise);
    rs(RenderState::ZFunc, kCmpLessEqual);
    rs(RenderState::AlphaFunc, kCmpAlways);
    rs(RenderState::Clipping, 1);
    rs(RenderState::Lighting, 1);
    for (uint32_t st = 0; st < kTextureStageCount; ++st) {
        auto ts = [&](TextureStageState s, uint32_t v) { stageStates_[st][uint32_t(s)] = v; };
        ts(TextureStageState::ColorOp, st == 0 ? kOpModulate : kOpDisable);
        ts(TextureStageState::ColorArg1, kArgTexture);
        ts(TextureStageState::ColorArg2, kArgCurrent);
        ts(TextureStageState::AlphaOp, st == 0 ? kOpSelectArg1 : kOpDisable);
        ts(TextureStageState::AlphaArg1, kArgTexture);
        ts(TextureStageState::AlphaArg2, kArgCurrent);
        ts(TextureStageState::TexCoordIndex, st);
        ts(TextureStageState::AddressU, kAddressWrap);
        ts(TextureStageState::AddressV, kAddressWrap);
        ts(TextureStageState::MagFilter, kFilterPoint);
        ts(TextureStageState::MinFilter, kFilterPoint);
        ts(TextureStageState::MipFilter, kFilterNone);
    }
}

// ---- resources ----

Result SoftwareDevice::createTexture(uint32_t width, uint32_t height, uint32_t levels,
                                     uint32_t usage, Format format, Pool pool, Ref<Texture>& out) {
    out.reset();
    if (width == 0 || height == 0 || !isColourFormat(format)) return kInvalidCall;
    if (width > config_.maxTextureSize || height > config_.maxTextureSize) return kInvalidCall;
    const bool target = usage & kUsageRenderTarget;
    if (target && (!config_.renderTargetTextures || pool != Pool::Default)) return kInvalidCall;
    const uint32_t full = fullMipCount(width, height);
    if (levels == 0) levels = full;
    if (levels > full) return kInvalidCall;

    std::shared_ptr<MemoryBudget> budget;
    uint64_t bytes = 0;
    if (pool == Pool::Default) {
        for (uint32_t i = 0, w = width, h = height; i < levels; ++i) {
            bytes += SoftSurface::byteSize(format, w, h);
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
        if (!budget_->take(bytes)) return kOutOfMemory;
        budget = budget_;
    }
    std::vector<Ref<SoftSurface>> surfaces;
    uint64_t made = 0;  // what the levels made so far charge the budget themselves
    try {
        surfaces.reserve(levels);
        for (uint32_t i = 0, w = width, h = height; i < levels; ++i) {
            surfaces.emplace_back(
                new SoftSurface(format, w, h, usage & kUsageRenderTarget, pool, budget));
            made += SoftSurface::byteSize(format, w, h);
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
        out = Ref<Texture>(new SoftTexture(std::move(surfaces)));
    } catch (const std::bad_alloc&) {
        if (budget) budget->give(bytes - made);
        return kOutOfMemory;
    }
    return kOk;
}

Result SoftwareDevice::createDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                                 Ref<Surface>& out) {
    out.reset();
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return kInvalidCall;
    if (format != Format::D16 && !(format == Format::D24S8 && config_.supportsD24S8))
        return kInvalidCall;
    const uint64_t bytes = SoftSurface::byteSize(format, width, height);
    if (!budget_->take(bytes)) return kOutOfMemory;
    try {
        out = Ref<Surface>(
            new SoftSurface(format, width, height, kUsageDepthStencil, Pool::Default, budget_));
    } catch (const std::bad_alloc&) {
        budget_->give(bytes);
        return kOutOfMemory;
    }
    return kOk;
}

Result SoftwareDevice::createImageSurface(uint32_t width, uint32_t height, Format format,
                                          Ref<Surface>& out) {
    out.reset();
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !isColourFormat(format))
        return kInvalidCall;
    try {
        out = Ref<Surface>(new SoftSurface(format, width, height, 0, Pool::SystemMem, nullptr));
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return kOk;
}

Result SoftwareDevice::createVertexBuffer(uint32_t bytes, uint32_t, uint32_t, Pool,
                                          Ref<VertexBuffer>& out) {
    out.reset();
    if (bytes == 0 || bytes > (1u << 30)) return kInvalidCall;
    try {
        out = Ref<VertexBuffer>(new SoftVertexBuffer(bytes));
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return kOk;
}

Result SoftwareDevice::setRenderTarget(Surface* colour, Surface* depth) {
    SoftSurface* c = colour ? dynamic_cast<SoftSurface*>(colour) : colourTarget_.get();
    if (!c || !(c->desc().usage & kUsageRenderTarget) || !isColourFormat(c->format()))
        return kInvalidCall;
    SoftSurface* d = nullptr;
    if (depth) {
        d = dynamic_cast<SoftSurface*>(depth);
        // A depth surface smaller than the target would leave pixels without depth.
        if (!d || !isDepthFormat(d->format()) || d->width() < c->width() || d->height() < c->height())
            return kInvalidCall;
    }
    colourTarget_ = Ref<SoftSurface>::share(c);
    depthTarget_ = Ref<SoftSurface>::share(d);
    return kOk;
}

Result SoftwareDevice::copyRects(Surface* source, const Rect* rects, uint32_t count, Surface* dest,
                                 const Point* points) {
    auto* src = source ? dynamic_cast<SoftSurface*>(source) : nullptr;
    auto* dst = dest ? dynamic_cast<SoftSurface*>(dest) : nullptr;
    if (!src || !dst || src->format() != dst->format() || !isColourFormat(src->format()))
        return kInvalidCall;
    const Rect whole{0, 0, src->width(), src->height()};
    const uint32_t n = (rects && count > 0) ? count : 1;
    const size_t bpp = size_t(bytesPerPixel(src->format()));
    for (uint32_t i = 0; i < n; ++i) {
        Rect r = (rects && count > 0) ? rects[i] : whole;
        if (r.left >= r.right || r.top >= r.bottom) return kInvalidCall;
        int32_t dx = points ? points[i].x : r.left, dy = points ? points[i].y : r.top;
        // Clip to the source, then to the destination, moving both corners together.
        auto clip = [](int32_t& lo, int32_t& hi, int32_t& at, int32_t srcSize, int32_t dstSize) {
            if (lo < 0) {
                at -= lo;
                lo = 0;
            }
            hi = std::min(hi, srcSize);
            if (at < 0) {
                lo -= at;
                at = 0;
            }
            if (at < dstSize) hi = std::min(hi, lo + (dstSize - at));
            else hi = lo;
        };
        clip(r.left, r.right, dx, src->width(), dst->width());
        clip(r.top, r.bottom, dy, src->height(), dst->height());
        if (r.left >= r.right || r.top >= r.bottom) continue;
        const size_t bytes = size_t(r.right - r.left) * bpp;
        const int32_t rows = r.bottom - r.top;
        const bool upward = src == dst && dy > r.top;  // overlapping copy downwards
        for (int32_t k = 0; k < rows; ++k) {
            const int32_t row = upward ? rows - 1 - k : k;
            std::memmove(dst->row(dy + row) + size_t(dx) * bpp,
                         src->row(r.top + row) + size_t(r.left) * bpp, bytes);
        }
    }
    dst->touch();
    return kOk;
}

// ---- frame ----

Result SoftwareDevice::clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour,
                             float z, uint32_t stencil) {
    SoftSurface* c = colourTarget_.get();
    SoftSurface* d = depthTarget_.get();
    const Rect whole{0, 0, c->width(), c->height()};
    const uint32_t n = (rects && count > 0) ? count : 1;
    const int bpp = bytesPerPixel(c->format());
    uint8_t pixel[4] = {};
    encodePixel(c->format(), colour, pixel);
    const uint32_t depth16 = quantiseDepth(z, kDepthMax16), depth24 = quantiseDepth(z, kDepthMax24);
    for (uint32_t i = 0; i < n; ++i) {
        Rect r = (rects && count > 0) ? rects[i] : whole;
        r.left = std::max(r.left, 0);
        r.top = std::max(r.top, 0);
        r.right = std::min(r.right, whole.right);
        r.bottom = std::min(r.bottom, whole.bottom);
        if (r.left >= r.right || r.top >= r.bottom) continue;
        const size_t w = size_t(r.right - r.left);
        for (int32_t y = r.top; y < r.bottom; ++y) {
            if (flags & kClearTarget) {
                uint8_t* p = c->row(y) + size_t(r.left) * size_t(bpp);
                if (bpp == 4) {
                    uint32_t v;
                    std::memcpy(&v, pixel, 4);
                    std::fill_n(reinterpret_cast<uint32_t*>(p), w, v);
                } else {
                    uint16_t v;
                    std::memcpy(&v, pixel, 2);
                    std::fill_n(reinterpret_cast<uint16_t*>(p), w, v);
                }
            }
            if (d && (flags & (kClearZBuffer | kClearStencil))) {
                uint8_t* p = d->row(y);
                if (d->format() == Format::D16) {
                    if (flags & kClearZBuffer)
                        std::fill_n(reinterpret_cast<uint16_t*>(p) + r.left, w, uint16_t(depth16));
                } else if ((flags & kClearZBuffer) && (flags & kClearStencil)) {
                    std::fill_n(reinterpret_cast<uint32_t*>(p) + r.left, w, (depth24 << 8) | (stencil & 255u));
                } else {
                    auto* q = reinterpret_cast<uint32_t*>(p) + r.left;
                    for (size_t x = 0; x < w; ++x) {
                        if (flags & kClearZBuffer) q[x] = (depth24 << 8) | (q[x] & 255u);
                        else q[x] = (q[x] & ~255u) | (stencil & 255u);
                    }
                }
            }
        }
    }
    if (flags & kClearTarget) c->touch();
    return kOk;
}

Result SoftwareDevice::present() {
    if (!config_.sink) return kOk;
    FrameView view;
    view.pixels = backBuffer_->bits();
    view.width = backBuffer_->width();
    view.height = backBuffer_->height();
    view.pitch = backBuffer_->pitch();
    view.layout = backBuffer_->format() == Format::R5G6B5 ? PixelLayout::RGB565 : PixelLayout::XRGB8888;
    return config_.sink->present(view) ? kOk : kFail;
}

// ---- state ----

Result SoftwareDevice::setRenderState(RenderState state, uint32_t value) {
    const uint32_t i = uint32_t(state);
    if (i >= kRenderStateCount) return kInvalidCall;
    if (recording_) recording_->renderStates[i] = value;
    else renderStates_[i] = value;
    return kOk;
}

Result SoftwareDevice::getRenderState(RenderState state, uint32_t& out) {
    const uint32_t i = uint32_t(state);
    if (i >= kRenderStateCount) return kInvalidCall;
    out = renderStates_[i];
    return kOk;
}

Result SoftwareDevice::setTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) {
    const uint32_t i = uint32_t(state);
    if (stage >= kTextureStageCount || i >= kTextureStageStateCount) return kInvalidCall;
    if (recording_) recording_->stageStates[{stage, i}] = value;
    else stageStates_[stage][i] = value;
    return kOk;
}

Result SoftwareDevice::getTextureStageState(uint32_t stage, TextureStageState state, uint32_t& out) {
    const uint32_t i = uint32_t(state);
    if (stage >= kTextureStageCount || i >= kTextureStageStateCount) return kInvalidCall;
    out = stageStates_[stage][i];
    return kOk;
}

Result SoftwareDevice::setTexture(uint32_t stage, Texture* texture) {
    if (stage >= kTextureStageCount) return kInvalidCall;
    auto* t = texture ? dynamic_cast<SoftTexture*>(texture) : nullptr;
    if (texture && !t) return kInvalidCall;
    if (recording_) {
        recording_->hasTexture[stage] = true;
        recording_->textures[stage] = Ref<Texture>::share(texture);
    } else {
        textures_[stage] = Ref<SoftTexture>::share(t);
    }
    return kOk;
}

Result SoftwareDevice::setVertexShader(uint32_t fvf) {
    if (recording_) {
        recording_->hasFvf = true;
        recording_->fvf = fvf;
    } else {
        fvf_ = fvf;
    }
    return kOk;
}

Result SoftwareDevice::setStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) {
    if (stream != 0) return kInvalidCall;
    auto* b = buffer ? dynamic_cast<SoftVertexBuffer*>(buffer) : nullptr;
    if (buffer && !b) return kInvalidCall;
    stream_ = Ref<SoftVertexBuffer>::share(b);
    stride_ = stride;
    return kOk;
}

// Recording only collects the states set; the device's own state stays as it was.
Result SoftwareDevice::beginStateBlock() {
    if (recording_) return kInvalidCall;
    recording_ = std::make_unique<StateBlock>();
    return kOk;
}

Result SoftwareDevice::endStateBlock(uint32_t& token) {
    token = 0;
    if (!recording_) return kInvalidCall;
    token = nextToken_++;
    blocks_[token] = std::move(recording_);
    return kOk;
}

Result SoftwareDevice::captureStateBlock(uint32_t token) {
    auto it = blocks_.find(token);
    if (it == blocks_.end() || recording_) return kInvalidCall;
    StateBlock& b = *it->second;
    for (auto& [state, value] : b.renderStates) value = renderStates_[state];
    for (auto& [key, value] : b.stageStates) value = stageStates_[key.first][key.second];
    for (uint32_t s = 0; s < kTextureStageCount; ++s)
        if (b.hasTexture[s]) b.textures[s] = Ref<Texture>(textures_[s]);
    if (b.hasFvf) b.fvf = fvf_;
    return kOk;
}

Result SoftwareDevice::applyStateBlock(uint32_t token) {
    auto it = blocks_.find(token);
    if (it == blocks_.end() || recording_) return kInvalidCall;
    const StateBlock& b = *it->second;
    for (auto& [state, value] : b.renderStates) renderStates_[state] = value;
    for (auto& [key, value] : b.stageStates) stageStates_[key.first][key.second] = value;
    for (uint32_t s = 0; s < kTextureStageCount; ++s)
        if (b.hasTexture[s])
            textures_[s] = Ref<SoftTexture>::share(static_cast<SoftTexture*>(b.textures[s].get()));
    if (b.hasFvf) fvf_ = b.fvf;
    return kOk;
}

Result SoftwareDevice::deleteStateBlock(uint32_t token) {
    return blocks_.erase(token) ? kOk : kInvalidCall;
}

// ---- drawing ----

void resolveStage(uint32_t op, uint32_t arg1, uint32_t arg2, Combine& combine, bool& tex1,
                  bool& tex2) {
    tex1 = (arg1 & 0xF) == kArgTexture;
    tex2 = (arg2 & 0xF) == kArgTexture;
    switch (op) {
        case kOpSelectArg1: combine = Combine::Arg1; break;
        case kOpSelectArg2: combine = Combine::Arg2; break;
        case kOpModulate: combine = Combine::Modulate; break;
        default:  // disabled: the diffuse colour passes through
            combine = Combine::Arg1;
            tex1 = false;
            break;
    }
}

bool SoftwareDevice::resolve(DrawState& s) {
    SoftSurface* c = colourTarget_.get();
    s.colour = c->bits();
    s.colourPitch = c->pitch();
    s.colourFormat = c->format();
    s.width = c->width();
    s.height = c->height();

    const uint32_t* rs = renderStates_;
    SoftSurface* d = depthTarget_.get();
    if (d && rs[uint32_t(RenderState::ZEnable)] != kDepthFalse) {
        s.depth = d->bits();
        s.depthPitch = d->pitch();
        s.depthFormat = d->format();
        s.depthWrite = rs[uint32_t(RenderState::ZWriteEnable)] != 0;
        s.depthFunc = rs[uint32_t(RenderState::ZFunc)];
    }

    const uint32_t* ts = stageStates_[0];
    const uint32_t colourOp = ts[uint32_t(TextureStageState::ColorOp)];
    resolveStage(colourOp, ts[uint32_t(TextureStageState::ColorArg1)],
                 ts[uint32_t(TextureStageState::ColorArg2)], s.colourCombine, s.colourArg1Tex,
                 s.colourArg2Tex);
    // A disabled colour operation switches the whole stage off, alpha included.
    resolveStage(colourOp == kOpDisable ? uint32_t(kOpDisable) : ts[uint32_t(TextureStageState::AlphaOp)],
                 ts[uint32_t(TextureStageState::AlphaArg1)], ts[uint32_t(TextureStageState::AlphaArg2)],
                 s.alphaCombine, s.alphaArg1Tex, s.alphaArg2Tex);
    auto reads = [](Combine op, bool t1, bool t2) {
        return op == Combine::Arg1 ? t1 : op == Combine::Arg2 ? t2 : (t1 || t2);
    };
    const bool readsTexture = reads(s.colourCombine, s.colourArg1Tex, s.colourArg2Tex) ||
                              reads(s.alphaCombine, s.alphaArg1Tex, s.alphaArg2Tex);
    SoftSurface* level0 = textures_[0] ? textures_[0]->level(0) : nullptr;
    if (readsTexture && level0) {
        s.tex = level0->texelView();
        s.sampleTexture = s.tex.texels != nullptr;
        s.linear = ts[uint32_t(TextureStageState::MagFilter)] == kFilterLinear;
        s.addressU = ts[uint32_t(TextureStageState::AddressU)];
        s.addressV = ts[uint32_t(TextureStageState::AddressV)];
    }

    s.fog = rs[uint32_t(RenderState::FogEnable)] != 0;
    s.fogColour = rs[uint32_t(RenderState::FogColor)];
    s.alphaTest = rs[uint32_t(RenderState::AlphaTestEnable)] != 0;
    s.alphaFunc = rs[uint32_t(RenderState::AlphaFunc)];
    s.alphaRef = rs[uint32_t(RenderState::AlphaRef)] & 255u;
    s.blend = rs[uint32_t(RenderState::AlphaBlendEnable)] != 0;
    s.srcBlend = rs[uint32_t(RenderState::SrcBlend)];
    s.destBlend = rs[uint32_t(RenderState::DestBlend)];
    prepareDrawState(s);
    return true;
}

void SoftwareDevice::bandJob(void* context, int index) {
    auto* self = static_cast<SoftwareDevice*>(context);
    const DrawState& s = *self->bandState_;
    const int n = self->pool_.size();
    uint64_t pixels = 0;
    for (const TriangleSetup& t : self->setups_) {
        // Bands b with b % n == index, starting at the first one that reaches the triangle.
        int32_t band = t.yMin / kBandRows;
        band += ((index - band % n) % n + n) % n;
        for (int32_t y = band * kBandRows; y <= t.yMax; y += n * kBandRows)
            pixels += rasterTriangleRows(s, t, y, y + kBandRows);
    }
    self->bandPixels_[size_t(index)].pixels += pixels;
}

void SoftwareDevice::drawTriangles(const DrawState& s, const uint8_t* data, uint32_t stride,
                                   const VertexLayout& l, uint32_t count) {
    setups_.clear();
    uint64_t work = 0;
    const uint32_t cull = renderStates_[uint32_t(RenderState::CullMode)];
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = data + size_t(3) * i * stride;
        const RasterVertex v0 = fetch(p, l), v1 = fetch(p + stride, l), v2 = fetch(p + 2 * stride, l);
        TriangleSetup t;
        if (!setUpTriangle(v0, v1, v2, cull, s.width, s.height, t)) continue;
        work += uint64_t(t.xMax - t.xMin + 1) * uint64_t(t.yMax - t.yMin + 1);
        setups_.push_back(t);
    }
    counters_.trianglesRasterized += setups_.size();
    if (setups_.empty() || skip_) return;
    if (pool_.size() == 1 || work < kParallelPixels) {
        for (const TriangleSetup& t : setups_)
            counters_.pixelsShaded += rasterTriangleRows(s, t, 0, s.height);
        return;
    }
    bandState_ = &s;
    for (auto& b : bandPixels_) b.pixels = 0;
    pool_.run(&SoftwareDevice::bandJob, this);
    for (auto& b : bandPixels_) counters_.pixelsShaded += b.pixels;
}

void SoftwareDevice::lineJob(void* context, int index) {
    auto* self = static_cast<SoftwareDevice*>(context);
    const BandFilter bands{kBandRows, self->pool_.size(), index};
    uint64_t pixels = 0;
    const std::vector<RasterVertex>& v = self->lineEnds_;
    for (size_t i = 0; i + 1 < v.size(); i += 2) pixels += rasterLine(*self->bandState_, v[i], v[i + 1], bands);
    self->bandPixels_[size_t(index)].pixels += pixels;
}

// Every thread walks every line and draws the pixels in its own row bands, so each pixel is
// drawn by one thread in submission order, as on one thread.
void SoftwareDevice::drawLines(const DrawState& s, const uint8_t* data, uint32_t stride,
                               const VertexLayout& l, uint32_t count) {
    if (pool_.size() == 1 || count < kParallelLines) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = data + size_t(2) * i * stride;
            counters_.pixelsShaded += rasterLine(s, fetch(p, l), fetch(p + stride, l));
        }
        return;
    }
    lineEnds_.clear();
    for (uint32_t i = 0; i < 2 * count; ++i) lineEnds_.push_back(fetch(data + size_t(i) * stride, l));
    bandState_ = &s;
    for (auto& b : bandPixels_) b.pixels = 0;
    pool_.run(&SoftwareDevice::lineJob, this);
    for (auto& b : bandPixels_) counters_.pixelsShaded += b.pixels;
}

Result SoftwareDevice::drawPrimitive(PrimitiveType type, uint32_t startVertex,
                                     uint32_t primitiveCount) {
    VertexLayout l;
    if (!layoutOf(fvf_, l)) return kInvalidCall;
    uint64_t perPrimitive;
    switch (type) {
        case PrimitiveType::TriangleList: perPrimitive = 3; break;
        case PrimitiveType::LineList: perPrimitive = 2; break;
        case PrimitiveType::PointList: perPrimitive = 1; break;
        default: return kInvalidCall;
    }
    if (primitiveCount == 0) return kOk;
    if (!stream_ || stride_ < l.size) return kInvalidCall;
    // Never read past the end of the buffer, whatever the counts say.
    const uint64_t vertices = perPrimitive * primitiveCount;
    const uint64_t last = (uint64_t(startVertex) + vertices - 1) * stride_ + l.size;
    if (last > stream_->size()) return kInvalidCall;

    ++counters_.drawCalls;
    DrawState s;
    resolve(s);
    const uint8_t* data = stream_->data() + uint64_t(startVertex) * stride_;
    const uint32_t fill = renderStates_[uint32_t(RenderState::FillMode)];
    if (type == PrimitiveType::TriangleList) {
        counters_.trianglesIn += primitiveCount;
        if (fill == kFillSolid || (fill != kFillWireframe && fill != kFillPoint)) {
            drawTriangles(s, data, stride_, l, primitiveCount);
        } else if (!skip_) {
            for (uint32_t i = 0; i < primitiveCount; ++i) {
                const uint8_t* p = data + size_t(3) * i * stride_;
                const RasterVertex v[3] = {fetch(p, l), fetch(p + stride_, l), fetch(p + 2 * stride_, l)};
                for (int k = 0; k < 3; ++k)
                    counters_.pixelsShaded += fill == kFillPoint ? rasterPoint(s, v[k])
                                                                  : rasterLine(s, v[k], v[(k + 1) % 3]);
            }
        }
    } else if (type == PrimitiveType::LineList) {
        counters_.linesIn += primitiveCount;
        if (!skip_) drawLines(s, data, stride_, l, primitiveCount);
    } else {
        counters_.pointsIn += primitiveCount;
        if (!skip_)
            for (uint32_t i = 0; i < primitiveCount; ++i)
                counters_.pixelsShaded += rasterPoint(s, fetch(data + size_t(i) * stride_, l));
    }
    colourTarget_->touch();
    return kOk;
}

SoftwareDevice* soft(Device& d) { return dynamic_cast<SoftwareDevice*>(&d); }

}  // namespace

Ref<Device> createSoftwareDevice(const SoftwareDeviceConfig& config) {
    SoftwareDevice* d = nullptr;
    try {
        d = new SoftwareDevice(config);
    } catch (const std::bad_alloc&) {
        return {};  // no room for the back or depth buffer: a set-up that failed
    }
    if (!d->ready()) {
        d->release();
        return {};
    }
    return Ref<Device>(d);
}

void setFrameSink(Device& device, FrameSink* sink) {
    if (auto* d = soft(device)) d->setSink(sink);
}

bool readSurface(Surface& surface, std::vector<uint32_t>& argb) {
    auto* s = dynamic_cast<SoftSurface*>(&surface);
    argb.clear();
    if (!s || !isColourFormat(s->format())) return false;
    const int bpp = bytesPerPixel(s->format());
    argb.resize(size_t(s->width()) * size_t(s->height()));
    for (int32_t y = 0; y < s->height(); ++y)
        for (int32_t x = 0; x < s->width(); ++x)
            argb[size_t(y) * size_t(s->width()) + size_t(x)] =
                decodePixel(s->format(), s->row(y) + size_t(x) * size_t(bpp));
    return true;
}

std::vector<uint32_t> readBackBuffer(Device& device) {
    std::vector<uint32_t> out;
    auto* d = soft(device);
    if (!d || !readSurface(*d->backBuffer(), out)) return {};
    for (auto& p : out) p &= 0x00FFFFFFu;
    return out;
}

RasterCounters rasterCounters(Device& device) {
    auto* d = soft(device);
    return d ? d->counters() : RasterCounters{};
}

void setRasterSkip(Device& device, bool skip) {
    if (auto* d = soft(device)) d->setSkip(skip);
}

}  // namespace zel
