// The picture loader: formats, sizes, colour key, mip chain, pool, and the files it refuses.
#include <SDL.h>
#include <SDL_image.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "CaseNames.h"
#include "DeviceTestUtil.h"
#include "device/TextureLoader.h"

namespace zel::test {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder and an 8 x 8 device. The tests build a small picture whose pixels
// are known, save it, load it through createTextureFromFile and compare the texels read back, so a
// wrong channel, row or size shows up as a wrong number.
class TextureLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("zel_loader_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // create_directories rather than create_directory: the name of a parameterised test holds
        // a slash, as in Fails/empty, so the path has one more level to make.
        fs::create_directories(dir_);
        device_ = makeDevice(8, 8);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    // A 4 x 4 picture; pixel (x, y) = 0xAARRGGBB from the function.
    template <class F>
    SDL_Surface* picture(bool alpha, F colour) {
        // SDL's RGB888 also takes 32 bits a pixel, with the top byte unused, so the loop below can
        // store whole uint32_t values for both formats.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, alpha ? SDL_PIXELFORMAT_ARGB8888
                                                                           : SDL_PIXELFORMAT_RGB888);
        // Each row starts at y * pitch bytes, as a surface may pad its rows. The caller owns the
        // surface returned and frees it.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch)[x] = colour(x, y);
        return s;
    }
    std::string savePng(const char* name, bool alpha) {
        SDL_Surface* s = picture(alpha, numbered);
        if (!alpha) {
            // Three bytes a pixel leave no room for the alpha that numbered() puts in the top
            // byte, so the file is written without an alpha channel and must load as opaque.
            SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0);
            SDL_FreeSurface(s);
            s = rgb;
        }
        IMG_SavePNG(s, path(name).c_str());
        SDL_FreeSurface(s);
        return path(name);
    }
    void writeBytes(const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          std::streamsize(bytes.size()));
    }
    // Every pixel of the 4 x 4 picture gets its own value: red tells the column, green and alpha
    // the row. Pixel (3, 2) has alpha 0x40 + 0x60 = 0xA0, red 0x30, green 0x20 and blue 0x80,
    // together 0xA0302080. The casts come before the shifts because 0xA0 << 24 does not fit a
    // signed int.
    static uint32_t numbered(int x, int y) {
        return uint32_t(0x40 + 0x30 * y) << 24 | uint32_t(0x10 * x) << 16 | uint32_t(0x10 * y) << 8 | 0x80;
    }

    // The defaults ask for the file's own size and format, no colour key and a single level. The
    // filter is always point, so a resized texture holds exact copies of source pixels and the
    // tests can compare for equality.
    Result load(const std::string& p, Ref<Texture>& out, uint32_t w = kDefaultValue, uint32_t h = kDefaultValue,
                Format f = Format::Unknown, uint32_t key = 0, uint32_t levels = 1, Pool pool = Pool::Managed) {
        return createTextureFromFile(*device_, p.c_str(), w, h, levels, 0, f, pool, kImageFilterPoint,
                                     kDefaultValue, key, out);
    }
    // One value per texel, row by row from the top, so pixel (x, y) is at y * width + x. The
    // values compare as 0xAARRGGBB whatever the texture's format, with alpha 0xFF where the format
    // stores none.
    static std::vector<uint32_t> texels(Texture& t, uint32_t level = 0) {
        Ref<Surface> s;
        t.getSurfaceLevel(level, s);
        std::vector<uint32_t> px;
        readSurface(*s, px);
        return px;
    }

    fs::path dir_;
    // load() looks this up at each call, so a test may put another device here before it loads.
    Ref<Device> device_;
};

TEST_F(TextureLoaderTest, FileFormatAndAlpha) {
    Ref<Texture> t;
    ASSERT_EQ(kOk, load(savePng("alpha.png", true), t));
    SurfaceDesc desc;
    t->getLevelDesc(0, desc);
    EXPECT_EQ(Format::A8R8G8B8, desc.format);
    EXPECT_EQ(4u, desc.width);
    EXPECT_EQ(numbered(3, 2), texels(*t)[2 * 4 + 3]);

    ASSERT_EQ(kOk, load(savePng("opaque.png", false), t));
    t->getLevelDesc(0, desc);
    EXPECT_EQ(Format::X8R8G8B8, desc.format);
    // Pixel (1, 3) was numbered 0xD0103080; with its alpha gone it must read back as 0xFF103080.
    EXPECT_EQ(numbered(1, 3) | 0xFF000000u, texels(*t)[3 * 4 + 1]);
}

