// Streams through libsndfile's virtual I/O over the file's bytes, modules through libopenmpt.
#include "audio/SoundDecoder.h"

#include <libopenmpt/libopenmpt.h>
#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>


namespace zel {

namespace {

constexpr int kOutputRate = 44100;
// Modules that loop back on themselves forever are cut here (about 106 MB of sound).
constexpr double kLongestModuleSeconds = 20 * 60;
// Streams are cut at the same length: a few bytes of a compressed file can stand for hours.
constexpr double kLongestStreamSeconds = kLongestModuleSeconds;
// Rates outside these are broken headers: resampling from them would make gigabytes of sound
// from a few bytes, or none at all.
constexpr int kLowestRate = 1000, kHighestRate = 192000;

class MemoryBytes : public ByteSource {
public:
    explicit MemoryBytes(std::vector<uint8_t> b) : b_(std::move(b)) {}
    int64_t size() const override { return int64_t(b_.size()); }
    int64_t read(int64_t offset, void* out, int64_t n) override {
        const int64_t got = std::clamp<int64_t>(size() - offset, 0, n);
        if (got > 0) std::memcpy(out, b_.data() + offset, size_t(got));
        return got;
    }

private:
    std::vector<uint8_t> b_;
};

// Small reads (the decoders' and the header scan's) come from a window of the file.
class FileBytes : public ByteSource {
public:
    FileBytes(std::FILE* f, int64_t size) : f_(f), size_(size) {}
    ~FileBytes() override { std::fclose(f_); }
    int64_t size() const override { return size_; }
    int64_t read(int64_t offset, void* out, int64_t n) override {
        n = std::clamp<int64_t>(size_ - offset, 0, n);
        if (n == 0) return 0;
        if (n >= kWindow) return readAt(offset, out, n);
        if (offset < windowAt_ || offset + n > windowAt_ + windowSize_) {
            windowAt_ = offset;
            windowSize_ = std::max<int64_t>(readAt(offset, window_, kWindow), 0);
        }
        const int64_t got = std::clamp<int64_t>(windowAt_ + windowSize_ - offset, 0, n);
        std::memcpy(out, window_ + (offset - windowAt_), size_t(got));
        return got;
    }

private:
    static constexpr int64_t kWindow = 65536;
    int64_t readAt(int64_t offset, void* out, int64_t n) {
        int64_t done = 0;
        while (done < n) {
            const ssize_t r =
                pread(fileno(f_), static_cast<char*>(out) + done, size_t(n - done), offset + done);
            if (r <= 0) break;  // a read error ends the file there: what was read plays
            done += r;
        }
        return done;
    }
    std::FILE* f_;
    int64_t size_;
    int64_t windowAt_ = 0, windowSize_ = 0;
    uint8_t window_[kWindow];
};

bool tagAt(ByteSource& b, int64_t at, const char* tag) {
    char got[4];
    return at >= 0 && b.read(at, got, 4) == 4 && std::memcmp(got, tag, 4) == 0;
}

// Calls found(at) for each place in [from, to) where the 4-byte tag starts, in order, until
// found returns true. The file is read in blocks that overlap by three bytes.
template <typename Found>
void findTag(ByteSource& b, const char* tag, int64_t from, int64_t to, Found found) {
    constexpr int64_t kBlock = 1 << 16;
    std::vector<uint8_t> buf(kBlock + 3);
    to = std::min(to, b.size() - 3);
    for (int64_t at = from; at < to; at += kBlock) {
        const int64_t n = b.read(at, buf.data(), std::min<int64_t>(kBlock + 3, to + 3 - at));
        for (int64_t i = 0; i + 4 <= n && at + i < to; ++i) {
            const void* hit = memmem(buf.data() + i, size_t(n - i), tag, 4);
            if (!hit) break;
            i = static_cast<const uint8_t*>(hit) - buf.data();
            if (at + i >= to) break;
            if (found(at + i)) return;
        }
    }
}

// libsndfile's reader of WAV metadata lists can run for hours on a few damaged bytes: a
// sub-chunk size near 2^32 wraps its position backwards. The show never uses those lists, so
// every LIST and INFO marker outside the sound data is read as JUNK, which libsndfile skips
// by its size. The data chunk is found the way the format lays it out, so no sample changes.
std::vector<int64_t> metadataMarkers(ByteSource& b) {
    std::vector<int64_t> found;
    const int64_t size = b.size();
    // libsndfile finds a WAVE file behind other tags (ID3 and more), so the first RIFF header
    // anywhere counts; eight such bytes do not occur by chance in other formats.
    int64_t start = -1;
    findTag(b, "WAVE", 0, size, [&](int64_t wave) {
        if (wave >= 8 && (tagAt(b, wave - 8, "RIFF") || tagAt(b, wave - 8, "RIFX") ||
                          tagAt(b, wave - 8, "RF64") || tagAt(b, wave - 8, "BW64"))) {
            start = wave - 8;
            return true;
        }
        return false;
    });
    if (start < 0) return found;
    const bool bigEndian = tagAt(b, start, "RIFX");
    auto u32 = [&](int64_t at) {
        uint8_t v8[4] = {};
        b.read(at, v8, 4);
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(v8[i]) << (bigEndian ? 24 - 8 * i : 8 * i);
        return v;
    };
    int64_t dataFrom = size, dataTo = size;
    uint64_t size64 = 0;  // the data size a ds64 chunk gives for a 0xFFFFFFFF data chunk
    for (uint64_t at = uint64_t(start) + 12; at + 8 <= uint64_t(size);) {
        const uint32_t chunk = u32(int64_t(at) + 4);
        if (tagAt(b, int64_t(at), "ds64") && chunk >= 24 && at + 32 <= uint64_t(size))
            size64 = uint64_t(u32(int64_t(at) + 16)) | uint64_t(u32(int64_t(at) + 20)) << 32;
        if (tagAt(b, int64_t(at), "data")) {
            dataFrom = int64_t(at) + 8;
            const uint64_t length = chunk == 0xFFFFFFFFu && size64 ? size64 : chunk;
            dataTo = int64_t(std::min<uint64_t>(uint64_t(size), uint64_t(dataFrom) + length));
            break;
        }
        at += 8 + uint64_t(chunk) + (chunk & 1);
    }
    // Not a byte of the sound is touched: markers that would overlap it are passed over.
    auto keep = [&](int64_t at) {
        found.push_back(at);
        return false;
    };
    for (const char* tag : {"LIST", "INFO"}) {
        findTag(b, tag, 0, dataFrom - 3, keep);
        findTag(b, tag, dataTo, size, keep);
    }
    std::sort(found.begin(), found.end());
    return found;
}

struct VirtualFile {
    ByteSource* bytes;
    std::vector<int64_t> junk;  // ascending offsets of markers read as "JUNK"
    sf_count_t at = 0;
};

sf_count_t vfLength(void* user) {
    return sf_count_t(static_cast<VirtualFile*>(user)->bytes->size());
}

sf_count_t vfSeek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<VirtualFile*>(user);
    const sf_count_t size = f->bytes->size();
    sf_count_t to = whence == SEEK_SET   ? offset
                    : whence == SEEK_CUR ? f->at + offset
                                         : size + offset;
    f->at = std::clamp<sf_count_t>(to, 0, size);
    return f->at;
}

sf_count_t vfRead(void* ptr, sf_count_t count, void* user) {
    auto* f = static_cast<VirtualFile*>(user);
    const sf_count_t n = count > 0 ? f->bytes->read(f->at, ptr, count) : 0;
    const int64_t from = f->at, to = from + n;
    auto it = std::lower_bound(f->junk.begin(), f->junk.end(), from < 3 ? 0 : from - 3);
    for (; it != f->junk.end() && *it < to; ++it)
        for (int64_t i = 0; i < 4; ++i)
            if (*it + i >= from && *it + i < to)
                static_cast<char*>(ptr)[*it + i - from] = "JUNK"[i];
    f->at += n;
    return n;
}

sf_count_t vfWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t vfTell(void* user) {
    return static_cast<VirtualFile*>(user)->at;
}

int16_t toPcm(float v) {
    if (v != v) return 0;  // NaN plays as silence; it has no 16-bit value
    const float s = std::round(v * 32767.0f);
    return int16_t(std::clamp(s, -32768.0f, 32767.0f));
}

// Formats whose every sample decodes on its own, so libsndfile's seek lands exactly.
// Compressed formats with decoder state (MP3, Vorbis, Opus, ADPCM) are seen to land a few
// samples off, so those are decoded up to the place instead.
bool seeksExactly(int format) {
    const int major = format & SF_FORMAT_TYPEMASK, sub = format & SF_FORMAT_SUBMASK;
    if (major == SF_FORMAT_FLAC) return true;
    if (major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG) return false;
    switch (sub) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return true;
        default:
            return false;
    }
}

