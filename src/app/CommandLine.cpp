// Command-line scanning: the show's words with the scanning rules they always had, and the
// options for data, captures, scripts and the fixed-step clock.
#include "app/CommandLine.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "app/VideoExport.h"

namespace zel {

namespace {

// Turns the program's arguments into a filled CommandLine, or into a request for help, the version
// or an error message. parseCommandLine walks the arguments once: options are stored as they come,
// and the other words are joined into one string. After the walk scanShowWords reads that string
// through a Scanner, in the manner of scanf. Range and combination checks come last, because
// options and words may be mixed in any order. An option or value that cannot be used ends parsing
// with an error, while oddly written show words only add warnings. Help, version and join requests
// return from inside the walk and skip the later steps.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The scanner's cursor over the joined words.
struct Scanner {
    // A view, not a copy: the string behind it must outlive the scanner.
    std::string_view text;
    size_t pos = 0;

    // Leaves pos at text.size() when only blanks remain, which is how callers tell that nothing is
    // left to read.
    void skipBlanks() {
        while (pos < text.size() && isBlank(text[pos])) ++pos;
    }
    // %s: one word; at most capacity - 1 characters are kept, the rest of the word is passed.
    bool word(char* out, size_t capacity) {
        skipBlanks();
        // With no word left, out is not touched, so the caller's buffer keeps what it held.
        if (pos >= text.size()) return false;
        size_t n = 0;
        while (pos < text.size() && !isBlank(text[pos])) {
            // The + 1 keeps room for the terminator, so a 256-byte buffer holds 255 characters.
            // pos moves on even when the character is dropped; otherwise the tail of a long word
            // would be read as the next field. capacity must be at least 1.
            if (n + 1 < capacity) out[n++] = text[pos];
            ++pos;
        }
        out[n] = '\0';
        return true;
    }
    // %d: optional sign and at least one digit; stops at the first non-digit, so "800x" gives
    // 800 and leaves "x" for the next field.
    bool number(int32_t& out) {
        skipBlanks();
        // Works on a copy of the cursor, so a field that does not convert leaves pos at its first
        // character and a warning can quote it whole, sign included.
        size_t p = pos;
        bool negative = false;
        if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
        if (p >= text.size() || text[p] < '0' || text[p] > '9') return false;
        int64_t value = 0;
        for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
            value = value * 10 + (text[p] - '0');
            // Holding the value at 2^32 keeps the next step at no more than about 4.3e10, so a run
            // of digits of any length cannot overflow 64 bits. With either sign it still fails the
            // 32-bit check below.
            if (value > int64_t{1} << 32) value = int64_t{1} << 32;  // stays out of range
        }
        // The sign is applied before the range check so that -2147483648 is accepted while
        // 2147483648 is not.
        if (negative) value = -value;
        if (value < std::numeric_limits<int32_t>::min() ||
            value > std::numeric_limits<int32_t>::max())
            return false;
        out = static_cast<int32_t>(value);
        pos = p;
        return true;
    }
};

// Folds only the letters A to Z, so the result does not depend on the locale.
bool equalsIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (x != y) return false;
    }
    // The loop stops at the end of the shorter string, so both must be at their terminator here.
    // "win" against "window" compares the terminator with 'd' and is unequal.
    return *a == *b;
}

// Accepts a string only if all of it is one decimal number, with an optional sign. On failure out
// is left alone, so callers can test the result and the range in a single condition.
bool parseInt64(const std::string& s, int64_t& out) {
    // strtoll would skip leading blanks, so " 5" has to be refused before the call.
    if (s.empty() || isBlank(s[0])) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // errno catches a value beyond 64 bits. *end catches trailing characters, as in "5x", and also
    // text with no digits, because end then stays at the start.
    if (errno || *end) return false;
    out = v;
    return true;
}