TEST_F(TextureLoaderTest, BmpJpegAndTgaByName) {
    // Red on the left and blue on the right: a loader that mixes up the byte order of one of the
    // formats swaps the halves.
    SDL_Surface* s = picture(false, [](int x, int) { return x < 2 ? 0xFF0000u : 0x0000FFu; });
    SDL_SaveBMP(s, path("p.bmp").c_str());
    IMG_SaveJPG(s, path("p.jpg").c_str(), 95);
    SDL_FreeSurface(s);
    // Uncompressed 24-bit TGA, bottom-up rows, blue-green-red bytes.
    std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 24, 0};
    // Pixels 0 and 1 of each row are the bytes 0, 0, 255, which is red in blue-green-red order.
    // All rows are alike, so this test does not depend on the row order.
    for (int i = 0; i < 16; ++i) tga.insert(tga.end(), {uint8_t(i % 4 < 2 ? 0 : 255), 0, uint8_t(i % 4 < 2 ? 255 : 0)});
    writeBytes("p.tga", tga);
    for (const char* name : {"p.bmp", "p.jpg", "p.tga"}) {
        Ref<Texture> t;
        ASSERT_EQ(kOk, load(path(name), t)) << name;
        const auto px = texels(*t);
        // Pixels (1, 1) and (2, 1), the two on either side of the colour border.
        const uint32_t left = px[5], right = px[6];
        // Limits instead of exact values, because JPEG is lossy and shifts the colours a little.
        EXPECT_GT(int(left >> 16 & 255), 230) << name;
        EXPECT_LT(int(left & 255), 25) << name;
        EXPECT_GT(int(right & 255), 230) << name;
        EXPECT_LT(int(right >> 16 & 255), 25) << name;
    }
}

struct SizeCase {
    const char* name;
    uint32_t w, h;
    std::vector<std::pair<int, int>> sources;  // source pixel of each destination pixel, row by row
};

class LoaderSizeTest : public TextureLoaderTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(LoaderSizeTest, PointFilteredToTheAskedSize) {
    const SizeCase& c = GetParam();
    Ref<Texture> t;
    ASSERT_EQ(kOk, load(savePng("n.png", true), t, c.w, c.h));
    SurfaceDesc desc;
    t->getLevelDesc(0, desc);
    // These stop the test on a mismatch, since the loop below indexes px by the length of the
    // expected list.
    ASSERT_EQ(c.w, desc.width);
    ASSERT_EQ(c.h, desc.height);
    const auto px = texels(*t);
    for (size_t i = 0; i < c.sources.size(); ++i)
        EXPECT_EQ(numbered(c.sources[i].first, c.sources[i].second), px[i]) << i;
}

