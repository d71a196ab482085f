// Memory-backed surfaces, textures and vertex buffers.
#include "device/SoftwareResources.h"

#include <new>

#include "device/PixelFormat.h"

namespace zel {

// Charges the bytes only if they fit, without a lock. When another thread changes used_ in
// between, the failed exchange reloads used and the limit is tested again. With a total of 100 and
// 90 used, take(10) succeeds and fills the budget, while take(20) returns false and charges
// nothing.
bool MemoryBudget::take(uint64_t bytes) {
    uint64_t used = used_.load();
    do {
        if (used + bytes > total_) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
}

uint64_t MemoryBudget::available() const {
    uint64_t used = used_.load();
    // The test keeps the unsigned subtraction from wrapping to a huge amount.
    return used >= total_ ? 0 : total_ - used;
}

uint64_t SoftSurface::byteSize(Format format, uint32_t width, uint32_t height) {
    // Rows start on 4-byte boundaries, as locked rows of the original device did.
    uint64_t pitch = (uint64_t(width) * uint64_t(bytesPerPixel(format)) + 3) & ~uint64_t(3);
    // The product is formed in 64 bits. A 16-bit surface 3 wide and 2 high has rows of 6 bytes,
    // padded to 8, so it takes 16 bytes.
    return pitch * height;
}

SoftSurface::SoftSurface(Format format, uint32_t width, uint32_t height, uint32_t usage, Pool pool,
                         std::shared_ptr<MemoryBudget> budget, std::shared_ptr<DrawFence> fence)
    : format_(format),
      width_(width),
      height_(height),
      usage_(usage),
      pool_(pool),
      pitch_(int32_t((uint64_t(width) * uint64_t(bytesPerPixel(format)) + 3) & ~uint64_t(3))),
      bits_(new uint8_t[byteSize(format, width, height)]()),
      budget_(std::move(budget)),
      fence_(std::move(fence)) {
    // Only notes the charge and does not call take: whoever passes a budget must already have
    // taken this same byteSize from it. The destructor gives it back.
    if (budget_) charged_ = byteSize(format, width, height);
}

SoftSurface::~SoftSurface() {
    if (budget_) budget_->give(charged_);
}

Result SoftSurface::lockRect(LockedRect& out, const Rect* rect, uint32_t flags) {
    int32_t x = 0, y = 0;
    finishDraws();  // the CPU sees and changes drawn pixels, and later draws see its changes
    if (rect) {
        // Empty and inverted rectangles are refused as well as those reaching outside, so left and
        // top always name a real pixel.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
            rect->top >= rect->bottom || rect->right > int32_t(width_) ||
            rect->bottom > int32_t(height_))
            return kInvalidCall;
        x = rect->left;
        y = rect->top;
    }
    out.pitch = pitch_;
    // The pitch stays that of the whole surface, so the caller steps rows the same way inside a
    // rectangle. In a 16-bit surface with pitch 16, x 5 and y 2 give byte 2 * 16 + 10 = 42.
    out.bits = row(y) + size_t(x) * size_t(bytesPerPixel(format_));
    ++locks_;
    // One writing lock among several nested ones marks the whole group as writing. The caller may
    // store any stencil byte through the pointer, so the all-zero promise ends here.
    if (!(flags & kLockReadOnly)) {
        writeLock_ = true;
        stencilZero_ = false;
    }
    return kOk;
}

Result SoftSurface::unlockRect() {
    if (locks_ == 0) return kInvalidCall;
    // The version moves once, when the last lock goes, and only if one of them could write.
    // Read-only locks therefore keep the cached expansion.
    if (--locks_ == 0 && writeLock_) {
        writeLock_ = false;
        touch();
    }
    return kOk;
}

// 32-bit formats are viewed in place, while 16-bit ones go through a cached ARGB copy that is
// rebuilt only after the version has moved. The view borrows the surface's memory and must not
// outlive it.
TexelView SoftSurface::texelView() {
    TexelView v;
    v.width = int32_t(width_);
    v.height = int32_t(height_);
    switch (format_) {
        case Format::A8R8G8B8:
        case Format::X8R8G8B8:
            v.texels = reinterpret_cast<const uint32_t*>(bits_.get());
            // Exact, since the pitch is a multiple of 4.
            v.pitch = pitch_ / 4;
            // The span kernels write 0 to the unused top byte, so without this an X8R8G8B8 texel
            // would sample as transparent.
            v.alphaOr = format_ == Format::X8R8G8B8 ? 0xFF000000u : 0u;
            return v;
        case Format::R5G6B5:
        case Format::A1R5G5B5:
        case Format::A4R4G4B4:
            // version_ starts at 1 and expandedVersion_ at 0, so the first call always expands.
            if (expandedVersion_ != version_) {
                // Without room for the expansion the texture samples as unbound (white).
                try {
                    expanded_.resize(size_t(width_) * height_);
                } catch (const std::bad_alloc&) {
                    return TexelView{};
                }
                for (uint32_t y = 0; y < height_; ++y) {
                    const uint8_t* src = row(int32_t(y));
                    uint32_t* dst = expanded_.data() + size_t(y) * width_;
                    for (uint32_t x = 0; x < width_; ++x) dst[x] = decodePixel(format_, src + 2 * x);
                }
                // Set only after every row is decoded; a failed allocation leaves it behind, and
                // the next call tries again.
                expandedVersion_ = version_;
            }
            v.texels = expanded_.data();
            v.pitch = int32_t(width_);
            return v;
        default: return TexelView{};
    }
}

Result SoftTexture::getLevelDesc(uint32_t level, SurfaceDesc& out) const {
    if (level >= levels_.size()) return kInvalidCall;
    out = levels_[level]->desc();
    return kOk;
}

Result SoftTexture::getSurfaceLevel(uint32_t level, Ref<Surface>& out) {
    if (level >= levels_.size()) return kInvalidCall;
    // The caller gets the level itself, not a copy, so locks made through it and through the
    // texture share one count.
    out = Ref<Surface>(levels_[level]);
    return kOk;
}

Result SoftTexture::lockRect(uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags) {
    if (level >= levels_.size()) return kInvalidCall;
    return levels_[level]->lockRect(out, rect, flags);
}

Result SoftTexture::unlockRect(uint32_t level) {
    if (level >= levels_.size()) return kInvalidCall;
    return levels_[level]->unlockRect();
}

Result SoftVertexBuffer::lock(uint32_t offset, uint32_t size, void** out, uint32_t) {
    // Subtracting avoids a sum that wraps: with 100 bytes, offset 60 and size 0xFFFFFFF0 would add
    // up to 44 and pass, but the size exceeds the 40 left. A size of 0 is accepted at any offset
    // up to the end.
    if (!out || offset > bytes_ || (size != 0 && size > bytes_ - offset)) return kInvalidCall;
    *out = data_.get() + offset;
    ++locks_;
    return kOk;
}

Result SoftVertexBuffer::unlock() {
    // Refusing an unmatched unlock keeps the count from going below zero.
    if (locks_ == 0) return kInvalidCall;
    --locks_;
    return kOk;
}

}  // namespace zel