// "show.mp4" yes; "show", ".mp4", "dir.d/show" no.
bool hasExtension(const std::string& path) {
    // Only the part after the last slash counts; otherwise the dot in "dir.d/show" would pass for
    // the start of an extension.
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    // dot > 0 refuses a name that is nothing but an extension, and the last test refuses a name
    // ending in its dot, such as "show.".
    return dot != std::string::npos && dot > 0 && dot + 1 < base.size();
}

// --segment, --lossless, --supersample, --preview and --watch against the rest of the line.
std::string exportOptionError(const CommandLine& line) {
    // Returns the message for the first rule broken, or an empty string when the options fit
    // together. segmentCount is above 0 only after a valid --segment, so it serves as the sign
    // that the option was given.
    if (line.segmentCount > 0) {
        if (line.videoFile.empty()) return "option --segment needs --video FILE";
        // Matroska holds every picture codec and the sound without loss, so segments join
        // sample-exact.
        if (lowerExtension(line.videoFile) != ".mkv")
            return "--segment: the segment file " + line.videoFile + " must end in .mkv";
    }
    // The codec follows from the file's extension, so an empty argument list means that the chosen
    // format has none to offer.
    if (line.lossless) {
        if (line.videoFile.empty()) return "option --lossless needs --video FILE";
        if (losslessPictureArgs(line.videoFile).empty())
            return "--lossless: no lossless picture codec for " + line.videoFile +
                   " (use .mkv, .nut, .avi, .mp4 or .mov)";
    }
    if (line.preview && (line.fixedStep() || line.check))
        return "option --preview plays in a window; it cannot go with --capture, --video, "
               "--benchmark, --headless or --check";
    if (line.watch && !line.preview) return "option --watch needs --preview";
    if (line.supersample > 1) {
        if (!line.fixedStep())
            return "option --supersample needs --capture, --video, --benchmark or --headless";
        // The limit applies to the enlarged frame, not the requested one. A width of 4096 with a
        // factor of 4 gives 16384 and just passes; 5000 with the same factor gives 20000 and is
        // refused.
        if (int64_t(line.screenWidth) * line.supersample > kMaxScreenSide ||
            int64_t(line.screenHeight) * line.supersample > kMaxScreenSide)
            return "--supersample " + std::to_string(line.supersample) + ": " +
                   std::to_string(line.screenWidth) + "x" + std::to_string(line.screenHeight) +
                   " drawn that large exceeds " + std::to_string(kMaxScreenSide) + " pixels a side";
    }
    return {};
}

}  // namespace

// Returns a string literal, which callers may keep without owning it. When both options were
// given, only --fps is named.
const char* windowStray(const CommandLine& line) {
    // Both tests ask whether the option was given, not what it was set to: --fps 30 equals the
    // default and still counts, and so does --frames 0, because frames is an optional.
    return line.fpsGiven ? "--fps" : line.frames ? "--frames" : nullptr;
}