// The source pixel is the one under the centre of the destination pixel: floor((x + 0.5) * 4 /
// width). Halved, x = 0 gives 1 and x = 1 gives 3; at width 8, x = 1 gives 0.75 and so column 0;
// at a single row or column, 0.5 * 4 = 2.
INSTANTIATE_TEST_SUITE_P(, LoaderSizeTest,
                         ::testing::Values(SizeCase{"halved", 2, 2, {{1, 1}, {3, 1}, {1, 3}, {3, 3}}},
                                           SizeCase{"doubledWidth", 8, 1, {{0, 2}, {0, 2}, {1, 2}, {1, 2}, {2, 2}, {2, 2}, {3, 2}, {3, 2}}},
                                           SizeCase{"oneColumn", 1, 4, {{2, 0}, {2, 1}, {2, 2}, {2, 3}}}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(TextureLoaderTest, AskedFormatColourKeyAndPool) {
    // Left half opaque magenta (the key), right half opaque grey.
    SDL_Surface* s = picture(false, [](int x, int) { return x < 2 ? 0xFF00FFu : 0x808080u; });
    IMG_SavePNG(s, path("k.png").c_str());
    SDL_FreeSurface(s);
    struct Case {
        Format format;
        // Keyed pixels become transparent black, which R5G6B5 can only show as opaque black. The
        // grey shows the loss of bits: 0x80 is 16 in five bits and reads back as 0x84, 32 in six
        // bits as 0x82, and 8 in four bits as 0x88.
        uint32_t keyed, kept;  // as read back, 0xAARRGGBB
    } cases[] = {{Format::A8R8G8B8, 0x00000000, 0xFF808080},
                 {Format::A1R5G5B5, 0x00000000, 0xFF848484},
                 {Format::A4R4G4B4, 0x00000000, 0xFF888888},
                 {Format::R5G6B5, 0xFF000000, 0xFF848284}};
    for (const Case& c : cases) {
        Ref<Texture> t;
        // The key includes its alpha byte, 0xFF, which matches because the picture is opaque.
        // Enlarging to 256 makes each source pixel 64 columns wide, with no blended colours at the
        // border to escape the key.
        ASSERT_EQ(kOk, load(path("k.png"), t, 256, 256, c.format, 0xFFFF00FFu, 1, Pool::Managed));
        SurfaceDesc desc;
        t->getLevelDesc(0, desc);
        EXPECT_EQ(c.format, desc.format);
        EXPECT_EQ(Pool::Managed, desc.pool);
        // In the top row, column 10 comes from source column 0 and column 250 from source column
        // 3.
        const auto px = texels(*t);
        EXPECT_EQ(c.keyed, px[10]) << int(c.format);
        EXPECT_EQ(c.kept, px[250]) << int(c.format);
    }
    Ref<Texture> t;
    ASSERT_EQ(kOk, load(path("k.png"), t, kDefaultValue, kDefaultValue, Format::X8R8G8B8, 0, 1, Pool::SystemMem));
    SurfaceDesc desc;
    t->getLevelDesc(0, desc);
    EXPECT_EQ(Pool::SystemMem, desc.pool);
    EXPECT_EQ(0xFFFF00FFu, texels(*t)[0]);  // no key: nothing changes
}

TEST_F(TextureLoaderTest, MipChainIsBoxFiltered) {
    Ref<Texture> t;
    // The last argument asks for the whole chain: 4, 2 and 1 pixels wide, hence three levels.
    ASSERT_EQ(kOk, load(savePng("m.png", true), t, kDefaultValue, kDefaultValue, Format::A8R8G8B8, 0, kDefaultValue));
    ASSERT_EQ(3u, t->levelCount());
    // Level 1 pixel (0, 0) is the rounded mean of source pixels (0..1, 0..1).
    const uint32_t a = numbered(0, 0), b = numbered(1, 0), c = numbered(0, 1), d = numbered(1, 1);
    // Each channel is averaged on its own so that no carry reaches its neighbour; the 2 rounds
    // halves up. Here alpha is (64 + 64 + 112 + 112 + 2) / 4 = 88, and the whole pixel 0x58080880.
    uint32_t mean = 0;
    for (int shift = 0; shift < 32; shift += 8)
        mean |= (((a >> shift & 255) + (b >> shift & 255) + (c >> shift & 255) + (d >> shift & 255) + 2) / 4) << shift;
    EXPECT_EQ(mean, texels(*t, 1)[0]);
    SurfaceDesc desc;
    t->getLevelDesc(2, desc);
    EXPECT_EQ(1u, desc.width);
}

TEST_F(TextureLoaderTest, ShrinksToTheLargestTextureSize) {
    SoftwareDeviceConfig c;
    c.width = c.height = 8;
    c.maxTextureSize = 2;
    c.threads = 1;
    // Replaces the fixture's device with one that takes textures of at most 2 x 2. The 4 x 4 file
    // must still load with kOk, only smaller.
    device_ = createSoftwareDevice(c);
    Ref<Texture> t;
    ASSERT_EQ(kOk, load(savePng("big.png", true), t));
    SurfaceDesc desc;
    t->getLevelDesc(0, desc);
    EXPECT_EQ(2u, desc.width);
    EXPECT_EQ(2u, desc.height);
}

// The CRC that PNG chunks carry, worked out bit by bit, lowest bit first. 0u - (c & 1) is all ones
// when the low bit is set and zero otherwise, so the polynomial is applied without a branch.
uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

struct BadCase {
    const char* name;
    const char* file;
    const char* fault;  // part of the message
};

class LoaderBadInputTest : public TextureLoaderTest, public ::testing::WithParamInterface<BadCase> {
protected:
    // Writes the files for all the cases, whichever one is running. nothere.png is left out on
    // purpose: it is the case of the missing file.
    void makeFiles() {
        std::ifstream in(savePng("good.png", true), std::ios::binary);
        std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        writeBytes("cut.png", std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2)));
        std::vector<uint8_t> flipped = png;
        // One bit changed at an unchanged length, so only a checksum can tell.
        flipped[flipped.size() / 2] ^= 0x10;
        writeBytes("flipped.png", flipped);
        writeBytes("empty.png", {});
        writeBytes("noise.png", std::vector<uint8_t>(300, 0x5A));
        // A BMP of 2 x 2 pixels at 7 bits each: room for the rows, no decoder for the depth.
        std::vector<uint8_t> odd(80, 0);
        // Little-endian header fields: pixels at byte 54 (14 + 40), a 40-byte info header, 2 x 2
        // pixels, one plane, 7 bits. The two rows need 4 bytes each and 26 are there, so the file
        // is not refused for being short.
        odd[0] = 'B', odd[1] = 'M', odd[10] = 54, odd[14] = 40, odd[18] = 2, odd[22] = 2, odd[26] = 1, odd[28] = 7;
        writeBytes("odd.bmp", odd);
        // 1000 x 1000 pixels of 24 bits announced, the rows missing.
        std::vector<uint8_t> shortBmp(odd.begin(), odd.begin() + 54);
        // 0x03E8 is 1000. The rows would take 3,000,000 bytes, and the file ends with its 54 bytes
        // of headers.
        shortBmp[18] = 0xE8, shortBmp[19] = 3, shortBmp[22] = 0xE8, shortBmp[23] = 3, shortBmp[28] = 24;
        writeBytes("short.bmp", shortBmp);
        // Run-length TGA announcing 16000 x 16000 pixels in a dozen bytes of packets.
        std::vector<uint8_t> rle = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3E, 0x80, 0x3E, 24, 0};
        // Each packet is 0xFF, a run of 128 pixels, and three colour bytes. Three packets make 384
        // pixels of the 256,000,000 announced.
        for (int k = 0; k < 12; ++k) rle.push_back(k % 4 == 0 ? 0xFF : uint8_t(k));
        writeBytes("runs.tga", rle);
        // A well-formed header that claims 100000 x 100000 pixels.
        std::vector<uint8_t> huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                     0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0, 0, 0, 0, 0};
        // The checksum covers the chunk's type and data, 4 + 13 bytes from offset 12, and is
        // stored high byte first at offset 29. With it right, the size is what is left to refuse.
        const uint32_t crc = crc32(huge.data() + 12, 17);
        for (int k = 0; k < 4; ++k) huge[29 + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
        const uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        for (uint8_t b : iend) huge.push_back(b);
        writeBytes("huge.png", huge);
        std::vector<uint8_t> bmp(64, 0);
        bmp[0] = 'B';
        bmp[1] = 'M';
        bmp[14] = 40;
        bmp[18] = 0xA0, bmp[19] = 0x86, bmp[20] = 0x01;  // 100000 wide
        bmp[22] = 1;
        writeBytes("huge.bmp", bmp);
        SDL_Surface* s = picture(false, numbered);
        IMG_SaveJPG(s, path("good.jpg").c_str(), 90);
        SDL_FreeSurface(s);
        std::ifstream jin(path("good.jpg"), std::ios::binary);
        std::vector<uint8_t> jpg((std::istreambuf_iterator<char>(jin)), std::istreambuf_iterator<char>());
        // Takes off the end marker and the last of the picture data, while the headers stay whole.
        writeBytes("cut.jpg", std::vector<uint8_t>(jpg.begin(), jpg.end() - 40));
        // A 4 x 4 picture at 24 bits needs 48 bytes; only the three of its first pixel follow the
        // header.
        std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 24, 0, 1, 2, 3};
        writeBytes("cut.tga", tga);
    }
};

