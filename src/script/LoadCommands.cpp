// The load-command reader: one command per line, carried out in script order.
#include "script/LoadCommands.h"

#include <cstdio>
#include <new>

#include "script/FieldScan.h"

namespace zel {

namespace {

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

constexpr LoadWord kLoadWords[] = {
    {"loadscene", Load::Scene, true},  {"loadkeys", Load::Keys, true},
    {"loadpic", Load::Pic, true},      {"loadpict", Load::Pict, true},
    {"loadpica", Load::Pica, false},   {"loadalpha", Load::Alpha, false},
    {"loadtext", Load::Text, false},   {"loadkeymap", Load::Keymap, false},
    {"setfont", Load::SetFont, false}, {"createpic", Load::CreatePic, false},
    {"loadmod", Load::Mod, true},      {"loadstream", Load::Stream, true},
};

const LoadWord* loadWordOf(const char* word) {
    for (const LoadWord& w : kLoadWords)
        if (scan::equalsIgnoringCase(word, w.word)) return &w;
    return nullptr;
}

const char* skipBlanks(const char* p) {
    while (scan::isBlank(*p)) ++p;
    return p;
}

// The arguments of one line; a word ends at a separator and never runs into the next line.
struct LineReader {
    const char* p;

    bool word(char (&out)[kNameSize]) {
        const char* s = p;
        while (*p && !scan::isSpace(*p)) ++p;
        const bool found = p != s;
        scan::copyName(out, s, static_cast<size_t>(p - s));
        p = skipBlanks(p);
        return found;
    }
    // The rest of the line, trailing blanks included.
    bool rest(char (&out)[kNameSize]) {
        const char* s = p;
        p = scan::findLineEnd(p);
        scan::copyName(out, s, static_cast<size_t>(p - s));
        return p != s;
    }
};

// Carries out one command whose arguments were read.
bool carryOut(LoadCommandHandler& handler, Load command, const char* name, const char* second,
              uint32_t colour, const char* path) {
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

bool readLoadCommands(const char* text, LoadCommandHandler& handler, const char* sourceName) {
    if (!text) return true;
    if (!sourceName) sourceName = "script";
    double progress = 0.0;
    const char* pos = text;
    for (;;) {
        while (scan::isSpace(*pos)) ++pos;
        char word[kNameSize] = {};
        LineReader line{pos};
        line.word(word);
        const LoadWord* load = loadWordOf(word);
        const char* end = scan::findLineEnd(pos);
        if (!load) {
            if (!*end) return true;
            pos = scan::stepOverLineEnd(end);
            continue;
        }
        const bool lastLine = !*end;
        if (load->checksFirst && lastLine) return true;

        char name[kNameSize] = {}, second[kNameSize] = {}, path[kNameSize] = {};
        uint32_t colour = 0;
        bool complete = true;
        switch (load->command) {
            case Load::SetFont:
                complete = line.word(name) && line.word(second);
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
                colourScan.hex(colour);
                complete = complete && line.rest(path);
                break;
            }
            default:
                complete = line.word(name) && line.rest(path);
                break;
        }
        if (!complete) {
            std::fprintf(stderr, "%s: %s needs %s\n", sourceName, load->word,
                         load->command == Load::SetFont ? "a font map name and a picture name"
                         : load->command == Load::Pict  ? "a name, a colour and a path"
                         : load->command == Load::Mod || load->command == Load::Stream
                             ? "a path"
                             : "a name and a path");
            return false;
        }

        bool ok = false;
        // Memory that runs out while a command loads fails that command like a bad file; what
        // it made so far is owned and freed on the way out.
        try {
            ok = carryOut(handler, load->command, name, second, colour, path);
        } catch (const std::bad_alloc&) {
            const bool named = load->command == Load::SetFont || load->command == Load::CreatePic;
            std::fprintf(stderr, "%s: out of memory while loading it\n", named ? name : path);
            return false;
        }
        if (!ok) return false;
        if (lastLine) return true;
        pos = scan::stepOverLineEnd(end);
        progress = nextProgress(progress);
        handler.progress(progress);
    }
}

}  // namespace zel
