// The show's words keep their old scanning rules; the options around them are checked.
#include <gtest/gtest.h>

#include <cstring>

#include "app/CommandLine.h"

using namespace zel;

namespace {

// Cuts at spaces and drops empty pieces, so the tables below can hold a command line as one
// string. An empty string gives an empty vector, which is how the "" rows test a run without
// arguments. "a 640" gives "a" from 0 to 1, then pos is 2, no further space is found, and "640" is
// taken up to the end.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t end = s.find(' ', pos);
        // Without this the last word would set pos to npos + 1, which wraps to 0, and the loop
        // would start over without end.
        if (end == std::string::npos) end = s.size();
        // Two spaces in a row make end equal to pos, and such an empty piece must not become a
        // word, because the words are told apart by their position.
        if (end > pos) out.push_back(s.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

}  // namespace

// The words are read by position: one that is skipped, then width, height, bits, the window word
// and the start offset. Reading stops at the first number that cannot be read, and the fields
// after it keep their defaults of 1440, 900, 32, fullscreen and 0. So "a 640 tall 16 window" sets
// the width to 640 and leaves the height at 900, and its "16" and "window" have no effect. A wrong
// window word does not stop the reading: after "windowed" the offset 5 still counts.
TEST(CommandLine, ShowWords) {
    struct Case {
        const char* args;
        int32_t width, height, bits;
        bool fullscreen;
        int32_t offset;
    } cases[] = {
        {"", 1440, 900, 32, true, 0},
        {"a 640 480", 640, 480, 32, true, 0},
        {"a 640 480 16 WINDOW", 640, 480, 16, false, 0},
        {"x 800 600 16 window 1200", 800, 600, 16, false, 1200},
        {"a 640 480 32 Window -40", 640, 480, 32, false, -40},
        {"a 640 480 32 windowed 5", 640, 480, 32, true, 5},  // only "window" itself
        {"a wide 480", 1440, 900, 32, true, 0},              // stops at the width
        {"a 640 tall 16 window", 640, 900, 32, true, 0},
        {"a 800x 600", 800, 900, 32, true, 0},  // "x" stops the height
        {"a 640 480 24 full 7", 640, 480, 24, true, 7},
        {"a 640 480 32 window 4294967296", 640, 480, 32, false, 0},  // out of range: unread
        {"a 640 480 32 window -2147483648", 640, 480, 32, false, INT32_MIN},
        {"a +640 480", 640, 480, 32, true, 0},
        {"640 480", 480, 900, 32, true, 0},  // the first word is any word
    };
    for (const auto& c : cases) {
        ParsedCommandLine p = parseCommandLine(split(c.args));
        // An ASSERT leaves the whole test, so the first row that does not parse hides the rows
        // after it; the EXPECTs below let the remaining rows run.
        ASSERT_EQ(p.action, CommandLineAction::Run) << c.args << ": " << p.error;
        EXPECT_EQ(p.line.screenWidth, c.width) << c.args;
        EXPECT_EQ(p.line.screenHeight, c.height) << c.args;
        EXPECT_EQ(p.line.bitsPerPixel, c.bits) << c.args;
        EXPECT_EQ(p.line.fullscreen, c.fullscreen) << c.args;
        EXPECT_EQ(p.line.startOffset, c.offset) << c.args;
    }
}

// Calls the scanner directly, without the option parsing. Of the 1000 characters 255 are kept and
// the other 745 are passed over, so the next field starts at "320" and not inside the long word.
TEST(CommandLine, LongFirstWordIsCutTo255Characters) {
    CommandLine line;
    std::string word(1000, 'w');
    scanShowWords(word + " 320 240", line);
    EXPECT_EQ(std::string(line.firstWord), std::string(255, 'w'));
    EXPECT_EQ(line.screenWidth, 320);  // the rest of the long word is not read as a field
    EXPECT_EQ(line.screenHeight, 240);
    // The same line object is scanned into again, so the new word has to replace the old one.
    // strlen gives 255 only if a terminating null follows the cut word directly.
    scanShowWords(std::string(300, 'm'), line);
    EXPECT_EQ(std::strlen(line.firstWord), 255u);
}

// Options may stand anywhere between the words, with their value as the next argument or after
// "=". Once they are taken out, the words left are "x 800 600 16 window 100", and these are read
// by position as usual. The 100 after "--until=-5" is therefore the start offset and not a second
// value for that option.
TEST(CommandLine, OptionsAroundTheWords) {
    auto p = parseCommandLine({"--data", "/srv/show", "x", "800", "--capture=out", "600", "16",
                               "--fps", "24", "window", "--frames", "10", "--until=-5", "100",
                               "--script", "my.txt", "--headless"});
    ASSERT_EQ(p.action, CommandLineAction::Run) << p.error;
    EXPECT_EQ(p.line.dataRoot, "/srv/show");
    EXPECT_EQ(p.line.captureDir, "out");
    EXPECT_EQ(p.line.scriptFile, "my.txt");
    EXPECT_DOUBLE_EQ(p.line.fps, 24.0);
    EXPECT_EQ(p.line.frames, 10);
    EXPECT_EQ(p.line.untilTick, -5);
    EXPECT_TRUE(p.line.headless);
    EXPECT_EQ(p.line.screenWidth, 800);
    EXPECT_EQ(p.line.screenHeight, 600);
    EXPECT_FALSE(p.line.fullscreen);
    EXPECT_EQ(p.line.startOffset, 100);

    // With no arguments the frame count and the last tick must read as not given, because a run
    // without them stops by other rules than a run with them.
    auto defaults = parseCommandLine({});
    EXPECT_EQ(defaults.line.dataRoot, ".");
    EXPECT_DOUBLE_EQ(defaults.line.fps, 30.0);
    EXPECT_FALSE(defaults.line.frames);
    EXPECT_FALSE(defaults.line.untilTick);
    EXPECT_FALSE(defaults.line.fixedStep());

    // After "--" everything is a word, even what looks like an option.
    auto ended = parseCommandLine({"--", "--help", "320", "200"});
    // Run instead of Help shows that "--help" was not acted on. It takes the place of the first
    // word, so 320 is still read as the width.
    ASSERT_EQ(ended.action, CommandLineAction::Run);
    EXPECT_STREQ(ended.line.firstWord, "--help");
    EXPECT_EQ(ended.line.screenWidth, 320);
}

// Shows which options turn a run into a fixed-step one: a video file and the benchmark do, while a
// video file meant only for a missing display does not.
TEST(CommandLine, VideoBenchmarkAndThreads) {
    auto video = parseCommandLine({"--video", "out/show.mp4", "--threads", "3", "--frames", "9"});
    ASSERT_EQ(video.action, CommandLineAction::Run) << video.error;
    EXPECT_EQ(video.line.videoFile, "out/show.mp4");
    EXPECT_EQ(video.line.threads, 3);
    EXPECT_TRUE(video.line.fixedStep());
    EXPECT_FALSE(video.line.benchmark);

    // The per-frame file asks for the benchmark by itself.
    auto csv = parseCommandLine({"--benchmark-csv=times.csv", "--until", "100"});
    ASSERT_EQ(csv.action, CommandLineAction::Run) << csv.error;
    EXPECT_TRUE(csv.line.benchmark);
    EXPECT_EQ(csv.line.benchmarkCsv, "times.csv");
    EXPECT_TRUE(csv.line.fixedStep());

    // Only used when there is no display: the run itself stays a window run.
    auto fallback = parseCommandLine({"--no-display-video", "show.mp4"});
    ASSERT_EQ(fallback.action, CommandLineAction::Run) << fallback.error;
    EXPECT_EQ(fallback.line.noDisplayVideoFile, "show.mp4");
    EXPECT_FALSE(fallback.line.fixedStep());
}

// "--until" is accepted for a plain window, while "--frames" and "--fps" alone are refused there,
// as the table of bad options further down shows. Adding "--no-display-video" makes those two
// acceptable at parse time.
TEST(CommandLine, UntilInAWindowAndFrameOptionsForTheExport) {
    auto window = parseCommandLine({"--until", "400", "x", "640", "480", "32", "window"});
    ASSERT_EQ(window.action, CommandLineAction::Run) << window.error;
    EXPECT_EQ(window.line.untilTick, 400);
    // Whether the export happens is known only when the show starts; until then they wait.
    auto play = parseCommandLine({"--no-display-video", "s.mp4", "--frames", "300", "--fps", "25"});
    ASSERT_EQ(play.action, CommandLineAction::Run) << play.error;
    EXPECT_EQ(play.line.frames, 300);
    EXPECT_TRUE(play.line.fpsGiven);
    // Both "--frames" and "--fps" were given, and the check made for a window run names "--fps" as
    // the option that does not fit.
    EXPECT_STREQ(windowStray(play.line), "--fps");
    // A negative start offset is still a word.
    auto early = parseCommandLine({"x", "64", "48", "32", "window", "-40"});
    // A leading minus does not make an option when a number follows: "-40" is read as a word,
    // whereas "-x" and "-v" are refused as unknown options.
    ASSERT_EQ(early.action, CommandLineAction::Run) << early.error;
    EXPECT_EQ(early.line.startOffset, -40);
}

// A warning does not change the result: these rows still end in Run, with at most one warning. The
// expected text is only a part of the message, so the wording after it can change without breaking
// the test.
TEST(CommandLine, WordsReadAsEverButSaidWhenThatLooksUnmeant) {
    struct Case {
        const char* args;
        const char* warning;  // in the one warning line, or null for none
    } cases[] = {
        {"", nullptr},
        {"x 800 600 16 window 1200", nullptr},
        {"x 640 480 32 fullscreen", nullptr},
        {"x 640 400 1200", "bits per pixel 1200 is read as 16-bit colour; a start offset"},
        {"x 640 400 24", "bits per pixel 24 is read as 16-bit colour"},
        {"800 600", "the first word, 800, is not used, so the width is 600"},
        {"x wide 480", "the words \"wide 480\" are not read (the width"},
        {"x 800x 600", "the words \"x 600\" are not read (the height"},
        {"x 640 480 32 windowed", "\"windowed\" is not \"window\", so the show plays fullscreen"},
        {"x 640 480 32 window soon", "the word \"soon\" is not read (the start offset"},
        {"x 640 480 32 window 4294967296", "the word \"4294967296\" is not read"},
        {"x 640 480 32 window 5 6", "the word \"6\" is not read"},
    };
    for (const auto& c : cases) {
        ParsedCommandLine p = parseCommandLine(split(c.args));
        ASSERT_EQ(p.action, CommandLineAction::Run) << c.args << ": " << p.error;
        if (!c.warning) {
            // The message after << is evaluated only when the check fails, that is when there is a
            // warning, so front() is not called on an empty list.
            EXPECT_TRUE(p.warnings.empty()) << c.args << ": " << p.warnings.front();
            continue;
        }
        // This has to be an ASSERT, because the next line reads warnings[0], which does not exist
        // in an empty list.
        ASSERT_EQ(p.warnings.size(), 1u) << c.args;
        EXPECT_NE(p.warnings[0].find(c.warning), std::string::npos) << p.warnings[0];
    }
    // The reading itself is unchanged: 1200 is the bits, the offset stays 0.
    ParsedCommandLine bits = parseCommandLine(split("x 640 400 1200"));
    EXPECT_EQ(bits.line.bitsPerPixel, 1200);
    EXPECT_EQ(bits.line.startOffset, 0);
}

// The segment number counts from 1, so "2/4" is the second of four; "0/3" and "4/3" are refused
// further down. The capitals in "p2.MKV" matter too: segments need a .mkv name, and the extension
// must be recognised whatever its case.
TEST(CommandLine, SegmentsJoinAndSupersample) {
    auto part = parseCommandLine(
        {"--video", "p2.MKV", "--segment", "2/4", "--lossless", "--supersample=3"});
    ASSERT_EQ(part.action, CommandLineAction::Run) << part.error;
    EXPECT_EQ(part.line.segmentIndex, 2);
    EXPECT_EQ(part.line.segmentCount, 4);
    EXPECT_TRUE(part.line.lossless);
    EXPECT_EQ(part.line.supersample, 3);

    // Everything after the joined file's name is a segment file, whatever it looks like.
    auto join = parseCommandLine({"--join", "show.mp4", "a.mkv", "--b.mkv"});
    ASSERT_EQ(join.action, CommandLineAction::Run) << join.error;
    EXPECT_EQ(join.line.joinFile, "show.mp4");
    // Comparing whole vectors checks the order of the segment files as well as their names. The
    // extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(join.line.joinInputs, (std::vector<std::string>{"a.mkv", "--b.mkv"}));
}

// "--watch" is accepted here only because "--preview" is there as well; alone it is an error. A
// preview does not run in fixed steps, and combining it with "--headless" is refused.
TEST(CommandLine, PreviewPlaysInAWindow) {
    auto preview = parseCommandLine({"--preview", "--watch", "x", "640", "400", "32", "window"});
    ASSERT_EQ(preview.action, CommandLineAction::Run) << preview.error;
    EXPECT_TRUE(preview.line.preview && preview.line.watch);
    EXPECT_FALSE(preview.line.fixedStep());
}

// Help is found even after words have been read, as in "x 640 -h"; only "--" in front would turn
// it into a word.
TEST(CommandLine, HelpAndVersion) {
    EXPECT_EQ(parseCommandLine({"--help"}).action, CommandLineAction::Help);
    EXPECT_EQ(parseCommandLine({"x", "640", "-h"}).action, CommandLineAction::Help);
    EXPECT_EQ(parseCommandLine({"--version"}).action, CommandLineAction::Version);
    std::string usage = usageText("zelvanor");
    // The option names are written out here by hand, so a new option is checked against the usage
    // text only after it has been added to this list.
    for (const std::string& option :
         split("--data --capture --fps --frames --until --headless --script --help --version "
               "--video --no-display-video --benchmark --benchmark-csv --threads --segment --join "
               "--lossless --supersample --preview --watch"))
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

TEST(CommandLine, BadOptionsAndValuesNameWhatIsWrong) {
    // The arguments are kept as separate strings instead of going through split, which would turn
    // the value " 5" into a valid "5". Rows about a bad value also carry the options that make the
    // rest of the line valid: "--headless" before "--fps 0", or "--video a.mkv" before "--segment
    // 0/3". Without them the line could be refused for another reason, and the row would no longer
    // test the value.
    struct Case {
        std::vector<std::string> args;
        const char* named;  // must appear in the error line
    } cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"--data"}, "--data"},
        {{"--data="}, "--data"},
        {{"--capture"}, "--capture"},
        {{"--script"}, "--script"},
        {{"--headless=yes"}, "--headless"},
        {{"--help=1"}, "--help"},
        {{"--headless", "--fps", "0"}, "--fps"},
        {{"--headless", "--fps", "-30"}, "--fps"},
        {{"--headless", "--fps", "30fps"}, "--fps"},
        {{"--headless", "--fps", "nan"}, "--fps"},
        {{"--headless", "--fps", "inf"}, "--fps"},
        {{"--headless", "--fps"}, "--fps"},
        {{"--headless", "--frames", "-1"}, "--frames"},
        {{"--headless", "--frames", "ten"}, "--frames"},
        {{"--headless", "--frames", " 5"}, "--frames"},
        {{"--headless", "--until", "3000000000"}, "--until"},
        {{"--headless", "--until", "1.5"}, "--until"},
        {{"--fps", "25"}, "--fps"},  // a window plays in real time: no frames to count
        {{"--frames", "25"}, "--frames"},
        {{"-v"}, "-v"},  // a first word like an option is taken for a mistyped one
        {{"--headless", "-x", "640"}, "-x"},
        {{"x", "0", "480"}, "width"},
        {{"x", "-640", "480"}, "width"},
        {{"x", "640", "0"}, "height"},
        {{"x", "99999", "480"}, "width"},
        {{"--benchmark=yes"}, "--benchmark"},
        {{"--video"}, "--video"},
        {{"--video", "show"}, "extension"},  // ffmpeg picks the format by it
        {{"--video", "dir.d/show"}, "extension"},
        {{"--no-display-video", ".mp4"}, "extension"},
        {{"--video", "a.mp4", "--capture", "frames"}, "combined"},
        {{"--benchmark", "--video", "a.mp4"}, "combined"},
        {{"--threads", "0"}, "--threads"},
        {{"--threads", "65"}, "--threads"},
        {{"--threads", "two"}, "--threads"},
        {{"--video", "a.mkv", "--segment", "0/3"}, "--segment"},
        {{"--video", "a.mkv", "--segment", "4/3"}, "--segment"},
        {{"--video", "a.mkv", "--segment", "3"}, "--segment"},
        {{"--video", "a.mkv", "--segment", "1/x"}, "--segment"},
        {{"--video", "a.mkv", "--segment", "-1/3"}, "--segment"},
        {{"--segment", "1/3"}, "--video"},
        {{"--video", "a.mp4", "--segment", "1/3"}, ".mkv"},  // only Matroska keeps FLAC
        {{"--lossless"}, "--video"},
        {{"--video", "a.webm", "--lossless"}, "--lossless"},
        {{"--video", "a.mkv", "--lossless=1"}, "--lossless"},
        {{"--preview", "--headless"}, "--preview"},
        {{"--preview", "--preview=1"}, "--preview"},
        {{"--watch"}, "--preview"},
        {{"--video", "a.mkv", "--supersample", "1"}, "--supersample"},
        {{"--video", "a.mkv", "--supersample", "5"}, "--supersample"},
        {{"--video", "a.mkv", "--supersample", "two"}, "--supersample"},
        {{"--supersample", "2"}, "--supersample"},  // not in a window
        {{"--video", "a.mkv", "--supersample", "4", "x", "4097", "100"}, "--supersample"},
        {{"--join"}, "--join"},
        {{"--join", "out.mp4"}, "segment files"},
        {{"--join", "out", "a.mkv"}, "extension"},
        {{"--data", "d", "--join", "out.mp4", "a.mkv"}, "--join"},
    };
    // These are EXPECTs, so one wrong row does not hide the others. The error must contain the
    // expected text and no line break, not even at its end.
    for (const auto& c : cases) {
        auto p = parseCommandLine(c.args);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(p.action, CommandLineAction::Error) << joined;
        EXPECT_NE(p.error.find(c.named), std::string::npos) << joined << "-> " << p.error;
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << "one line: " << p.error;
    }
}
