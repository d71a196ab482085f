// The built-in show on the data set the build generates: frames captured at chosen ticks, each
// checked by its pixels against a run of the same script with one effect taken out.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/App.h"
#include "app/CommandLine.h"
#include "script/BuiltinScript.h"

namespace fs = std::filesystem;
using namespace zel;

namespace {

constexpr int kWidth = 320, kHeight = 200;

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // three bytes a pixel, rows top down

    int at(int x, int y, int c) const { return rgb[(size_t(y) * width + x) * 3 + c]; }
    bool empty() const { return rgb.empty(); }
};

Image loadImage(const fs::path& file) {
    Image out;
    SDL_Surface* s = IMG_Load(file.c_str());
    if (!s) return out;
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(s);
    if (!rgb) return out;
    out.width = rgb->w;
    out.height = rgb->h;
    out.rgb.resize(size_t(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y)
        std::memcpy(&out.rgb[size_t(y) * out.width * 3],
                    static_cast<const uint8_t*>(rgb->pixels) + size_t(y) * rgb->pitch,
                    size_t(out.width) * 3);
    SDL_FreeSurface(rgb);
    return out;
}

double meanLevel(const Image& a) {
    double sum = 0;
    for (uint8_t v : a.rgb) sum += v;
    return a.rgb.empty() ? 0 : sum / a.rgb.size();
}

double meanDifference(const Image& a, const Image& b) {
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return a.rgb.empty() ? 0 : sum / a.rgb.size();
}

// The built-in script as lines, to make variants of.
std::vector<std::string> builtinLines() {
    std::vector<std::string> lines;
    std::string_view text(kBuiltinScript, kBuiltinScriptLength);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = line.find_first_of(" \t", at);
        out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

// Takes out every line with this command (and first name, when given). Something must go,
// or a changed script would quietly turn the variant into the show itself.
void drop(std::vector<std::string>& lines, std::string_view command, std::string_view name = {}) {
    size_t before = lines.size();
    std::erase_if(lines, [&](const std::string& l) {
        auto f = fieldsOf(l);
        return f.size() >= 2 && f[0] == command && (name.empty() || f[1] == name);
    });
    if (lines.size() == before)
        ADD_FAILURE() << "the built-in script has no " << command << " " << name << " line";
}

std::string withoutFades() {
    auto lines = builtinLines();
    drop(lines, "fadefrom");
    drop(lines, "fadeto");
    return joined(lines);
}

std::vector<std::string> withoutOverlayLines() {
    auto lines = builtinLines();
    drop(lines, "addpic", "buffer");
    drop(lines, "addpic", "realtitle");
    return lines;
}

std::string withoutOverlays() { return joined(withoutOverlayLines()); }

// The cross-fade's old scene goes on as the main scene.
std::string oldSceneAlone() {
    auto lines = withoutOverlayLines();
    drop(lines, "crossfade");
    return joined(lines);
}

// The cross-fade's new scene as a playscene of its own, with its speed and offset and the
// music level of the scene it fades from (the cross-fade hands that one on).
std::string newSceneAlone() {
    auto lines = withoutOverlayLines();
    std::string levelScale = "100";
    bool replaced = false;
    for (auto& l : lines) {
        auto f = fieldsOf(l);
        if (f.size() >= 6 && f[0] == "playscene") levelScale = f[5];
        if (f.size() >= 6 && f[0] == "crossfade") {
            l = "playscene\t" + f[1] + "\t" + f[2] + "\t" + f[4] + "\t" + f[5] + "\t" + levelScale;
            replaced = true;
            break;
        }
    }
    EXPECT_TRUE(replaced) << "the built-in script has no crossfade line";
    return joined(lines);
}

// Frames at first, first + step, ..., last.
struct Ticks {
    int32_t first;
    double step;
    int32_t last;

    int64_t frames() const { return std::llround((last - first) / step) + 1; }
};

// Frames compared pixel by pixel come from runs with the same frame before them: the buffer
// picture is drawn with the music level of the frame before, and the first frame of a run hears
// only half a window of music.
constexpr Ticks kEvery100{100, 100, 7600};
constexpr Ticks kFrom3200{3200, 100, 7600};

struct Capture {
    int exitCode = -1;
    fs::path dir;
    Ticks ticks{};

    static std::string fileName(int64_t k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(k));
        return name;
    }
    Image frame(int32_t tick) const {
        const int64_t k = std::llround((tick - ticks.first) / ticks.step);
        if (k < 0 || k >= ticks.frames() || std::abs(k * ticks.step - (tick - ticks.first)) > 1e-6) {
            ADD_FAILURE() << "tick " << tick << " is not captured";
            return {};
        }
        const std::string name = fileName(k);
        Image image = loadImage(dir / name);
        EXPECT_FALSE(image.empty()) << (dir / name) << " cannot be read";
        return image;
    }
};

class Show : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Never a real window or sound card, whatever the machine has.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string pattern = (fs::temp_directory_path() / "zel-show-XXXXXX").string();
        if (mkdtemp(pattern.data())) base_ = pattern;
    }
    static void TearDownTestSuite() {
        captures_.clear();
        if (!base_.empty()) fs::remove_all(base_);
    }
    void SetUp() override {
        ASSERT_FALSE(base_.empty()) << "no temporary folder";
        ASSERT_TRUE(fs::exists(dataRoot() / "data" / "soundtrack.mp3"))
            << "the show's data set is missing from " << dataRoot() << " (build showgen_data)";
    }

    static fs::path dataRoot() { return ZEL_BINARY_DIR; }

    // Each capture is made once per test program and shared by the tests that ask for it.
    // An empty script plays the built-in one.
    // threads 0: the program's own choice.
    static const Capture& capture(const std::string& name, const std::string& script, Ticks ticks,
                                  int width = kWidth, int height = kHeight, int threads = 0) {
        auto& slot = captures_[name];
        if (slot) return *slot;
        slot = std::make_unique<Capture>();
        slot->dir = base_ / name;
        slot->ticks = ticks;
        char fps[32];
        std::snprintf(fps, sizeof fps, "%.17g", 20.0 / ticks.step);
        std::vector<std::string> args = {
            "x", std::to_string(width), std::to_string(height), "32", "window",
            std::to_string(ticks.first), "--data", dataRoot().string(), "--capture",
            slot->dir.string(), "--fps", fps, "--frames", std::to_string(ticks.frames())};
        if (threads > 0) args.insert(args.end(), {"--threads", std::to_string(threads)});
        if (!script.empty()) {
            fs::path file = base_ / (name + ".txt");
            std::ofstream(file, std::ios::binary) << script;
            args.insert(args.end(), {"--script", file.string()});
        }
        ParsedCommandLine p = parseCommandLine(args);
        EXPECT_EQ(p.action, CommandLineAction::Run) << p.error;
        slot->exitCode = runShow(p.line);
        EXPECT_EQ(slot->exitCode, kExitOk) << name;
        return *slot;
    }

    static const Capture& show() { return capture("show", "", kEvery100); }

    static inline fs::path base_;
    static inline std::map<std::string, std::unique_ptr<Capture>> captures_;
};

