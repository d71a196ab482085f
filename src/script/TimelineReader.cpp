// Reads the timeline commands of a script into records: time offsets, one level of block
// repetition, and the fields of each command with the defaults of its record.
#include <limits>
#include <string>
#include <vector>

#include "script/FieldScan.h"
#include "script/LoadCommands.h"
#include "script/ScriptDiagnostics.h"
#include "script/Timeline.h"

namespace zel {

namespace {

using scan::FieldScan;

// Ticks are int32; an offset pushed past the range stays at its end instead of wrapping
// round to the other sign (which would start far-future records at once).
int32_t addTicks(int32_t a, int32_t b) {
    int64_t sum = int64_t{a} + b;
    if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(sum);
}

const char* skipBlanks(const char* p) {
    while (scan::isBlank(*p)) ++p;
    return p;
}

// Text that repeat passes may read again in all: about 90 times the built-in script, room for
// a whole show of repeated lines. The bound keeps a huge count from making the reader run (and
// allocate) without end; at a record per few bytes it still allows some 40000 records.
constexpr size_t kRepeatBudget = size_t{1} << 18;

enum class Command {
    TimeAdd,
    Repeat,
    EndRepeat,
    PlayScene,
    Crossfade,
    RenderInPic,
    SwitchKeys,
    PlayMusic,
    ShowPic,
    AddPic,
    ShowText,
    RotatePic,
    FadeTo,
    FadeFrom,
    HideTranspInFog,
    FlareSize,
    SlowFlares,
    RotTexture,
    SwitchMusic,
    Exit,
    None,
};

struct CommandWord {
    const char* word;
    Command command;
};

constexpr CommandWord kCommands[] = {
    {"timeadd", Command::TimeAdd},
    {"repeat", Command::Repeat},
    {"endrepeat", Command::EndRepeat},
    {"playscene", Command::PlayScene},
    {"crossfade", Command::Crossfade},
    {"renderinpic", Command::RenderInPic},
    {"switchkeys", Command::SwitchKeys},
    {"playmusic", Command::PlayMusic},
    {"showpic", Command::ShowPic},
    {"addpic", Command::AddPic},
    {"showtext", Command::ShowText},
    {"rotatepic", Command::RotatePic},
    {"fadeto", Command::FadeTo},
    {"fadefrom", Command::FadeFrom},
    {"hidetranspinfog", Command::HideTranspInFog},
    {"flaresize", Command::FlareSize},
    {"slowflares", Command::SlowFlares},
    {"rottexture", Command::RotTexture},
    {"switchmusic", Command::SwitchMusic},
    {"exit", Command::Exit},
};

Command commandOf(const char* word) {
    // Every command word is lower case; the first letter rules out most of them cheaply.
    const char first = static_cast<char>(word[0] | 0x20);
    for (const CommandWord& c : kCommands)
        if (c.word[0] == first && scan::equalsIgnoringCase(word, c.word)) return c.command;
    return Command::None;
}


// What a field holds, for reading it and for saying what it should have been.
enum class FieldKind { Word, Integer, Real, Hex };

struct Field {
    FieldKind kind;
    void* out;         // char[kNameSize], int32_t, double or uint32_t
    const char* what;  // as a show maker would call it: "start tick"
};

Field word(char (&out)[kNameSize], const char* what) {
    return {FieldKind::Word, out, what};
}
Field integer(int32_t& out, const char* what) {
    return {FieldKind::Integer, &out, what};
}
Field real(double& out, const char* what) {
    return {FieldKind::Real, &out, what};
}
Field hex(uint32_t& out, const char* what) {
    return {FieldKind::Hex, &out, what};
}

bool read(FieldScan& s, const Field& f) {
    switch (f.kind) {
        case FieldKind::Word:
            return s.word(*static_cast<char(*)[kNameSize]>(f.out));
        case FieldKind::Integer:
            return s.integer(*static_cast<int32_t*>(f.out));
        case FieldKind::Real:
            return s.real(*static_cast<double*>(f.out));
        case FieldKind::Hex:
            return s.hex(*static_cast<uint32_t*>(f.out));
    }
    return false;
}

const char* kindName(FieldKind k) {
    switch (k) {
        case FieldKind::Word:
            return "a name";
        case FieldKind::Integer:
            return "a whole number";
        case FieldKind::Real:
            return "a number";
        case FieldKind::Hex:
            return "a hexadecimal colour";
    }
    return "";
}

// The word at p (which starts no separator), for quoting in a message.
std::string wordAt(const char* p) {
    const char* e = p;
    while (*e && !scan::isSpace(*e) && e - p < 40) ++e;
    return std::string(p, e) + (*e && !scan::isSpace(*e) ? "..." : "");
}

// How each command is written: its fields, the first `required` of which have no default.
struct Usage {
    Command command;
    const char* synopsis;
    size_t required;
};

constexpr Usage kUsages[] = {
    {Command::TimeAdd, "timeadd TICKS", 1},
    {Command::Repeat, "repeat COUNT PERIOD", 2},
    {Command::PlayScene, "playscene SCENE START SPEED [FRAMEOFFSET [LEVELSCALE]]", 3},
    {Command::Crossfade, "crossfade SCENE START END SPEED [FRAMEOFFSET [SPARE]]", 4},
    {Command::RenderInPic, "renderinpic SCENE PICTURE START END SPEED [FRAMEOFFSET]", 5},
    {Command::SwitchKeys, "switchkeys KEYSCENE START", 2},
    {Command::PlayMusic, "playmusic TICK", 1},
    {Command::ShowPic, "showpic PICTURE START END X Y W H OPACITY [X Y W H OPACITY]", 8},
    {Command::AddPic, "addpic PICTURE START END X Y W H OPACITY [X Y W H OPACITY]", 8},
    {Command::ShowText, "showtext TEXT FONTMAP START END X Y SIZE OPACITY [X Y SIZE OPACITY]", 8},
    {Command::RotatePic, "rotatepic PICTURE START END PIVOTX PIVOTY ANGLEFROM ANGLETO", 7},
    {Command::FadeTo, "fadeto COLOUR START END [OPACITY]", 3},
    {Command::FadeFrom, "fadefrom COLOUR START END [OPACITY]", 3},
    {Command::HideTranspInFog, "hidetranspinfog SCENE START [FLAG]", 2},
    {Command::FlareSize, "flaresize SCENE START SIZE", 3},
    {Command::SlowFlares, "slowflares SCENE START [FLAG]", 2},
    {Command::RotTexture, "rottexture SCENE OBJECT START END RATE1 RATE2 RATE3", 7},
    {Command::SwitchMusic, "switchmusic START PATH", 2},
    {Command::Exit, "exit TICK", 1},
};

const Usage& usageOf(Command c) {
    for (const Usage& u : kUsages)
        if (u.command == c) return u;
    return kUsages[0];
}

const char* wordOf(Command c) {
    for (const CommandWord& w : kCommands)
        if (w.command == c) return w.word;
    return "";
}

bool lettersOnly(const char* w) {
    if (!*w) return false;
    for (; *w; ++w)
        if (!((*w >= 'a' && *w <= 'z') || (*w >= 'A' && *w <= 'Z'))) return false;
    return true;
}

// Guesses at the music commands that no edit distance reaches.
struct Guess {
    const char* word;
    const char* meant;
};
constexpr Guess kGuesses[] = {
    {"loadmodule", "loadmod"},    {"loadxm", "loadmod"},       {"loads3m", "loadmod"},
    {"loadit", "loadmod"},        {"loadtracker", "loadmod"},  {"loadmusic", "loadstream or loadmod"},
    {"loadmp3", "loadstream"},    {"loadogg", "loadstream"},   {"loadwav", "loadstream"},
    {"loadflac", "loadstream"},   {"loadsound", "loadstream"}, {"loadaudio", "loadstream"},
    {"playmod", "playmusic"},     {"playstream", "playmusic"},
};

// The command a misspelled word most likely meant, or null.
const char* meantCommand(const char* word) {
    for (const Guess& g : kGuesses)
        if (scan::equalsIgnoringCase(word, g.word)) return g.meant;
    std::vector<const char*> words;
    for (const CommandWord& c : kCommands) words.push_back(c.word);
    for (size_t i = 0; i < loadCommandCount(); ++i) words.push_back(loadCommandName(i));
    return nearestWord(word, words.data(), words.size());
}

// A word that is a number as a whole (decimal, or a hexadecimal colour).
bool isNumberWord(const char* p, const char* end) {
    FieldScan real{p}, hex{p};
    double d;
    uint32_t x;
    const bool r = real.real(d), h = hex.hex(x);
    return (r && real.p == end) || (h && hex.p == end);
}

struct RepeatState {
    bool open = false;      // a repeat line was read and its block is not finished
    bool seen = false;      // a repeat line was read at all
    int32_t remaining = 0;
    int32_t period = 0;
    const char* resumeAt = nullptr;  // right after the word "repeat"
    int32_t savedOffset = 0;
    int32_t line = 0;
};

class TimelineReader {
public:
    TimelineReader(const char* text, Timeline& out, ScriptDiagnostics* diagnostics)
        : text_(text), pos_(text), out_(out), diag_(diagnostics), furthest_(text) {}

