// The load operation: load commands through the Player, progress frames, failures, and text
// drawn with a loaded font map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ShowRig.h"
#include "platform/FrameSink.h"
#include "player/FontMap.h"

namespace zel {
namespace {

using test::scriptOf;
using test::Show;

// Keeps a copy of every presented frame.
class FrameRecorder : public FrameSink {
public:
    bool present(const FrameView& f) override {
        std::vector<uint32_t> px(size_t(f.width) * f.height);
        for (int y = 0; y < f.height; ++y)
            std::memcpy(&px[size_t(y) * f.width],
                        static_cast<const uint8_t*>(f.pixels) + size_t(y) * f.pitch,
                        size_t(f.width) * 4);
        frames.push_back(std::move(px));
        width = f.width;
        return true;
    }
    std::vector<std::vector<uint32_t>> frames;
    int width = 0;
};

struct Lit {
    int left = 1 << 30, top = 1 << 30;
    uint32_t brightest = 0;
};
Lit litPixels(const std::vector<uint32_t>& px, int width) {
    Lit l;
    for (size_t i = 0; i < px.size(); ++i) {
        const uint32_t v = px[i] & 0xFF;
        if (v == 0) continue;
        l.left = std::min(l.left, int(i % width));
        l.top = std::min(l.top, int(i / width));
        l.brightest = std::max(l.brightest, v);
    }
    return l;
}

TEST(Load, ProgressNumberCreepsAndBrightensAfterEachCommand) {
    FrameRecorder sink;
    Show show(scriptOf({"createpic a", "// a comment", "", "createpic b", "createpic c",
                        "createpic d", "createpic e", "playscene s 0 1"}),
              640, 480, true, &sink);
    ASSERT_TRUE(show.player->load());
    ASSERT_EQ(sink.frames.size(), 5u);  // one per load command, none for the other lines
    struct Case {
        int frame;
        double progress;  // 0.10, then 0.19, 0.27, 0.34, 0.41
    } cases[] = {{0, 0.1}, {1, 0.19}, {4, 1 - 0.9 * 0.9 * 0.9 * 0.9 * 0.9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const Lit l = litPixels(sink.frames[size_t(c.frame)], sink.width);
        const int x = int(640 * c.progress * 0.5);
        EXPECT_GE(l.left, x - 1);
        EXPECT_LE(l.left, x + 4);
        EXPECT_GE(l.top, 480 / 4 - 1);
        EXPECT_LE(l.top, 480 / 4 + 6);
        EXPECT_NEAR(int(l.brightest), int(c.progress * 255), 2);
    }
}

TEST(Load, ScriptWithoutLoadCommandsShowsNoProgress) {
    FrameRecorder sink;
    Show show(scriptOf({"", "// only comments, blank lines", "\t", "playscene s 0 1",
                        "fadefrom 000000 0 10"}),
              160, 120, true, &sink);
    ASSERT_TRUE(show.player->load());
    EXPECT_TRUE(sink.frames.empty());
    EXPECT_EQ(show.player->timeline().sceneEvents.size(), 1u);
    EXPECT_EQ(show.player->lastTimedTick(), 10);
}

constexpr const char* kFontMap =
    "width 32 height 16 lineheight 16\r\n"
    "A 0 0 8\r\n"
    "B 8 0 8\r\n";

// A 32 x 16 glyph picture: A red, B green.
std::string fontPicture() {
    return test::bmpOf(32, 16, [](int x, int) { return x < 8 ? 0xFF0000u : x < 16 ? 0x00FF00u : 0; });
}

TEST(Load, CommandFailuresEndTheLoad) {
    struct Case {
        const char* script;
        bool ok;
    } cases[] = {
        {"loadpic p font.bmp\r\n", true},
        {"LOADPIC p font.bmp\r\n", true},   // command words in any case
        {"loadpic p font.bmp \r\n", true},  // the path keeps its blank; the file has none
        {"loadpic p missing.bmp\r\n", false},
        {"loadpict p 000000 missing.bmp\r\n", false},
        {"loadpica p missing.bmp\r\n", false},
        {"loadalpha nosuch font.bmp\r\n", false},
        {"loadpic p font.bmp\r\nloadalpha p missing.bmp\r\n", false},
        {"loadkeymap f font.txt\r\n", true},
        {"loadkeymap f missing.txt\r\n", false},
        {"loadkeymap f empty.txt\r\n", false},  // no texture size
        {"loadtext t words.txt\r\n", true},
        {"loadtext t missing.txt\r\n", false},
        {"loadscene s missing.lws\r\n", false},
        {"loadkeys s missing.lws\r\n", false},
        {"loadstream music.wav\r\n", false},  // no sound system in this rig
        {"loadmod music.xm\r\n", false},
        {"loadpic Pic font.bmp\r\nloadkeymap f font.txt\r\nsetfont f Pic\r\n", true},
        {"loadpic Pic font.bmp\r\nloadkeymap f font.txt\r\nsetfont f pic\r\n", false},  // names
        {"loadpic Pic font.bmp\r\nloadkeymap f font.txt\r\nsetfont F Pic\r\n", false},  // exact
        {"createpic buffer\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Show show(c.script);
        show.dir.write("font.bmp", fontPicture());
        show.dir.write("font.txt", kFontMap);
        show.dir.write("empty.txt", "");
        show.dir.write("words.txt", "BA");
        EXPECT_EQ(show.player->load(), c.ok);
    }
}

TEST(Load, PicturesGetTheScreenCreatepicFallsBackToCopying) {
    for (bool renderTargets : {true, false}) {
        SCOPED_TRACE(renderTargets);
        Show show(scriptOf({"loadpic p font.bmp", "loadpic p font.bmp", "createpic buf"}), 160,
                  120, renderTargets);
        show.dir.write("font.bmp", fontPicture());
        ASSERT_TRUE(show.player->load());
        EXPECT_EQ(show.player->pictures().count(), 3);
        Picture* p = show.player->findPicture("p");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p, show.player->pictures().records().front().get());  // the first of the name
        ASSERT_NE(show.player->findPicture("buf"), nullptr);
        EXPECT_EQ(show.player->pictureTargets().copyFallback, !renderTargets);
    }
}

TEST(Load, TextsDrawWithTheirFontMap) {
    Show show(scriptOf({
        "loadpic glyphs font.bmp",
        "loadkeymap f font.txt",
        "setfont f glyphs",
        "loadtext words words.txt",
        "loadtext words other.txt",  // a name loaded again: the first is found
        "loadkeymap f font.txt",     // the same, and without a picture it would draw nothing
        "playscene s 0 1",
        "showtext \"A B\" f 0 100 0.0 0.1 0.2 1",  // quoted: drawn as it stands
        "showtext words f 0 100 0.0 0.6 0.2 1",    // a word: the loaded text
        "showtext missing f 0 100 0.0 0.4 0.2 1",  // no such text: skipped
        "showtext \"A\" f 50 150 0.5 0.4 0.2 1 0.5 0.4 0.2 0",
    }));
    show.dir.write("font.bmp", fontPicture());
    show.dir.write("font.txt", kFontMap);
    show.dir.write("words.txt", "BA");
    show.dir.write("other.txt", "AB");
    ASSERT_TRUE(show.player->load());
    ASSERT_EQ(show.player->texts().size(), 2u);
    EXPECT_EQ(show.player->findText("words"), show.player->texts()[0].get());
    EXPECT_EQ(show.player->findFontMap("f"), show.player->fontMaps()[0].get());
    EXPECT_EQ(show.player->findText("Words"), nullptr);  // names match byte for byte
    EXPECT_EQ(show.player->findFontMap("F"), nullptr);
    show.scene("s", 0x000040);
    // Size 0.2: scale 32 x 0.2 / (16 x 1.0) x 0.75 = 0.3, so each glyph is 0.3 x 8/32 = 0.075
    // of the screen wide (12 pixels of 160) and 0.2 of it high; the blank has no glyph.
    show.frame(0);
    EXPECT_EQ(show.at(0.03, 0.2), 0xFF0000u);  // A
    EXPECT_EQ(show.at(0.1, 0.2), 0x00FF00u);   // B right after it
    EXPECT_EQ(show.at(0.03, 0.7), 0x00FF00u);  // "BA"
    EXPECT_EQ(show.at(0.1, 0.7), 0xFF0000u);
    EXPECT_EQ(show.at(0.2, 0.7), 0x000040u);
    EXPECT_EQ(show.at(0.03, 0.5), 0x000040u);
    EXPECT_EQ(show.at(0.53, 0.5), 0x000040u);  // the last text has not started
    show.frame(100);  // halfway: opacity 0.5
    EXPECT_TRUE(test::nearColour(show.at(0.53, 0.5), test::mix(0x000040, 0xFF0000, 128)));
}

}  // namespace
}  // namespace zel