TEST_P(LoaderBadInputTest, Fails) {
    const BadCase& c = GetParam();
    // Comes before the capture starts, so that nothing printed while making the files counts
    // towards the single line expected below.
    makeFiles();
    Ref<Texture> t;
    ::testing::internal::CaptureStderr();
    const Result r = load(path(c.file), t);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(failed(r));
    // A failed load must leave the caller's reference empty.
    EXPECT_FALSE(t);
    EXPECT_NE(std::string::npos, err.find(path(c.file))) << err;
    EXPECT_NE(std::string::npos, err.find(c.fault)) << err;
    // Exactly one line: a decoder's own message beside the loader's would fail here.
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
}

INSTANTIATE_TEST_SUITE_P(, LoaderBadInputTest,
                         ::testing::Values(BadCase{"missing", "nothere.png", "cannot open"},
                                           BadCase{"empty", "empty.png", "empty"},
                                           BadCase{"truncatedPng", "cut.png", "truncated"},
                                           BadCase{"damagedPng", "flipped.png", "checksum"},
                                           BadCase{"truncatedJpeg", "cut.jpg", "truncated"},
                                           BadCase{"truncatedTga", "cut.tga", "truncated"},
                                           BadCase{"unknownKind", "noise.png", "not a PNG, JPEG, BMP or TGA"},
                                           BadCase{"undecodable", "odd.bmp", "cannot decode"},
                                           BadCase{"bmpRowsMissing", "short.bmp", "truncated BMP"},
                                           BadCase{"runLengthTgaClaimsTooMuch", "runs.tga", "from only"},
                                           BadCase{"absurdPng", "huge.png", "100000 x 100000"},
                                           BadCase{"absurdBmp", "huge.bmp", "100000 x 1"}),
                         [](const auto& i) { return std::string(i.param.name); });

