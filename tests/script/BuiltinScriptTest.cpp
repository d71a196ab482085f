// The show's own script: its form, and what the two readers make of it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RecordingHandler.h"
#include "ScriptText.h"
#include "script/BuiltinScript.h"
#include "script/LoadCommands.h"
#include "script/Timeline.h"

namespace zel {
namespace {

// Pins the built-in script from three sides: its raw text, the calls the load reader makes on a
// recording handler, and the records the timeline reader builds. The helper here splits the text
// at CR LF for the first of these, and the other tests hand the whole text to the readers. The
// tables depend on each other, since the command words listed for the text decide how many loads
// and timeline records may follow, so a change to the script usually touches several of them. A
// last test runs both readers again and expects them to have nothing to report.
std::vector<std::string> lines() {
    std::vector<std::string> out;
    const std::string text = kBuiltinScript;
    size_t start = 0;
    // The next line starts two characters on, past both CR and LF. A text that opens with CR LF
    // therefore gives an empty first line.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(text.substr(start, end - start));
    // Keeps a last line that has no line end. When the text ends in CR LF, start equals the size
    // here and no extra empty line is added.
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

TEST(BuiltinScript, FormOfTheText) {
    // The length counts bytes, with every line end as two, so even a changed blank or tab shows up
    // here.
    EXPECT_EQ(std::strlen(kBuiltinScript), 2957u);
    const std::string text = kBuiltinScript;
    // Searching backwards from position 0 can match only at the start, which makes this a
    // starts-with test.
    EXPECT_EQ(text.rfind("\r\n", 0), 0u);  // opens with an empty line
    // Stops the test on a shorter text, where size() - 2 below would wrap round and substr would
    // throw.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // For a CR at the very end, text[size()] is a zero character by the rules of
            // std::string, so the check fails cleanly.
            EXPECT_EQ(text[i + 1], '\n') << "at " << i;
        }
        if (text[i] == '\n') {
            EXPECT_EQ(text[i - 1], '\r') << "at " << i;
        }
    }
    std::vector<std::string> commands, acts;
    for (const std::string& l : lines()) {
        if (l.rfind("//", 0) == 0) {
            // The prefix is 7 characters long, so what remains is the act's number. Other comment
            // lines are passed over.
            if (l.rfind("// act ", 0) == 0) acts.push_back(l.substr(7));
        } else if (!l.empty()) {
            // The command word ends at the first tab. Without a tab, find gives npos and the whole
            // line is taken, so a command followed by a blank would not match the table.
            commands.push_back(l.substr(0, l.find('\t')));
        }
    }
    const std::vector<std::string> expectedCommands = {
        "loadscene",   "loadscene", "loadscene",  "loadscene", "loadscene", "loadscene",
        "loadscene",   "loadscene", "loadpic",    "loadalpha", "loadpic",   "loadalpha",
        "loadpic",     "loadalpha", "loadpic",    "loadalpha", "loadpic",   "loadpic",
        "loadpic",     "loadpic",   "loadstream", "playmusic", "createpic", "fadefrom",
        "playscene",   "showpic",   "addpic",     "fadefrom",  "playscene", "addpic",
        "fadeto",      "fadefrom",  "playscene",  "addpic",    "fadefrom",  "playscene",
        "renderinpic", "addpic",    "addpic",     "addpic",    "addpic",    "addpic",
        "addpic",      "crossfade", "showpic",    "showpic",   "playscene", "fadeto",
        "fadefrom",    "playscene", "addpic",     "fadefrom",  "playscene", "showpic",
        "showpic",     "fadeto",    "fadefrom",   "playscene", "showpic",   "showpic",
        "playscene",   "playscene", "addpic",     "addpic"};
    EXPECT_EQ(commands, expectedCommands);
    EXPECT_EQ(acts, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
}

TEST(BuiltinScript, LoadCommands) {
    test::RecordingHandler h;
    ASSERT_TRUE(readLoadCommands(kBuiltinScript, h));
    // Calls in script order, command and arguments joined by bars. The script's playmusic, which
    // stands between loadstream and createpic, is missing here because it belongs to the timeline.
    const std::vector<std::string> expected = {
        "loadscene|black|data\\black.lws",        "loadscene|d104|data\\d104aa-r1.lws",
        "loadscene|d100|data\\d100b.lws",         "loadscene|d102|data\\d102.lws",
        "loadscene|d102aa|data\\d102aa.lws",      "loadscene|d103|data\\d103a1a.lws",
        "loadscene|d1031|data\\d103a1a1.lws",     "loadscene|105a|data\\105aa.lws",
        "loadpic|tt04|data\\gfx\\tt04rot.png",    "loadalpha|tt04|data\\gfx\\tt04rot.png",
        "loadpic|tt05|data\\gfx\\tt05blr.png",    "loadalpha|tt05|data\\gfx\\tt05blr.png",
        "loadpic|tt06|data\\gfx\\tt06blr.png",    "loadalpha|tt06|data\\gfx\\tt06blr.png",
        "loadpic|tt07|data\\gfx\\tt07.png",       "loadalpha|tt07|data\\gfx\\tt07.png",
        "loadpic|traka2|data\\gfx\\traka02.png",  "loadpic|traka10|data\\gfx\\traka10.png",
        "loadpic|traka06|data\\gfx\\traka06.png", "loadpic|realtitle|data\\gfx\\realtitle.png",
        "loadstream|data\\soundtrack.mp3",        "createpic|buffer",
    };
    EXPECT_EQ(h.calls, expected);
    // Progress is reported once per load command, 22 times in all.
    EXPECT_EQ(h.progressValues.size(), expected.size());
}

TEST(BuiltinScript, Timeline) {
    const Timeline t = readTimeline(kBuiltinScript);
    // Tick 0 is a real start time; -1 stands for a command that does not occur, as with exit on
    // the next line.
    EXPECT_EQ(t.musicStartTick, 0);
    EXPECT_EQ(t.exitTick, -1);
    // The counts follow from the command words above: 10 playscene lines, 19 of showpic and addpic
    // together, 10 of fadeto and fadefrom together. The lists expected to be empty belong to
    // commands this script does not use.
    EXPECT_EQ(t.sceneEvents.size(), 10);
    EXPECT_EQ(t.crossfadeEvents.size(), 1);
    EXPECT_EQ(t.renderInPictureEvents.size(), 1);
    EXPECT_EQ(t.overlayEvents.size(), 19);
    EXPECT_EQ(t.fadeEvents.size(), 10);
    EXPECT_EQ(t.switchKeysEvents.size(), 0);
    EXPECT_EQ(t.sceneSettingEvents.size(), 0);
    EXPECT_EQ(t.textureRotationEvents.size(), 0);
    EXPECT_EQ(t.pictureRotationEvents.size(), 0);
    EXPECT_EQ(t.textEvents.size(), 0);
    EXPECT_EQ(t.musicSwitchEvents.size(), 0);

    struct Scene {
        const char* name;
        int32_t start;
        double speed;
        int32_t frameOffset, levelScale;
    };
    // In script order, which here is also the order of start ticks. A level scale of 0 is written
    // in the script, since a missing one reads as 100.
    const Scene scenes[] = {
        {"d104", 0, 0.1, 0, 0},          {"d100", 1024, 0.2, 0, 0},
        {"d103", 2110, 0.1, 0, 60},      {"d1031", 3260, 0.2, 150, 60},
        {"d102aa", 4680, 2.0, 3000, 43}, {"d1031", 4788, 0.19, 0, 44},
        {"105a", 5438, 0.6, 0, 46},      {"d102", 6408, 2.7, 0, 49},
        {"black", 7336, 1.5, 2000, 100}, {"d102", 7340, 1.5, 2000, 49},
    };
    for (int32_t i = 0; i < 10; ++i) {
        auto* e = test::recordAt(t.sceneEvents, i);
        EXPECT_STREQ(e->sceneName, scenes[i].name) << i;
        EXPECT_EQ(e->startTick, scenes[i].start) << i;
        EXPECT_DOUBLE_EQ(e->speed, scenes[i].speed) << i;
        EXPECT_EQ(e->frameOffset, scenes[i].frameOffset) << i;
        EXPECT_EQ(e->levelScale, scenes[i].levelScale) << i;
    }

    auto* cross = test::recordAt(t.crossfadeEvents, 0);
    EXPECT_STREQ(cross->sceneName, "d102aa");
    EXPECT_EQ(cross->startTick, 4100);
    EXPECT_EQ(cross->endTick, 4300);
    EXPECT_DOUBLE_EQ(cross->speed, 4.0);
    EXPECT_EQ(cross->frameOffset, 3501);

    // The picture drawn into is the one made by createpic. It starts with the playscene of d1031
    // at 3260 and ends with the crossfade at 4300.
    auto* rip = test::recordAt(t.renderInPictureEvents, 0);
    EXPECT_STREQ(rip->sceneName, "d1031");
    EXPECT_STREQ(rip->pictureName, "buffer");
    EXPECT_EQ(rip->startTick, 3260);
    EXPECT_EQ(rip->endTick, 4300);

    // The tt04 addpic grows while it fades out; the last realtitle line stands still.
    auto* grow = test::recordAt(t.overlayEvents, 1);
    EXPECT_STREQ(grow->pictureName, "tt04");
    EXPECT_TRUE(grow->additive);
    EXPECT_EQ(grow->startTick, 880);
    EXPECT_EQ(grow->endTick, 1024);
    EXPECT_DOUBLE_EQ(grow->from.width, 2.6);
    EXPECT_DOUBLE_EQ(grow->to.width, 2.8);
    EXPECT_DOUBLE_EQ(grow->from.opacity, 1.0);
    EXPECT_DOUBLE_EQ(grow->to.opacity, 0.0);
    // Its end values are not in the script; they are the start values taken over by the reader.
    auto* still = test::recordAt(t.overlayEvents, 18);
    EXPECT_STREQ(still->pictureName, "realtitle");
    EXPECT_EQ(still->startTick, 8000);
    EXPECT_EQ(still->endTick, 19000);
    EXPECT_DOUBLE_EQ(still->to.opacity, 1.0);
    EXPECT_DOUBLE_EQ(still->to.width, 1.0);
    // The second addpic after renderinpic shows the picture that the scene is drawn into.
    auto* buffer = test::recordAt(t.overlayEvents, 5);
    EXPECT_STREQ(buffer->pictureName, "buffer");
    EXPECT_DOUBLE_EQ(buffer->from.height, 1.53);
    EXPECT_DOUBLE_EQ(buffer->to.height, 1.53);

    int fadeIns = 0;
    for (size_t i = 0; i < t.fadeEvents.size(); ++i) {
        auto* f = test::recordAt(t.fadeEvents, i);
        EXPECT_DOUBLE_EQ(f->maxOpacity, 1.0) << i;
        // The flag adds 1 for a fadefrom and 0 for a fadeto, so 7 of the 10 fades are fade-ins.
        fadeIns += f->fadeIn;
    }
    EXPECT_EQ(fadeIns, 7);
    EXPECT_EQ(test::recordAt(t.fadeEvents, 4)->colour, 0xFFFFFFu);
}

// Its tabs, blanks after names and comment lines are all as a script should be. (The names
// its records give are checked against what it loads by the program's --check test.)
TEST(BuiltinScript, GivesNoDiagnostic) {
    // One collector serves both readers, so a single comparison at the end covers both passes.
    ScriptDiagnostics diagnostics("built-in script", nullptr);
    const Timeline t = readTimeline(kBuiltinScript, &diagnostics);
    test::RecordingHandler h;
    EXPECT_TRUE(readLoadCommands(kBuiltinScript, h, &diagnostics));
    // Comparing with an empty list, not just its size, makes a failure print the messages
    // themselves.
    EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zel