// Each field is stored as soon as it converts, so an early return leaves the later ones at the
// values they had on entry. No range is checked here: a width of 0 or -5 is stored, and
// parseCommandLine refuses it afterwards.
void scanShowWords(std::string_view text, CommandLine& line, std::vector<std::string>* warnings) {
    Scanner s{text};
    char mode[256];
    // Left unset on purpose of order: each one is read only after its own number() call has
    // succeeded.
    int32_t width, height, bits, offset;
    auto warn = [warnings](std::string message) {
        if (warnings) warnings->push_back(std::move(message));
    };
    // Chooses the singular or plural wording by whether a blank remains inside the quoted rest.
    auto quoted = [](std::string_view rest) {
        const bool one = rest.find_first_of(" \t") == std::string_view::npos;
        return std::string(one ? "the word \"" : "the words \"") + std::string(rest) +
               (one ? "\" is" : "\" are");
    };
    // Reading stopped at field; whatever is left keeps its default, which a user should hear.
    auto unread = [&](const char* field) {
        // Running out of words is the normal short form and gives no warning. Text that remains
        // starts with the field that failed: in "x 800x600" the width is 800, and "x600" is
        // reported as not being a height.
        s.skipBlanks();
        if (s.pos < text.size())
            warn(quoted(text.substr(s.pos)) + " not read (" + field +
                 " must be a whole number), so it and the rest keep their defaults");
    };
    if (!s.word(line.firstWord, sizeof line.firstWord)) return;
    if (!s.number(width)) return unread("the width");
    line.screenWidth = width;
    {
        // "800 600": the first word is the one nothing reads, so the size shifts by one.
        const char* w = line.firstWord;
        // A leading plus sign is skipped so that "+800" is noticed as a number too. The *w test
        // below is needed because a bare "+" leaves an empty string, whose length of 0 would match
        // a span of 0.
        if (*w == '+') ++w;
        if (*w && std::strspn(w, "0123456789") == std::strlen(w))
            warn("the first word, " + std::string(line.firstWord) +
                 ", is not used, so the width is " + std::to_string(width) +
                 " (write x before the size, as in x " + line.firstWord + " " +
                 std::to_string(width) + ")");
    }
    if (!s.number(height)) return unread("the height");
    line.screenHeight = height;
    if (!s.number(bits)) return unread("the bits per pixel");
    line.bitsPerPixel = bits;
    // The number is stored as given even when it is neither 32 nor 16; choosing the back-buffer
    // format compares it with 32 alone. A number above 32 is more likely a start offset put too
    // early: "x 800 600 1200" reads 1200 as the bits, and the warning spells out "x 800 600 32
    // window 1200".
    if (bits != 32 && bits != 16) {
        std::string m = "bits per pixel " + std::to_string(bits) + " is read as 16-bit colour";
        if (bits > 32)
            m += "; a start offset is the sixth word, after the mode (x " + std::to_string(width) +
                 " " + std::to_string(height) + " 32 window " + std::to_string(bits) + ")";
        warn(m);
    }
    // Without a mode word the show stays fullscreen, and no warning is given.
    if (!s.word(mode, sizeof mode)) return;
    // Only "window" changes anything. A word beginning with "full", in either case, asks for what
    // already holds and passes silently; other words get a warning.
    if (equalsIgnoringCase(mode, "window"))
        line.fullscreen = false;
    else if (strncasecmp(mode, "full", 4) != 0)
        warn("the mode word \"" + std::string(mode) +
             "\" is not \"window\", so the show plays fullscreen");
    if (!s.number(offset)) return unread("the start offset in ticks");
    line.startOffset = offset;
    // Whatever follows the sixth word, such as "foo" in "x 800 600 32 window 1200 foo", is
    // reported but does not stop the show.
    s.skipBlanks();
    if (s.pos < text.size())
        warn(quoted(text.substr(s.pos)) + " not read: the start offset is the last word");
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine result;
    CommandLine& line = result.line;
    // Returns a copy of the whole result, so each check can refuse the line in one return
    // statement. Options stored before the failure stay in line, so callers should look at action
    // first.
    auto fail = [&](std::string message) {
        result.action = CommandLineAction::Error;
        result.error = std::move(message);
        return result;
    };
    // Joining with single spaces drops the borders between arguments, so one quoted argument "800
    // 600" is scanned as two fields.
    std::string words;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Anything without a leading "--" is a show word, including a lone "-" or a negative
        // offset such as -200. Once optionsEnded is set, even "--data" becomes a word.
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            if (!optionsEnded && arg == "-h") {
                result.action = CommandLineAction::Help;
                return result;
            }
            // Later words may be negative numbers (a start offset before the show), but the
            // first word is any word, and "-v" there is far likelier a mistyped option.
            if (!optionsEnded && words.empty() && arg.size() > 1 && arg[0] == '-')
                return fail("unknown option " + arg);
            if (!words.empty()) words += ' ';
            words += arg;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        // Splits at the first equals sign only, so "--data=a=b" gives the value "a=b".
        if (size_t eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        // True when no value was attached; "--strict=1" is therefore an error rather than being
        // quietly read as on.
        auto flag = [&]() { return !inlineValue; };
        // Taking the next argument moves i, so the loop does not see it again as a word or option.
        // It is taken whatever it looks like: "--data --strict" sets the data root to "--strict".
        auto takeValue = [&]() {
            if (inlineValue) return true;
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };

        // Returns at once, so arguments after it are not examined, while a mistake before it has
        // already been reported.
        if (name == "--help") {
            if (!flag()) return fail("option --help takes no value");
            result.action = CommandLineAction::Help;
            return result;
        }
        if (name == "--version") {
            if (!flag()) return fail("option --version takes no value");
            result.action = CommandLineAction::Version;
            return result;
        }
        if (name == "--headless") {
            if (!flag()) return fail("option --headless takes no value");
            line.headless = true;
            continue;
        }
        if (name == "--benchmark") {
            if (!flag()) return fail("option --benchmark takes no value");
            line.benchmark = true;
            continue;
        }
        if (name == "--strict" || name == "--check") {
            if (!flag()) return fail("option " + name + " takes no value");
            (name == "--strict" ? line.strict : line.check) = true;
            continue;
        }
        if (name == "--data" || name == "--capture" || name == "--script" || name == "--video" ||
            name == "--no-display-video" || name == "--benchmark-csv") {
            if (!takeValue()) return fail("option " + name + " needs a value");
            // In most of these fields an empty string stands for an option that was not given, so
            // an empty value would otherwise be lost without a word.
            if (value.empty()) return fail("option " + name + " needs a non-empty value");
            (name == "--data"               ? line.dataRoot
             : name == "--capture"          ? line.captureDir
             : name == "--script"           ? line.scriptFile
             : name == "--video"            ? line.videoFile
             : name == "--no-display-video" ? line.noDisplayVideoFile
                                            : line.benchmarkCsv) = value;
            // Setting benchmark here makes the file option count as an output in the combination
            // check below.
            if (name == "--benchmark-csv") line.benchmark = true;
            // Recorded separately because "--data ." leaves dataRoot equal to its default.
            if (name == "--data") line.dataRootGiven = true;
            continue;
        }
        if (name == "--threads") {
            if (!takeValue()) return fail("option --threads needs a value");
            int64_t n = 0;
            if (!parseInt64(value, n) || n < 1 || n > 64)
                return fail("bad value for --threads: '" + value +
                            "' (rasterizer threads, 1 to 64)");
            line.threads = static_cast<int>(n);
            continue;
        }
        if (name == "--fps") {
            if (!takeValue()) return fail("option --fps needs a value");
            errno = 0;
            char* end = nullptr;
            // An empty value or one with a leading blank skips strtod and leaves end null, which
            // the next test refuses. The same test needs isfinite for "nan", which strtod accepts
            // and which would slip past both range comparisons.
            double f = value.empty() || isBlank(value[0]) ? 0 : std::strtod(value.c_str(), &end);
            if (!end || *end || errno || !std::isfinite(f) || f <= 0 || f > 1000)
                return fail("bad value for --fps: '" + value +
                            "' (frames per second, above 0 and at most 1000)");
            line.fps = f;
            line.fpsGiven = true;
            continue;
        }
        if (name == "--frames") {
            if (!takeValue()) return fail("option --frames needs a value");
            int64_t n = 0;
            // Zero is a valid count and differs from leaving the option out, since frames then
            // holds a value.
            if (!parseInt64(value, n) || n < 0)
                return fail("bad value for --frames: '" + value + "' (a frame count, 0 or more)");
            line.frames = n;
            continue;
        }
        if (name == "--until") {
            if (!takeValue()) return fail("option --until needs a value");
            int64_t t = 0;
            // Negative ticks are allowed. The range is checked in 64 bits, before the narrowing
            // cast below could change the number.
            if (!parseInt64(value, t) || t < std::numeric_limits<int32_t>::min() ||
                t > std::numeric_limits<int32_t>::max())
                return fail("bad value for --until: '" + value + "' (a tick, a whole number)");
            line.untilTick = static_cast<int32_t>(t);
            continue;
        }
        if (name == "--join") {
            // It has to come first because everything after the output name is taken as a segment
            // file, even a name that starts with "--".
            if (i != 0) return fail("option --join comes first: --join OUT SEGMENT-FILES...");
            if (!takeValue() || value.empty()) return fail("option --join needs the file to write");
            line.joinFile = value;
            // Works for both spellings. "--join OUT a b" has moved i to 1, so the inputs start at
            // index 2; "--join=OUT a b" leaves i at 0, so they start at index 1.
            line.joinInputs.assign(args.begin() + long(i) + 1, args.end());
            if (line.joinInputs.empty())
                return fail("option --join needs the segment files after " + value);
            if (!hasExtension(value))
                return fail("--join " + value +
                            ": the name needs an extension that says the format, such as .mp4");
            // The action is still Run here, so a filled joinFile is what marks a join. The show
            // words and the checks after the loop do not apply to it.
            return result;
        }
        if (name == "--segment") {
            if (!takeValue()) return fail("option --segment needs a value");
            // "2/5" gives k = 2 and n = 5. In "1/2/3" the second part is "2/3", which parseInt64
            // refuses, and a missing side fails as an empty string.
            const size_t slash = value.find('/');
            int64_t k = 0, n = 0;
            if (slash == std::string::npos || !parseInt64(value.substr(0, slash), k) ||
                !parseInt64(value.substr(slash + 1), n) || n < 1 || n > kMaxSegments || k < 1 ||
                k > n)
                return fail("bad value for --segment: '" + value +
                            "' (K/N, 1 <= K <= N <= " + std::to_string(kMaxSegments) + ")");
            line.segmentIndex = int(k);
            line.segmentCount = int(n);
            continue;
        }
        if (name == "--supersample") {
            if (!takeValue()) return fail("option --supersample needs a value");
            int64_t n = 0;
            // 1 is refused although it is the default, so a factor above 1 later means that the
            // option was given.
            if (!parseInt64(value, n) || n < 2 || n > 4)
                return fail("bad value for --supersample: '" + value + "' (2, 3 or 4)");
            line.supersample = int(n);
            continue;
        }
        if (name == "--lossless" || name == "--preview" || name == "--watch") {
            if (!flag()) return fail("option " + name + " takes no value");
            (name == "--lossless"  ? line.lossless
             : name == "--preview" ? line.preview
                                   : line.watch) = true;
            continue;
        }
        // Shows the name without any attached value, since the name is what was not recognised.
        return fail("unknown option " + name);
    }

    // Has to wait for the end of the loop, because options may stand between the words and split
    // them.
    scanShowWords(words, line, &result.warnings);
    // The words can hold any 32-bit number, so the size is checked here, before exportOptionError
    // multiplies it.
    if (line.screenWidth < 1 || line.screenWidth > kMaxScreenSide)
        return fail("bad width " + std::to_string(line.screenWidth) + " (1 to " +
                    std::to_string(kMaxScreenSide) + " pixels)");
    if (line.screenHeight < 1 || line.screenHeight > kMaxScreenSide)
        return fail("bad height " + std::to_string(line.screenHeight) + " (1 to " +
                    std::to_string(kMaxScreenSide) + " pixels)");
    {
        // One place for the frames to go.
        const int outputs = !line.captureDir.empty() + !line.videoFile.empty() + line.benchmark;
        if (outputs > 1)
            return fail("options --capture, --video and --benchmark cannot be combined");
        if (line.check && (outputs > 0 || line.headless))
            return fail("option --check plays nothing, so it takes no --capture, --video, "
                        "--benchmark or --headless");
    }
    if (!line.videoFile.empty() && !hasExtension(line.videoFile))
        return fail("--video " + line.videoFile +
                    ": the name needs an extension that says the format, such as .mp4");
    if (!line.noDisplayVideoFile.empty() && !hasExtension(line.noDisplayVideoFile))
        return fail("--no-display-video " + line.noDisplayVideoFile +
                    ": the name needs an extension that says the format, such as .mp4");
    // Comes after the extension check, so a --video name without an extension gets that message
    // before one about --segment or --lossless.
    if (std::string bad = exportOptionError(line); !bad.empty()) return fail(bad);
    // --until ends a window's show too; the frame options need frames to count, which a
    // window only has when it turns into the no-display export (decided when the show runs).
    if (!line.fixedStep() && line.noDisplayVideoFile.empty())
        if (const char* stray = windowStray(line))
            return fail(std::string("option ") + stray + kFixedStepOnly);
    return result;
}

