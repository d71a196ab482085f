// The software Device: its resources (surfaces, textures, vertex buffers), render targets,
// copies and present, and the functions that reach a software device through a Device.
#include "device/SoftwareDevice.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "device/PixelFormat.h"
#include "device/SoftwareDeviceImpl.h"
#include "device/StageTimes.h"
#include "platform/FrameSink.h"

namespace zel {

namespace {

constexpr uint32_t kFewRects = 4;  // copies of at most this many strips draw only their tiles

// Counts levels by halving both sides, rounding down and holding each at 1, until both are 1.
// 640x480 passes 320x240, 160x120, 80x60, 40x30, 20x15, 10x7, 5x3 and 2x1 before 1x1, which makes
// 10.
uint32_t fullMipCount(uint32_t w, uint32_t h) {
    uint32_t n = 1;
    while (w > 1 || h > 1) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        ++n;
    }
    return n;
}

// A positive request is capped at 64. Zero or less goes by the core count, held to 1..16, and the
// standard library may report 0 cores when it can't tell, which counts as one.
int pickThreads(int asked) {
    if (asked > 0) return std::min(asked, 64);
    const unsigned hw = std::thread::hardware_concurrency();
    return int(std::clamp(hw == 0 ? 1u : hw, 1u, 16u));
}

}  // namespace