    void run() {
        for (;;) {
            FieldScan first{pos_};
            char word[kNameSize] = {};
            first.word(word);
            while (scan::isSpace(*pos_)) ++pos_;
            // Repeat passes read lines again; what is wrong with them was said the first time.
            fresh_ = pos_ >= furthest_;
            if (fresh_) furthest_ = pos_;
            line_ = diag_ ? diag_->lineOf(text_, pos_) : 0;
            lineEnd_ = scan::findLineEnd(pos_);
            const Command command = commandOf(word);
            if (command == Command::None) checkUnknown(word, first.p);
            if (!carryOut(command, first.p)) break;
            const char* end = scan::findLineEnd(pos_);
            if (!*end) break;
            pos_ = scan::stepOverLineEnd(end);
        }
        if (repeat_.open && diag_)
            diag_->report(repeat_.line,
                          "repeat has no endrepeat after it; the lines after it are read once");
    }

private:
    // The new record stays at the back of its list while its fields are read.
    template <class T>
    T* add(std::vector<T>& list) {
        list.emplace_back().scriptLine = line_;
        return &list.back();
    }

    void note(int32_t line, const std::string& message) {
        if (diag_ && fresh_) diag_->report(line, message);
    }
    void note(const std::string& message) { note(line_, message); }

    void checkUnknown(const char* word, const char* after) {
        if (!diag_ || !fresh_ || !lettersOnly(word) || isLoadCommand(word)) return;
        const char* p = skipBlanks(after);
        if (p >= lineEnd_) return;  // nothing after the word: no command line
        const char* meant = meantCommand(word);
        if (!meant) {
            // Without a near command, a line is taken for a command line when most of what
            // follows the word are numbers; prose has few.
            size_t words = 0, numbers = 0;
            for (const char* w = p; w < lineEnd_;) {
                const char* e = w;
                while (e < lineEnd_ && !scan::isSpace(*e)) ++e;
                if (e > w) {
                    ++words;
                    numbers += isNumberWord(w, e);
                }
                // Every separator the field scans skip, form feeds too.
                while (e < lineEnd_ && scan::isSpace(*e)) ++e;
                w = e;
            }
            if (numbers * 2 < words) return;
        }
        std::string m = std::string(word) + " is not a command";
        if (meant) m += std::string(" (did you mean ") + meant + "?)";
        note(m);
    }