class StreamSource : public SoundSource {
public:
    StreamSource(std::unique_ptr<ByteSource> bytes, std::string_view name)
        : bytes_(std::move(bytes)), name_(name) {
        file_.bytes = bytes_.get();
        file_.junk = metadataMarkers(*bytes_);
    }
    ~StreamSource() override {
        if (sf_) sf_close(sf_);
        if (soxr_) soxr_delete(soxr_);
    }

    bool open() {
        if (!reopen()) {
            if (looksLikeModule())
                std::fprintf(
                    stderr,
                    "zelvanor: %s: a tracker module, not a sound stream (load it with loadmod)\n",
                    name_.c_str());
            else
                std::fprintf(stderr, "zelvanor: %s: not a sound stream that can be decoded (%s)\n",
                             name_.c_str(), sf_strerror(nullptr));
            return false;
        }
        if (info_.channels <= 0 || info_.samplerate < kLowestRate ||
            info_.samplerate > kHighestRate) {
            std::fprintf(
                stderr,
                "zelvanor: %s: sound stream of %d channels at %d Hz; %d to %d Hz can be played\n",
                name_.c_str(), info_.channels, info_.samplerate, kLowestRate, kHighestRate);
            return false;
        }
        kept_ = std::min(info_.channels, 2);
        longest_ = sf_count_t(kLongestStreamSeconds * info_.samplerate);
        // A short sound needs no full-sized block; the header's count only sizes it, so a
        // wrong count costs a few more reads and no more memory.
        blockFrames_ = std::clamp<sf_count_t>(info_.frames, 1024, 16384);
        block_.resize(size_t(blockFrames_) * size_t(info_.channels));
        exact_ = seeksExactly(info_.format);
        if (info_.samplerate != kOutputRate) {
            // Resampled output depends on where the resampler started, so a place in it is
            // reached by decoding from the beginning.
            exact_ = false;
            if (!startResampler()) {
                std::fprintf(stderr, "zelvanor: %s: cannot resample from %d Hz\n", name_.c_str(),
                             info_.samplerate);
                return false;
            }
        }
        const sf_count_t inFrames = std::min(std::max<sf_count_t>(info_.frames, 0), longest_);
        length_ = inFrames * kOutputRate / info_.samplerate;
        // Said at load when the header shows it already, else when the decoder gets there.
        if (info_.frames > longest_ && info_.frames != SF_COUNT_MAX) sayTooLong();
        // Something must come out, or there is nothing to play.
        if (!prime()) {
            std::fprintf(stderr, "zelvanor: %s: sound stream holds no sound\n", name_.c_str());
            return false;
        }
        return true;
    }

