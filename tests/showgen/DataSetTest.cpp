// The generated data set: two runs give the same bytes, every file the script and the scenes
// name is there, objects are well-formed LWOB, scenes loop without jumps, pictures suit their
// use, and the soundtrack's hats gate the beat value where the scenes expect it.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "DataSet.h"
#include "Soundtrack.h"
#include "Vec.h"

namespace zel::showgen {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readText(const fs::path& p) {
    std::vector<uint8_t> b = readBytes(p);
    return {b.begin(), b.end()};
}

// Script and scene paths are Windows-style and relative to the data root.
fs::path hostPath(const fs::path& root, std::string windowsPath) {
    std::replace(windowsPath.begin(), windowsPath.end(), '\\', '/');
    return root / windowsPath;
}

class DataSet : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
        base_ = fs::temp_directory_path() / ("zel-showgen-" + std::to_string(getpid()));
        fs::remove_all(base_);
        // Both runs at once: the generator keeps no shared state, so they must not disturb
        // each other, and the comparison shows that nothing depends on time or scheduling.
        bool okA = false, okB = false;
        std::thread a([&] { okA = writeDataSet((base_ / "a").string()); });
        std::thread b([&] { okB = writeDataSet((base_ / "b").string()); });
        a.join();
        b.join();
        ok_ = okA && okB;
    }
    static void TearDownTestSuite() { fs::remove_all(base_); }
    void SetUp() override { ASSERT_TRUE(ok_) << "writeDataSet failed"; }

    static fs::path root() { return base_ / "a"; }
    static std::vector<fs::path> files(const std::string& extension) {
        std::vector<fs::path> out;
        for (const auto& e : fs::recursive_directory_iterator(root() / "data"))
            if (e.is_regular_file() && e.path().extension() == extension) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }

    static fs::path base_;
    static bool ok_;
};
fs::path DataSet::base_;
bool DataSet::ok_ = false;

TEST_F(DataSet, TwoRunsWriteIdenticalFiles) {
    std::map<std::string, fs::path> a, b;
    for (const auto& e : fs::recursive_directory_iterator(base_ / "a"))
        if (e.is_regular_file()) a[fs::relative(e.path(), base_ / "a").string()] = e.path();
    for (const auto& e : fs::recursive_directory_iterator(base_ / "b"))
        if (e.is_regular_file()) b[fs::relative(e.path(), base_ / "b").string()] = e.path();
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [name, path] : a) {
        ASSERT_TRUE(b.count(name)) << name;
        EXPECT_TRUE(readBytes(path) == readBytes(b[name])) << name << " differs between runs";
    }
}

TEST_F(DataSet, EveryNamedFileExists) {
    // What the built-in script loads, plus the lens picture the scene reader asks for.
    std::vector<std::string> named = {
        "data\\black.lws",          "data\\d104aa-r1.lws",    "data\\d100b.lws",
        "data\\d102.lws",           "data\\d102aa.lws",       "data\\d103a1a.lws",
        "data\\d103a1a1.lws",       "data\\105aa.lws",        "data\\gfx\\tt04rot.png",
        "data\\gfx\\tt05blr.png",   "data\\gfx\\tt06blr.png", "data\\gfx\\tt07.png",
        "data\\gfx\\traka02.png",   "data\\gfx\\traka10.png", "data\\gfx\\traka06.png",
        "data\\gfx\\realtitle.png", "data\\soundtrack.mp3",   "data\\lens.jpg"};
    // And what the scenes and objects name in turn.
    for (const fs::path& scene : files(".lws")) {
        std::istringstream lines(readText(scene));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("LoadObject ", 0) == 0) named.push_back(line.substr(11));
    }
    for (const fs::path& object : files(".lwo")) {
        std::vector<uint8_t> b = readBytes(object);
        for (size_t i = 0; i + 6 < b.size(); ++i)
            if (std::memcmp(&b[i], "TIMG", 4) == 0)
                named.emplace_back(reinterpret_cast<const char*>(&b[i + 6]));
    }
    for (const std::string& name : named) {
        fs::path p = hostPath(root(), name);
        EXPECT_TRUE(fs::is_regular_file(p) && fs::file_size(p) > 0) << name;
    }
}

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint16_t be16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] << 8 | b[at + 1]);
}