std::string usageText(std::string_view program) {
    std::string p(program);
    return "usage: " + p +
           " [options] [word [width [height [bits [window [offset]]]]]]\n"
           "\n"
           "Plays the show. The words: a first word that is not used, the screen size\n"
           "(default 1440 900), bits per pixel for fullscreen (32, or anything else for 16),\n"
           "\"window\" to play in a window instead of fullscreen, and the tick (1/20 s) to\n"
           "start from. Example: " +
           p +
           " x 800 600 32 window 1200\n"
           "\n"
           "options:\n"
           "  --data DIR       find the show's files under DIR (default: the working directory)\n"
           "  --script FILE    play FILE instead of the built-in script\n"
           "  --strict         do not play a script that has any problem reported\n"
           "  --check          load everything the script names, report every problem\n"
           "                   and exit (0: none found), without playing\n"
           "  --capture DIR    no window: write every frame as DIR/frame-00000.png, ...\n"
           "  --video FILE     no window: export the show with its sound to FILE (for\n"
           "                   example show.mp4) through the ffmpeg command\n"
           "  --no-display-video FILE\n"
           "                   where there is no display, export to FILE instead of failing\n"
           "  --headless       no window: draw every frame and drop it\n"
           "  --benchmark      no window: draw the show as fast as possible and print frame\n"
           "                   times, their percentiles and where the time goes (from the\n"
           "                   start offset to tick 7800 unless --frames or --until say)\n"
           "  --benchmark-csv FILE\n"
           "                   the same, and write each frame's times to FILE\n"
           "  --threads N      rasterize on N threads (default: one per core)\n"
           "  --fps F          frames per second of a capture, video, benchmark or headless\n"
           "                   run (default 30)\n"
           "  --frames N       stop after N frames\n"
           "  --until TICK     stop before the first frame past TICK\n"
           "                   (without --frames or --until: when the music ends, or after\n"
           "                   the last timed command when there is no music)\n"
           "  --lossless       code the video's picture without loss (FFV1 in .mkv, .nut\n"
           "                   and .avi; H.264 at quantizer 0 in .mp4 and .mov)\n"
           "  --segment K/N    export only the K-th of N equal runs of frames, with its\n"
           "                   slice of the sound, into a .mkv file; see --join\n"
           "  --join OUT SEGMENT-FILES...\n"
           "                   join the segment files of an export, in order, into OUT\n"
           "                   without coding the picture again\n"
           "  --supersample N  draw each frame of a capture or video N times wider and\n"
           "                   higher (2, 3 or 4) and filter it down: smoother edges\n"
           "  --preview        in the window: Space pauses, Left/Right jump 5 s (Shift: 1 s;\n"
           "                   paused: one frame), Home goes to the start offset, F1 shows\n"
           "                   the tick and frame rate, R reloads the script and its files\n"
           "  --watch          with --preview, reload when the script or a file it names\n"
           "                   changes\n"
           "  --help           show this help\n"
           "  --version        show the version\n"
           "\n"
           "Escape or closing the window ends the show.\n";
}

}  // namespace zel