    void seek(int64_t frame) override {
        frame = std::max<int64_t>(frame, 0);
        if (frame == position_) return;
        if (exact_ && seekExactly(frame)) return;
        if (frame < position_) restart();
        skipTo(frame);
    }

private:
    // The commonest mix-up in a script: a module handed to loadstream.
    bool looksLikeModule() {
        std::vector<uint8_t> head(openmpt_probe_file_header_get_recommended_size());
        const int64_t n = bytes_->read(0, head.data(), int64_t(head.size()));
        if (n <= 0) return false;
        int error = 0;
        return openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, head.data(),
                                         size_t(n), uint64_t(bytes_->size()),
                                         openmpt_log_func_silent, nullptr,
                                         openmpt_error_func_ignore, nullptr, &error,
                                         nullptr) == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS;
    }

    bool reopen() {
        if (sf_) sf_close(sf_);
        file_.at = 0;
        SF_VIRTUAL_IO io{vfLength, vfSeek, vfRead, vfWrite, vfTell};
        info_ = SF_INFO{};
        sf_ = sf_open_virtual(&io, SFM_READ, &info_, &file_);
        return sf_ != nullptr;
    }

    void restart() {
        dropBlock();
        position_ = 0;
        inFrames_ = 0;
        inputDone_ = finished_ = false;
        if (soxr_ && !startResampler()) inputDone_ = finished_ = true;
        if (!reopen()) inputDone_ = true;  // it opened before; if not now, the sound ends
    }

    // libsndfile gives no more frames than its header counts, and a file cut short gives fewer,
    // which only reading finds out: a seek that lands on no sound is done again by decoding.
    bool seekExactly(int64_t frame) {
        dropBlock();
        const int64_t to = std::min(frame, length_);
        const int64_t probe = to == length_ ? to - 1 : to;  // the last frame, for the end
        if (probe < 0 || sf_seek(sf_, probe, SEEK_SET) != probe) {
            restart();
            return false;
        }
        inFrames_ = probe;
        inputDone_ = finished_ = false;
        position_ = probe;
        if (!prime()) {
            restart();
            return false;
        }
        if (probe < to) {
            int16_t last[2];
            read(last, 1);
        }
        return true;
    }

    void sayTooLong() {
        if (!saidTooLong_)
            std::fprintf(
                stderr,
                "zelvanor: %s: sound stream longer than %d minutes; the rest is not played\n",
                name_.c_str(), int(kLongestStreamSeconds / 60));
        saidTooLong_ = true;
    }

    // One block of input read, the first two channels of it kept; false at the end of the
    // input. The block is the same size from the first read to the last, so the decoder sees
    // the same requests however the sound is played.
    bool readInput(float*& frames, sf_count_t& got) {
        if (inputDone_ || !sf_) return false;
        got = sf_readf_float(sf_, block_.data(), std::min(blockFrames_, longest_ - inFrames_));
        if (got <= 0) {
            inputDone_ = true;
            return false;
        }
        inFrames_ += got;
        if (inFrames_ >= longest_) {
            sayTooLong();
            inputDone_ = true;
        }
        frames = block_.data();
        if (kept_ != info_.channels) {
            for (sf_count_t f = 0; f < got; ++f)
                std::copy_n(block_.data() + f * info_.channels, kept_, block_.data() + f * kept_);
        }
        return true;
    }

    const int16_t* toPcmBlock(const float* in, int64_t frames, int64_t& count) {
        pcm_.resize(size_t(frames) * 2);
        for (int64_t i = 0; i < frames; ++i) {
            const float* f = in + i * kept_;
            pcm_[size_t(2 * i)] = toPcm(f[0]);
            pcm_[size_t(2 * i + 1)] = toPcm(kept_ > 1 ? f[1] : f[0]);
        }
        count = frames;
        return pcm_.data();
    }

    bool nextBlock(const int16_t*& frames, int64_t& count) override {
        float* in = nullptr;
        sf_count_t got = 0;
        if (!soxr_) {
            if (!readInput(in, got)) return false;
            frames = toPcmBlock(in, got, count);
            return true;
        }
        // Each block of input goes in whole; what comes out of it (none while the filter fills)
        // is the block handed on. At the end of the input the filter's tail is drained.
        while (!finished_) {
            const bool more = readInput(in, got);
            if (!more) got = 0;
            int64_t out = 0;
            for (size_t used = 0;;) {
                size_t idone = 0, odone = 0;
                const size_t room = outBlock_.size() / size_t(kept_) - size_t(out);
                if (soxr_process(soxr_, more ? in + used * size_t(kept_) : nullptr,
                                 size_t(got) - used, &idone, outBlock_.data() + out * kept_, room,
                                 &odone) != nullptr)
                    finished_ = true;  // a fault inside the resampler ends the sound there
                used += idone;
                out += int64_t(odone);
                if (finished_ || (more ? used >= size_t(got) && odone < room : odone == 0)) break;
                if (size_t(out) * size_t(kept_) == outBlock_.size())
                    outBlock_.resize(outBlock_.size() * 2);
            }
            if (!more) finished_ = true;
            if (out > 0) {
                frames = toPcmBlock(outBlock_.data(), out, count);
                return true;
            }
        }
        return false;
    }

    bool startResampler() {
        if (soxr_) soxr_delete(soxr_);
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // on the caller's thread
        soxr_error_t error = nullptr;
        soxr_ = soxr_create(info_.samplerate, kOutputRate, unsigned(kept_), &error, &io,
                            &quality, &runtime);
        outBlock_.resize(size_t(blockFrames_ * kOutputRate / info_.samplerate + 4096) *
                         size_t(kept_));
        return soxr_ && !error;
    }

    std::unique_ptr<ByteSource> bytes_;
    std::string name_;
    VirtualFile file_;
    SNDFILE* sf_ = nullptr;
    SF_INFO info_{};
    int kept_ = 2;
    sf_count_t longest_ = 0, blockFrames_ = 1024, inFrames_ = 0;
    bool exact_ = false, inputDone_ = false, finished_ = false, saidTooLong_ = false;
    std::vector<float> block_, outBlock_;
    soxr_t soxr_ = nullptr;  // other rates than the output's
    std::vector<int16_t> pcm_;
};

