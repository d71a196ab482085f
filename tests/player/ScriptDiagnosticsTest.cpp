// What a show maker is told about a script of their own: the line and the fault for every
// mistake, nothing for what is right, and --strict refusing a script with any of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlayerFixtures.h"
#include "platform/FileResolver.h"
#include "player/Player.h"

namespace zel {
namespace {

using test::DeviceRig;
using test::TempFolder;

// A scene without objects: enough for a loadscene to succeed.
constexpr const char* kEmptyScene =
    "LWSC\n1\n\nFirstFrame 1\nLastFrame 60\n\nAmbientColor 255 255 255\nAmbIntensity 1\n\n"
    "AddLight\nLightName Light\nShowLight 1 7\nShadowType 1\n\nShowCamera 1 7\n";

// Loads a script as --script would, keeping its diagnostics instead of printing them.
struct ScriptRun {
    // Members are destroyed in reverse order, so the player goes before the device, batches, files
    // and text it was given pointers to. files must also come after dir, whose root it is built
    // from.
    DeviceRig rig{64, 48};
    TempFolder dir;
    FileResolver files{dir.root()};
    // The setup gets a pointer into this string, so the script is kept here for as long as the
    // player exists.
    std::string text;
    std::unique_ptr<Player> player;
    bool loaded = false;