// Every fade of the show, next to the same frame without fades: the fade colour over the
// scene by the fade's opacity at that tick.
TEST_F(Show, FadesCoverTheSceneByTheirOpacity) {
    const Capture& plain = capture("no-fades", withoutFades(), kEvery100);
    struct Case {
        int32_t tick;
        int colour;
        double opacity;
        const char* what;
    };
    const Case cases[] = {
        {100, 0x000000, 0.5, "the opening fade from black halfway"},
        {200, 0x000000, 0.0, "the opening fade over"},
        {1100, 0x000000, 1 - 76 / 200.0, "act 2 fades in"},
        {2000, 0x000000, 0.0, "act 2 without a fade"},
        {2100, 0x000000, 0.5, "the fade to black halfway"},
        {2200, 0x000000, 1 - 90 / 138.0, "act 3 fades in"},
        {3300, 0xFFFFFF, 1 - 40 / 100.0, "act 4 fades in from white"},
        {4800, 0x000000, 1 - 12 / 200.0, "act 7 fades in"},
        {6400, 0x000000, 42 / 50.0, "act 8 fades out"},
        {6500, 0x000000, 1 - 92 / 280.0, "act 9 fades in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tick " << c.tick << ": " << c.what);
        Image faded = show().frame(c.tick), base = plain.frame(c.tick);
        ASSERT_FALSE(faded.empty() || base.empty());
        ASSERT_GT(meanLevel(base), 8.0) << "the scene itself is dark, the check would be idle";
        const int tolerance = c.opacity == 0 ? 0 : 2;
        int worst = 0, worstAt = 0;
        for (size_t i = 0; i < faded.rgb.size(); ++i) {
            const int channel = (c.colour >> (16 - 8 * int(i % 3))) & 0xFF;
            const double expected = channel * c.opacity + base.rgb[i] * (1 - c.opacity);
            const int error = int(std::lround(std::abs(faded.rgb[i] - expected)));
            if (error > worst) worst = error, worstAt = int(i / 3);
        }
        EXPECT_LE(worst, tolerance) << "at pixel " << worstAt % kWidth << ", " << worstAt / kWidth;
    }
}

