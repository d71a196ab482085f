// The picture registry and the texture loaders on the software device, with small picture
// files written by the test: lookups, sharing by path, colour keys, alpha masks, and the
// settings for large and small texture memory.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/SoftwareDevice.h"
#include "pictures/PictureRegistry.h"
#include "platform/FileResolver.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// Handed to the device as its available texture memory, which selects the loaders' settings: with
// this much, pictures keep their own size in 32-bit pixels; with kSmallMemory they become 256 x
// 256 in 16-bit pixels.
constexpr uint32_t kLargeMemory = 64u << 20;
constexpr uint32_t kSmallMemory = 3u << 20;  // exactly 3 MiB still counts as small

// Writes a PNG of 0xAARRGGBB pixels; withAlpha false stores an opaque picture.
void writePng(const fs::path& path, int w, int h, const std::vector<uint32_t>& argb,
              bool withAlpha) {
    // Both formats use four bytes a pixel, and RGB888 merely ignores the top one, so the same row
    // copy serves either case.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(
        0, w, h, 32, withAlpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888);
    // ASSERT macros need a function returning void, and they leave only this helper: the calling
    // test goes on.
    ASSERT_NE(s, nullptr);
    // Rows are copied one at a time because pitch may be larger than w * 4. argb must hold at
    // least w * h pixels, top row first.
    for (int y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch, &argb[size_t(y) * w], w * 4);
    SDL_Surface* out = s;
    // Three bytes a pixel leave no place for alpha, so the PNG is stored without an alpha channel.
    if (!withAlpha) out = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0);
    ASSERT_EQ(IMG_SavePNG(out, path.c_str()), 0) << IMG_GetError();
    // out is s itself when alpha is kept, and must not be freed twice.
    if (out != s) SDL_FreeSurface(out);
    SDL_FreeSurface(s);
}

// 4 x 2: pure black twice, near-black, and colours.
const std::vector<uint32_t> kPicture = {0xFF000000, 0xFF102030, 0xFF010000, 0xFFFF00FF,
                                        0xFF00FF00, 0xFF000000, 0xFF000001, 0xFFFFFFFF};
// Same size; only the red channel should matter.
const std::vector<uint32_t> kMask = {0xFF00FFFF, 0xFF80FFFF, 0xFFFF0000, 0xFF400000,
                                     0xFF01ABCD, 0xFFC0C0C0, 0xFF7F0000, 0xFF000000};
// 2 x 2, written with its alpha channel: half, clear, opaque and quarter.
const std::vector<uint32_t> kGlass = {0x80FF0000, 0x00000000, 0xFF00FF00, 0x400000FF};

// Gives a test its own data folder, named after the process and the test so that parallel runs
// don't collide. Tests make a device with the memory they want and a record to load into. Requests
// such as data\gfx\pic.png differ from the names on disk in case and separator, so loading also
// relies on the FileResolver.
class Pictures : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("zel-pictures-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root_ / "Data" / "gfx");
        writePng(root_ / "Data" / "gfx" / "Pic.png", 4, 2, kPicture, false);
        writePng(root_ / "Data" / "gfx" / "mask.png", 4, 2, kMask, false);
        writePng(root_ / "Data" / "gfx" / "glass.png", 2, 2, kGlass, true);
        files_ = FileResolver(root_.string());
    }
    void TearDown() override {
        std::error_code ec;
        // With an error_code, a failed removal is ignored instead of throwing out of TearDown.
        fs::remove_all(root_, ec);
    }

    Ref<Device> device(uint32_t memory) {
        SoftwareDeviceConfig config;
        config.availableTextureMem = memory;
        config.threads = 1;
        Ref<Device> d = createSoftwareDevice(config);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(d);
        return d;
    }
    // Returned as a unique_ptr because append() takes ownership of the record.
    static std::unique_ptr<TextureRecord> record(const char* name = "") {
        auto r = std::make_unique<TextureRecord>();
        r->setName(name);
        return r;
    }

    fs::path root_;
    FileResolver files_;
};

// What a loader chose for a texture: format and size of its top level, and the number of mipmap
// levels.
struct Level {
    Format format;
    uint32_t width, height, levels;
};

Level levelOf(Texture& t) {
    SurfaceDesc d;
    t.getLevelDesc(0, d);
    return {d.format, d.width, d.height, t.levelCount()};
}

// Copies level 0 without row padding, top row first, so it compares directly with kPicture. It
// reads four bytes a pixel and so suits 32-bit formats only; the tests call it on textures loaded
// with large memory.
std::vector<uint32_t> pixels32(Texture& t) {
    SurfaceDesc d;
    t.getLevelDesc(0, d);
    LockedRect lr;
    EXPECT_EQ(t.lockRect(0, lr, nullptr, kLockReadOnly), kOk);
    std::vector<uint32_t> out;
    for (uint32_t y = 0; y < d.height; ++y)
        for (uint32_t x = 0; x < d.width; ++x)
            out.push_back(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.bits) +
                                                            y * lr.pitch)[x]);
    t.unlockRect(0);
    return out;
}

