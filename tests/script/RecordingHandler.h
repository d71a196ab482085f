// A load-command handler that writes each call down, and fails on request.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "script/LoadCommands.h"

namespace zel::test {

// Serves as a test's LoadCommandHandler: each command override hands its command word and
// arguments to one shared helper, which appends a line to calls and answers whether the command
// succeeds. The list keeps the order of arrival, failed calls included. Progress reports go to a
// list of their own and return nothing, so they cannot fail.
class RecordingHandler : public LoadCommandHandler {
public:
    std::vector<std::string> calls;
    std::vector<double> progressValues;
    std::string failOn;  // a command whose call fails, e.g. "loadtext"

    bool loadScene(const char* n, const char* p) override { return note("loadscene", n, p); }
    bool loadKeys(const char* n, const char* p) override { return note("loadkeys", n, p); }
    bool loadPic(const char* n, const char* p) override { return note("loadpic", n, p); }
    bool loadPict(const char* n, uint32_t colour, const char* p) override {
        char hex[16];
        // Eight digits with leading zeros, so 0xFF8000 is noted as 00FF8000. The buffer can be
        // local because note copies it before returning.
        std::snprintf(hex, sizeof hex, "%08X", colour);
        return note("loadpict", n, hex, p);
    }
    bool loadPica(const char* n, const char* p) override { return note("loadpica", n, p); }
    bool loadAlpha(const char* n, const char* p) override { return note("loadalpha", n, p); }
    bool loadText(const char* n, const char* p) override { return note("loadtext", n, p); }
    bool loadKeymap(const char* n, const char* p) override { return note("loadkeymap", n, p); }
    bool setFont(const char* f, const char* p) override { return note("setfont", f, p); }
    bool createPic(const char* n) override { return note("createpic", n); }
    bool loadMod(const char* p) override { return note("loadmod", p); }
    bool loadStream(const char* p) override { return note("loadstream", p); }
    void progress(double value) override { progressValues.push_back(value); }

private:
    // "command|arg|arg"; the separator shows blanks kept at either end of an argument.
    bool note(const char* command, const char* a, const char* b = nullptr,
              const char* c = nullptr) {
        std::string s = command;
        // A null argument is left out along with its separator, while an empty one still adds a
        // bare separator.
        for (const char* arg : {a, b, c})
            if (arg) s += std::string("|") + arg;
        calls.push_back(s);
        // Compares contents, in exact case. An untouched failOn equals no command word, so every
        // call succeeds.
        return failOn != command;
    }
};

}  // namespace zel::test