    // Reads the fields in order; stops at the first that does not convert, as scanf does.
    // Returns how many were read. Says when a field does not convert, is missing, is cut or
    // saturated, comes from a later line, and when words are left over on the line.
    // alreadyRead: fields of the synopsis read before these (showtext's text).
    size_t readFields(FieldScan& s, Command command, std::initializer_list<Field> fields,
                      size_t alreadyRead = 0) {
        const Usage& usage = usageOf(command);
        const char* cmd = wordOf(command);
        size_t n = 0;
        for (const Field& f : fields) {
            const char* at = s.p;
            while (scan::isSpace(*at)) ++at;
            s.clipped = false;
            const bool ok = read(s, f);
            const bool sameLine = at < lineEnd_;
            if (!ok) {
                if (sameLine)
                    note(std::string(cmd) + ": " + f.what + " \"" + wordAt(at) + "\" is not " +
                         kindName(f.kind) + " (it and the fields after it keep their defaults)");
                else if (alreadyRead + n < usage.required)
                    note(std::string(cmd) + ": " + f.what + " missing (" + usage.synopsis + ")");
                return n;
            }
            if (!sameLine)
                note(std::string(cmd) + ": " + f.what + " is read from line " +
                     std::to_string(diag_ ? diag_->lineOf(text_, at) : 0) +
                     " (the fields run on past the line end)");
            if (s.clipped)
                note(std::string(cmd) + ": " + f.what + " \"" + wordAt(at) + "\" " +
                     (f.kind == FieldKind::Word ? "is longer than 255 characters and is cut"
                                                : "is out of range and is read as the nearest "
                                                  "value in range"));
            ++n;
        }
        checkLeftOver(cmd, s.p);
        return n;
    }

