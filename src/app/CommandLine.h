// The program's command line: the show's six words ("%s %d %d %d %s %d": a word nothing
// reads, width, height, bits per pixel, "window", start offset in ticks) and the -- options
// around them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

constexpr int32_t kMaxScreenSide = 16384;
constexpr int kMaxSegments = 10000;

struct CommandLine {
    char firstWord[256] = "";  // at most 255 characters kept; read and never used
    int32_t screenWidth = 1440;
    int32_t screenHeight = 900;
    int32_t bitsPerPixel = 32;  // 32, or anything else for 16-bit fullscreen
    bool fullscreen = true;     // cleared by the mode word "window" in any case
    int32_t startOffset = 0;    // ticks

    std::string dataRoot = ".";        // --data
    bool dataRootGiven = false;
    std::string captureDir;            // --capture; empty: no capture
    std::string scriptFile;            // --script; empty: the built-in script
    bool headless = false;             // --headless
    double fps = 30.0;                 // --fps
    bool fpsGiven = false;
    std::optional<int64_t> frames;     // --frames
    std::optional<int32_t> untilTick;  // --until
    std::string videoFile;             // --video; empty: no video export
    std::string noDisplayVideoFile;    // --no-display-video: exported to when there is no display
    bool benchmark = false;            // --benchmark (also set by --benchmark-csv)
    std::string benchmarkCsv;          // --benchmark-csv; empty: no per-frame file
    int threads = 0;                   // --threads: rasterizer threads; 0 picks from the cores
    int segmentIndex = 0;              // --segment K/N: K (1-based); 0: the whole export
    int segmentCount = 0;              // N
    bool lossless = false;             // --lossless: the video's picture coded without loss
    int supersample = 1;               // --supersample N: drawn N x N times larger, filtered down
    bool preview = false;              // --preview: keys to pause, jump, reload
    bool watch = false;                // --watch: the preview reloads when a file changes
    std::string joinFile;              // --join OUT: join the segment files below into OUT
    std::vector<std::string> joinInputs;
    bool strict = false;               // --strict: a script with any diagnostic is not played
    bool check = false;                // --check: load everything, report, play nothing

    // Captures, video exports, benchmarks and headless runs draw on the fixed-step clock.
    bool fixedStep() const {
        return headless || benchmark || !captureDir.empty() || !videoFile.empty();
    }
};

// The frame options a window cannot keep (it plays in real time), or null.
const char* windowStray(const CommandLine& line);
constexpr const char* kFixedStepOnly = " needs --capture, --video, --benchmark or --headless";

// A benchmark without --frames or --until runs from the start offset to this tick.
constexpr int32_t kBenchmarkLastTick = 7800;

// Scans the joined words as "%s %d %d %d %s %d": scanning stops at the first field that is
// missing or does not convert (a number out of the 32-bit range does not convert), and that
// field and the later ones keep their defaults. When warnings is given, each word left unread,
// and each word read in a way its writer hardly meant, adds one line saying how it was read.
void scanShowWords(std::string_view text, CommandLine& line,
                   std::vector<std::string>* warnings = nullptr);

enum class CommandLineAction { Run, Help, Version, Error };

struct ParsedCommandLine {
    CommandLineAction action = CommandLineAction::Run;
    CommandLine line;
    std::string error;  // for Error: one line naming the option or value
    std::vector<std::string> warnings;  // for Run: how the show's words were read, one a line
};

// args without the program name. Options may stand before, between or after the words;
// "--" ends the options. A first word that starts with "-" is taken for a mistyped option.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

std::string usageText(std::string_view program);

}  // namespace zel