// A configuration it can't honour makes the constructor return early with backBuffer_ null.
// ready() reports that, and createSoftwareDevice then drops the device.
SoftwareDevice::SoftwareDevice(const SoftwareDeviceConfig& c)
    : config_(c),
      budget_(std::make_shared<MemoryBudget>(c.availableTextureMem)),
      fence_(std::make_shared<DrawFence>()),
      pipeline_(pickThreads(c.threads)) {
    fence_->attach(&SoftwareDevice::finishFromFence, this);
    const bool backOk = c.backBufferFormat == Format::X8R8G8B8 || c.backBufferFormat == Format::R5G6B5;
    const bool depthOk = c.depthFormat == Format::Unknown || c.depthFormat == Format::D16 ||
                         (c.depthFormat == Format::D24S8 && c.supportsD24S8);
    if (c.width == 0 || c.height == 0 || c.width > 16384 || c.height > 16384 || !backOk || !depthOk)
        return;
    // The back buffer and the automatic depth surface get no budget, so they don't lower what
    // getAvailableTextureMem reports. Depth surfaces made later through createDepthStencilSurface
    // do.
    backBuffer_ = Ref<SoftSurface>(new SoftSurface(c.backBufferFormat, c.width, c.height,
                                                   kUsageRenderTarget, Pool::Default, nullptr, fence_));
    colourTarget_ = backBuffer_;
    pipeline_.prepare(int32_t(c.width), int32_t(c.height));
    if (c.depthFormat != Format::Unknown) {
        autoDepth_ = Ref<SoftSurface>(new SoftSurface(c.depthFormat, c.width, c.height,
                                                      kUsageDepthStencil, Pool::Default, nullptr, fence_));
        depthTarget_ = autoDepth_;
    }

    // The fixed-function defaults of the original device.
    auto rs = [&](RenderState s, uint32_t v) { renderStates_[uint32_t(s)] = v; };
    // Depth testing starts on only when there is an automatic depth surface to test against.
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
    // Only stage 0 starts active: its colour is texture times current and its alpha is the
    // texture's. The other stages are disabled, and each stage reads the coordinate set of its own
    // number.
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

SoftwareDevice::~SoftwareDevice() {
    finishDrawing();  // resources the draws write to may outlive the device
    // The surfaces share the fence and may live on, so it must let go of this device's pointer
    // before the memory is gone.
    fence_->detach();
}

void SoftwareDevice::finishFromFence(void* self, const SoftSurface* s) {
    auto* d = static_cast<SoftwareDevice*>(self);
    // A surface the recording neither draws into nor samples (the lens flare's probe) waits
    // only for the batch in flight; the recording stays to be drawn with what comes after it.
    d->pipeline_.wait();
    // Either use forces the whole recording out: pending writes must land before the pixels are
    // accessed, and pending draws that sample the surface must see it as it was when they were
    // recorded.
    if (d->pipeline_.writes(s) || d->pipeline_.samples(s)) d->finishDrawing();
    d->stateChanged();  // the locked pixels may be a texture a recorded state has expanded
}

// With nothing recorded and no batch in flight this returns at once and adds no time. Otherwise
// the whole flush counts as time the calling thread spent waiting.
void SoftwareDevice::finishDrawing() {
    if (pipeline_.empty() && !pipeline_.busy()) return;
    const int64_t t0 = StageTimes::nowNanos();
    pipeline_.flush();
    times_.flushNanos += StageTimes::nowNanos() - t0;
}

// Joins two sources: counters_ holds the calls and primitives taken in, the pipeline holds the
// triangles and pixels that came out. Flushing first makes both cover the same draws.
RasterCounters SoftwareDevice::counters() {
    finishDrawing();
    RasterCounters c = counters_;
    c.trianglesRasterized = pipeline_.counters.trianglesRasterized;
    c.pixelsShaded = pipeline_.counters.pixelsShaded;
    return c;
}

// Unlike counters(), this leaves the current recording undrawn, so its set-up and shading are not
// in the result yet. The pipeline's times are copied, then the two fields measured on the calling
// thread are put over them.
PipelineTimes SoftwareDevice::times() {
    pipeline_.wait();  // a batch's times are counted when it is done
    PipelineTimes t = pipeline_.times;
    t.recordingNanos = times_.recordingNanos;
    t.flushNanos = times_.flushNanos;
    return t;
}

// The budget counts in 64 bits, so a larger amount is held at the 32-bit maximum instead of
// wrapping to a small one.
uint32_t SoftwareDevice::getAvailableTextureMem() {
    return uint32_t(std::min<uint64_t>(budget_->available(), 0xFFFFFFFFu));
}

// ---- resources ----

Result SoftwareDevice::createTexture(uint32_t width, uint32_t height, uint32_t levels,
                                     uint32_t usage, Format format, Pool pool, Ref<Texture>& out) {
    // Emptied before the checks, so a failed call leaves the caller with null and not with the old
    // texture.
    out.reset();
    if (width == 0 || height == 0 || !isColourFormat(format)) return kInvalidCall;
    if (width > config_.maxTextureSize || height > config_.maxTextureSize) return kInvalidCall;
    const bool target = usage & kUsageRenderTarget;
    if (target && (!config_.renderTargetTextures || pool != Pool::Default)) return kInvalidCall;
    const uint32_t full = fullMipCount(width, height);
    // Zero asks for the full chain, down to 1x1: a 256x64 texture gets 9 levels. Asking for more
    // than the full chain is refused.
    if (levels == 0) levels = full;
    if (levels > full) return kInvalidCall;

    std::shared_ptr<MemoryBudget> budget;
    uint64_t bytes = 0;
    // Only the default pool is charged. For other pools budget stays null, and the surfaces and
    // the error path below have nothing to give back.
    if (pool == Pool::Default) {
        for (uint32_t i = 0, w = width, h = height; i < levels; ++i) {
            bytes += SoftSurface::byteSize(format, w, h);
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
        // The whole chain is charged in one step before any level exists, so a texture that
        // doesn't fit fails without allocating.
        if (!budget_->take(bytes)) return kOutOfMemory;
        budget = budget_;
    }
    std::vector<Ref<SoftSurface>> surfaces;
    uint64_t made = 0;  // what the levels made so far charge the budget themselves
    try {
        // Reserving up front means emplace_back never has to grow the vector while it holds a bare
        // new surface, which would be lost if that allocation threw.
        surfaces.reserve(levels);
        for (uint32_t i = 0, w = width, h = height; i < levels; ++i) {
            // Of the usage flags only the render-target bit is passed on; setRenderTarget looks
            // for it on the surface.
            surfaces.emplace_back(
                new SoftSurface(format, w, h, usage & kUsageRenderTarget, pool, budget, fence_));
            made += SoftSurface::byteSize(format, w, h);
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
        out = Ref<Texture>(new SoftTexture(std::move(surfaces)));
    } catch (const std::bad_alloc&) {
        // Returns only the part no surface has taken over. If levels cost 64, 16 and 4 bytes and
        // the third throws, made is 80 and 4 go back here; the two finished surfaces account for
        // the 80.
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
            new SoftSurface(format, width, height, kUsageDepthStencil, Pool::Default, budget_, fence_));
    } catch (const std::bad_alloc&) {
        // The constructor threw, so no surface exists to return the charge.
        budget_->give(bytes);
        return kOutOfMemory;
    }
    return kOk;
}

// Image surfaces live in system memory: they are not charged to the budget, and with usage 0
// setRenderTarget refuses them.
Result SoftwareDevice::createImageSurface(uint32_t width, uint32_t height, Format format,
                                          Ref<Surface>& out) {
    out.reset();
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !isColourFormat(format))
        return kInvalidCall;
    try {
        out = Ref<Surface>(new SoftSurface(format, width, height, 0, Pool::SystemMem, nullptr, fence_));
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return kOk;
}

// Usage, vertex format and pool are ignored. The size must be 1 byte to 1 GiB, and the buffer is
// not charged to the texture budget.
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

// A null colour keeps the current colour target, while a null depth means drawing without depth.
// Everything is checked before anything changes, so a refused call leaves both targets as they
// were.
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
    // Recorded draws go to the target they were recorded for; they draw while the next
    // target's are recorded (a draw that samples them comes in a later batch).
    if (c != colourTarget_.get() || d != depthTarget_.get()) {
        // Submitting hands the batch over without asking for the full finish that finishDrawing
        // does. Setting the same pair again skips this and lets the recording grow.
        const int64_t t0 = StageTimes::nowNanos();
        pipeline_.submit();
        times_.flushNanos += StageTimes::nowNanos() - t0;
        stateChanged();
    }
    colourTarget_ = Ref<SoftSurface>::share(c);
    depthTarget_ = Ref<SoftSurface>::share(d);
    return kOk;
}

// Copies raw pixels between colour surfaces of one format, with no conversion or scaling. Without
// rects, or with a count of 0, the whole source is copied; without points, each rect lands at its
// own source position.
Result SoftwareDevice::copyRects(Surface* source, const Rect* rects, uint32_t count, Surface* dest,
                                 const Point* points) {
    auto* src = source ? dynamic_cast<SoftSurface*>(source) : nullptr;
    auto* dst = dest ? dynamic_cast<SoftSurface*>(dest) : nullptr;
    if (!src || !dst || src->format() != dst->format() || !isColourFormat(src->format()))
        return kInvalidCall;
    const Rect whole{0, 0, src->width(), src->height()};
    const uint32_t n = (rects && count > 0) ? count : 1;
    // A few rows of the target copied to or from a surface the recording leaves alone (the
    // lens flare's probe) need only the tiles they touch drawn: the rest of the recording
    // stays to be drawn with what comes after it.
    bool tilesOnly = rects && count > 0 && count <= kFewRects;
    for (uint32_t i = 0; tilesOnly && i < n; ++i)
        tilesOnly = rects[i].bottom - rects[i].top <= kTileHeight;
    // Needed on both paths: draws in flight could still be writing or sampling the pixels about to
    // be copied.
    pipeline_.wait();
    if (tilesOnly) {
        SoftSurface* target = colourTarget_.get();
        // The recording is expected to write to the colour target, and drawing the touched tiles
        // settles that. Sampling rules a surface out, because recorded draws would then see pixels
        // from after the copy.
        auto alone = [&](const SoftSurface* s) {
            return s == target ? !pipeline_.samples(s)
                               : !pipeline_.writes(s) && !pipeline_.samples(s);
        };
        tilesOnly = alone(src) && alone(dst);
    }
    if (!tilesOnly) finishDrawing();
    stateChanged();  // the copy may change a texture that a recorded state has expanded
    const size_t bpp = size_t(bytesPerPixel(src->format()));
    for (uint32_t i = 0; i < n; ++i) {
        Rect r = (rects && count > 0) ? rects[i] : whole;
        if (r.left >= r.right || r.top >= r.bottom) return kInvalidCall;
        int32_t dx = points ? points[i].x : r.left, dy = points ? points[i].y : r.top;
        // Clip to the source, then to the destination, moving both corners together.
        auto clip = [](int32_t& lo, int32_t& hi, int32_t& at, int32_t srcSize, int32_t dstSize) {
            // Example across: source span -3..100 placed at 600, source 64 wide, destination 640
            // wide. Here the span starts at 0 and the place becomes 603; the source cuts the end
            // to 64, and the 37 columns left in the destination cut it to 37.
            if (lo < 0) {
                at -= lo;
                lo = 0;
            }
            hi = std::min(hi, srcSize);
            // A place left of or above the destination skips as many source pixels: place -5 with
            // a start of 2 becomes place 0 with a start of 7. The start may now pass the end,
            // which the check after clipping treats as nothing to copy.
            if (at < 0) {
                lo -= at;
                at = 0;
            }
            if (at < dstSize) hi = std::min(hi, lo + (dstSize - at));
            else hi = lo;
        };
        clip(r.left, r.right, dx, src->width(), dst->width());
        clip(r.top, r.bottom, dy, src->height(), dst->height());
        // Clipped away entirely is no error; the other rects are still copied.
        if (r.left >= r.right || r.top >= r.bottom) continue;
        const size_t bytes = size_t(r.right - r.left) * bpp;
        const int32_t rows = r.bottom - r.top;
        if (tilesOnly) {
            try {
                // Draws still pending in the source area must land before it is read.
                if (src == colourTarget_.get()) pipeline_.drawTilesNow(r);
                // Draws pending under the destination must land first too, or they would later
                // paint over the copied pixels.
                if (dst == colourTarget_.get())
                    pipeline_.drawTilesNow({dx, dy, dx + (r.right - r.left), dy + rows});
            } catch (const std::bad_alloc&) {
                // Without memory for drawing single tiles, the whole recording is drawn instead,
                // which gives the copy the same pixels.
                finishDrawing();
            }
        }
        // Moving rows 0..9 down by 2 from the top would overwrite row 2 before it is read, so the
        // last row goes first. Overlap within a row is left to memmove.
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

Result SoftwareDevice::present() {
    finishDrawing();
    if (!config_.sink) return kOk;
    FrameView view;
    // The view points straight at the back buffer's memory, with no copy, so a reader has to step
    // rows by pitch and not by width.
    view.pixels = backBuffer_->bits();
    view.width = backBuffer_->width();
    view.height = backBuffer_->height();
    view.pitch = backBuffer_->pitch();
    // Two layouts are enough because the constructor accepts no other back buffer formats.
    view.layout = backBuffer_->format() == Format::R5G6B5 ? PixelLayout::RGB565 : PixelLayout::XRGB8888;
    return config_.sink->present(view) ? kOk : kFail;
}

namespace {

// Gives null for any other kind of Device, which the functions below turn into no action or an
// empty result.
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
        // The destructor is private, so even a device that failed its set-up goes through
        // release().
        d->release();
        return {};
    }
    return Ref<Device>(d);
}

void setFrameSink(Device& device, FrameSink* sink) {
    if (auto* d = soft(device)) d->setSink(sink);
}

// Fills argb tightly, width values to a row whatever the surface's pitch: in a 640-wide surface,
// pixel x 3, y 2 is at index 1283. On failure argb is left empty.
bool readSurface(Surface& surface, std::vector<uint32_t>& argb) {
    auto* s = dynamic_cast<SoftSurface*>(&surface);
    argb.clear();
    if (!s || !isColourFormat(s->format())) return false;
    // Pending draws have to land before the pixels are decoded.
    s->finishDraws();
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
    // Clears the alpha that decoding filled in, so 0xFF102030 becomes 0x00102030.
    for (auto& p : out) p &= 0x00FFFFFFu;
    return out;
}

// Reading the counters draws everything recorded so far, so calling it between draws cuts the
// recording into smaller batches.
RasterCounters rasterCounters(Device& device) {
    auto* d = soft(device);
    return d ? d->counters() : RasterCounters{};
}

PipelineTimes pipelineTimes(Device& device) {
    auto* d = soft(device);
    return d ? d->times() : PipelineTimes{};
}

void finishDrawing(Device& device) {
    if (auto* d = soft(device)) d->finishDrawing();
}

// Each call finishes the recording, even when the setting doesn't change.
void setRasterSkip(Device& device, bool skip) {
    if (auto* d = soft(device)) d->setSkip(skip);
}

void setDepthBounds(Device& device, bool on) {
    if (auto* d = soft(device)) d->setDepthBounds(on);
}

}  // namespace zel