    void checkLeftOver(const char* cmd, const char* p) {
        p = skipBlanks(p);
        if (p < lineEnd_)
            note(std::string(cmd) + ": \"" + wordAt(p) + "\" after the last field is not read");
    }

    // Carries out one command whose fields start at f; false ends the reading.
    bool carryOut(Command command, const char* f) {
        FieldScan s{f};
        switch (command) {
            case Command::None:
                break;
            case Command::TimeAdd: {
                int32_t value = 0;
                readFields(s, command, {integer(value, "tick count")});
                offset_ = addTicks(offset_, value);
                break;
            }
            case Command::Repeat: {
                int32_t count = 0, period = 0;
                readFields(s, command, {integer(count, "count"), integer(period, "period")});
                if (repeat_.open)
                    note("repeat inside the repeat block of line " + std::to_string(repeat_.line) +
                         " replaces it (repeats do not nest)");
                repeat_ = RepeatState{true, true, count, period, f, offset_, line_};
                break;
            }
            case Command::EndRepeat:
                checkLeftOver("endrepeat", f);
                endRepeat();
                break;
            case Command::PlayScene: {
                auto* e = add<SceneEvent>(out_.sceneEvents);
                readFields(s, command,
                           {word(e->sceneName, "scene name"), integer(e->startTick, "start tick"),
                            real(e->speed, "speed"), integer(e->frameOffset, "frame offset"),
                            integer(e->levelScale, "level scale")});
                e->startTick = addTicks(e->startTick, offset_);
                break;
            }
            case Command::Crossfade: {
                auto* e = add<CrossfadeEvent>(out_.crossfadeEvents);
                readFields(s, command,
                           {word(e->sceneName, "scene name"), integer(e->startTick, "start tick"),
                            integer(e->endTick, "end tick"), real(e->speed, "speed"),
                            integer(e->frameOffset, "frame offset"), integer(e->spare, "spare")});
                shift(e->startTick, e->endTick);
                break;
            }
            case Command::RenderInPic: {
                auto* e = add<RenderInPictureEvent>(out_.renderInPictureEvents);
                readFields(s, command,
                           {word(e->sceneName, "scene name"), word(e->pictureName, "picture name"),
                            integer(e->startTick, "start tick"), integer(e->endTick, "end tick"),
                            real(e->speed, "speed"), integer(e->frameOffset, "frame offset")});
                shift(e->startTick, e->endTick);
                break;
            }
            case Command::SwitchKeys: {
                auto* e = add<SwitchKeysEvent>(out_.switchKeysEvents);
                readFields(s, command,
                           {word(e->keySceneName, "key scene name"),
                            integer(e->startTick, "start tick")});
                e->startTick = addTicks(e->startTick, offset_);
                break;
            }
            case Command::PlayMusic: {
                int32_t value = 0;
                readFields(s, command, {integer(value, "tick")});
                out_.musicStartTick = addTicks(value, offset_);
                out_.musicStartLine = line_;
                break;
            }
            case Command::ShowPic:
            case Command::AddPic: {
                auto* e = add<OverlayEvent>(out_.overlayEvents);
                e->additive = command == Command::AddPic;
                readOverlay(s, command, *e);
                shift(e->startTick, e->endTick);
                break;
            }
            case Command::ShowText: {
                auto* e = add<TextEvent>(out_.textEvents);
                readText(f, *e);
                shift(e->startTick, e->endTick);
                break;
            }
            case Command::RotatePic: {
                auto* e = add<PictureRotationEvent>(out_.pictureRotationEvents);
                readFields(s, command,
                           {word(e->pictureName, "picture name"),
                            integer(e->startTick, "start tick"), integer(e->endTick, "end tick"),
                            real(e->pivotX, "pivot x"), real(e->pivotY, "pivot y"),
                            real(e->angleFrom, "start angle"), real(e->angleTo, "end angle")});
                shift(e->startTick, e->endTick);
                break;
            }
            case Command::FadeTo:
            case Command::FadeFrom: {
                auto* e = add<FadeEvent>(out_.fadeEvents);
                e->fadeIn = command == Command::FadeFrom;
                readFields(s, command,
                           {hex(e->colour, "colour"), integer(e->startTick, "start tick"),
                            integer(e->endTick, "end tick"),
                            real(e->maxOpacity, "maximum opacity")});
                shift(e->startTick, e->endTick);
                break;
            }
            case Command::HideTranspInFog:
            case Command::SlowFlares: {
                auto* e = add<SceneSettingEvent>(out_.sceneSettingEvents);
                e->kind = command == Command::SlowFlares ? SceneSettingKind::SlowFlares
                                                         : SceneSettingKind::HideTransparentInFog;
                int32_t flag = 0;
                readFields(s, command,
                           {word(e->sceneName, "scene name"), integer(e->startTick, "start tick"),
                            integer(flag, "flag")});
                e->flagValue = static_cast<uint8_t>(flag & 0xFF);
                e->startTick = addTicks(e->startTick, offset_);
                break;
            }
            case Command::FlareSize: {
                auto* e = add<SceneSettingEvent>(out_.sceneSettingEvents);
                e->kind = SceneSettingKind::FlareSize;
                readFields(s, command,
                           {word(e->sceneName, "scene name"), integer(e->startTick, "start tick"),
                            real(e->size, "size")});
                e->startTick = addTicks(e->startTick, offset_);
                break;
            }
            case Command::RotTexture: {
                auto* e = add<TextureRotationEvent>(out_.textureRotationEvents);
                readFields(s, command,
                           {word(e->sceneName, "scene name"), word(e->objectName, "object name"),
                            integer(e->startTick, "start tick"), integer(e->endTick, "end tick"),
                            real(e->rate1, "rate 1"), real(e->rate2, "rate 2"),
                            real(e->rate3, "rate 3")});
                shift(e->startTick, e->endTick);
                break;
            }
            case Command::SwitchMusic:
                return switchMusic(f);
            case Command::Exit: {
                int32_t value = 0;
                readFields(s, command, {integer(value, "tick")});
                out_.exitTick = addTicks(value, offset_);
                break;
            }
        }
        return true;
    }

