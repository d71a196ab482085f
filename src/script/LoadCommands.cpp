// The load-command reader: one command per line, carried out in script order.
#include "script/LoadCommands.h"

#include <cstdio>
#include <iterator>
#include <new>
#include <string>

#include "script/FieldScan.h"

namespace zel {

namespace {

// Walks the script text once, looks up the first word of each line in a table, splits the rest
// into the arguments that command takes and makes one handler call with them. In the main loop pos
// marks where the command starts, a LineReader moves through its arguments, and end marks the line
// end from which the walk resumes. Missing arguments and failed handler calls share one rule: stop
// at once, or remember the failure and go on when keepGoing is set.
enum class Load {
    Scene,
    Keys,
    Pic,
    Pict,
    Pica,
    Alpha,
    Text,
    Keymap,
    SetFont,
    CreatePic,
    Mod,
    Stream,
    None,
};

struct LoadWord {
    const char* word;
    Load command;
    // Checks for the end of the text before acting, so on a last line without a line end
    // the command is not carried out.
    bool checksFirst;
};

// A new command needs a row here, an enumerator and a case in carryOut; unless readLoadCommands
// gets a case for its arguments too, it is read as a name and a path. Row order fixes the indexes
// loadCommandName takes.
constexpr LoadWord kLoadWords[] = {
    {"loadscene", Load::Scene, true},  {"loadkeys", Load::Keys, true},
    {"loadpic", Load::Pic, true},      {"loadpict", Load::Pict, true},
    {"loadpica", Load::Pica, false},   {"loadalpha", Load::Alpha, false},
    {"loadtext", Load::Text, false},   {"loadkeymap", Load::Keymap, false},
    {"setfont", Load::SetFont, false}, {"createpic", Load::CreatePic, false},
    {"loadmod", Load::Mod, true},      {"loadstream", Load::Stream, true},
};

// The whole word must match, so loadpic, loadpict and loadpica stay distinct in any row order. The
// result points into the static table and is not to be freed.
const LoadWord* loadWordOf(const char* word) {
    for (const LoadWord& w : kLoadWords)
        if (scan::equalsIgnoringCase(word, w.word)) return &w;
    return nullptr;
}

const char* synopsisOf(Load command) {
    switch (command) {
        case Load::SetFont:
            return "setfont FONTMAP PICTURE";
        case Load::CreatePic:
            return "createpic NAME";
        case Load::Pict:
            return "loadpict NAME COLOUR PATH";
        case Load::Mod:
            return "loadmod PATH";
        case Load::Stream:
            return "loadstream PATH";
        default:
            return nullptr;  // the word, then NAME PATH
    }
}

// Stops at CR and LF, so an argument missing at the end of a line is not taken from the next one.
const char* skipBlanks(const char* p) {
    while (scan::isBlank(*p)) ++p;
    return p;
}

// The arguments of one line; a word ends at a separator and never runs into the next line.
struct LineReader {
    const char* p;
    bool clipped = false;  // a word or path longer than kNameSize - 1 was cut

