// The load half of the script: the reader walks the text in order and hands each load
// command to a handler (the Player), which does the loading and shows the progress frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/ScriptDiagnostics.h"

namespace zel {

// One operation per load command; each returns false when the command failed, which ends
// the load. Names and paths arrive zero-terminated, at most 255 characters; a path is the
// rest of its line and may hold blanks (trailing ones too).
class LoadCommandHandler {
public:
    virtual ~LoadCommandHandler() = default;

    virtual bool loadScene(const char* name, const char* path) = 0;
    virtual bool loadKeys(const char* name, const char* path) = 0;
    virtual bool loadPic(const char* name, const char* path) = 0;
    virtual bool loadPict(const char* name, uint32_t colour, const char* path) = 0;  // 0xRRGGBB
    virtual bool loadPica(const char* name, const char* path) = 0;
    virtual bool loadAlpha(const char* name, const char* path) = 0;
    virtual bool loadText(const char* name, const char* path) = 0;
    virtual bool loadKeymap(const char* name, const char* path) = 0;
    virtual bool setFont(const char* fontMapName, const char* pictureName) = 0;
    virtual bool createPic(const char* name) = 0;
    virtual bool loadMod(const char* path) = 0;
    virtual bool loadStream(const char* path) = 0;

    // After each command that succeeded on a line ended by a line end: value is the new
    // progress (0.10, 0.19, 0.27, ...), drawn as "%.2lf".
    virtual void progress(double value) = 0;
};

// The creeping progress: each step covers a tenth of what is left.
constexpr double nextProgress(double p) {
    return 1.0 - (1.0 - p) * 0.9;
}

// Runs the load commands of a whole script text (zero-terminated) in order. True when the
// end of the text is reached; false as soon as a command fails or lacks its arguments (said
// on diagnostics, or on stderr as "script" without them). Every other line is skipped without
// error. keepGoing: every command is tried even after one failed, and the result is false
// when any did (checking a show for all its problems at once).
bool readLoadCommands(const char* text, LoadCommandHandler& handler,
                      ScriptDiagnostics* diagnostics = nullptr, bool keepGoing = false);

// The load command words, for telling them from misspellings.
bool isLoadCommand(const char* word);
size_t loadCommandCount();
const char* loadCommandName(size_t i);  // lower case; i < loadCommandCount()

}  // namespace zel