    void shift(int32_t& start, int32_t& end) {
        start = addTicks(start, offset_);
        end = addTicks(end, offset_);
    }

    // Without end values the overlay stands still; some of them but not all are dropped.
    void readOverlay(FieldScan& s, Command command, OverlayEvent& e) {
        const size_t n = readFields(
            s, command,
            {word(e.pictureName, "picture name"), integer(e.startTick, "start tick"),
             integer(e.endTick, "end tick"), real(e.from.x, "start x"), real(e.from.y, "start y"),
             real(e.from.width, "start width"), real(e.from.height, "start height"),
             real(e.from.opacity, "start opacity"), real(e.to.x, "end x"), real(e.to.y, "end y"),
             real(e.to.width, "end width"), real(e.to.height, "end height"),
             real(e.to.opacity, "end opacity")});
        if (n > 8 && n < 13)
            note(std::string(wordOf(command)) +
                 ": the end values count only with all five (x, y, width, height, opacity); the " +
                 "picture stands still");
        if (e.to.opacity == -1.0) e.to = e.from;
    }

    // After "showtext": a quoted literal text, or one word naming a loaded text.
    void readText(const char* afterWord, TextEvent& e) {
        const char* q = skipBlanks(afterWord);
        FieldScan s{q};
        if (*q == '"') {
            const char* start = q + 1;
            const char* close = start;
            while (*close && *close != '"' && !scan::isLineEnd(*close)) ++close;
            scan::copyName(e.text, start, static_cast<size_t>(close - start));
            e.quoted = true;
            s.p = *close == '"' ? close + 1 : close;
            if (*close != '"')
                note("showtext: the text has no closing double quote on its line");
            else if (static_cast<size_t>(close - start) > kNameSize - 1)
                note("showtext: the text is longer than 255 characters and is cut");
        } else {
            s.clipped = false;
            // Read as the format reads it, from the next line too; only said here.
            if (!s.word(e.text) || q >= lineEnd_)
                note(std::string("showtext: text missing (") + usageOf(Command::ShowText).synopsis +
                     ")");
            else if (s.clipped)
                note("showtext: the text name is longer than 255 characters and is cut");
            e.quoted = false;
        }
        const size_t n = readFields(
            s, Command::ShowText,
            {word(e.fontMapName, "font map name"), integer(e.startTick, "start tick"),
             integer(e.endTick, "end tick"), real(e.from.x, "start x"), real(e.from.y, "start y"),
             real(e.from.size, "start size"), real(e.from.opacity, "start opacity"),
             real(e.to.x, "end x"), real(e.to.y, "end y"), real(e.to.size, "end size"),
             real(e.to.opacity, "end opacity")},
            1);
        if (n > 7 && n < 11)
            note("showtext: the end values count only with all four (x, y, size, opacity); the "
                 "text stands still");
        if (e.to.opacity == -1.0) e.to = e.from;
    }