// Three copies of the buffer picture are added over the middle of the screen, 0.43, 0.53 and
// 0.63 of its width: nothing changes beside them, nothing gets darker, and the middle, where
// all three overlap, brightens most.
TEST_F(Show, BufferOverlaysBrightenTheMiddleOfTheScreen) {
    const Capture& plain = capture("no-overlays", withoutOverlays(), kFrom3200);
    for (int32_t tick : {3300, 3500, 3800, 4000}) {
        SCOPED_TRACE(testing::Message() << "tick " << tick);
        Image with = show().frame(tick), without = plain.frame(tick);
        ASSERT_FALSE(with.empty() || without.empty());
        double added[3] = {0, 0, 0};  // mean added in the bands covered by three, two, one copies
        int pixels[3] = {0, 0, 0};
        int changedOutside = 0, darker = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double from = std::abs(x - kWidth / 2.0) / kWidth;  // from the middle
                int sum = 0;
                for (int c = 0; c < 3; ++c) {
                    const int d = with.at(x, y, c) - without.at(x, y, c);
                    sum += d;
                    darker += d < 0;
                    if (from > 0.315 + 2.0 / kWidth) changedOutside += d != 0;
                }
                const int band = from < 0.215 - 1.0 / kWidth   ? 0
                                 : from > 0.215 + 1.0 / kWidth && from < 0.265 - 1.0 / kWidth ? 1
                                 : from > 0.265 + 1.0 / kWidth && from < 0.315 - 1.0 / kWidth ? 2
                                                                                             : -1;
                if (band >= 0) added[band] += sum / 3.0, ++pixels[band];
            }
        for (int b = 0; b < 3; ++b) added[b] /= pixels[b];
        EXPECT_EQ(changedOutside, 0) << "the overlays reach beyond their width";
        EXPECT_EQ(darker, 0) << "an additive overlay darkened the scene";
        EXPECT_GT(added[0], 3.0) << "the overlays hardly show";
        EXPECT_GT(added[0], added[2]) << "three layers add less than one";
    }
}

// From tick 4100 to 4300 the main scene fades into d102aa: each frame is the old scene and the
// new one, each rendered alone at its own time, mixed by the cross-fade's alpha.
TEST_F(Show, CrossfadeMixesTheOldSceneIntoTheNew) {
    const Ticks crossfade{4000, 100, 4300};
    const Capture& mixed = capture("no-overlays", withoutOverlays(), kFrom3200);
    const Capture& oldScene = capture("old-scene", oldSceneAlone(), crossfade);
    const Capture& newScene = capture("new-scene", newSceneAlone(), crossfade);
    for (int32_t tick : {4100, 4200, 4300}) {
        SCOPED_TRACE(testing::Message() << "tick " << tick);
        const int alpha = (tick - 4100) * 255 / 200;
        Image f = mixed.frame(tick), a = oldScene.frame(tick), b = newScene.frame(tick);
        ASSERT_FALSE(f.empty() || a.empty() || b.empty());
        int worst = 0;
        for (size_t i = 0; i < f.rgb.size(); ++i) {
            const double expected = (a.rgb[i] * (255.0 - alpha) + b.rgb[i] * alpha) / 255;
            worst = std::max(worst, int(std::lround(std::abs(f.rgb[i] - expected))));
        }
        EXPECT_LE(worst, 2);
    }
    // Halfway, the show's own frame (with the buffer overlays fading out over it) is neither
    // scene alone.
    Image half = show().frame(4200), a = oldScene.frame(4200), b = newScene.frame(4200);
    ASSERT_FALSE(half.empty() || a.empty() || b.empty());
    EXPECT_GT(meanDifference(a, b), 8.0) << "the two scenes look alike, the check would be idle";
    EXPECT_GT(meanDifference(half, a), 4.0);
    EXPECT_GT(meanDifference(half, b), 4.0);
}

