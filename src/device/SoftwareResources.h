// Surfaces, textures and vertex buffers of the software device, all in plain memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "device/Device.h"

namespace zel {

// Default-pool memory shared by a device and the resources it made; resources may outlive the
// device, so they hold the budget, not the device.
class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t total) : total_(total) {}
    bool take(uint64_t bytes);
    void give(uint64_t bytes) { used_ -= bytes; }
    uint64_t available() const;

private:
    uint64_t total_;
    std::atomic<uint64_t> used_{0};
};

class SoftSurface;

// Lets a resource finish the device's recorded draws before the CPU reads or writes its pixels.
// Resources may outlive the device, which detaches itself when it goes.
class DrawFence {
public:
    void attach(void (*finish)(void*, const SoftSurface*), void* context) {
        finish_ = finish;
        context_ = context;
    }
    void detach() { finish_ = nullptr; }
    // Finishes what the device has recorded that reads or writes s.
    void finish(const SoftSurface* s) {
        if (finish_) finish_(context_, s);
    }

private:
    void (*finish_)(void*, const SoftSurface*) = nullptr;
    void* context_ = nullptr;
};

// Read-only 32-bit ARGB view of a colour surface for sampling: `alphaOr` is OR-ed into every
// texel (formats without alpha read as opaque).
struct TexelView {
    const uint32_t* texels = nullptr;
    int32_t pitch = 0;  // in texels
    int32_t width = 0, height = 0;
    uint32_t alphaOr = 0;
};

class SoftSurface final : public Surface {
public:
    // budget may be null (system memory and managed pool are not counted); so may fence.
    SoftSurface(Format format, uint32_t width, uint32_t height, uint32_t usage, Pool pool,
                std::shared_ptr<MemoryBudget> budget, std::shared_ptr<DrawFence> fence = nullptr);

    SurfaceDesc desc() const override { return {format_, usage_, pool_, width_, height_}; }
    Result lockRect(LockedRect& out, const Rect* rect, uint32_t flags) override;
    Result unlockRect() override;

    Format format() const { return format_; }
    int32_t width() const { return int32_t(width_); }
    int32_t height() const { return int32_t(height_); }
    int32_t pitch() const { return pitch_; }
    uint8_t* bits() { return bits_.get(); }
    const uint8_t* bits() const { return bits_.get(); }
    uint8_t* row(int32_t y) { return bits_.get() + size_t(y) * size_t(pitch_); }

    // Finishes the draws the device has recorded, so the pixels are the drawn ones.
    void finishDraws() {
        if (fence_) fence_->finish(this);
    }
    // Whether every stencil byte of a depth surface is 0 (made zeroed, never locked for
    // writing, no stencil cleared to another value), so clearing depth need not keep them.
    bool stencilZero() const { return stencilZero_; }
    void stencilWritten(uint32_t value) {
        if ((value & 255u) != 0) stencilZero_ = false;
    }
    // Marks the contents changed, so a cached expansion is rebuilt before the next sampling.
    void touch() { ++version_; }
    TexelView texelView();
    // Whether texelView would expand the pixels again (reading them).
    bool expansionStale() const {
        return (format_ == Format::R5G6B5 || format_ == Format::A1R5G5B5 ||
                format_ == Format::A4R4G4B4) &&
               expandedVersion_ != version_;
    }

    static uint64_t byteSize(Format format, uint32_t width, uint32_t height);

private:
    ~SoftSurface() override;

    Format format_;
    uint32_t width_, height_, usage_;
    Pool pool_;
    int32_t pitch_;
    std::unique_ptr<uint8_t[]> bits_;
    std::shared_ptr<MemoryBudget> budget_;
    std::shared_ptr<DrawFence> fence_;
    uint64_t charged_ = 0;
    int locks_ = 0;
    bool writeLock_ = false;
    bool stencilZero_ = true;
    uint64_t version_ = 1;
    uint64_t expandedVersion_ = 0;
    std::vector<uint32_t> expanded_;  // 16-bit formats expanded to ARGB for sampling
};

class SoftTexture final : public Texture {
public:
    explicit SoftTexture(std::vector<Ref<SoftSurface>> levels) : levels_(std::move(levels)) {}

    uint32_t levelCount() const override { return uint32_t(levels_.size()); }
    Result getLevelDesc(uint32_t level, SurfaceDesc& out) const override;
    Result getSurfaceLevel(uint32_t level, Ref<Surface>& out) override;
    Result lockRect(uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags) override;
    Result unlockRect(uint32_t level) override;

    SoftSurface* level(uint32_t i) const { return i < levels_.size() ? levels_[i].get() : nullptr; }

private:
    ~SoftTexture() override = default;
    std::vector<Ref<SoftSurface>> levels_;
};

class SoftVertexBuffer final : public VertexBuffer {
public:
    explicit SoftVertexBuffer(uint32_t bytes) : bytes_(bytes), data_(new uint8_t[bytes]()) {}

    uint32_t size() const override { return bytes_; }
    Result lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) override;
    Result unlock() override;

    const uint8_t* data() const { return data_.get(); }

private:
    ~SoftVertexBuffer() override = default;
    uint32_t bytes_;
    std::unique_ptr<uint8_t[]> data_;
    int locks_ = 0;
};

}  // namespace zel