    void endRepeat() {
        if (!repeat_.seen) {
            note("endrepeat without a repeat before it");
            return;
        }
        if (repeat_.open && repeat_.remaining >= 1) {
            size_t block = static_cast<size_t>(pos_ - repeat_.resumeAt);
            if (reread_ + block <= kRepeatBudget) {
                reread_ += block;
                --repeat_.remaining;
                offset_ = addTicks(offset_, repeat_.period);
                pos_ = repeat_.resumeAt;  // the rest of the repeat line is skipped next
                return;
            }
            if (diag_)
                diag_->report(repeat_.line,
                              "repeat count " + std::to_string(repeat_.remaining) +
                                  " reads too much of the script again; the block ends early");
        } else if (!repeat_.open) {
            // The block is done, yet the offset still goes back to its value at the repeat.
            note("endrepeat after its block has ended sets the time offset back to its value "
                 "at the repeat of line " +
                 std::to_string(repeat_.line));
        }
        offset_ = repeat_.savedOffset;
        repeat_.open = false;
    }

    // A start tick, then the rest of the line as the file path. A path that the text ends in
    // is taken as unfinished: no record, and the reading stops.
    bool switchMusic(const char* f) {
        const char* q = skipBlanks(f);
        FieldScan s{q};
        int32_t start = 0;
        s.integer(start);
        const char* r = q;
        if ((*r == '+' || *r == '-') && r[1] >= '0' && r[1] <= '9') ++r;
        while (*r >= '0' && *r <= '9') ++r;
        const bool hasStart = r != q;
        r = skipBlanks(r);
        const char* end = scan::findLineEnd(r);
        if (!*end) {
            note("switchmusic on the last line needs a line end after it to be read");
            return false;
        }
        const char* synopsis = usageOf(Command::SwitchMusic).synopsis;
        if (!hasStart)
            note(std::string("switchmusic: start tick missing (") + synopsis + ")");
        else if (r == end)
            note(std::string("switchmusic: path missing (") + synopsis + ")");
        else if (static_cast<size_t>(end - r) > kNameSize - 1)
            note("switchmusic: the path is longer than 255 characters and is cut");
        auto* e = add<MusicSwitchEvent>(out_.musicSwitchEvents);
        scan::copyName(e->filePath, r, static_cast<size_t>(end - r));
        e->startTick = addTicks(start, offset_);
        return true;
    }

    const char* text_;
    const char* pos_;
    Timeline& out_;
    ScriptDiagnostics* diag_;
    int32_t offset_ = 0;
    RepeatState repeat_;
    size_t reread_ = 0;
    const char* furthest_;  // the furthest line start read so far
    bool fresh_ = true;               // this line is read for the first time
    int32_t line_ = 0;
    const char* lineEnd_ = nullptr;  // of the line being read
};

}  // namespace

Timeline readTimeline(const char* text, ScriptDiagnostics* diagnostics) {
    Timeline out;
    if (text) TimelineReader(text, out, diagnostics).run();
    return out;
}

}  // namespace zel