struct RegressionCase {
    const char* file;
    const char* fault;
};

class LoaderRegressionTest : public TextureLoaderTest, public ::testing::WithParamInterface<RegressionCase> {};

// Files found by fuzzing: small files that would have been decoded, or allocated for, at a
// size far beyond their bytes, and kinds of picture the show does not use.
TEST_P(LoaderRegressionTest, Refused) {
    // These files are read from the source tree, not from the test's folder, so the path is handed
    // to load() as it is.
    const std::string file = std::string(ZEL_SOURCE_DIR) + "/tests/fuzz-regressions/" + GetParam().file;
    // Without this a file lost from the tree would look like a loader that gives the wrong
    // message.
    ASSERT_TRUE(fs::exists(file)) << "missing " << file;
    Ref<Texture> t;
    ::testing::internal::CaptureStderr();
    const Result r = load(file, t);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(failed(r));
    EXPECT_FALSE(t);
    EXPECT_NE(std::string::npos, err.find(GetParam().fault)) << err;
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
}

// Two of the files end in .png and must still be refused as not a PNG, so the extension alone does
// not get a file accepted.
INSTANTIATE_TEST_SUITE_P(, LoaderRegressionTest,
                         ::testing::Values(RegressionCase{"picture-claims-16384.png", "too short"},
                                           RegressionCase{"picture-gif-frame-65535.gif", "not a PNG"},
                                           RegressionCase{"picture-tga-rle-19-bytes.tga", "from only"},
                                           RegressionCase{"picture-svg-leak.png", "not a PNG"},
                                           RegressionCase{"picture-svg-accepted.png", "not a PNG"},
                                           RegressionCase{"picture-jpeg-magic-svg.jpg", "cannot decode"}),
                         CaseName{});

}  // namespace
}  // namespace zel::test
