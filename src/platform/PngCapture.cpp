// PNG frames through SDL2_image, compressed on worker threads.
#include "platform/PngCapture.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

namespace zel {

// Copies each presented frame into a bounded queue, from which worker threads take jobs and save
// them as numbered PNG files. One mutex guards the queue, the busy count and the stop flag, and
// one condition variable wakes whoever waits on them: present for room, the workers for jobs,
// finish for the last write. A failed write sets a flag that nothing clears, so later calls to
// present refuse their frames at once.
std::unique_ptr<PngCaptureSink> PngCaptureSink::create(const std::string& directory, int threads) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec || !std::filesystem::is_directory(directory, ec)) {
        std::fprintf(stderr, "zelvanor: %s: cannot make the capture directory (%s)\n",
                     directory.c_str(), ec ? ec.message().c_str() : "not a directory");
        return nullptr;
    }
    // Initialised here, on one thread, so the workers only ever find it ready.
    IMG_Init(IMG_INIT_PNG);
    std::unique_ptr<PngCaptureSink> sink(new PngCaptureSink(directory));
    if (threads <= 0) {
        // The core count may be reported as 0, which the clamp turns into one thread; 8 cores give
        // 2, and 16 or more give 4.
        unsigned cores = std::thread::hardware_concurrency();
        // Leave most cores to the rasterizer; compression only has to keep up.
        threads = static_cast<int>(std::clamp(cores / 4u, 1u, 4u));
    }
    // Set before the first worker starts, since present relies on it; two waiting frames for each
    // thread asked for.
    sink->maxQueued_ = static_cast<size_t>(threads) * 2;
    for (int i = 0; i < threads; ++i) {
        SDL_Thread* t = SDL_CreateThread(&PngCaptureSink::workerMain, "png capture", sink.get());
        if (t) sink->workers_.push_back(t);
    }
    // One running worker is enough to go on; with none, present would block for good once the
    // queue was full.
    if (sink->workers_.empty()) {
        std::fprintf(stderr, "zelvanor: %s: cannot start the capture writer (%s)\n",
                     directory.c_str(), SDL_GetError());
        return nullptr;
    }
    return sink;
}

PngCaptureSink::~PngCaptureSink() {
    {
        // Set under the lock, so a worker that has just tested its condition cannot fall asleep
        // and miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The workers empty the queue before they return, so this can take as long as the remaining
    // writes.
    for (SDL_Thread* t : workers_) SDL_WaitThread(t, nullptr);
}

int PngCaptureSink::workerMain(void* self) {
    static_cast<PngCaptureSink*>(self)->work();
    return 0;
}

// Five digits is a minimum, not a limit: 42 gives frame-00042.png and 100000 gives
// frame-100000.png.
std::string PngCaptureSink::frameFileName(uint64_t index) {
    char name[40];
    std::snprintf(name, sizeof name, "frame-%05llu.png", static_cast<unsigned long long>(index));
    return name;
}

bool PngCaptureSink::present(const FrameView& frame) {
    if (failed_) return false;
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0 || frame.pitch <= 0) {
        std::fprintf(stderr, "zelvanor: %s: empty frame not written\n",
                     (std::filesystem::path(dir_) / frameFileName(next_)).c_str());
        failed_ = true;
        return false;
    }
    Job job;
    job.width = frame.width;
    job.height = frame.height;
    job.layout = frame.layout;
    // Rows are packed without padding: 640 pixels take 1280 bytes in RGB565 and 2560 in XRGB8888.
    // The source pitch may be larger, so rows are copied one by one, before the lock is taken.
    job.pitch = frame.width * (frame.layout == PixelLayout::RGB565 ? 2 : 4);
    job.pixels.resize(static_cast<size_t>(job.pitch) * frame.height);
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(
            job.pixels.data() + static_cast<size_t>(y) * job.pitch,
            static_cast<const uint8_t*>(frame.pixels) + static_cast<size_t>(y) * frame.pitch,
            job.pitch);
    std::unique_lock<std::mutex> lock(mutex_);
    // A bounded queue: a slow disk slows the show down instead of filling memory.
    changed_.wait(lock, [this] { return queue_.size() < maxQueued_; });
    // Numbered only when the frame is sure to be queued, so refused frames leave no gap.
    job.index = next_++;
    queue_.push_back(std::move(job));
    lock.unlock();
    changed_.notify_all();
    // A worker may fail after this returns, so the false can come with a later frame than the one
    // lost.
    return !failed_;
}

uint64_t PngCaptureSink::staleFrames(uint64_t from, uint64_t& first) const {
    uint64_t count = 0;
    first = UINT64_MAX;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
        const std::string name = entry.path().filename().string();
        unsigned long long index = 0;
        int end = 0;
        // end stays 0 unless the text after the number matches too, and comparing it with the
        // length rejects "frame-00007.png.bak". Building the name again rejects "frame-7.png".
        if (std::sscanf(name.c_str(), "frame-%5llu.png%n", &index, &end) != 1 ||
            size_t(end) != name.size() || name != frameFileName(index) || index < from)
            continue;
        ++count;
        first = std::min<uint64_t>(first, index);
    }
    return count;
}

bool PngCaptureSink::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue is not enough, as a worker may still be writing the last job it took.
    changed_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
    return !failed_;
}

void PngCaptureSink::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and everything queued is written
        Job job = std::move(queue_.front());
        queue_.pop_front();
        // Raised under the same lock as the pop, so finish cannot see an empty queue and no busy
        // worker in between.
        ++busy_;
        lock.unlock();
        changed_.notify_all();
        bool ok = write(job);
        if (ok)
            ++written_;
        else
            failed_ = true;
        // The result is recorded before busy_ drops, so finish sees it when it wakes.
        lock.lock();
        --busy_;
        changed_.notify_all();
    }
}

bool PngCaptureSink::write(const Job& job) const {
    std::string path = (std::filesystem::path(dir_) / frameFileName(job.index)).string();
    bool rgb565 = job.layout == PixelLayout::RGB565;
    // SDL only reads through the pointer here; it takes a mutable one.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(job.pixels.data()), job.width, job.height, rgb565 ? 16 : 32, job.pitch,
        rgb565 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888);
    // The unused byte of X8R8G8B8 is not alpha: write plain RGB so viewers see what was shown.
    SDL_Surface* rgb =
        source ? SDL_ConvertSurfaceFormat(source, SDL_PIXELFORMAT_RGB24, 0) : nullptr;
    bool ok = rgb && IMG_SavePNG(rgb, path.c_str()) == 0;
    if (!ok)
        std::fprintf(stderr, "zelvanor: %s: cannot write the frame (%s)\n", path.c_str(),
                     SDL_GetError());
    // The source surface only borrows the job's pixels; freeing it leaves them to the job.
    if (rgb) SDL_FreeSurface(rgb);
    if (source) SDL_FreeSurface(source);
    return ok;
}

}  // namespace zel
