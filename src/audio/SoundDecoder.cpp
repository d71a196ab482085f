// Streams through libsndfile's virtual I/O over a memory buffer, modules through libopenmpt.
#include "audio/SoundDecoder.h"

#include <libopenmpt/libopenmpt.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/Resampler.h"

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

struct MemoryFile {
    const std::vector<uint8_t>* bytes;
    sf_count_t at = 0;
    std::vector<size_t> junk;  // ascending offsets of markers read as "JUNK"
};

bool tagAt(const std::vector<uint8_t>& b, size_t at, const char* tag) {
    return at + 4 <= b.size() && std::memcmp(b.data() + at, tag, 4) == 0;
}

// libsndfile's reader of WAV metadata lists can run for hours on a few damaged bytes: a
// sub-chunk size near 2^32 wraps its position backwards. The show never uses those lists, so
// every LIST and INFO marker outside the sound data is read as JUNK, which libsndfile skips
// by its size. The data chunk is found the way the format lays it out, so no sample changes.
std::vector<size_t> metadataMarkers(const std::vector<uint8_t>& b) {
    std::vector<size_t> found;
    // libsndfile finds a WAVE file behind other tags (ID3 and more), so the first RIFF header
    // anywhere counts; eight such bytes do not occur by chance in other formats.
    size_t start = b.size();
    for (size_t from = 0; from + 4 <= b.size();) {
        const void* hit = memmem(b.data() + from, b.size() - from, "WAVE", 4);
        if (!hit) break;
        const size_t wave = size_t(static_cast<const uint8_t*>(hit) - b.data());
        if (wave >= 8 && (tagAt(b, wave - 8, "RIFF") || tagAt(b, wave - 8, "RIFX") ||
                          tagAt(b, wave - 8, "RF64") || tagAt(b, wave - 8, "BW64"))) {
            start = wave - 8;
            break;
        }
        from = wave + 1;
    }
    if (start == b.size()) return found;
    const bool bigEndian = tagAt(b, start, "RIFX");
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(b[at + size_t(i)]) << (bigEndian ? 24 - 8 * i : 8 * i);
        return v;
    };
    size_t dataFrom = b.size(), dataTo = b.size();
    uint64_t size64 = 0;  // the data size a ds64 chunk gives for a 0xFFFFFFFF data chunk
    for (uint64_t at = start + 12; at + 8 <= b.size();) {
        const uint32_t size = u32(size_t(at) + 4);
        if (tagAt(b, size_t(at), "ds64") && size >= 24 && at + 32 <= b.size())
            size64 = uint64_t(u32(size_t(at) + 16)) | uint64_t(u32(size_t(at) + 20)) << 32;
        if (tagAt(b, size_t(at), "data")) {
            dataFrom = size_t(at) + 8;
            const uint64_t length = size == 0xFFFFFFFFu && size64 ? size64 : size;
            dataTo = size_t(std::min<uint64_t>(b.size(), dataFrom + length));
            break;
        }
        at += 8 + uint64_t(size) + (size & 1);
    }
    for (size_t at = 0; at + 4 <= b.size(); ++at) {
        if (at + 4 > dataFrom && at < dataTo) {
            at = dataTo - 1;  // not a byte of the sound is touched
            continue;
        }
        if (tagAt(b, at, "LIST") || tagAt(b, at, "INFO")) found.push_back(at);
    }
    return found;
}

sf_count_t memLength(void* user) {
    return sf_count_t(static_cast<MemoryFile*>(user)->bytes->size());
}

sf_count_t memSeek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t size = sf_count_t(f->bytes->size());
    sf_count_t to = whence == SEEK_SET   ? offset
                    : whence == SEEK_CUR ? f->at + offset
                                         : size + offset;
    f->at = std::clamp<sf_count_t>(to, 0, size);
    return f->at;
}

sf_count_t memRead(void* ptr, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t n = std::clamp<sf_count_t>(sf_count_t(f->bytes->size()) - f->at, 0, count);
    if (n > 0) std::memcpy(ptr, f->bytes->data() + f->at, size_t(n));
    const size_t from = size_t(f->at), to = from + size_t(n);
    auto it = std::lower_bound(f->junk.begin(), f->junk.end(), from < 3 ? 0 : from - 3);
    for (; it != f->junk.end() && *it < to; ++it)
        for (size_t i = 0; i < 4; ++i)
            if (*it + i >= from && *it + i < to)
                static_cast<char*>(ptr)[*it + i - from] = "JUNK"[i];
    f->at += n;
    return n;
}

sf_count_t memWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t memTell(void* user) {
    return static_cast<MemoryFile*>(user)->at;
}