    // Expects p on the argument itself and leaves it on the next one or on the line end, where a
    // further call empties out and returns false.
    bool word(char (&out)[kNameSize]) {
        const char* s = p;
        while (*p && !scan::isSpace(*p)) ++p;
        const bool found = p != s;
        // Stays set once an argument is cut, so one test after parsing covers the whole line.
        clipped = clipped || static_cast<size_t>(p - s) > kNameSize - 1;
        scan::copyName(out, s, static_cast<size_t>(p - s));
        p = skipBlanks(p);
        return found;
    }
    // The rest of the line, trailing blanks included.
    bool rest(char (&out)[kNameSize]) {
        const char* s = p;
        p = scan::findLineEnd(p);
        clipped = clipped || static_cast<size_t>(p - s) > kNameSize - 1;
        scan::copyName(out, s, static_cast<size_t>(p - s));
        return p != s;
    }
};

// Carries out one command whose arguments were read.
bool carryOut(LoadCommandHandler& handler, Load command, const char* name, const char* second,
              uint32_t colour, const char* path) {
    // Passes on only what each command takes; for loadpict the colour goes on as the converted
    // number, not as the word in second.
    switch (command) {
        case Load::Scene:
            return handler.loadScene(name, path);
        case Load::Keys:
            return handler.loadKeys(name, path);
        case Load::Pic:
            return handler.loadPic(name, path);
        case Load::Pict:
            return handler.loadPict(name, colour, path);
        case Load::Pica:
            return handler.loadPica(name, path);
        case Load::Alpha:
            return handler.loadAlpha(name, path);
        case Load::Text:
            return handler.loadText(name, path);
        case Load::Keymap:
            return handler.loadKeymap(name, path);
        case Load::SetFont:
            return handler.setFont(name, second);
        case Load::CreatePic:
            return handler.createPic(name);
        case Load::Mod:
            return handler.loadMod(path);
        case Load::Stream:
            return handler.loadStream(path);
        case Load::None:
            break;
    }
    return false;
}

}  // namespace

bool readLoadCommands(const char* text, LoadCommandHandler& handler,
                      ScriptDiagnostics* diagnostics, bool keepGoing) {
    // A null text counts as an empty one: nothing to load, nothing failed.
    if (!text) return true;
    ScriptDiagnostics fallback("script");
    ScriptDiagnostics& diag = diagnostics ? *diagnostics : fallback;
    double progress = 0.0;
    bool allLoaded = true;
    const char* pos = text;
    for (;;) {
        while (scan::isSpace(*pos)) ++pos;
        char word[kNameSize] = {};
        LineReader line{pos};
        line.word(word);
        const LoadWord* load = loadWordOf(word);
        const char* end = scan::findLineEnd(pos);
        // At the end of the text the word is empty and matches no row, so this is also the way out
        // after a final line end.
        if (!load) {
            if (!*end) return allLoaded;
            pos = scan::stepOverLineEnd(end);
            continue;
        }
        const int32_t lineNumber = diag.lineOf(text, pos);
        const bool lastLine = !*end;
        // Reported but not counted as a failure: the result still tells only how the earlier
        // commands went.
        if (load->checksFirst && lastLine) {
            diag.report(lineNumber, std::string(load->word) +
                                        " on the last line needs a line end after it to be "
                                        "carried out");
            return allLoaded;
        }

        char name[kNameSize] = {}, second[kNameSize] = {}, path[kNameSize] = {};
        uint32_t colour = 0;
        bool complete = true;
        switch (load->command) {
            case Load::SetFont:
                complete = line.word(name) && line.word(second);
                // The two names already read are still used; the extra text costs only a report.
                if (complete && line.p < end)
                    diag.report(lineNumber, "setfont: \"" + std::string(line.p, end) +
                                                "\" after the picture name is not read");
                break;
            case Load::CreatePic:
                line.word(name);  // the rest of the line is ignored
                break;
            case Load::Mod:
            case Load::Stream:
                complete = line.rest(path);
                break;
            case Load::Pict: {
                complete = line.word(name) && line.word(second);
                // The colour word converts as %x would; a word that is no number keys black.
                scan::FieldScan colourScan{second};
                // The second test catches a word that converts only in part: "12G" stops at G and
                // is read as 000012, while "red" converts nothing and leaves 000000. Either way
                // the picture is still loaded with that value.
                if (complete && (!colourScan.hex(colour) || *colourScan.p)) {
                    char read[16];
                    std::snprintf(read, sizeof read, "%06X", colour);
                    diag.report(lineNumber, "loadpict: colour \"" + std::string(second) +
                                                "\" is not a hexadecimal colour such as "
                                                "FF00FF (read as " + read + ")");
                }
                complete = complete && line.rest(path);
                break;
            }
            default:
                complete = line.word(name) && line.rest(path);
                break;
        }
        // For "loadpic sky" the name is read, then rest finds the line end at once and returns
        // false, so the handler is never called with an empty path.
        if (!complete) {
            const char* synopsis = synopsisOf(load->command);
            diag.report(lineNumber, std::string(load->word) + " needs " +
                                        (load->command == Load::SetFont
                                             ? "a font map name and a picture name"
                                         : load->command == Load::Pict ? "a name, a colour and a path"
                                         : load->command == Load::Mod || load->command == Load::Stream
                                             ? "a path"
                                             : "a name and a path") +
                                        " (" +
                                        (synopsis ? synopsis
                                                  : std::string(load->word) + " NAME PATH") +
                                        ")");
            if (!keepGoing) return false;
            allLoaded = false;
            // stepOverLineEnd must stand on a CR or LF, which the last line does not have.
            if (lastLine) return allLoaded;
            pos = scan::stepOverLineEnd(end);
            continue;
        }
        // The command still runs, with the shortened text.
        if (line.clipped)
            diag.report(lineNumber, std::string(load->word) +
                                        ": a name or path longer than 255 characters is cut");

        bool ok = false;
        // Memory that runs out while a command loads fails that command like a bad file; what
        // it made so far is owned and freed on the way out.
        try {
            ok = carryOut(handler, load->command, name, second, colour, path);
        } catch (const std::bad_alloc&) {
            // These two commands read no path, so the message shows their name instead.
            const bool named = load->command == Load::SetFont || load->command == Load::CreatePic;
            std::fprintf(stderr, "zelvanor: %s: out of memory while loading it\n",
                         named ? name : path);
            ok = false;
        }
        if (!ok) {
            if (!keepGoing) return false;
            allLoaded = false;
        }
        // Returning before the progress step means a last line without a line end, such as a
        // loadpica, is carried out but draws no progress.
        if (lastLine) return allLoaded;
        pos = scan::stepOverLineEnd(end);
        // Failed commands do not advance the value: with keepGoing, a success, a failure and a
        // success give 0.10 and then 0.19.
        if (ok) {
            progress = nextProgress(progress);
            handler.progress(progress);
        }
    }
}

bool isLoadCommand(const char* word) {
    return loadWordOf(word) != nullptr;
}

size_t loadCommandCount() {
    return std::size(kLoadWords);
}

const char* loadCommandName(size_t i) {
    // An index past the table gives an empty string, not null.
    return i < std::size(kLoadWords) ? kLoadWords[i].word : "";
}

}  // namespace zel
