// Decoding of music files into the output format: 44100 Hz, stereo, 16-bit, read a piece at a
// time, so a sound of any length needs no more memory than a few blocks of it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace zel {

// Random access to the bytes of a file, in memory or on disk.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual int64_t size() const = 0;
    // Up to n bytes from offset on; fewer at the end.
    virtual int64_t read(int64_t offset, void* out, int64_t n) = 0;
};

std::unique_ptr<ByteSource> memoryBytes(std::vector<uint8_t> bytes);
// Takes the file over and closes it; null when its size cannot be found.
std::unique_ptr<ByteSource> fileBytes(std::FILE* file);

// A sound being decoded: frames of interleaved stereo 16-bit at 44100 Hz from a read position.
class SoundSource {
public:
    virtual ~SoundSource() = default;
    // Up to `frames` frames from the read position on, fewer only at the end of the sound.
    int64_t read(int16_t* out, int64_t frames);
    // Moves the read position to `frame` (past the end: to the end). What follows is, sample
    // for sample, what reading from the beginning gives there; where the format cannot seek
    // exactly, the sound is decoded up to the frame.
    virtual void seek(int64_t frame) = 0;
    int64_t position() const { return position_; }
    // Frames in the sound: the file header's count until the end has been decoded, exact from
    // then on.
    int64_t length() const { return lengthExact_ ? length_ : std::max(length_, position_); }
    bool lengthExact() const { return lengthExact_; }

protected:
    // The next block of decoded frames, valid until the next call; false at the end.
    virtual bool nextBlock(const int16_t*& frames, int64_t& count) = 0;
    // Decodes the first block: false when the sound has none.
    bool prime() { return nextBlock(block_, blockFrames_); }
    // Forgets the block in hand, for a decoder that starts again elsewhere.
    void dropBlock() { blockAt_ = blockFrames_ = 0; }
    // Reads forward to frame, or to the end.
    void skipTo(int64_t frame);

    int64_t position_ = 0;
    int64_t length_ = 0;
    bool lengthExact_ = false;

private:
    const int16_t* block_ = nullptr;
    int64_t blockFrames_ = 0, blockAt_ = 0;
};

// Streams (WAV, FLAC, OGG, MP3 and whatever else libsndfile reads), recognised by their content
// whatever the file is called. Other rates are resampled, mono is doubled to both sides and only
// the first two of more channels are kept. A file that breaks off plays what it holds. On failure
// prints one line naming the file and returns null.
std::unique_ptr<SoundSource> openStream(std::unique_ptr<ByteSource> bytes, std::string_view name);

// Tracker modules (MOD, S3M, XM, IT, ...) played once from their beginning to their end.
std::unique_ptr<SoundSource> openModule(const std::vector<uint8_t>& bytes, std::string_view name);

// The whole sound at once.
bool decodeStream(const std::vector<uint8_t>& bytes, std::string_view name,
                  std::vector<int16_t>& stereo);
bool renderModule(const std::vector<uint8_t>& bytes, std::string_view name,
                  std::vector<int16_t>& stereo);

}  // namespace zel