TEST_F(Pictures, NamesMatchExactlyAndTheFirstOfEqualNamesWins) {
    PictureRegistry registry;
    // The references stay valid as more records are appended, since the registry holds its records
    // by pointer and growing the list does not move them.
    TextureRecord& first = registry.append(record("tt04"));
    TextureRecord& second = registry.append(record("tt04"));
    TextureRecord& other = registry.append(record("TT04"));
    EXPECT_EQ(registry.count(), 3);
    // Equal names are accepted, and the earlier record hides the later one from lookup by name.
    // The later one can still be reached through records().
    EXPECT_EQ(registry.findByName("tt04"), &first);
    EXPECT_EQ(registry.findByName("TT04"), &other);
    EXPECT_EQ(registry.findByName("Tt04"), nullptr);
    EXPECT_EQ(registry.findByName(nullptr), nullptr);
    ASSERT_EQ(registry.records().size(), 3u);
    EXPECT_EQ(registry.records()[1].get(), &second);  // in the order they came
    EXPECT_EQ(registry.records()[2].get(), &other);
}

// Longer names and paths keep their first 255 characters.
TEST_F(Pictures, NamesAndPathsKeep255Characters) {
    // 300 characters go in and the first 255 stay.
    const std::string longName(300, 'n');
    auto r = record(longName.c_str());
    EXPECT_EQ(std::string(r->name), longName.substr(0, 255));
    r->setName(nullptr);
    EXPECT_STREQ(r->name, "");

    // Folder names of 100 characters: a longer path than a record keeps.
    const std::string dirs =
        std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
    fs::create_directories(root_ / dirs);
    // The path has 3 x 100 + 2 + 8 = 310 characters. The file must be opened by the whole path;
    // only the copy kept in the record is cut to 255, which ends inside the third folder name.
    const std::string path = dirs + "/pic.png";
    writePng(root_ / path, 4, 2, kPicture, false);
    Ref<Device> d = device(kLargeMemory);
    ASSERT_TRUE(r->loadPlain(*d, files_, path.c_str()));
    EXPECT_EQ(std::string(r->filePath), path.substr(0, 255));
}