TEST_F(DataSet, ObjectsAreWellFormedLwob) {
    const std::vector<fs::path> objects = files(".lwo");
    ASSERT_FALSE(objects.empty());
    for (const fs::path& path : objects) {
        SCOPED_TRACE(path.filename().string());
        std::vector<uint8_t> b = readBytes(path);
        ASSERT_GE(b.size(), 12u);
        ASSERT_EQ(std::string(b.begin(), b.begin() + 4), "FORM");
        ASSERT_EQ(be32(b, 4), b.size() - 8);
        ASSERT_EQ(std::string(b.begin() + 8, b.begin() + 12), "LWOB");
        std::map<std::string, size_t> chunks;  // tag -> offset of the tag
        size_t at = 12;
        while (at < b.size()) {
            ASSERT_LE(at + 8, b.size());
            std::string tag(b.begin() + at, b.begin() + at + 4);
            uint32_t size = be32(b, at + 4);
            ASSERT_LE(at + 8 + size + (size & 1), b.size()) << tag;
            chunks.emplace(tag, at);
            at += 8 + size + (size & 1);
        }
        ASSERT_EQ(at, b.size());
        for (const char* need : {"PNTS", "SRFS", "POLS", "SURF"})
            ASSERT_TRUE(chunks.count(need)) << need;

        uint32_t pointBytes = be32(b, chunks["PNTS"] + 4);
        ASSERT_EQ(pointBytes % 12, 0u);
        const uint32_t points = pointBytes / 12;
        size_t pols = chunks["POLS"], end = pols + 8 + be32(b, pols + 4);
        size_t p = pols + 8;
        while (p < end) {
            uint16_t n = be16(b, p);
            ASSERT_TRUE(n == 2 || n == 3) << "a polygon of " << n;
            for (int k = 0; k < n; ++k) ASSERT_LT(be16(b, p + 2 + 2 * k), points);
            ASSERT_EQ(be16(b, p + 2 + 2 * n), 1) << "surface index";
            p += 2 + 2 * n + 2;
        }
        ASSERT_EQ(p, end);

        // The surface: its name, then sub-chunks with 16-bit sizes, each padded to even length.
        size_t surf = chunks["SURF"], surfEnd = surf + 8 + be32(b, surf + 4);
        size_t s = surf + 8;
        while (b[s]) ++s;
        s += 2 - (s - surf - 8) % 2;
        std::map<std::string, size_t> subs;
        while (s < surfEnd) {
            std::string tag(b.begin() + s, b.begin() + s + 4);
            uint16_t size = be16(b, s + 4);
            ASSERT_EQ(size % 2, 0) << tag;
            subs.emplace(tag, s);
            s += 6 + size;
        }
        ASSERT_EQ(s, surfEnd);
        for (const char* need : {"COLR", "FLAG", "TRAN"}) ASSERT_TRUE(subs.count(need)) << need;

        // The object reader finds chunks by scanning bytes for their tags: the first match must
        // be the real chunk, not a pattern inside numbers before it.
        auto firstMatch = [&](const char* tag, size_t from) {
            for (size_t i = from; i + 4 <= b.size(); ++i)
                if (std::memcmp(&b[i], tag, 4) == 0) return i;
            return b.size();
        };
        EXPECT_EQ(firstMatch("SRFS", 0), chunks["SRFS"]);
        EXPECT_EQ(firstMatch("PNTS", 0), chunks["PNTS"]);
        EXPECT_EQ(firstMatch("POLS", chunks["PNTS"] + 8 + pointBytes), chunks["POLS"]);
        EXPECT_EQ(firstMatch("SURF", chunks["SRFS"] + 8), chunks["SURF"]);
        EXPECT_EQ(firstMatch("COLR", chunks["SURF"] + 4), subs["COLR"]);
        if (subs.count("CTEX")) {
            EXPECT_EQ(firstMatch("CTEX", 0), subs["CTEX"]);
            for (const char* need : {"TIMG", "TFLG", "TSIZ"}) ASSERT_TRUE(subs.count(need)) << need;
        } else {
            EXPECT_EQ(firstMatch("CTEX", 0), b.size());
        }
    }
}

// Scene motion as the player evaluates it: Newton polynomials through the keys around t.
struct Key {
    double v[9];
    double frame;
};
struct Motion {
    std::string what;
    std::vector<Key> keys;
};