int16_t toPcm(float v) {
    if (v != v) return 0;  // NaN plays as silence; it has no 16-bit value
    const float s = std::round(v * 32767.0f);
    return int16_t(std::clamp(s, -32768.0f, 32767.0f));
}

void toStereoPcm(const std::vector<float>& in, int channels, std::vector<int16_t>& out) {
    const size_t frames = in.size() / size_t(channels);
    out.resize(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const float* f = &in[i * size_t(channels)];
        out[2 * i] = toPcm(f[0]);
        out[2 * i + 1] = toPcm(channels > 1 ? f[1] : f[0]);
    }
}

}  // namespace

bool decodeStream(const std::vector<uint8_t>& bytes, std::string_view name,
                  std::vector<int16_t>& stereo) {
    const std::string file(name);
    MemoryFile mem{&bytes, 0, metadataMarkers(bytes)};
    SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &mem);
    if (!sf) {
        std::fprintf(stderr, "%s: not a sound stream that can be decoded (%s)\n", file.c_str(),
                     sf_strerror(nullptr));
        return false;
    }
    if (info.channels <= 0 || info.samplerate < kLowestRate || info.samplerate > kHighestRate) {
        std::fprintf(stderr,
                     "%s: sound stream of %d channels at %d Hz; %d to %d Hz can be played\n",
                     file.c_str(), info.channels, info.samplerate, kLowestRate, kHighestRate);
        sf_close(sf);
        return false;
    }
    // Read in blocks until the decoder stops: the frame count in the header may be an estimate
    // (MP3) or wrong (a file cut short), and what was read before a fault is kept. Only the
    // first two channels are kept.
    const int kept = std::min(info.channels, 2);
    const sf_count_t longest = sf_count_t(kLongestStreamSeconds * info.samplerate);
    std::vector<float> samples;
    // A short sound needs no full-sized block; the header's count only sizes it, so a wrong
    // count costs a few more reads and no more memory.
    const sf_count_t blockFrames = std::clamp<sf_count_t>(info.frames, 1024, 16384);
    std::vector<float> block(size_t(blockFrames) * size_t(info.channels));
    sf_count_t frames = 0;
    for (;;) {
        const sf_count_t got =
            sf_readf_float(sf, block.data(), std::min(blockFrames, longest - frames));
        if (got <= 0) break;
        if (kept == info.channels) {
            samples.insert(samples.end(), block.begin(), block.begin() + got * kept);
        } else {
            for (sf_count_t f = 0; f < got; ++f)
                samples.insert(samples.end(), block.begin() + f * info.channels,
                               block.begin() + f * info.channels + kept);
        }
        frames += got;
        if (frames >= longest) {
            std::fprintf(stderr,
                         "%s: sound stream longer than %d minutes; the rest is not played\n",
                         file.c_str(), int(kLongestStreamSeconds / 60));
            break;
        }
    }
    sf_close(sf);
    if (info.samplerate != kOutputRate)
        samples = resample(samples, kept, info.samplerate, kOutputRate);
    if (samples.empty()) {
        std::fprintf(stderr, "%s: sound stream holds no sound\n", file.c_str());
        return false;
    }
    toStereoPcm(samples, kept, stereo);
    return true;
}

bool renderModule(const std::vector<uint8_t>& bytes, std::string_view name,
                  std::vector<int16_t>& stereo) {
    const std::string file(name);
    int error = 0;
    const char* errorText = nullptr;
    openmpt_module* mod = openmpt_module_create_from_memory2(
        bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
        nullptr, &error, &errorText, nullptr);
    if (!mod) {
        std::fprintf(stderr, "%s: not a tracker module that can be played (%s)\n", file.c_str(),
                     errorText ? errorText : "unknown format");
        openmpt_free_string(errorText);
        return false;
    }
    openmpt_free_string(errorText);
    openmpt_module_set_repeat_count(mod, 0);  // once through; libopenmpt stops at a loop-back
    const double seconds =
        std::min(openmpt_module_get_duration_seconds(mod), kLongestModuleSeconds);
    const size_t limit = size_t(std::max(0.0, seconds) * kOutputRate);
    stereo.clear();
    stereo.reserve(limit * 2);
    constexpr size_t kBlock = 4096;
    int16_t block[kBlock * 2];
    while (stereo.size() / 2 < limit) {
        const size_t want = std::min(kBlock, limit - stereo.size() / 2);
        const size_t got = openmpt_module_read_interleaved_stereo(mod, kOutputRate, want, block);
        if (got == 0) break;
        stereo.insert(stereo.end(), block, block + got * 2);
    }
    openmpt_module_destroy(mod);
    if (stereo.empty()) {
        std::fprintf(stderr, "%s: tracker module holds no sound\n", file.c_str());
        return false;
    }
    return true;
}

}  // namespace zel