// Between the last two acts the black scene plays for four ticks: the screen is black at 7336
// and 7338, and the scenes on either side are not.
TEST_F(Show, BlackSceneBetweenTheLastActs) {
    const Capture& c = capture("act-10", "", {7334, 2, 7340});
    const struct {
        int32_t tick;
        bool black;
    } cases[] = {{7334, false}, {7336, true}, {7338, true}, {7340, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "tick " << k.tick);
        Image f = c.frame(k.tick);
        ASSERT_FALSE(f.empty());
        size_t lit = 0;
        for (uint8_t v : f.rgb) lit += v != 0;
        if (k.black)
            EXPECT_EQ(lit, 0u);
        else
            EXPECT_GT(meanLevel(f), 8.0);
    }
}

// The title card is added over the last scene from opacity 0 at tick 7340 to 1 at 8000: where
// its picture is bright it adds about four times as much at 7600 as at 7400, where the picture
// is black it adds nothing.
TEST_F(Show, TitleFadesIn) {
    const Capture& plain = capture("no-overlays", withoutOverlays(), kFrom3200);
    Image title = loadImage(dataRoot() / "data" / "gfx" / "realtitle.png");
    ASSERT_FALSE(title.empty());
    auto titleLevel = [&](int tx, int ty) {
        tx = std::clamp(tx, 0, title.width - 1);
        ty = std::clamp(ty, 0, title.height - 1);
        return std::max({title.at(tx, ty, 0), title.at(tx, ty, 1), title.at(tx, ty, 2)});
    };
    // Screen pixels whose stretch of the picture is bright throughout, or black throughout.
    const int rx = title.width / kWidth + 1, ry = title.height / kHeight + 1;
    std::vector<int> where(size_t(kWidth) * kHeight, 0);  // 1 bright, -1 black, 0 between
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int tx = x * title.width / kWidth, ty = y * title.height / kHeight;
            int low = 255, high = 0;
            for (int dy = -ry; dy <= ry; ++dy)
                for (int dx = -rx; dx <= rx; ++dx) {
                    low = std::min(low, titleLevel(tx + dx, ty + dy));
                    high = std::max(high, titleLevel(tx + dx, ty + dy));
                }
            where[size_t(y) * kWidth + x] = low > 100 ? 1 : high < 2 ? -1 : 0;
        }
    double addedOnTitle[2] = {0, 0}, shownOnTitle[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const int32_t tick = k == 0 ? 7400 : 7600;
        SCOPED_TRACE(testing::Message() << "tick " << tick);
        Image with = show().frame(tick), without = plain.frame(tick);
        ASSERT_FALSE(with.empty() || without.empty());
        int onTitle = 0, offTitleChanged = 0, darker = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int w = where[size_t(y) * kWidth + x];
                for (int c = 0; c < 3; ++c) {
                    const int d = with.at(x, y, c) - without.at(x, y, c);
                    darker += d < 0;
                    if (w < 0) offTitleChanged += d > 1;
                    if (w > 0) addedOnTitle[k] += d, shownOnTitle[k] += with.at(x, y, c);
                }
                onTitle += w > 0;
            }
        ASSERT_GT(onTitle, 100) << "the title picture has almost nothing bright";
        addedOnTitle[k] /= onTitle * 3.0;
        shownOnTitle[k] /= onTitle * 3.0;
        EXPECT_EQ(darker, 0);
        EXPECT_EQ(offTitleChanged, 0) << "black parts of the title changed the scene";
    }
    // Opacity 60 / 660 against 260 / 660.
    EXPECT_GT(addedOnTitle[0], 2.0);
    EXPECT_GT(addedOnTitle[1], addedOnTitle[0] * 3.5);
    EXPECT_LT(addedOnTitle[1], addedOnTitle[0] * 5.5);
    EXPECT_GT(shownOnTitle[1], shownOnTitle[0]);
}