void evaluate(const std::vector<Key>& k, double t, double out[9]) {
    const int n = static_cast<int>(k.size());
    for (int i = 0; i < n; ++i) {
        if (t == k[i].frame || (t > k[i].frame && i == n - 1)) {
            std::copy(k[i].v, k[i].v + 9, out);
            if (t == k[i].frame) return;
            continue;
        }
        if (t > k[i].frame) continue;
        if (i == 0) return;
        int first = i == 1 ? 0 : i - 2, count = n == 2 ? 2 : (i == 1 || i == n - 1) ? 3 : 4;
        for (int c = 0; c < 9; ++c) {
            double x[4], f[4];
            for (int j = 0; j < count; ++j) {
                x[j] = k[first + j].frame;
                f[j] = k[first + j].v[c];
            }
            // Divided differences in place, then Horner from the highest order.
            for (int order = 1; order < count; ++order)
                for (int j = count - 1; j >= order; --j)
                    f[j] = (f[j] - f[j - 1]) / (x[j] - x[j - order]);
            double r = f[count - 1];
            for (int j = count - 2; j >= 0; --j) r = f[j] + (t - x[j]) * r;
            out[c] = r;
        }
        return;
    }
}

struct SceneFile {
    int lastFrame = 0;
    std::vector<Motion> motions;  // objects, lights, camera
};

// Reads the scene text the way the player's keyword scanner walks it.
SceneFile readScene(const fs::path& path) {
    std::istringstream in(readText(path));
    std::vector<std::string> t{std::istream_iterator<std::string>(in), {}};
    SceneFile scene;
    size_t i = 0;
    auto next = [&] { return i < t.size() ? t[i++] : std::string(); };
    auto keys = [&](const std::string& what) {
        Motion m{what, {}};
        int n = std::stoi(next());
        for (int k = 0; k < n; ++k) {
            Key key{};
            for (double& v : key.v) v = std::stod(next());
            key.frame = std::stod(next());
            for (int s = 0; s < 4; ++s) next();
            m.keys.push_back(key);
        }
        scene.motions.push_back(m);
    };
    while (i < t.size()) {
        std::string w = next();
        if (w == "LastFrame") scene.lastFrame = std::stoi(next());
        if (w == "LoadObject") {
            std::string name = next();
            for (int s = 0; s < 6; ++s) next();  // ShowObject 8 7 ObjectMotion (unnamed) 9
            keys(name);
        }
        if (w == "LightMotion") {
            next();
            EXPECT_EQ(next(), "9");
            keys("light " + std::to_string(scene.motions.size()));
        }
        if (w == "ShowCamera") {
            for (int s = 0; s < 5; ++s) next();
            keys("camera");
        }
    }
    return scene;
}

float beFloat(const std::vector<uint8_t>& b, size_t at) {
    uint32_t bits = be32(b, at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

size_t findTag(const std::vector<uint8_t>& b, const char* tag) {
    for (size_t i = 0; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], tag, 4) == 0) return i;
    return b.size();
}

// Scenes whose world repeats along z, so the camera may travel one period and jump back.
const std::map<std::string, double> kRepeatingAlongZ = {{"d102aa.lws", 96.0}};

