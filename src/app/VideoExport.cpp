// ffmpeg runs without a shell, from an argument vector: raw frames arrive on its standard
// input, raw sound on descriptor 3, and the file name is handed over as one argument with
// ffmpeg's file: prefix, so no name can become an option or a protocol.
#include "app/VideoExport.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/FindProgram.h"
#include "platform/InterruptGuard.h"

extern char** environ;

namespace zel {

namespace fs = std::filesystem;

namespace {

constexpr int kSoundFd = 3;          // where ffmpeg reads the sound
constexpr int kPollMillis = 200;     // how often a wait on ffmpeg looks for an interrupt
constexpr int kPipeBytes = 1 << 20;  // room in each pipe, so ffmpeg and we overlap

// A descriptor above the three standard ones and above kSoundFd, closed in ffmpeg unless
// handed over: a pipe end that stayed open there would keep ffmpeg from ever seeing the end.
int highDescriptor(int fd) {
    if (fd < 0) return fd;
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

std::string formatFps(double fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", fps);
    return text;
}

}  // namespace

std::string lowerExtension(const std::string& file) {
    std::string ext = fs::path(file).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::vector<std::string> losslessPictureArgs(const std::string& file) {
    const std::string ext = lowerExtension(file);
    // FFV1 is what archives keep; the MP4 family cannot hold it, but H.264 without loss.
    if (ext == ".mkv" || ext == ".nut" || ext == ".avi") return {"-c:v", "ffv1"};
    if (ext == ".mp4" || ext == ".mov" || ext == ".m4v") return {"-c:v", "libx264", "-qp", "0"};
    return {};
}

void initHelperAttributes(posix_spawnattr_t& attr) {
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
}

std::string partialVideoName(const std::string& file, long pid) {
    fs::path p(file);
    fs::path dir = p.parent_path();
    std::string name(".");
    name += p.stem().string();
    name += '.';
    name += std::to_string(pid);
    name += ".partial";
    name += p.extension().string();
    // Always with a folder in front, so the name can never start with "-".
    return ((dir.empty() ? fs::path(".") : dir) / name).string();
}

// ---- export -------------------------------------------------------------------------------

std::unique_ptr<VideoExport> VideoExport::create(const std::string& file, double fps,
                                                 const std::string& program,
                                                 const InterruptGuard* interrupts,
                                                 const VideoOptions& options) {
    const std::string found = findProgram(program);
    if (found.empty()) {
        std::fprintf(stderr,
                     "zelvanor: %s: a video needs the ffmpeg command, which is not installed "
                     "(apt-get install ffmpeg)\n",
                     file.c_str());
        return nullptr;
    }
    std::error_code ec;
    if (fs::is_directory(file, ec)) {
        std::fprintf(stderr, "zelvanor: %s: is a folder, not a video file name\n", file.c_str());
        return nullptr;
    }
    fs::path dir = fs::path(file).parent_path();
    if (dir.empty()) dir = ".";
    if (!fs::is_directory(dir, ec) || ::access(dir.c_str(), W_OK) != 0) {
        std::fprintf(stderr, "zelvanor: %s: the folder %s does not exist or cannot be written\n",
                     file.c_str(), dir.c_str());
        return nullptr;
    }
    return std::unique_ptr<VideoExport>(new VideoExport(
        file, partialVideoName(file, long(::getpid())), found, fps, interrupts, options));
}

VideoExport::VideoExport(std::string file, std::string partial, std::string program, double fps,
                         const InterruptGuard* interrupts, VideoOptions options)
    : file_(std::move(file)),
      partial_(std::move(partial)),
      program_(std::move(program)),
      fps_(fps),
      interrupts_(interrupts),
      options_(std::move(options)) {}

VideoExport::~VideoExport() {
    if (!finished_) abandon();
    if (errorsFd_ >= 0) ::close(errorsFd_);
}

bool VideoExport::fail(const std::string& why) {
    if (!failed_) std::fprintf(stderr, "zelvanor: %s: %s\n", file_.c_str(), why.c_str());
    failed_ = true;
    return false;
}

bool VideoExport::ffmpegFailed(const std::string& why) {
    if (failed_) return false;
    closePipes();
    // Its message is complete once it has ended; a reader that closed our pipe ends soon.
    for (int i = 0; i < 50 && child_ > 0; ++i) {
        int status = 0;
        if (::waitpid(child_, &status, WNOHANG) == child_) child_ = -1;
        else ::usleep(20000);
    }
    std::string said;
    if (errorsFd_ >= 0) {
        char buf[4096];
        const off_t size = ::lseek(errorsFd_, 0, SEEK_END);
        const off_t from = size > off_t(sizeof buf) ? size - off_t(sizeof buf) : 0;
        const ssize_t n = ::pread(errorsFd_, buf, sizeof buf, from);
        std::string text(buf, n > 0 ? size_t(n) : 0);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.pop_back();
        said = text.substr(text.find_last_of('\n') == std::string::npos
                               ? 0
                               : text.find_last_of('\n') + 1);
        if (said.size() > 200) said = said.substr(0, 200) + "...";
    }
    return fail(said.empty() ? why : why + ": " + said);
}

// An interrupt: the run says so itself once it has tidied up.
bool VideoExport::stopQuietly() {
    failed_ = true;
    return false;
}

bool VideoExport::start(const FrameView& frame) {
    width_ = frame.width;
    height_ = frame.height;
    layout_ = frame.layout;
    const bool little = std::endian::native == std::endian::little;
    const char* pixels = layout_ == PixelLayout::RGB565 ? (little ? "rgb565le" : "rgb565be")
                                                        : (little ? "bgr0" : "0rgb");
    const std::string size = std::to_string(width_) + "x" + std::to_string(height_);
    const std::string ext = fs::path(file_).extension().string();

    std::vector<std::string> args = {
        program_, "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
        // Both inputs are fully described, so ffmpeg needs to look at no more than the first
        // packet of each before it starts: it opens them one after the other, and a longer look
        // at one would wait for data we can only send once it reads the other.
        "-probesize", "32", "-analyzeduration", "0", "-f", "rawvideo", "-pixel_format", pixels,
        "-video_size", size, "-framerate", formatFps(fps_), "-i", "pipe:0", "-probesize", "32",
        "-analyzeduration", "0", "-f", "s16le", "-sample_rate", "44100", "-channels", "2", "-i",
        "pipe:" + std::to_string(kSoundFd), "-map", "0:v:0", "-map", "1:a:0",
        // Most players want 4:2:0, which needs even sides.
        "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-pix_fmt", "yuv420p"};
    if (options_.lossless)
        for (std::string& a : losslessPictureArgs(file_)) args.push_back(std::move(a));
    if (!options_.segment.empty()) {
        for (const char* a : {"-c:a", "flac", "-metadata"}) args.push_back(a);
        args.push_back(std::string(kSegmentTag) + "=" + options_.segment);
    }
    if (ext == ".mp4" || ext == ".mov" || ext == ".m4v") {
        args.push_back("-movflags");
        args.push_back("+faststart");  // playable while it downloads
    }
    args.push_back("file:" + partial_);

    int framePipe[2], soundPipe[2];
    if (::pipe2(framePipe, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + strerror(errno));
    if (::pipe2(soundPipe, O_CLOEXEC) != 0) {
        ::close(framePipe[0]);
        ::close(framePipe[1]);
        return fail(std::string("pipe: ") + strerror(errno));
    }
    const int frameRead = highDescriptor(framePipe[0]), soundRead = highDescriptor(soundPipe[0]);
    frameFd_ = highDescriptor(framePipe[1]);
    soundFd_ = highDescriptor(soundPipe[1]);
    if (frameRead < 0 || soundRead < 0 || frameFd_ < 0 || soundFd_ < 0) {
        for (int fd : {frameRead, soundRead})
            if (fd >= 0) ::close(fd);
        closePipes();
        return fail("cannot set up the pipes to ffmpeg");
    }
    ::fcntl(frameFd_, F_SETPIPE_SZ, kPipeBytes);
    ::fcntl(soundFd_, F_SETPIPE_SZ, kPipeBytes);
    ::fcntl(frameFd_, F_SETFL, ::fcntl(frameFd_, F_GETFL) | O_NONBLOCK);
    ::fcntl(soundFd_, F_SETFL, ::fcntl(soundFd_, F_GETFL) | O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, frameRead, 0);
    posix_spawn_file_actions_adddup2(&actions, soundRead, kSoundFd);
    // ffmpeg's own errors are summarised in our line rather than printed beside it.
    if (errorsFd_ < 0) errorsFd_ = highDescriptor(::memfd_create("ffmpeg-errors", MFD_CLOEXEC));
    if (errorsFd_ >= 0) posix_spawn_file_actions_adddup2(&actions, errorsFd_, STDERR_FILENO);
    posix_spawnattr_t attr;
    initHelperAttributes(attr);

    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int err = posix_spawn(&child_, program_.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(frameRead);
    ::close(soundRead);
    if (err != 0) {
        child_ = -1;
        closePipes();
        return fail("cannot start " + program_ + " (" + strerror(err) + ")");
    }
    return true;
}

void VideoExport::addSound(const std::vector<int16_t>& samples) {
    if (failed_ || finished_) return;
    if (soundStart_ > 0 && soundStart_ == sound_.size()) {
        sound_.clear();
        soundStart_ = 0;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    sound_.insert(sound_.end(), bytes, bytes + samples.size() * sizeof(int16_t));
    if (child_ > 0) pumpSound(false);
}

bool VideoExport::pumpSound(bool wait) {
    while (soundStart_ < sound_.size()) {
        const ssize_t n =
            ::write(soundFd_, sound_.data() + soundStart_, sound_.size() - soundStart_);
        if (n > 0) {
            soundStart_ += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return ffmpegFailed("ffmpeg stopped taking the sound");
        if (!wait) return true;
        pollfd p{soundFd_, POLLOUT, 0};
        const int r = ::poll(&p, 1, kPollMillis);
        if (r < 0 && errno != EINTR) return fail(std::string("poll: ") + strerror(errno));
        if (r == 0 && interrupts_ && interrupts_->pending()) return stopQuietly();
    }
    sound_.clear();
    soundStart_ = 0;
    return true;
}

bool VideoExport::writeFrame(const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(frameFd_, data, size);
        if (n > 0) {
            data += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return ffmpegFailed("ffmpeg stopped taking frames");
        // Full: wait for room in either pipe, feeding the sound meanwhile, since ffmpeg may
        // want sound before it takes more picture.
        const bool sound = soundStart_ < sound_.size();
        pollfd p[2] = {{frameFd_, POLLOUT, 0}, {sound ? soundFd_ : -1, POLLOUT, 0}};
        const int r = ::poll(p, 2, kPollMillis);
        if (r < 0 && errno != EINTR) return fail(std::string("poll: ") + strerror(errno));
        if (r == 0 && interrupts_ && interrupts_->pending()) return stopQuietly();
        if (sound && (p[1].revents & (POLLOUT | POLLERR | POLLHUP)) && !pumpSound(false))
            return false;
    }
    return true;
}

bool VideoExport::present(const FrameView& frame) {
    if (failed_ || finished_) return false;
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0)
        return fail("a frame without pixels");
    if (child_ < 0) {
        if (!start(frame)) return false;
    } else if (frame.width != width_ || frame.height != height_ || frame.layout != layout_) {
        return fail("the frame size changed during the export");
    }
    const size_t row = size_t(width_) * (layout_ == PixelLayout::RGB565 ? 2 : 4);
    const auto* src = static_cast<const uint8_t*>(frame.pixels);
    if (size_t(frame.pitch) != row) {
        rows_.resize(row * size_t(height_));
        for (int y = 0; y < height_; ++y)
            std::memcpy(rows_.data() + row * size_t(y), src + size_t(frame.pitch) * size_t(y), row);
        src = rows_.data();
    }
    if (!writeFrame(src, row * size_t(height_))) return false;
    ++frames_;
    return pumpSound(false);
}

void VideoExport::closePipes() {
    for (int* fd : {&frameFd_, &soundFd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

int VideoExport::waitForProgram() {
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0) {
        if (errno != EINTR) {
            child_ = -1;
            return -1;
        }
    }
    child_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool VideoExport::finish() {
    if (finished_) return !failed_;
    if (failed_) {
        abandon();
        return false;
    }
    if (child_ < 0) {
        abandon();
        return fail("no frames to export; nothing written");
    }
    // The sound runs one frame's share ahead at most; write it before ending both streams.
    if (!pumpSound(true)) {
        abandon();
        return false;
    }
    closePipes();
    const int status = waitForProgram();
    if (status != 0) {
        abandon();
        return ffmpegFailed(status < 0 ? "ffmpeg did not finish"
                                       : "ffmpeg failed (exit status " + std::to_string(status) +
                                             ")");
    }
    std::error_code ec;
    fs::rename(partial_, file_, ec);
    if (ec) {
        abandon();
        return fail("cannot rename " + partial_ + " to it (" + ec.message() + ")");
    }
    finished_ = true;
    return true;
}

void VideoExport::abandon() {
    closePipes();
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        waitForProgram();
    }
    std::error_code ec;
    fs::remove(partial_, ec);
    finished_ = true;
}

}  // namespace zel
