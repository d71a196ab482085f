// The timeline reader: every command with all and with missing fields, offsets, repetition,
// the text of showtext, switchmusic paths, and the bounds on names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptText.h"
#include "script/Timeline.h"

namespace zel {
namespace {

using test::crlf;
using test::recordAt;

// Feeds short scripts to readTimeline and checks the records that come back. Records go into one
// list per group of related commands, in the order read, while playmusic and exit set single ticks
// of the Timeline. Two things carry over from line to line and shape many expected values: the
// offset that timeadd and repeat change, which is added to ticks, and the field scan, which runs
// past a line end when values are missing. The later tests cover limits: long names, huge counts
// and numbers out of range. The helper makes a word longer than a name may be.
std::string longWord(size_t n) {
    return std::string(n, 'n');
}

TEST(TimelineReader, EveryCommandWithAllFields) {
    // The script is a temporary that is gone after this statement, while names are checked below,
    // so records must not point into the text. Tabs and blanks are mixed on purpose, as either
    // separates fields.
    const Timeline t =
        readTimeline(crlf({
                              "playscene\td104\t10\t0.1\t7\t55",
                              "crossfade d102aa 4100 4300 4.0 3501 49",
                              "renderinpic d1031 buffer 3260 4300 0.2 150",
                              "switchkeys keys 12",
                              "playmusic 3",
                              "showpic tt04 \t0\t880\t0.6 0.6 1.6 1.6 0.1\t0.6 0.5 1.8 1.8 1.0",
                              "addpic pic 1 2 .1 .2 .3 .4 .5 .6 .7 .8 .9 0",
                              "showtext \"a b\" font 5 6 .1 .2 .3 .4 .5 .6 .7 .8",
                              "rotatepic pic 7 8 0.5 0.25 -10 350",
                              "fadeto 0xFF8000 20 30 0.5",
                              "fadefrom 123456 40 50 0.75",
                              "hidetranspinfog s 60 1",
                              "flaresize s 61 2.5",
                              "slowflares s 62 1",
                              "rottexture s obj 70 80 1.5 -2 3",
                              "switchmusic 90 data\\two.mp3",
                              "exit 999",
                          })
                         .c_str());

    auto* scene = recordAt(t.sceneEvents, 0);
    ASSERT_NE(scene, nullptr);
    EXPECT_STREQ(scene->sceneName, "d104");
    EXPECT_EQ(scene->startTick, 10);
    EXPECT_DOUBLE_EQ(scene->speed, 0.1);
    EXPECT_EQ(scene->frameOffset, 7);
    EXPECT_EQ(scene->levelScale, 55);

    auto* cross = recordAt(t.crossfadeEvents, 0);
    ASSERT_NE(cross, nullptr);
    EXPECT_STREQ(cross->sceneName, "d102aa");
    EXPECT_EQ(cross->startTick, 4100);
    EXPECT_EQ(cross->endTick, 4300);
    EXPECT_DOUBLE_EQ(cross->speed, 4.0);
    EXPECT_EQ(cross->frameOffset, 3501);
    // The last number of a crossfade line goes to spare and not to levelScale, which stays at 100.
    // On a playscene line the number in the same role does set levelScale.
    EXPECT_EQ(cross->spare, 49);
    EXPECT_EQ(cross->levelScale, 100);

    auto* rip = recordAt(t.renderInPictureEvents, 0);
    ASSERT_NE(rip, nullptr);
    EXPECT_STREQ(rip->sceneName, "d1031");
    EXPECT_STREQ(rip->pictureName, "buffer");
    EXPECT_EQ(rip->startTick, 3260);
    EXPECT_EQ(rip->endTick, 4300);
    EXPECT_DOUBLE_EQ(rip->speed, 0.2);
    EXPECT_EQ(rip->frameOffset, 150);

    auto* keys = recordAt(t.switchKeysEvents, 0);
    ASSERT_NE(keys, nullptr);
    EXPECT_STREQ(keys->keySceneName, "keys");
    EXPECT_EQ(keys->startTick, 12);

    // These two are single ticks of the Timeline itself, not records in a list.
    EXPECT_EQ(t.musicStartTick, 3);
    EXPECT_EQ(t.exitTick, 999);

    // Both showpic and addpic land in this list, in script order, and differ in the additive flag.
    // Their ten numbers are five start values, then five end values: x, y, width, height, opacity.
    ASSERT_EQ(t.overlayEvents.size(), 2);
    auto* show = recordAt(t.overlayEvents, 0);
    EXPECT_STREQ(show->pictureName, "tt04");
    EXPECT_EQ(show->startTick, 0);
    EXPECT_EQ(show->endTick, 880);
    EXPECT_FALSE(show->additive);
    EXPECT_DOUBLE_EQ(show->from.x, 0.6);
    EXPECT_DOUBLE_EQ(show->from.y, 0.6);
    EXPECT_DOUBLE_EQ(show->from.width, 1.6);
    EXPECT_DOUBLE_EQ(show->from.height, 1.6);
    EXPECT_DOUBLE_EQ(show->from.opacity, 0.1);
    EXPECT_DOUBLE_EQ(show->to.x, 0.6);
    EXPECT_DOUBLE_EQ(show->to.y, 0.5);
    EXPECT_DOUBLE_EQ(show->to.width, 1.8);
    EXPECT_DOUBLE_EQ(show->to.height, 1.8);
    EXPECT_DOUBLE_EQ(show->to.opacity, 1.0);
    auto* add = recordAt(t.overlayEvents, 1);
    EXPECT_TRUE(add->additive);
    EXPECT_DOUBLE_EQ(add->from.opacity, 0.5);
    EXPECT_DOUBLE_EQ(add->to.height, 0.9);
    EXPECT_DOUBLE_EQ(add->to.opacity, 0.0);  // an explicit 0 is an end value

    // A text has one size in place of width and height, so there are four values for each end. The
    // quotes are removed, and the blank between them does not end the field.
    auto* text = recordAt(t.textEvents, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->text, "a b");
    EXPECT_TRUE(text->quoted);
    EXPECT_STREQ(text->fontMapName, "font");
    EXPECT_EQ(text->startTick, 5);
    EXPECT_EQ(text->endTick, 6);
    EXPECT_DOUBLE_EQ(text->from.x, 0.1);
    EXPECT_DOUBLE_EQ(text->from.y, 0.2);
    EXPECT_DOUBLE_EQ(text->from.size, 0.3);
    EXPECT_DOUBLE_EQ(text->from.opacity, 0.4);
    EXPECT_DOUBLE_EQ(text->to.x, 0.5);
    EXPECT_DOUBLE_EQ(text->to.y, 0.6);
    EXPECT_DOUBLE_EQ(text->to.size, 0.7);
    EXPECT_DOUBLE_EQ(text->to.opacity, 0.8);

    auto* rot = recordAt(t.pictureRotationEvents, 0);
    ASSERT_NE(rot, nullptr);
    EXPECT_STREQ(rot->pictureName, "pic");
    EXPECT_EQ(rot->startTick, 7);
    EXPECT_EQ(rot->endTick, 8);
    EXPECT_DOUBLE_EQ(rot->pivotX, 0.5);
    EXPECT_DOUBLE_EQ(rot->pivotY, 0.25);
    EXPECT_DOUBLE_EQ(rot->angleFrom, -10.0);
    EXPECT_DOUBLE_EQ(rot->angleTo, 350.0);

    // Both fade commands share this list. The colour comes before the ticks, and fadeIn is set for
    // fadefrom only.
    ASSERT_EQ(t.fadeEvents.size(), 2);
    auto* to = recordAt(t.fadeEvents, 0);
    EXPECT_EQ(to->colour, 0xFF8000u);
    EXPECT_EQ(to->startTick, 20);
    EXPECT_EQ(to->endTick, 30);
    EXPECT_DOUBLE_EQ(to->maxOpacity, 0.5);
    EXPECT_FALSE(to->fadeIn);
    auto* from = recordAt(t.fadeEvents, 1);
    EXPECT_EQ(from->colour, 0x123456u);  // hexadecimal without 0x as well
    EXPECT_DOUBLE_EQ(from->maxOpacity, 0.75);
    EXPECT_TRUE(from->fadeIn);

    // Three commands share this list, and kind tells them apart. It also decides which field holds
    // the value: size for FlareSize, flagValue for the other two.
    ASSERT_EQ(t.sceneSettingEvents.size(), 3);
    auto* hide = recordAt(t.sceneSettingEvents, 0);
    EXPECT_STREQ(hide->sceneName, "s");
    EXPECT_EQ(hide->startTick, 60);
    EXPECT_EQ(hide->kind, SceneSettingKind::HideTransparentInFog);
    EXPECT_EQ(hide->flagValue, 1);
    auto* flare = recordAt(t.sceneSettingEvents, 1);
    EXPECT_EQ(flare->kind, SceneSettingKind::FlareSize);
    EXPECT_EQ(flare->startTick, 61);
    EXPECT_DOUBLE_EQ(flare->size, 2.5);
    EXPECT_EQ(flare->flagValue, 0);
    auto* slow = recordAt(t.sceneSettingEvents, 2);
    EXPECT_EQ(slow->kind, SceneSettingKind::SlowFlares);
    EXPECT_EQ(slow->startTick, 62);
    EXPECT_EQ(slow->flagValue, 1);

    auto* tex = recordAt(t.textureRotationEvents, 0);
    ASSERT_NE(tex, nullptr);
    EXPECT_STREQ(tex->sceneName, "s");
    EXPECT_STREQ(tex->objectName, "obj");
    EXPECT_EQ(tex->startTick, 70);
    EXPECT_EQ(tex->endTick, 80);
    EXPECT_DOUBLE_EQ(tex->rate1, 1.5);
    EXPECT_DOUBLE_EQ(tex->rate2, -2.0);
    EXPECT_DOUBLE_EQ(tex->rate3, 3.0);

    auto* music = recordAt(t.musicSwitchEvents, 0);
    ASSERT_NE(music, nullptr);
    // The path holds a single backslash; the second one belongs to the C++ literal.
    EXPECT_STREQ(music->filePath, "data\\two.mp3");
    EXPECT_EQ(music->startTick, 90);
}

// A scan stops at the first field that does not convert, which is the next line's command
// word; every field after it keeps its default.
TEST(TimelineReader, MissingFieldsKeepTheirDefaults) {
    // The order of these lines matters. The bare fadeto looks for a hexadecimal colour in the
    // following word, which starts with h and so does not convert. If exit followed, its e would
    // count as a digit.
    const Timeline t = readTimeline(crlf({
                                             "playscene black 7336 1.5 2000",
                                             "playscene d104 5",
                                             "crossfade c 1 2 3.0",
                                             "fadefrom 0x000000 0 200",
                                             "fadeto",
                                             "hidetranspinfog s 9",
                                             "flaresize s 9",
                                             "rotatepic p 1 2 0.5",
                                             "rottexture s o 1 2 0.5",
                                             "switchkeys k",
                                         })
                                        .c_str());
    ASSERT_EQ(t.sceneEvents.size(), 2);
    auto* black = recordAt(t.sceneEvents, 0);
    EXPECT_EQ(black->startTick, 7336);
    EXPECT_DOUBLE_EQ(black->speed, 1.5);
    EXPECT_EQ(black->frameOffset, 2000);
    // Not every default is zero: a level scale is 100 and a fade's greatest opacity 1.0 when
    // missing, while speeds, frame offsets and ticks of records are 0.
    EXPECT_EQ(black->levelScale, 100);
    auto* d104 = recordAt(t.sceneEvents, 1);
    EXPECT_EQ(d104->startTick, 5);
    EXPECT_DOUBLE_EQ(d104->speed, 0.0);
    EXPECT_EQ(d104->frameOffset, 0);
    EXPECT_EQ(d104->levelScale, 100);

    auto* cross = recordAt(t.crossfadeEvents, 0);
    EXPECT_EQ(cross->endTick, 2);
    EXPECT_EQ(cross->frameOffset, 0);
    EXPECT_EQ(cross->spare, 0);

    ASSERT_EQ(t.fadeEvents.size(), 2);
    auto* from = recordAt(t.fadeEvents, 0);
    EXPECT_EQ(from->endTick, 200);
    EXPECT_DOUBLE_EQ(from->maxOpacity, 1.0);
    // With no field at all the command still makes a record: black, from tick 0, at full opacity.
    auto* bare = recordAt(t.fadeEvents, 1);
    EXPECT_EQ(bare->colour, 0u);
    EXPECT_EQ(bare->startTick, 0);
    EXPECT_DOUBLE_EQ(bare->maxOpacity, 1.0);

    EXPECT_EQ(recordAt(t.sceneSettingEvents, 0)->flagValue, 0);
    EXPECT_DOUBLE_EQ(recordAt(t.sceneSettingEvents, 1)->size, 0.0);

    auto* rot = recordAt(t.pictureRotationEvents, 0);
    EXPECT_DOUBLE_EQ(rot->pivotX, 0.5);
    EXPECT_DOUBLE_EQ(rot->pivotY, 0.0);
    EXPECT_DOUBLE_EQ(rot->angleTo, 0.0);
    auto* tex = recordAt(t.textureRotationEvents, 0);
    EXPECT_DOUBLE_EQ(tex->rate1, 0.5);
    EXPECT_DOUBLE_EQ(tex->rate2, 0.0);
    auto* keys = recordAt(t.switchKeysEvents, 0);
    // On the last line the scan meets the end of the text instead of another command, and the tick
    // stays 0 in the same way.
    EXPECT_STREQ(keys->keySceneName, "k");
    EXPECT_EQ(keys->startTick, 0);

    // No playmusic or exit in the text leaves -1, which tells a missing command from one at tick
    // 0.
    EXPECT_EQ(t.musicStartTick, -1);
    EXPECT_EQ(t.exitTick, -1);
}

// Without a to-opacity (or with -1) the end values are the start values: a still picture.
TEST(TimelineReader, MissingEndValuesStandStill) {
    struct Case {
        const char* line;
        double fromOpacity;
        bool still;
    };
    // The second and fourth rows differ only in their last number. With -1 the four end values
    // before it are dropped although they were given; with 0.0 they are used, and the picture
    // fades out.
    const Case cases[] = {
        {"addpic realtitle \t8000\t19000\t0.5 0.5 1.0 1.0 1.0", 1.0, true},
        {"showpic p 0 1 0.1 0.2 0.3 0.4 0.5 0.9 0.9 0.9 0.9 -1", 0.5, true},
        {"showpic p 0 1 0.1 0.2 0.3 0.4 0.5 0.9 0.9", 0.5, true},  // partial end values too
        {"showpic p 0 1 0.1 0.2 0.3 0.4 0.5 0.9 0.9 0.9 0.9 0.0", 0.5, false},
    };
    for (const Case& c : cases) {
        // The exit line gives the scan of a short line something to run into: its first letter
        // does not convert to a number, so the end values stay missing.
        const Timeline t = readTimeline(crlf({c.line, "exit 5"}).c_str());
        auto* e = recordAt(t.overlayEvents, 0);
        ASSERT_NE(e, nullptr) << c.line;
        EXPECT_DOUBLE_EQ(e->from.opacity, c.fromOpacity) << c.line;
        if (c.still) {
            EXPECT_DOUBLE_EQ(e->to.x, e->from.x) << c.line;
            EXPECT_DOUBLE_EQ(e->to.y, e->from.y) << c.line;
            EXPECT_DOUBLE_EQ(e->to.width, e->from.width) << c.line;
            EXPECT_DOUBLE_EQ(e->to.height, e->from.height) << c.line;
            EXPECT_DOUBLE_EQ(e->to.opacity, e->from.opacity) << c.line;
        } else {
            EXPECT_DOUBLE_EQ(e->to.x, 0.9) << c.line;
            EXPECT_DOUBLE_EQ(e->to.opacity, 0.0) << c.line;
        }
        EXPECT_EQ(t.exitTick, 5) << c.line;  // the next line is still read
    }

    // The same rule for texts, with four start values and no end values.
    const Timeline t = readTimeline(crlf({"showtext hello font 1 2 0.1 0.2 0.05 0.9"}).c_str());
    auto* text = recordAt(t.textEvents, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_DOUBLE_EQ(text->to.x, 0.1);
    EXPECT_DOUBLE_EQ(text->to.size, 0.05);
    EXPECT_DOUBLE_EQ(text->to.opacity, 0.9);
}

// A quoted text is shown as it stands, inner blanks included, while a bare word is kept as the
// name of a loaded text. The quoted flag is what tells the two apart later.
TEST(TimelineReader, ShowTextQuotedOrNamingALoadedText) {
    struct Case {
        const char* line;
        const char* text;
        bool quoted;
        const char* font;
        int32_t start;
    };
    // A backslash does not escape a quote: in the fifth row the quote after it closes the text,
    // and the backslash is kept as its last character.
    const Case cases[] = {
        {"showtext \"hello  big world\" font 3 4", "hello  big world", true, "font", 3},
        {"showtext \t\"x\"font 3 4", "x", true, "font", 3},  // scan starts right after the quote
        {"showtext \"\" font 3 4", "", true, "font", 3},
        {"showtext credits font 3 4", "credits", false, "font", 3},
        {"showtext \"say \\\" font 3 4", "say \\", true, "font", 3},
        // An unclosed quote ends at the line end; the fields are scanned from there on, as
        // any short line's are, into the next line.
        {"showtext \"open font 3 4", "open font 3 4", true, "exit", 5},
    };
    for (const Case& c : cases) {
        const Timeline t = readTimeline(crlf({c.line, "exit 5"}).c_str());
        auto* e = recordAt(t.textEvents, 0);
        ASSERT_NE(e, nullptr) << c.line;
        EXPECT_STREQ(e->text, c.text) << c.line;
        EXPECT_EQ(e->quoted, c.quoted) << c.line;
        EXPECT_STREQ(e->fontMapName, c.font) << c.line;
        EXPECT_EQ(e->startTick, c.start) << c.line;
        // In the unclosed row the exit line is used twice: once as font and start tick of the
        // text, and again as a command of its own.
        EXPECT_EQ(t.exitTick, 5) << c.line;
    }
}

TEST(TimelineReader, TimeAddMovesEverythingAfterIt) {
    // The offsets add up: 0, then 100, then 150, and finally 150 - 200 = -50. Each one holds for
    // the lines after it until the next timeadd.
    const Timeline t = readTimeline(crlf({
                                             "playscene a 0 1",
                                             "timeadd 100",
                                             "playscene b 0 1",
                                             "timeadd 50",
                                             "crossfade c 10 20 1",
                                             "showpic p 1 2 0 0 1 1 1",
                                             "fadeto 0 3 4",
                                             "switchmusic 5 m.mp3",
                                             "playmusic 0",
                                             "exit 6",
                                             "timeadd -200",
                                             "switchkeys k 0",
                                         })
                                        .c_str());
    EXPECT_EQ(recordAt(t.sceneEvents, 0)->startTick, 0);
    EXPECT_EQ(recordAt(t.sceneEvents, 1)->startTick, 100);
    // Both ticks are moved, 150 + 10 and 150 + 20, so the length of an event stays the same.
    EXPECT_EQ(recordAt(t.crossfadeEvents, 0)->startTick, 160);
    EXPECT_EQ(recordAt(t.crossfadeEvents, 0)->endTick, 170);
    EXPECT_EQ(recordAt(t.overlayEvents, 0)->startTick, 151);
    EXPECT_EQ(recordAt(t.overlayEvents, 0)->endTick, 152);
    EXPECT_EQ(recordAt(t.fadeEvents, 0)->endTick, 154);
    EXPECT_EQ(recordAt(t.musicSwitchEvents, 0)->startTick, 155);
    // The single ticks are moved like those of records: 150 + 0 for the music and 150 + 6 for the
    // exit.
    EXPECT_EQ(t.musicStartTick, 150);
    EXPECT_EQ(t.exitTick, 156);
    // A start before tick 0 is kept as it is and not raised to 0.
    EXPECT_EQ(recordAt(t.switchKeysEvents, 0)->startTick, -50);
}

// Start ticks in reading order, so that one comparison checks how often a block was read and at
// which offset.
std::vector<int32_t> overlayStarts(const Timeline& t) {
    std::vector<int32_t> starts;
    for (const OverlayEvent& e : t.overlayEvents) starts.push_back(e.startTick);
    return starts;
}

// The count says how many further readings follow the first. Each new pass moves the offset on by
// the period, and after the last one the offset returns to its value at the repeat line, which the
// exit tick in most rows makes visible.
TEST(TimelineReader, RepeatReadsTheBlockCountPlusOneTimes) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<int32_t> overlays;
        int32_t exitTick;
    };
    // In the third row the passes start at 0, 0 + 5 + 100 = 105 and 105 + 5 + 100 = 210, then the
    // offset is 0 again. In the row with two repeats, p is read once at 0; the second repeat takes
    // over, q's place being taken by a picture at 2 and 2 + 10 = 12. In the row with two
    // endrepeats the saved offset is 5, so the timeadd of 10 is undone and exit comes to 5 + 7 =
    // 12.
    const Case cases[] = {
        {"count 2 period 300",
         crlf({"repeat 2 300", "showpic p 0 1", "endrepeat", "exit 7"}),
         {0, 300, 600},
         7},
        {"offset before the block is kept",
         crlf({"timeadd 10", "repeat 1 100", "showpic p 0 1", "endrepeat", "exit 7"}),
         {10, 110},
         17},
        {"timeadd inside accumulates across passes, then is undone",
         crlf({"repeat 2 100", "showpic p 0 1", "timeadd 5", "endrepeat", "exit 7"}),
         {0, 105, 210},
         7},
        {"count 0 reads the block once",
         crlf({"repeat 0 100", "showpic p 0 1", "timeadd 5", "endrepeat", "exit 7"}),
         {0},
         7},
        {"negative count reads the block once",
         crlf({"repeat -3 100", "showpic p 0 1", "endrepeat", "exit 7"}),
         {0},
         7},
        {"the rest of the repeat line is not read again",
         crlf({"repeat 1 100 showpic q 0 1", "showpic p 0 1", "endrepeat"}),
         {0, 100},
         -1},
        {"a second repeat replaces the first",
         crlf({"repeat 5 1000", "showpic p 0 1", "repeat 1 10", "showpic p 2 3", "endrepeat",
               "exit 7"}),
         {0, 2, 12},
         7},
        {"endrepeat without repeat is ignored",
         crlf({"timeadd 40", "endrepeat", "showpic p 0 1", "exit 7"}),
         {40},
         47},
        {"a second endrepeat after the block sets the offset back to its value at the repeat",
         crlf({"timeadd 5", "repeat 1 100", "showpic p 0 1", "endrepeat", "timeadd 10",
               "endrepeat", "exit 7"}),
         {5, 105},
         12},
        {"repeat without values reads the block once",
         crlf({"repeat", "showpic p 0 1", "endrepeat", "exit 7"}),
         {0},
         7},
        {"command words in any case",
         crlf({"REPEAT 1 50", "ShowPic p 0 1", "EndRepeat", "EXIT 7"}),
         {0, 50},
         7},
    };
    for (const Case& c : cases) {
        const Timeline t = readTimeline(c.text.c_str());
        EXPECT_EQ(overlayStarts(t), c.overlays) << c.name;
        EXPECT_EQ(t.exitTick, c.exitTick) << c.name;
    }
}

// Two thousand million passes would exhaust time and memory, so the reader cuts the count down and
// says so.
TEST(TimelineReader, HugeRepeatCountStillEnds) {
    ScriptDiagnostics diag("show.txt", nullptr);
    const Timeline t = readTimeline(
        crlf({"repeat 2000000000 1", "showpic p 0 1", "endrepeat", "exit 7"}).c_str(), &diag);
    // The showpic line is read many times, yet its message appears once. It comes first because
    // the block is read before the message about the count is added, although the repeat stands on
    // an earlier line.
    ASSERT_EQ(diag.lines().size(), 2u);  // the other: showpic's missing fields
    EXPECT_EQ(diag.lines()[1].rfind("show.txt:1: repeat count", 0), 0u) << diag.lines()[1];
    // The block was read many times, with offsets in step, and the offset is restored.
    ASSERT_GT(t.overlayEvents.size(), 1000);
    auto* last = recordAt(t.overlayEvents, t.overlayEvents.size() - 1);
    // With a period of 1 each pass starts one tick later, so the record at index n starts at tick
    // n, whatever limit the reader uses.
    EXPECT_EQ(last->startTick, t.overlayEvents.size() - 1);
    // The offset returns to 0 even when the count was cut short; otherwise exit would lie
    // thousands of ticks later.
    EXPECT_EQ(t.exitTick, 7);
}

TEST(TimelineReader, SwitchMusicTakesTheRestOfTheLineAsPath) {
    struct Case {
        // Holds the complete text, line ends included, because two rows need a last line without
        // one.
        std::string text;
        const char* path;  // null: no record
        int32_t start;
        int32_t exitTick;
    };
    // Blanks and tabs before the path are skipped, but blanks inside it and after it belong to it,
    // as the first row shows. A line end right after the tick gives a record with an empty path,
    // so an empty path and a missing record are different results.
    const Case cases[] = {
        {crlf({"switchmusic 300 data\\second part.mp3 ", "exit 9"}), "data\\second part.mp3 ", 300,
         9},
        {crlf({"switchmusic\t-20\tback.ogg", "exit 9"}), "back.ogg", -20, 9},
        {crlf({"switchmusic 300", "exit 9"}), "", 300, 9},
        // The text ending on the line leaves the path unfinished: no record.
        {"switchmusic 300 last.mp3", nullptr, 0, -1},
        {crlf({"exit 9"}) + "switchmusic 1 x.mp3", nullptr, 0, 9},
    };
    for (const Case& c : cases) {
        const Timeline t = readTimeline(c.text.c_str());
        auto* e = recordAt(t.musicSwitchEvents, 0);
        // The exit tick is checked in this case too: a path without a line end drops only its own
        // record, and the exit read before it stands.
        if (!c.path) {
            EXPECT_EQ(e, nullptr) << c.text;
        } else {
            ASSERT_NE(e, nullptr) << c.text;
            EXPECT_STREQ(e->filePath, c.path) << c.text;
            EXPECT_EQ(e->startTick, c.start) << c.text;
        }
        EXPECT_EQ(t.exitTick, c.exitTick) << c.text;
    }
}

TEST(TimelineReader, CommandWordsIgnoreCaseNamesKeepIt) {
    // The last line has a line end but no fields, so nothing follows that could be scanned as a
    // name.
    const Timeline t = readTimeline(
        crlf({"PLAYSCENE D104 1 1", "Showpic TT04 1 2 0 0 1 1 1", "playScene"}).c_str());
    ASSERT_EQ(t.sceneEvents.size(), 2);
    EXPECT_STREQ(recordAt(t.sceneEvents, 0)->sceneName, "D104");
    EXPECT_STREQ(recordAt(t.overlayEvents, 0)->pictureName, "TT04");
    // A command word alone on the last line still makes a record with its defaults.
    EXPECT_STREQ(recordAt(t.sceneEvents, 1)->sceneName, "");
}

TEST(TimelineReader, SkipsEverythingElse) {
    // A command must match as a whole word: playscenes and fadeto_ only begin like one. The
    // loadscene line is no timeline command, and a note after the last field does no harm.
    const Timeline t =
        readTimeline(crlf({"", "// playscene a 1 1", "loadscene a data\\a.lws", "  \t ",
                           "playscenes a 1 1", "fadeto_ 0 1 2", "playscene a 1 1 // note"})
                         .c_str());
    ASSERT_EQ(t.sceneEvents.size(), 1);
    EXPECT_EQ(recordAt(t.sceneEvents, 0)->startTick, 1);
    EXPECT_EQ(t.fadeEvents.size(), 0);
    // Comparing with a fresh Timeline covers the lists and the single ticks in one step.
    for (const char* empty : {"", "\r\n\r\n"}) EXPECT_EQ(readTimeline(empty), Timeline{});
}

TEST(TimelineReader, LinesEndedByLineFeedAloneRead) {
    const Timeline t = readTimeline("playscene a 1 1\nexit 4\n");
    EXPECT_EQ(t.sceneEvents.size(), 1);
    EXPECT_EQ(t.exitTick, 4);
}

// The limit holds for scene and font names, quoted texts and music paths alike. Cutting a value
// short must not disturb the fields behind it.
TEST(TimelineReader, NamesKeepAtMost255Characters) {
    const std::string name = longWord(300);
    const std::string text = std::string(400, 'q');
    // The joined strings are temporaries that live until the end of this statement, long enough
    // for crlf to copy them.
    const Timeline t = readTimeline(crlf({("playscene " + name + " 12 2.5").c_str(),
                                          ("showtext \"" + text + "\" " + name + " 3 4").c_str(),
                                          ("switchmusic 5 " + text).c_str(), "exit 1"})
                                        .c_str());
    auto* scene = recordAt(t.sceneEvents, 0);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(std::string(scene->sceneName), name.substr(0, 255));
    EXPECT_EQ(scene->startTick, 12);  // the rest of the long word is skipped, not read as fields
    EXPECT_DOUBLE_EQ(scene->speed, 2.5);
    auto* shown = recordAt(t.textEvents, 0);
    ASSERT_NE(shown, nullptr);
    // The text is cut at 255 of its 400 characters, but the scan goes on to the closing quote.
    // Otherwise the font name checked next would consist of the remaining letters q.
    EXPECT_EQ(std::string(shown->text), text.substr(0, 255));
    EXPECT_EQ(std::string(shown->fontMapName), name.substr(0, 255));
    EXPECT_EQ(shown->startTick, 3);
    EXPECT_EQ(std::string(recordAt(t.musicSwitchEvents, 0)->filePath), text.substr(0, 255));
    // Shows that the cut path is also read to its line end, so that the next command is found.
    EXPECT_EQ(t.exitTick, 1);
}

TEST(TimelineReader, NumbersConvertLikeScanf) {
    struct Case {
        const char* line;
        uint32_t colour;
        int32_t start;
        int32_t end;
        double opacity;
    };
    // Values out of range stop at the nearest limit and do not wrap: 99999999999 becomes
    // 2147483647, and a colour of more than 32 bits becomes 0xFFFFFFFF. In the first timeadd row
    // the offset stays at 2147483647; adding 5 leaves it there, and adding -6 gives 2147483641.
    // The smallest value is written as -2147483647 - 1 because 2147483648 does not fit an int
    // before the minus is applied.
    const Case cases[] = {
        {"fadeto 0Xff00FF +5 -6 .5", 0xFF00FFu, 5, -6, 0.5},
        {"fadeto ff 99999999999 -99999999999 1e-1", 0xFFu, 2147483647, -2147483647 - 1, 0.1},
        {"fadeto 1FFFFFFFFF 1 2 3", 0xFFFFFFFFu, 1, 2, 3.0},
        {"fadeto 0x 1 2", 0u, 0, 0, 1.0},       // "0" converts, "x" stops the scan
        {"fadeto 12 3.7 4", 0x12u, 3, 0, 1.0},  // "%d" stops at the point
        // timeadd saturates the offset itself, and each tick pushed by it.
        {"timeadd 2147483647\r\ntimeadd 10\r\nfadeto ff 5 -6", 0xFFu, 2147483647, 2147483641, 1.0},
        {"timeadd -2147483648\r\ntimeadd -10\r\nfadeto ff 5 -6", 0xFFu, -2147483647 - 1 + 5,
         -2147483647 - 1, 1.0},
    };
    // A row may hold several lines with its own line ends inside; crlf adds only the last one.
    for (const Case& c : cases) {
        const Timeline t = readTimeline(crlf({c.line}).c_str());
        auto* e = recordAt(t.fadeEvents, 0);
        ASSERT_NE(e, nullptr) << c.line;
        EXPECT_EQ(e->colour, c.colour) << c.line;
        EXPECT_EQ(e->startTick, c.start) << c.line;
        EXPECT_EQ(e->endTick, c.end) << c.line;
        EXPECT_DOUBLE_EQ(e->maxOpacity, c.opacity) << c.line;
    }
    // 257 is 256 + 1, so the flag keeps 1. All bits of -1 are set, so the flag keeps 255. Both
    // still count as set, but a flag of 256 would become 0.
    const Timeline t = readTimeline(crlf({"hidetranspinfog s 0 257", "slowflares s 0 -1"}).c_str());
    EXPECT_EQ(recordAt(t.sceneSettingEvents, 0)->flagValue, 1);  // low 8 bits
    EXPECT_EQ(recordAt(t.sceneSettingEvents, 1)->flagValue, 255);
}

}  // namespace
}  // namespace zel