TEST_F(DataSet, RepeatingScenesRepeatTheirGeometryAndTextures) {
    for (const auto& [file, period] : kRepeatingAlongZ) {
        SCOPED_TRACE(file);
        SceneFile scene = readScene(root() / "data" / file);
        for (const Motion& m : scene.motions) {
            if (m.what.rfind("data\\", 0) != 0) continue;  // objects only
            SCOPED_TRACE(m.what);
            ASSERT_EQ(m.keys.size(), 1u) << "the world stands still; only camera and lights travel";
            std::vector<uint8_t> b = readBytes(hostPath(root(), m.what));
            size_t pnts = findTag(b, "PNTS");
            uint32_t count = be32(b, pnts + 4) / 12;
            std::set<std::tuple<long, long, long>> points;
            double zMax = -1e9;
            auto key = [](double x, double y, double z) {
                return std::make_tuple(std::lround(x * 1000), std::lround(y * 1000),
                                       std::lround(z * 1000));
            };
            for (uint32_t i = 0; i < count; ++i) {
                double z = beFloat(b, pnts + 8 + 12 * i + 8);
                points.insert(
                    key(beFloat(b, pnts + 8 + 12 * i), beFloat(b, pnts + 12 + 12 * i), z));
                zMax = std::max(zMax, z);
            }
            for (uint32_t i = 0; i < count; ++i) {
                double x = beFloat(b, pnts + 8 + 12 * i), y = beFloat(b, pnts + 12 + 12 * i);
                double z = beFloat(b, pnts + 16 + 12 * i);
                if (z + period <= zMax) {
                    ASSERT_TRUE(points.count(key(x, y, z + period))) << x << " " << y << " " << z;
                }
            }
            // Planar and cubic maps place a tile every 1.0201 x TSIZ units from the origin: the
            // period must hold whole tiles or the texture slides at the wrap.
            size_t ctex = findTag(b, "CTEX"), tsiz = findTag(b, "TSIZ");
            std::string type = ctex < b.size() ? reinterpret_cast<const char*>(&b[ctex + 6]) : "";
            if (type == "Planar Image Map" || type == "Cubic Image Map") {
                double tiles = period / (1.0201 * beFloat(b, tsiz + 14));
                EXPECT_NEAR(tiles, std::round(tiles), 1e-4);
            }
        }
    }
}

TEST_F(DataSet, ScenesLoopWithoutJumps) {
    for (const fs::path& path : files(".lws")) {
        SCOPED_TRACE(path.filename().string());
        SceneFile scene = readScene(path);
        auto repeating = kRepeatingAlongZ.find(path.filename().string());
        const double period = repeating == kRepeatingAlongZ.end() ? 0.0 : repeating->second;
        ASSERT_GT(scene.lastFrame, 0);
        ASSERT_FALSE(scene.motions.empty());
        const double L = scene.lastFrame;
        for (const Motion& m : scene.motions) {
            SCOPED_TRACE(m.what);
            ASSERT_FALSE(m.keys.empty());
            EXPECT_EQ(m.keys.front().frame, 0);
            for (size_t k = 1; k < m.keys.size(); ++k)
                ASSERT_GT(m.keys[k].frame, m.keys[k - 1].frame);
            if (m.keys.size() == 1) continue;
            EXPECT_EQ(m.keys.back().frame, L) << "the motion must span one loop";
            // The time wraps from L to just above 0: position, angles (up to whole turns) and
            // scale must meet, and the motion must carry on at the same pace.
            double before[9], end[9], start[9], after[9];
            evaluate(m.keys, L - 1, before);
            evaluate(m.keys, L, end);
            evaluate(m.keys, 0, start);
            evaluate(m.keys, 1, after);
            // A kink shows as a change of pace at the seam that is large beside the pace of the
            // motion elsewhere in the loop.
            double fastest[9] = {}, previous[9], now[9];
            evaluate(m.keys, 0, previous);
            for (int frame = 1; frame <= scene.lastFrame; ++frame) {
                evaluate(m.keys, frame, now);
                for (int c = 0; c < 9; ++c)
                    fastest[c] = std::max(fastest[c], std::fabs(now[c] - previous[c]));
                std::copy(now, now + 9, previous);
            }
            for (int c = 0; c < 9; ++c) {
                double turn = (c >= 3 && c < 6) ? std::round((end[c] - start[c]) / 360) * 360
                              : (c == 2 && period > 0)
                                  ? std::round((end[c] - start[c]) / period) * period
                                  : 0;
                EXPECT_NEAR(end[c], start[c] + turn, 1e-3) << "channel " << c;
                double stepEnd = end[c] - before[c], stepStart = after[c] - start[c];
                EXPECT_NEAR(stepEnd, stepStart, 0.1 * fastest[c] + 1e-4) << "channel " << c;
            }
        }
    }
}

TEST_F(DataSet, HandoversBetweenTimelineRecordsMeetInTheLoop) {
    // Where the script hands a scene from one record to the next without a cut, both scene
    // times must fall on the same point of the loop: d102aa leaves its cross-fade record
    // (speed 4 from 3501 at tick 4100) for its own playscene (speed 2 from 3000) at tick 4680.
    struct Handover {
        const char* file;
        double from, to;
    };
    const Handover cases[] = {{"d102aa.lws", (4680 - 4100) * 4.0 + 3501, 3000}};
    for (const Handover& h : cases) {
        SCOPED_TRACE(h.file);
        SceneFile scene = readScene(root() / "data" / h.file);
        auto wrap = [&](double t) {
            while (t > scene.lastFrame) t -= scene.lastFrame;
            return t;
        };
        for (const Motion& m : scene.motions) {
            double a[9], c[9];
            evaluate(m.keys, wrap(h.from), a);
            evaluate(m.keys, wrap(h.to), c);
            for (int k = 0; k < 9; ++k) EXPECT_NEAR(a[k], c[k], 1e-6) << m.what << " channel " << k;
        }
    }
}