class ModuleSource : public SoundSource {
public:
    ModuleSource(const std::vector<uint8_t>& bytes, std::string_view name)
        : bytes_(bytes), name_(name) {}
    ~ModuleSource() override {
        if (mod_) openmpt_module_destroy(mod_);
    }

    bool open() {
        int error = 0;
        const char* errorText = nullptr;
        mod_ = create(&error, &errorText);
        if (!mod_) {
            std::fprintf(
                stderr,
                "zelvanor: %s: not a tracker module that can be played (%s; sound files such as "
                "MP3, OGG, WAV or FLAC load with loadstream)\n",
                name_.c_str(), errorText ? errorText : "unknown format");
            openmpt_free_string(errorText);
            return false;
        }
        openmpt_free_string(errorText);
        const double seconds =
            std::min(openmpt_module_get_duration_seconds(mod_), kLongestModuleSeconds);
        limit_ = int64_t(std::max(0.0, seconds) * kOutputRate);
        length_ = limit_;
        if (!prime()) {
            std::fprintf(stderr, "zelvanor: %s: tracker module holds no sound\n", name_.c_str());
            return false;
        }
        return true;
    }

    // libopenmpt seeks to rows, not samples, and its mixer would not start where playing
    // through leaves it: a position is reached by playing from the beginning, as modules are
    // quick to render.
    void seek(int64_t frame) override {
        frame = std::max<int64_t>(frame, 0);
        if (frame == position_) return;
        if (frame < position_) {
            openmpt_module_destroy(mod_);
            mod_ = create(nullptr, nullptr);
            rendered_ = position_ = 0;
            dropBlock();
        }
        skipTo(frame);
    }

private:
    static constexpr int64_t kBlock = 4096;