// The first 20 seconds as a user would capture them (30 frames a second): the run ends well,
// starts on a black screen and lights up as the opening fade runs out.
TEST_F(Show, FirstTwentySecondsCapture) {
    const Ticks ticks{0, 20 / 30.0, 400};
    const Capture& c = capture("first-20-s", "", ticks, 160, 100);
    ASSERT_EQ(c.exitCode, kExitOk);
    EXPECT_TRUE(fs::exists(c.dir / Capture::fileName(ticks.frames() - 1)));
    EXPECT_FALSE(fs::exists(c.dir / Capture::fileName(ticks.frames())));
    Image start = c.frame(0);
    ASSERT_FALSE(start.empty());
    EXPECT_EQ(meanLevel(start), 0.0) << "the fade from black starts opaque";
    double last = 0;
    for (int32_t tick : {50, 100, 150, 200, 400}) {
        SCOPED_TRACE(testing::Message() << "tick " << tick);
        const double level = meanLevel(c.frame(tick));
        EXPECT_GT(level, last);
        last = level;
    }
}

// Frame hashes of the show: the ticks build/show-pictures/ shows, each captured as the build
// makes those pictures (a run from the tick before, on the fixed-step clock), at 640 x 400 and
// at 1440 x 900, drawn on one rasterizer thread and on several. Any change to a pixel of these
// frames fails here, and a thread count that changes the pixels fails too.
//
// A deliberate change of the drawing regenerates the table: run
//   build/tests/test_e2e --gtest_filter='*ShowFrames*'
// and paste the rows it prints ("new row: {...}") over the rows of kFrameHashes below, after
// looking at the frames (cmake --build build --target show_pictures) to see the change is meant.
struct FrameHashes {
    int32_t tick;
    uint64_t at640x400, at1440x900;
};
constexpr FrameHashes kFrameHashes[] = {
    {600, 0x7b24128428cfbe9f, 0x7232093f4a6f7432},
    {1600, 0xf357c497af90931a, 0xda660ec15757fbd5},
    {2700, 0xed098b66dbd2ed5c, 0xb8ea50b4dcbb743e},
    {3700, 0x0526773e65bf4cf2, 0xa4a875608f3bde01},
    {4200, 0x278d25de12b5248a, 0x968a361a3ac82bef},
    {5200, 0x8b90c052ef9eb532, 0x0acf373f35a5cdcd},
    {6000, 0xd351e8bcfb5eb238, 0x72bcce612d99ad84},
    {7600, 0xbcd8d670c1991bfd, 0x034868ca2861a47c},
};

void PrintTo(const FrameHashes& row, std::ostream* out) { *out << "tick " << row.tick; }

// FNV-1a, 64 bits, over the frame's pixels (three bytes a pixel, rows top down).
uint64_t pixelHash(const Image& image) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : image.rgb) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(v));
    return text;
}

class ShowFrames : public Show, public ::testing::WithParamInterface<FrameHashes> {};

TEST_P(ShowFrames, MatchTheTableOnOneThreadAndSeveral) {
    const FrameHashes& row = GetParam();
    // More threads than a small machine has cores, and an odd count, so the screen's share-out
    // among them is uneven.
    constexpr int kSeveralThreads = 5;
    const struct {
        int width, height;
        uint64_t expected;
    } sizes[] = {{640, 400, row.at640x400}, {1440, 900, row.at1440x900}};
    uint64_t got[2] = {0, 0};  // on several threads, for the new row
    for (int s = 0; s < 2; ++s) {
        const auto& size = sizes[s];
        for (int threads : {1, kSeveralThreads}) {
            SCOPED_TRACE(testing::Message() << "tick " << row.tick << " at " << size.width << " x "
                                            << size.height << " on " << threads << " thread(s)");
            const std::string name = "hash-" + std::to_string(row.tick) + "-" +
                                     std::to_string(size.width) + "-" + std::to_string(threads);
            const Capture& c =
                capture(name, "", {row.tick - 1, 1, row.tick}, size.width, size.height, threads);
            Image f = c.frame(row.tick);
            ASSERT_EQ(f.width, size.width);
            ASSERT_EQ(f.height, size.height);
            const uint64_t h = pixelHash(f);
            if (threads == kSeveralThreads) got[s] = h;
            EXPECT_EQ(h, size.expected)
                << "the frame hashes to " << hex(h) << ", the table has " << hex(size.expected);
        }
    }
    if (got[0] != row.at640x400 || got[1] != row.at1440x900)
        std::printf("new row: {%d, %s, %s},\n", row.tick, hex(got[0]).c_str(), hex(got[1]).c_str());
}

INSTANTIATE_TEST_SUITE_P(, ShowFrames, ::testing::ValuesIn(kFrameHashes),
                         [](const auto& info) { return "tick" + std::to_string(info.param.tick); });

}  // namespace