TEST_F(DataSet, PicturesSuitHowTheScriptDrawsThem) {
    enum Use { MaskedByRed, Additive, Strip };
    struct Case {
        const char* file;
        int width, height;
        Use use;
    };
    const Case cases[] = {
        {"gfx/tt04rot.png", 512, 512, MaskedByRed}, {"gfx/tt05blr.png", 512, 512, MaskedByRed},
        {"gfx/tt06blr.png", 512, 512, MaskedByRed}, {"gfx/tt07.png", 512, 512, MaskedByRed},
        {"gfx/realtitle.png", 1024, 512, Additive}, {"lens.jpg", 256, 256, Additive},
        {"gfx/traka02.png", 1024, 64, Strip},       {"gfx/traka10.png", 1024, 64, Strip},
        {"gfx/traka06.png", 1024, 64, Strip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SDL_Surface* loaded = IMG_Load((root() / "data" / c.file).c_str());
        ASSERT_NE(loaded, nullptr) << IMG_GetError();
        EXPECT_EQ(loaded->w, c.width);
        EXPECT_EQ(loaded->h, c.height);
        bool hasAlpha = SDL_ISPIXELFORMAT_ALPHA(loaded->format->format);
        SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(loaded);
        ASSERT_NE(s, nullptr);
        auto px = [&](int x, int y) {
            return static_cast<uint8_t*>(s->pixels) + y * s->pitch + 4 * x;
        };
        int edgeMax = 0, brightest = 0, unmasked = 0;
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x) {
                uint8_t* p = px(x, y);
                int top = std::max({p[0], p[1], p[2]});
                brightest = std::max(brightest, top);
                if (x == 0 || y == 0 || x == s->w - 1 || y == s->h - 1)
                    edgeMax = std::max(edgeMax, top);
                // Drawn with its red channel as alpha, a visible pixel needs red of its own.
                if (top > 24 && p[0] < 0.4 * top) ++unmasked;
            }
        SDL_FreeSurface(s);
        EXPECT_GT(brightest, 200);
        switch (c.use) {
            case MaskedByRed:
                EXPECT_FALSE(hasAlpha) << "the alpha comes from the red channel";
                EXPECT_LE(edgeMax, 8) << "the picture's edge must be transparent";
                EXPECT_EQ(unmasked, 0);
                break;
            case Additive:
                EXPECT_LE(edgeMax, 8) << "black adds nothing: the quad's edge must not show";
                break;
            case Strip:
                EXPECT_TRUE(hasAlpha);
                break;
        }
    }
}

// What the player makes of the music each frame: Hann-windowed magnitudes of 2048 samples,
// scaled so that a full-scale sine gives 1, and the beat value from bins 660, 635 and 120.
class Spectrum {
public:
    explicit Spectrum(const std::vector<float>& mono) : mono_(mono) {}
    double bin(int64_t first, int k) const {
        const int n = 2048;
        double re = 0, im = 0;
        for (int i = 0; i < n; ++i) {
            int64_t at = first + i;
            double x = at >= 0 && at < static_cast<int64_t>(mono_.size()) ? mono_[at] : 0.0;
            double w = 0.5 - 0.5 * std::cos(2 * kPi * i / n), a = 2 * kPi * k * i / n;
            re += w * x * std::cos(a);
            im -= w * x * std::sin(a);
        }
        return 4 * std::sqrt(re * re + im * im) / n;
    }
    double beat(int64_t first, double levelScale) const {
        return (bin(first, 660) * 1000 + bin(first, 635) * 1500 + bin(first, 120) * 80) *
               levelScale * 10;
    }

private:
    const std::vector<float>& mono_;
};

