// The built-in script's timeline played on stand-in scenes and pictures.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "ShowRig.h"
#include "script/BuiltinScript.h"

namespace zel {
namespace {

using test::kNotRendered;
using test::mix;
using test::nearColour;
using test::Show;

// The built-in script without the commands that read the show's files; createpic stays, so
// the render-in-picture target is made as in the show.
std::string builtinTimeline() {
    static const std::set<std::string> reading = {
        "loadscene", "loadkeys",   "loadpic", "loadpict", "loadpica",  "loadalpha",
        "loadtext",  "loadkeymap", "setfont", "loadmod",  "loadstream"};
    std::string out;
    const char* p = kBuiltinScript;
    while (*p != '\0') {
        const char* end = std::strstr(p, "\r\n");
        const std::string line(p, end ? end : p + std::strlen(p));
        p = end ? end + 2 : p + line.size();
        std::string word;
        for (char c : line) {
            if (c == ' ' || c == '\t') {
                if (word.empty()) continue;
                break;
            }
            word += char(std::tolower(static_cast<unsigned char>(c)));
        }
        if (!reading.count(word)) out += line + "\r\n";
    }
    return out;
}

struct StandIn {
    const char* name;
    uint32_t colour;
};
constexpr StandIn kScenes[] = {
    {"black", 0x080808},  {"d104", 0x102040}, {"d100", 0x204010},  {"d102", 0x401020},
    {"d102aa", 0x306090}, {"d103", 0x603090}, {"d1031", 0x906030}, {"105a", 0x50A050},
};
constexpr const char* kPictures[] = {"tt04",   "tt05",    "tt06",    "tt07",
                                     "traka2", "traka10", "traka06", "realtitle"};

struct BuiltinShow : Show {
    BuiltinShow() : Show(builtinTimeline()) {
        EXPECT_TRUE(player->load());
        for (const StandIn& s : kScenes) scene(s.name, s.colour);
        for (const char* p : kPictures) picture(p, 0xFFFF0000);
    }
    uint32_t colourOf(const char* name) { return player->findScene(name)->fogColour; }
    // Only the named scenes were drawn, at these times.
    void expectRendered(std::initializer_list<std::pair<const char*, double>> drawn) {
        for (const StandIn& s : kScenes) {
            double expected = kNotRendered;
            for (const auto& [name, time] : drawn)
                if (std::strcmp(name, s.name) == 0) expected = time;
            EXPECT_DOUBLE_EQ(timeOf(s.name), expected) << s.name;
        }
    }
};

TEST(BuiltinShow, MainSceneThroughTheShow) {
    BuiltinShow show;
    EXPECT_EQ(show.player->lastTimedTick(), 19000);
    struct Case {
        double g;
        const char* scene;
        double time;
    } cases[] = {
        {100, "d104", 10.0},          // speed 0.1 from 0
        {3300, "d1031", 158.0},       // (3300 - 3260) x 0.2 + 150, also drawn into buffer
        {4700, "d102aa", 3040.0},     // the new playscene ends the cross-fade
        {7338, "black", 2003.0},      // line 61
        {7340, "d102", 2000.0},       // line 62
        {30000, "d102", 35990.0},     // plays on after the last overlay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.g);
        show.frame(c.g);
        show.expectRendered({{c.scene, c.time}});
    }
}

TEST(BuiltinShow, OpeningFrameComposesSceneOverlayAndFade) {
    BuiltinShow show;
    show.frame(100);
    // tt04 covers the screen at opacity 0.1 + 0.9 x 100 / 880 (alpha 52), and the fadefrom
    // black of 0 .. 200 is halfway (alpha 128).
    const uint32_t overlay = mix(show.colourOf("d104"), 0xFF0000, 52);
    EXPECT_TRUE(nearColour(show.at(0.5, 0.5), mix(overlay, 0, 128), 2));
    EXPECT_TRUE(nearColour(show.at(0.02, 0.02), mix(overlay, 0, 128), 2));
}

TEST(BuiltinShow, CrossfadeRisesThenShowsTheNewSceneAlone) {
    BuiltinShow show;
    // Left of the buffer overlays and between the traka2 bars.
    show.frame(4200);
    show.expectRendered({{"d1031", 338.0}, {"d102aa", 3901.0}});  // A and B of the fade
    EXPECT_TRUE(nearColour(show.at(0.05, 0.5),
                           mix(show.colourOf("d1031"), show.colourOf("d102aa"), 127)));
    show.frame(4400);  // alpha 382
    show.expectRendered({{"d102aa", 4701.0}});
    EXPECT_EQ(show.at(0.05, 0.5), show.colourOf("d102aa"));
}

TEST(BuiltinShow, BufferPictureHoldsTheRenderedScene) {
    BuiltinShow show;
    Picture* buffer = show.player->findPicture("buffer");
    ASSERT_NE(buffer, nullptr);
    show.frame(3500);
    show.expectRendered({{"d1031", 198.0}});  // (3500 - 3260) x 0.2 + 150, main and picture
    Ref<Surface> surface;
    buffer->texture->getSurfaceLevel(0, surface);
    std::vector<uint32_t> argb;
    ASSERT_TRUE(readSurface(*surface, argb));
    ASSERT_EQ(argb.size(), 512u * 512u);
    EXPECT_EQ(argb[0] & 0xFFFFFF, show.colourOf("d1031"));
    EXPECT_EQ(argb[511 * 512 + 511] & 0xFFFFFF, show.colourOf("d1031"));
}

}  // namespace
}  // namespace zel
