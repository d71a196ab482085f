// The load-command reader: one command per line, carried out in script order.
#include "script/LoadCommands.h"

#include <cstdio>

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
        switch (load->command) {
            case Load::Scene:
                ok = handler.loadScene(name, path);
                break;
            case Load::Keys:
                ok = handler.loadKeys(name, path);
                break;
            case Load::Pic:
                ok = handler.loadPic(name, path);
                break;
            case Load::Pict:
                ok = handler.loadPict(name, colour, path);
                break;
            case Load::Pica:
                ok = handler.loadPica(name, path);
                break;
            case Load::Alpha:
                ok = handler.loadAlpha(name, path);
                break;
            case Load::Text:
                ok = handler.loadText(name, path);
                break;
            case Load::Keymap:
                ok = handler.loadKeymap(name, path);
                break;
            case Load::SetFont:
                ok = handler.setFont(name, second);
                break;
            case Load::CreatePic:
                ok = handler.createPic(name);
                break;
            case Load::Mod:
                ok = handler.loadMod(path);
                break;
            case Load::Stream:
                ok = handler.loadStream(path);
                break;
            case Load::None:
                break;
        }
        if (!ok) return false;
        if (lastLine) return true;
        pos = scan::stepOverLineEnd(end);
        progress = nextProgress(progress);
        handler.progress(progress);
    }
}

}  // namespace zel