TEST_F(DataSet, SoundtrackHatsGateTheBeatValue) {
    SF_INFO info{};
    SNDFILE* f = sf_open((root() / "data" / "soundtrack.mp3").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_NEAR(info.frames / 44100.0, kSoundtrackSeconds, 0.1);
    std::vector<float> stereo(static_cast<size_t>(info.frames) * 2);
    sf_count_t frames = sf_readf_float(f, stereo.data(), info.frames);
    sf_close(f);
    std::vector<float> mono(frames);
    float peak = 0;
    for (sf_count_t i = 0; i < frames; ++i) {
        mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
        peak = std::max({peak, std::fabs(stereo[2 * i]), std::fabs(stereo[2 * i + 1])});
    }
    EXPECT_LT(peak, 0.99f) << "the mix must not clip";
    Spectrum spectrum(mono);

    // The level scale of the scene playing at each time (ticks), from the script.
    auto levelAt = [](double seconds) {
        const double tick = seconds * 20;
        const struct {
            int from;
            double level;
        } levels[] = {{2110, 60}, {3260, 60}, {4100, 43},  {4788, 44},
                      {5438, 46}, {6408, 49}, {7336, 100}, {7340, 49}};
        double level = 0;
        for (auto l : levels)
            if (tick >= l.from) level = l.level;
        return level;
    };
    std::vector<Note> bright;
    for (const Note& n : composeSoundtrack())
        if (isBright(n.instrument)) bright.push_back(n);
    std::sort(bright.begin(), bright.end(),
              [](const Note& a, const Note& b) { return a.start < b.start; });
    auto ringsFor = [](const Note& n) {
        switch (n.instrument) {
            case Instrument::Hat:
                return 0.1;
            case Instrument::Crash:
                return 3.4;
            default:
                return 0.33;
        }
    };
    // Hats open the gate: a beat value above 50 shows the outlines.
    int hits = 0;
    for (const Note& n : bright) {
        double level = levelAt(n.start);
        if (level == 0 || n.instrument == Instrument::Clap || n.instrument == Instrument::Crash)
            continue;  // scenes at level 0 always outline; claps and crashes may open it too
        ++hits;
        EXPECT_GT(spectrum.beat(std::llround(n.start * 44100), level), 50)
            << "hat at " << n.start << " s";
    }
    // Everywhere else the gate is closed: 1 to 50. Silence in the bins would give 0, which
    // shows the outlines just like a hit.
    const double window = 2048.0 / 44100;
    int quiet = 0;
    size_t k = 0;
    for (double t = 2110 * 0.05; t + window < kSoundtrackSeconds - 6; t += 0.05) {
        while (k < bright.size() && bright[k].start + 3.5 < t) ++k;  // no ring is longer
        bool ringing = false;
        for (size_t j = k; j < bright.size() && bright[j].start < t + window + 0.03; ++j)
            ringing |= bright[j].start + ringsFor(bright[j]) > t;
        if (ringing) continue;
        ++quiet;
        double v = spectrum.beat(std::llround(t * 44100), levelAt(t));
        EXPECT_GE(v, 1) << "at " << t << " s";
        EXPECT_LE(v, 50) << "at " << t << " s";
    }
    EXPECT_GT(hits, 500);
    EXPECT_GT(quiet, 500);
}

TEST_F(DataSet, SoundtrackSectionsChangeWithTheScenes) {
    SF_INFO info{};
    SNDFILE* f = sf_open((root() / "data" / "soundtrack.mp3").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> stereo(static_cast<size_t>(info.frames) * 2);
    sf_readf_float(f, stereo.data(), info.frames);
    sf_close(f);
    auto rms = [&](double from, double to) {
        double sum = 0;
        int64_t a = std::llround(from * 44100), b = std::llround(to * 44100);
        for (int64_t i = a; i < b; ++i)
            sum += stereo[2 * i] * stereo[2 * i] + stereo[2 * i + 1] * stereo[2 * i + 1];
        return std::sqrt(sum / (2 * (b - a)));
    };
    // Each scene change of the script lands on a downbeat after a lighter moment.
    for (int tick : {1024, 2110, 3260, 4100, 4788, 5438, 6408, 7340}) {
        double t = tick * 0.05;
        EXPECT_GT(rms(t, t + 0.3), 1.4 * rms(t - 0.3, t)) << "tick " << tick;
    }
}

}  // namespace
}  // namespace zel::showgen