    openmpt_module* create(int* error, const char** errorText) {
        openmpt_module* m = openmpt_module_create_from_memory2(
            bytes_.data(), bytes_.size(), openmpt_log_func_silent, nullptr,
            openmpt_error_func_ignore, nullptr, error, errorText, nullptr);
        if (!m) return nullptr;
        openmpt_module_set_repeat_count(m, 0);  // once through; it stops at a loop-back
        // No dither on the 16-bit output: libopenmpt seeds it anew for every module, so the
        // same module would never sound the same twice, and a capture could not be repeated.
        openmpt_module_ctl_set_integer(m, "dither", 0);
        return m;
    }

    // Renders the next block, always in the same blocks from the beginning, so the mixer
    // makes the same sound whichever way it is reached.
    bool nextBlock(const int16_t*& frames, int64_t& count) override {
        const int64_t want = std::min(kBlock, limit_ - rendered_);
        if (!mod_ || want <= 0) return false;
        const size_t got =
            openmpt_module_read_interleaved_stereo(mod_, kOutputRate, size_t(want), pcm_);
        if (got == 0) return false;
        rendered_ += int64_t(got);
        frames = pcm_;
        count = int64_t(got);
        return true;
    }

    std::vector<uint8_t> bytes_;
    std::string name_;
    openmpt_module* mod_ = nullptr;
    int64_t limit_ = 0, rendered_ = 0;
    int16_t pcm_[kBlock * 2];
};

}  // namespace