TEST_F(Pictures, ObjectTexturesAreSharedByPathIgnoringCase) {
    Ref<Device> d = device(kLargeMemory);
    PictureRegistry registry;
    // A picture loaded by name first: its path is recorded, so objects reuse it.
    auto loaded = record("pic");
    ASSERT_TRUE(loaded->loadPlain(*d, files_, "data\\gfx\\pic.png"));
    // The path is recorded as the caller wrote it, not as the file is named on disk.
    EXPECT_STREQ(loaded->filePath, "data\\gfx\\pic.png");
    TextureRecord& pic = registry.append(std::move(loaded));
    // A render picture has no path and must never be taken for a file.
    registry.append(record("buffer"));

    // Differs from the recorded path in case alone; the separators are the same. Getting &pic back
    // shows that no second texture was loaded.
    EXPECT_EQ(registry.acquireByPath(*d, files_, "DATA\\GFX\\Pic.PNG"), &pic);

    // No record has this path yet, so the file is loaded and appended as the third record, after
    // pic and buffer. Asking again in another case returns the same record and leaves the count at
    // 3.
    TextureRecord* mask = registry.acquireByPath(*d, files_, "data/gfx/mask.png");
    ASSERT_NE(mask, nullptr);
    EXPECT_TRUE(mask->texture);
    EXPECT_EQ(registry.count(), 3);
    EXPECT_EQ(registry.acquireByPath(*d, files_, "Data/GFX/MASK.png"), mask);
    EXPECT_EQ(registry.count(), 3);

    EXPECT_EQ(registry.findByPath(""), nullptr);

    testing::internal::CaptureStderr();
    EXPECT_EQ(registry.acquireByPath(*d, files_, "data\\gfx\\gone.png"), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    // Must come with the next check: on empty output both sides there would be npos and compare
    // equal. Together they mean one line, ended by its only newline, that names the file.
    EXPECT_NE(err.find("data\\gfx\\gone.png"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(registry.count(), 3);  // a failed file is not registered
}

// Runs the three loaders under both memory sizes. Large memory keeps the file's size in A8R8G8B8,
// and only the plain loader builds mipmaps: 4 x 2, 2 x 1 and 1 x 1 make 3 levels. Small memory
// gives 256 x 256 and one level, in R5G6B5 for plain pictures and in A1R5G5B5 where a transparent
// bit is needed.
TEST_F(Pictures, LoaderSettingsForLargeAndSmallMemory) {
    struct Case {
        const char* name;
        uint32_t memory;
        const char* file;
        int loader;  // 0 plain, 1 keyed, 2 with alpha
        Level expected;
        // Set by the keyed and alpha loaders, whose pixels can be transparent, and left false by
        // the plain one.
        bool blended;
        // Only the plain loader fills filePath, so a keyed or alpha picture is not offered for
        // sharing by path.
        bool recordsPath;
    };
    const Case cases[] = {
        {"plain, large",
         kLargeMemory,
         "data\\gfx\\pic.png",
         0,
         {Format::A8R8G8B8, 4, 2, 3},
         false,
         true},
        {"plain, small",
         kSmallMemory,
         "data\\gfx\\pic.png",
         0,
         {Format::R5G6B5, 256, 256, 1},
         false,
         true},
        {"keyed, large",
         kLargeMemory,
         "data\\gfx\\pic.png",
         1,
         {Format::A8R8G8B8, 4, 2, 1},
         true,
         false},
        {"keyed, small",
         kSmallMemory,
         "data\\gfx\\pic.png",
         1,
         {Format::A1R5G5B5, 256, 256, 1},
         true,
         false},
        {"alpha, large",
         kLargeMemory,
         "data\\gfx\\glass.png",
         2,
         {Format::A8R8G8B8, 2, 2, 1},
         true,
         false},
        {"alpha, small",
         kSmallMemory,
         "data\\gfx\\glass.png",
         2,
         {Format::A1R5G5B5, 256, 256, 1},
         true,
         false},
    };
    for (const Case& c : cases) {
        Ref<Device> d = device(c.memory);
        // A fresh record for each case, so blended and filePath cannot carry over from the one
        // before.
        auto p = record("p");
        const bool ok = c.loader == 0   ? p->loadPlain(*d, files_, c.file)
                        : c.loader == 1 ? p->loadKeyed(*d, files_, c.file, 0x000000)
                                        : p->loadWithAlpha(*d, files_, c.file);
        ASSERT_TRUE(ok) << c.name;
        ASSERT_TRUE(p->texture) << c.name;
        const Level got = levelOf(*p->texture);
        EXPECT_EQ(got.format, c.expected.format) << c.name;
        EXPECT_EQ(got.width, c.expected.width) << c.name;
        EXPECT_EQ(got.height, c.expected.height) << c.name;
        EXPECT_EQ(got.levels, c.expected.levels) << c.name;
        EXPECT_EQ(p->blended, c.blended) << c.name;
        EXPECT_EQ(std::string(p->filePath), c.recordsPath ? c.file : "") << c.name;
    }
}

TEST_F(Pictures, ColourKeyBlackMakesPureBlackTransparent) {
    // Large memory keeps the picture at 4 x 2, so texture pixels can be compared one to one with
    // the file's.
    Ref<Device> d = device(kLargeMemory);
    auto p = record("p");
    ASSERT_TRUE(p->loadKeyed(*d, files_, "data\\gfx\\pic.png", 0x000000));
    SurfaceDesc desc;
    p->texture->getLevelDesc(0, desc);
    ASSERT_EQ(desc.format, Format::A8R8G8B8);  // an opaque file, yet room for transparency
    // Pixels 0 and 5 are pure black and become 0. Pixels 2 (0xFF010000) and 6 (0xFF000001) are one
    // step away and must stay opaque, so the key has to match exactly.
    std::vector<uint32_t> expected = kPicture;
    for (uint32_t& px : expected)
        if (px == 0xFF000000u) px = 0;  // near-black pixels stay
    EXPECT_EQ(pixels32(*p->texture), expected);

    // Any colour keys only its own pixels, whatever the script's upper bits say.
    auto magenta = record("m");
    // The key's top byte, 01, is ignored and FF00FF is compared. Pixel 3 matches and loses colour
    // and alpha alike, while black pixel 0 now stays opaque.
    ASSERT_TRUE(magenta->loadKeyed(*d, files_, "data\\gfx\\pic.png", 0x01FF00FF));
    std::vector<uint32_t> got = pixels32(*magenta->texture);
    EXPECT_EQ(got[3], 0u);
    EXPECT_EQ(got[0], 0xFF000000u);
}

TEST_F(Pictures, AlphaMaskRedChannelBecomesThePictureAlpha) {
    Ref<Device> d = device(kLargeMemory);
    auto p = record("p");
    ASSERT_TRUE(p->loadPlain(*d, files_, "data\\gfx\\pic.png"));
    ASSERT_TRUE(p->mergeAlpha(*d, files_, "data\\gfx\\mask.png"));
    EXPECT_TRUE(p->blended);
    // The shift by 8 moves the mask's red byte into the alpha byte. For pixel 1, 0xFF80FFFF gives
    // 0x80000000, and with the colour 0x102030 the result is 0x80102030. Colour survives under
    // zero alpha: pixel 7 becomes 0x00FFFFFF, where a colour key would have left 0.
    std::vector<uint32_t> expected;
    for (size_t i = 0; i < kPicture.size(); ++i)
        expected.push_back((kMask[i] & 0x00FF0000u) << 8 | (kPicture[i] & 0x00FFFFFFu));
    EXPECT_EQ(pixels32(*p->texture), expected);
}

// With small memory mergeAlpha reports success and marks the picture blended without changing a
// pixel.
TEST_F(Pictures, SmallMemoryLeavesAlphaMasksOut) {
    Ref<Device> d = device(kSmallMemory);
    auto p = record("p");
    ASSERT_TRUE(p->loadPlain(*d, files_, "data\\gfx\\pic.png"));
    LockedRect lr;
    ASSERT_EQ(p->texture->lockRect(0, lr, nullptr, kLockReadOnly), kOk);
    // Copied while the lock is held, as lr.bits is only valid until unlockRect. 256 is the height
    // the loader gives pictures in small memory.
    const std::vector<uint8_t> before(static_cast<uint8_t*>(lr.bits),
                                      static_cast<uint8_t*>(lr.bits) + 256 * lr.pitch);
    p->texture->unlockRect(0);
    // Even a missing mask file is not looked at.
    ASSERT_TRUE(p->mergeAlpha(*d, files_, "data\\gfx\\no-such-mask.png"));
    EXPECT_TRUE(p->blended);
    // Locked again to get a current pointer; the comparison takes in whole rows, padding included.
    ASSERT_EQ(p->texture->lockRect(0, lr, nullptr, kLockReadOnly), kOk);
    EXPECT_EQ(std::memcmp(before.data(), lr.bits, before.size()), 0);
    p->texture->unlockRect(0);
}

TEST_F(Pictures, AlphaMaskNeedsAPictureWith32BitPixels) {
    // A picture loaded while memory was short, merged once memory is plenty: the mask would
    // write 32-bit pixels into 16-bit ones.
    Ref<Device> small = device(kSmallMemory);
    // The merge is given the device with plenty of memory, so the memory size alone would allow
    // it. It has to be refused because of the texture's own 16-bit format.
    Ref<Device> large = device(kLargeMemory);
    auto p = record("p");
    ASSERT_TRUE(p->loadPlain(*small, files_, "data\\gfx\\pic.png"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(p->mergeAlpha(*large, files_, "data\\gfx\\mask.png"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("mask.png"), std::string::npos) << err;

    auto empty = record("e");
    testing::internal::CaptureStderr();
    // Nothing loaded to merge into.
    EXPECT_FALSE(empty->mergeAlpha(*large, files_, "data\\gfx\\mask.png"));
    // Ends the capture and drops its text, which this case leaves unchecked. gtest allows one
    // stderr capture at a time, so an open one would break the next.
    testing::internal::GetCapturedStderr();
}

// Also names that are no plain file: a pipe would block the loader for ever.
TEST_F(Pictures, MissingFilesFailWithOneLineNamingThem) {
    Ref<Device> d = device(kLargeMemory);
    ASSERT_EQ(::mkfifo((root_ / "Data" / "gfx" / "pipe.png").c_str(), 0600), 0);
    // A name that doesn't exist, a pipe and a folder: the last two are found on disk but are no
    // pictures to read.
    for (const char* path : {"data\\gfx\\absent.png", "data\\gfx\\pipe.png", "data\\gfx"}) {
        for (int loader = 0; loader < 4; ++loader) {
            SCOPED_TRACE(path);
            auto p = record("p");
            // mergeAlpha also fails when there is no picture to merge into, so one is loaded first
            // to make the mask file the only cause. This happens before the capture starts, which
            // keeps its output out of the line count.
            if (loader == 3) {
                ASSERT_TRUE(p->loadPlain(*d, files_, "data\\gfx\\pic.png"));
            }
            testing::internal::CaptureStderr();
            const bool ok = loader == 0   ? p->loadPlain(*d, files_, path)
                            : loader == 1 ? p->loadKeyed(*d, files_, path, 0)
                            : loader == 2 ? p->loadWithAlpha(*d, files_, path)
                                          : p->mergeAlpha(*d, files_, path);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_FALSE(ok) << loader;
            EXPECT_NE(err.find(path), std::string::npos) << err;
            EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
            // A failed load or merge leaves blended unset, even on a record that already holds a
            // picture. In small memory the same missing mask would be passed over and the flag
            // set.
            EXPECT_EQ(p->blended, false) << loader;
        }
    }
}

}  // namespace
}  // namespace zel
