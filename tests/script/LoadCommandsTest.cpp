// The load-command reader: arguments of every command, case rules, the last line without a
// line end, failures, and the creeping progress value.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "RecordingHandler.h"
#include "ScriptText.h"
#include "script/LoadCommands.h"

namespace zel {
namespace {

using test::crlf;
using test::RecordingHandler;
using Calls = std::vector<std::string>;

// Feeds short scripts to readLoadCommands and compares what a RecordingHandler noted: one string
// per call, the command and its arguments joined by bars, and one progress value per completed
// command. The tests go from single commands through lines that load nothing and missing line ends
// to failures, where reading must stop at once. The remaining ones pin the progress formula, the
// length limit and the accepted line ends. Most use a fresh handler for each script, because the
// recorder keeps adding to its lists.
TEST(LoadCommands, EveryCommandWithItsArguments) {
    struct Case {
        const char* line;
        const char* call;
    };
    // A name ends at the first blank or tab, while a path takes the rest of the line, so "tt
    // 04.png" keeps its inner blank and its trailing ones. A colour is hexadecimal with or without
    // 0x, and a word that is no number reads as 0. Surplus words after setfont and createpic are
    // dropped. Command words match in any case.
    const Case cases[] = {
        {"loadscene\td100 \tdata\\d100b.lws", "loadscene|d100|data\\d100b.lws"},
        {"loadkeys keys data\\keys.lws", "loadkeys|keys|data\\keys.lws"},
        {"loadpic tt04\tdata\\gfx\\tt 04.png  ", "loadpic|tt04|data\\gfx\\tt 04.png  "},
        {"loadpict logo 0x000000 data\\logo.png", "loadpict|logo|00000000|data\\logo.png"},
        {"loadpict logo FF00FF\tlogo.png", "loadpict|logo|00FF00FF|logo.png"},
        {"loadpict logo pink logo.png", "loadpict|logo|00000000|logo.png"},
        {"loadpica glow glow.png", "loadpica|glow|glow.png"},
        {"loadalpha tt04 data\\gfx\\tt04rot.png", "loadalpha|tt04|data\\gfx\\tt04rot.png"},
        {"loadtext credits credits.txt", "loadtext|credits|credits.txt"},
        {"loadkeymap big fonts\\big.txt", "loadkeymap|big|fonts\\big.txt"},
        {"setfont big bigpic and more", "setfont|big|bigpic"},
        {"createpic buffer 512 ignored", "createpic|buffer"},
        {"createpic", "createpic|"},
        {"loadmod music\\tune.xm", "loadmod|music\\tune.xm"},
        {"loadstream \t data\\sound track.mp3", "loadstream|data\\sound track.mp3"},
        {"LOADPIC a a.png", "loadpic|a|a.png"},
        {"LoadStream s.mp3", "loadstream|s.mp3"},
    };
    for (const Case& c : cases) {
        RecordingHandler h;
        EXPECT_TRUE(readLoadCommands(crlf({c.line}).c_str(), h)) << c.line;
        EXPECT_EQ(h.calls, Calls{c.call}) << c.line;
        EXPECT_EQ(h.progressValues.size(), 1u) << c.line;
    }
}

TEST(LoadCommands, CommentsAndTimelineCommandsLoadNothing) {
    RecordingHandler h;
    // The word loadpics begins with a valid command but must not be taken for it, so the whole
    // word has to match. None of these lines is an error, hence the true result.
    EXPECT_TRUE(readLoadCommands(crlf({"", "// loadpic a a.png", "   ", "playscene a 0 1",
                                       "loadpics a a.png", "fadeto 0 1 2"})
                                     .c_str(),
                                 h));
    EXPECT_TRUE(h.calls.empty());
    EXPECT_TRUE(h.progressValues.empty());
    EXPECT_TRUE(readLoadCommands("", h));
    EXPECT_TRUE(readLoadCommands("// no line end", h));
    EXPECT_TRUE(h.calls.empty());
}

// On a last line without a line end some commands check for the end first and do nothing;
// the others are carried out. Either way the load succeeds and no progress frame follows.
TEST(LoadCommands, LastLineWithoutLineEnd) {
    struct Case {
        const char* line;
        const char* call;  // null: not carried out
    };
    // The table fixes which commands belong to which group. Moving one to the other group changes
    // what a script without a final line end loads.
    const Case cases[] = {
        {"loadscene s s.lws", nullptr},
        {"loadkeys k k.lws", nullptr},
        {"loadpic p p.png", nullptr},
        {"loadpict p 0 p.png", nullptr},
        {"loadmod m.xm", nullptr},
        {"loadstream m.mp3", nullptr},
        {"loadpica p p.png", "loadpica|p|p.png"},
        {"loadalpha p p.png", "loadalpha|p|p.png"},
        {"loadtext t t.txt", "loadtext|t|t.txt"},
        {"loadkeymap f f.txt", "loadkeymap|f|f.txt"},
        {"setfont f p", "setfont|f|p"},
        {"createpic b", "createpic|b"},
    };
    for (const Case& c : cases) {
        RecordingHandler h;
        // The complete first line shows that reading was under way. It also accounts for the
        // single progress value expected below, so a second value would have to come from the
        // unfinished line.
        const std::string text = crlf({"loadpic first first.png"}) + c.line;
        EXPECT_TRUE(readLoadCommands(text.c_str(), h)) << c.line;
        Calls expected{"loadpic|first|first.png"};
        if (c.call) expected.push_back(c.call);
        EXPECT_EQ(h.calls, expected) << c.line;
        EXPECT_EQ(h.progressValues.size(), 1u) << c.line;
    }
}

TEST(LoadCommands, AFailedCommandEndsTheLoad) {
    for (const char* failing :
         {"loadscene", "loadpic", "loadalpha", "loadtext", "setfont", "createpic", "loadstream"}) {
        RecordingHandler h;
        h.failOn = failing;
        // Each command that can fail stands here in turn, with one more loadpic at the end that
        // must not be reached.
        const std::string text =
            crlf({"loadscene s s.lws", "loadpic p p.png", "loadalpha p p.png", "loadtext t t.txt",
                  "setfont f p", "createpic b", "loadstream m.mp3", "loadpic last last.png"});
        EXPECT_FALSE(readLoadCommands(text.c_str(), h)) << failing;
        ASSERT_FALSE(h.calls.empty());
        // The failing call is itself recorded and must be the last one. The text before the bar is
        // compared, so loadpic matches whatever its arguments.
        EXPECT_EQ(h.calls.back().substr(0, h.calls.back().find('|')), failing);
        // The failing command brings no progress. With loadalpha failing there are 3 calls and 2
        // progress values.
        EXPECT_EQ(h.progressValues.size(), h.calls.size() - 1) << failing;
    }
}

TEST(LoadCommands, MissingArgumentsFailWithOneLine) {
    for (const char* line : {"loadpic", "loadpic onlyname", "loadpict p 0", "setfont f",
                             "loadstream", "loadalpha \t", "loadscene\tname\t"}) {
        RecordingHandler h;
        ScriptDiagnostics diag("my.script");
        testing::internal::CaptureStderr();
        // A complete loadpic follows the faulty line. A reader that skipped over the line end in
        // search of an argument would find one there and record a call.
        EXPECT_FALSE(readLoadCommands(crlf({line, "loadpic p p.png"}).c_str(), h, &diag))
            << line;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(h.calls.empty()) << line;  // never reads its arguments from the next line
        EXPECT_EQ(err.rfind("zelvanor: my.script:1: ", 0), 0u) << err;
        // The only line feed must be the last character, which means exactly one line. For an
        // empty capture both sides would be npos, so it is the prefix check above that catches a
        // missing message.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
}

TEST(LoadCommands, ProgressCreepsByATenthOfWhatIsLeft) {
    RecordingHandler h;
    EXPECT_TRUE(readLoadCommands(
        crlf({"loadpic a a.png", "// comment", "loadpic b b.png", "playscene a 0 1",
              "loadpic c c.png", "loadpic d d.png", "createpic e"})
            .c_str(),
        h));
    std::vector<std::string> shown;
    for (double p : h.progressValues) {
        char text[16];
        std::snprintf(text, sizeof text, "%.2lf", p);
        shown.push_back(text);
    }
    // Each step adds a tenth of the distance to 1: 0.1, then 0.1 + 0.09 = 0.19, then 0.271, 0.3439
    // and 0.40951. The comment and the playscene line do not move it. Comparing two-decimal text
    // avoids rounding noise.
    EXPECT_EQ(shown, (std::vector<std::string>{"0.10", "0.19", "0.27", "0.34", "0.41"}));
}

TEST(LoadCommands, NamesAndPathsKeepAtMost255Characters) {
    const std::string name(300, 'n'), path(300, 'p');
    RecordingHandler h;
    EXPECT_TRUE(readLoadCommands(crlf({("loadpic " + name + " " + path).c_str()}).c_str(), h));
    ASSERT_EQ(h.calls.size(), 1u);
    // The 45 surplus characters of the name are dropped and do not spill into the path, which
    // still begins with its own first letter.
    EXPECT_EQ(h.calls[0], "loadpic|" + name.substr(0, 255) + "|" + path.substr(0, 255));
}

TEST(LoadCommands, LinesEndedByLineFeedAloneRead) {
    RecordingHandler h;
    EXPECT_TRUE(readLoadCommands("loadpic a a.png\nloadpic b b.png\n", h));
    EXPECT_EQ(h.calls, (Calls{"loadpic|a|a.png", "loadpic|b|b.png"}));
}

}  // namespace
}  // namespace zel