int64_t SoundSource::read(int16_t* out, int64_t frames) {
    int64_t done = 0;
    while (done < frames) {
        if (blockAt_ >= blockFrames_) {
            blockAt_ = 0;
            if (!nextBlock(block_, blockFrames_)) {
                blockFrames_ = 0;
                length_ = position_;
                lengthExact_ = true;
                break;
            }
            continue;
        }
        const int64_t n = std::min(blockFrames_ - blockAt_, frames - done);
        std::memcpy(out + done * 2, block_ + blockAt_ * 2, size_t(n) * 4);
        blockAt_ += n;
        done += n;
        position_ += n;
    }
    return done;
}

void SoundSource::skipTo(int64_t frame) {
    int16_t scratch[4096 * 2];
    while (position_ < frame)
        if (read(scratch, std::min<int64_t>(4096, frame - position_)) == 0) break;
}

namespace {

bool readWhole(SoundSource& s, std::vector<int16_t>& stereo) {
    stereo.clear();
    stereo.reserve(size_t(std::max<int64_t>(s.length(), 0)) * 2);
    constexpr int64_t kBlock = 16384;
    for (;;) {
        const size_t at = stereo.size();
        stereo.resize(at + kBlock * 2);
        const int64_t got = s.read(stereo.data() + at, kBlock);
        stereo.resize(at + size_t(got) * 2);
        if (got < kBlock) break;
    }
    return true;
}

}  // namespace

std::unique_ptr<ByteSource> memoryBytes(std::vector<uint8_t> bytes) {
    return std::make_unique<MemoryBytes>(std::move(bytes));
}

std::unique_ptr<ByteSource> fileBytes(std::FILE* file) {
    if (!file) return nullptr;
    if (fseeko(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        return nullptr;
    }
    const off_t size = ftello(file);
    if (size < 0) {
        std::fclose(file);
        return nullptr;
    }
    return std::make_unique<FileBytes>(file, int64_t(size));
}

std::unique_ptr<SoundSource> openStream(std::unique_ptr<ByteSource> bytes, std::string_view name) {
    auto s = std::make_unique<StreamSource>(std::move(bytes), name);
    if (!s->open()) return nullptr;
    return s;
}

std::unique_ptr<SoundSource> openModule(const std::vector<uint8_t>& bytes, std::string_view name) {
    auto s = std::make_unique<ModuleSource>(bytes, name);
    if (!s->open()) return nullptr;
    return s;
}

bool decodeStream(const std::vector<uint8_t>& bytes, std::string_view name,
                  std::vector<int16_t>& stereo) {
    auto s = openStream(memoryBytes(bytes), name);
    return s && readWhole(*s, stereo);
}

bool renderModule(const std::vector<uint8_t>& bytes, std::string_view name,
                  std::vector<int16_t>& stereo) {
    auto s = openModule(bytes, name);
    return s && readWhole(*s, stereo);
}

}  // namespace zel