    // Construction already runs load(), so a test reads loaded and lines() straight afterwards. No
    // frame is ever drawn here: the diagnostics come from loading alone.
    explicit ScriptRun(std::string script, bool strict = false) : text(std::move(script)) {
        // The scene file has to be on disk before load(), which carries out the script's
        // loadscene. Otherwise the cases would fail on a missing file and not on their own
        // mistake.
        dir.write("s.lws", kEmptyScene);
        PlayerSetup setup;
        setup.device = rig.device.get();
        setup.screenWidth = rig.width;
        setup.screenHeight = rig.height;
        setup.triangleBatch = &rig.triangles;
        setup.lineBatch = &rig.lines;
        setup.files = &files;
        setup.scriptText = text.c_str();
        setup.scriptName = "show.txt";
        // The length is passed besides the pointer because a script may contain a zero byte.
        // Measured as a C string, such a script would simply look shorter and the zero would go
        // unnoticed.
        setup.scriptBytes = text.size();
        // Without an output the messages are only collected. The one-line refusal of a strict run
        // does not depend on this and still goes to stderr.
        setup.diagnosticsOut = nullptr;
        setup.strict = strict;
        player = std::make_unique<Player>(setup);
        loaded = player->load();
    }
    // The list belongs to the player, so the reference is good only while this ScriptRun lives.
    const std::vector<std::string>& lines() const { return player->diagnostics().lines(); }
};

// Lines 1 to 3 of every case: a scene that plays and a picture to name.
std::string withShow(const std::vector<std::string>& lines) {
    // Adding or removing a line here shifts the line numbers in the whole table below. createpic
    // supplies the picture without needing a file, and every line ends in CR LF, the last
    // included.
    std::string s = "loadscene s s.lws\r\ncreatepic logo\r\nplayscene s 0 1\r\n";
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

TEST(ScriptDiagnostics, EachMistakeIsToldWithItsLine) {
    struct Case {
        std::vector<std::string> script;  // from line 4
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // What is right, comments and prose say nothing.
        {{"// load the intro", "This is my show, in three parts.", "",
          "showpic logo 0 10 0.5 0.5 1 1 1", "fadefrom 0x000000 0 100"},
         {}},
        {{"plyascene s 0 1"}, {"show.txt:4: plyascene is not a command (did you mean playscene?)"}},
        {{"exif 400"}, {"show.txt:4: exif is not a command (did you mean exit?)"}},
        {{"loadmodule music.xm"}, {"show.txt:4: loadmodule is not a command (did you mean loadmod?)"}},
        {{"loadmusic music.xm"},
         {"show.txt:4: loadmusic is not a command (did you mean loadstream or loadmod?)"}},
        {{"frobnicate 1 2 3"}, {"show.txt:4: frobnicate is not a command"}},
        {{"frobnicate 1 \f 2"}, {"show.txt:4: frobnicate is not a command"}},  // any separator
        {{"fadefrom 0x000000 zero 100"},
         {"show.txt:4: fadefrom: start tick \"zero\" is not a whole number (it and the fields "
          "after it keep their defaults)"}},
        {{"showpic logo 0 10 0.5 0.5 1 1 full"},
         {"show.txt:4: showpic: start opacity \"full\" is not a number (it and the fields after "
          "it keep their defaults)"}},
        {{"playscene s"},
         {"show.txt:4: playscene: start tick missing (playscene SCENE START SPEED [FRAMEOFFSET "
          "[LEVELSCALE]])"}},
        {{"exit", "40"},
         {"show.txt:4: exit: tick is read from line 5 (the fields run on past the line end)"}},
        {{"showpic logo 0 10 0.5 0.5 1 1 1 0.5 0.5"},
         {"show.txt:4: showpic: the end values count only with all five (x, y, width, height, "
          "opacity); the picture stands still"}},
        {{"playscene s 0 1 0 100 7"},
         {"show.txt:4: playscene: \"7\" after the last field is not read"}},
        {{"timeadd 99999999999"},
         {"show.txt:4: timeadd: tick count \"99999999999\" is out of range and is read as the "
          "nearest value in range"}},
        {{"showpic " + std::string(300, 'p') + " 0 10 0.5 0.5 1 1 1"},
         {"show.txt:4: showpic: picture name \"" + std::string(40, 'p') +
              "...\" is longer than 255 characters and is cut",
          "show.txt:4: showpic: no picture \"" + std::string(255, 'p') + "\" was loaded"}},
        {{"showtext \"hello font 0 10 0.5 0.5 0.1 1"},
         {"show.txt:4: showtext: the text has no closing double quote on its line",
          "show.txt:4: showtext: font map name missing (showtext TEXT FONTMAP START END X Y "
          "SIZE OPACITY [X Y SIZE OPACITY])"}},
        {{"switchmusic music.mp3"},
         {"show.txt:4: switchmusic: start tick missing (switchmusic START PATH)"}},
        // Repeats: left open, nested, closing nothing; a block read three times says its
        // faults once.
        {{"repeat 2 100", "showpic logo 0 10 0.5 0.5 1 1 1"},
         {"show.txt:4: repeat has no endrepeat after it; the lines after it are read once"}},
        {{"repeat 2 100", "repeat 1 10", "endrepeat"},
         {"show.txt:5: repeat inside the repeat block of line 4 replaces it (repeats do not "
          "nest)"}},
        {{"endrepeat"}, {"show.txt:4: endrepeat without a repeat before it"}},
        {{"repeat 1 100", "endrepeat", "timeadd 10", "endrepeat"},
         {"show.txt:7: endrepeat after its block has ended sets the time offset back to its "
          "value at the repeat of line 4"}},
        {{"repeat 2 100", "fadeto 0 soon 10", "endrepeat"},
         {"show.txt:5: fadeto: start tick \"soon\" is not a whole number (it and the fields "
          "after it keep their defaults)"}},
        // Names are looked up once everything is loaded, and exactly.
        {{"showpic logoo 0 10 0.5 0.5 1 1 1"},
         {"show.txt:4: showpic: no picture \"logoo\" was loaded (did you mean logo?)"}},
        {{"addpic Logo 0 10 0.5 0.5 1 1 1"},
         {"show.txt:4: addpic: no picture \"Logo\" was loaded (did you mean logo?)"}},
        {{"repeat 1 10", "crossfade intro 0 10 1", "endrepeat"},
         {"show.txt:5: crossfade: no scene \"intro\" was loaded"}},
        {{"showtext words font 0 10 0.5 0.5 0.1 1"},
         {"show.txt:4: showtext: no font map \"font\" was loaded",
          "show.txt:4: showtext: no text \"words\" was loaded"}},
        {{"playmusic 0"}, {"show.txt:4: playmusic: no music was loaded (loadstream or loadmod)"}},
        // Load commands.
        {{"loadpict key red s.lws"},
         {"show.txt:4: loadpict: colour \"red\" is not a hexadecimal colour such as FF00FF "
          "(read as 000000)"}},
        {{"setfont f logo extra"},
         {"show.txt:4: setfont: \"extra\" after the picture name is not read"}},
    };
    for (const Case& c : cases) {
        const std::string text = withShow(c.script);
        // The cases have no names, so a failure shows the whole script that caused it.
        SCOPED_TRACE(text);
        ScriptRun run(text);
        // Comparing the complete list also catches extra, repeated or reordered messages, and an
        // empty expectation demands silence.
        EXPECT_EQ(run.lines(), c.expected);
    }
}

// A fault of the script as a whole is told with the file name alone, without a line number. A
// script without any command gets just that message and not also the one about the missing
// playscene.
TEST(ScriptDiagnostics, WholeScriptFaults) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    // These texts are used exactly as written, without the three lines of withShow, because those
    // would supply the playscene and the final line end whose absence is tested. The text with
    // zero bytes is given its length of 10, or std::string would stop at the first zero, after
    // four characters.
    const Case cases[] = {
        {"", {"show.txt: the script has no command"}},
        {"// nothing but a comment\r\n", {"show.txt: the script has no command"}},
        {std::string("ID3\x03\0\0\0\0\x0f\x76", 10), {"show.txt:1: a zero byte ends the script "
                                                      "here (is it a text file?)",
                                                      "show.txt: the script has no command"}},
        {"createpic logo\r\nshowpic logo 0 10 0.5 0.5 1 1 1\r\n",
         {"show.txt: there is no playscene line, and without a playing scene nothing is drawn, "
          "not even pictures, texts or fades"}},
        {"loadscene s s.lws\r\nplayscene s 0 1\r\nloadscene t s.lws",
         {"show.txt:3: loadscene on the last line needs a line end after it to be carried out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // strict is left at false, so load() must succeed even for an empty script.
        ScriptRun run(c.text);
        EXPECT_TRUE(run.loaded);  // the show plays as written
        EXPECT_EQ(run.lines(), c.expected);
    }
}

// The two runs before the capture are the controls: strict alone does not refuse a faultless
// script, and the misspelt one loads when strict is off.
TEST(ScriptDiagnostics, StrictRefusesAScriptWithAnyOfThem) {
    const std::string clean = withShow({"showpic logo 0 10 0.5 0.5 1 1 1"});
    const std::string misspelt = withShow({"shwopic logo 0 10 0.5 0.5 1 1 1"});
    EXPECT_TRUE(ScriptRun(clean, true).loaded);
    EXPECT_TRUE(ScriptRun(misspelt, false).loaded);
    // The capture has to start before the next ScriptRun is built, because the message is printed
    // by load() inside its constructor.
    testing::internal::CaptureStderr();
    ScriptRun strict(misspelt, true);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(strict.loaded);
    // The exact match shows that nothing but the summary is printed: the message about shwopic
    // itself stays in the collected list, and a single fault is counted as "1 problem".
    EXPECT_EQ(err, "zelvanor: show.txt: not played: 1 problem and --strict\n");
}

}  // namespace
}  // namespace zel
