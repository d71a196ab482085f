// Reads the timeline commands of a script into records: time offsets, one level of block
// repetition, and the fields of each command with the defaults of its record.
#include <cstdio>
#include <limits>

#include "script/FieldScan.h"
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

// Each scan stops at the first field that does not convert; the rest keep their defaults.
void readOverlay(FieldScan s, OverlayEvent& e) {
    (void)(s.word(e.pictureName) && s.integer(e.startTick) && s.integer(e.endTick) &&
           s.real(e.from.x) && s.real(e.from.y) && s.real(e.from.width) && s.real(e.from.height) &&
           s.real(e.from.opacity) && s.real(e.to.x) && s.real(e.to.y) && s.real(e.to.width) &&
           s.real(e.to.height) && s.real(e.to.opacity));
    // Without end values the overlay stands still.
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
    } else {
        s.word(e.text);
        e.quoted = false;
    }
    (void)(s.word(e.fontMapName) && s.integer(e.startTick) && s.integer(e.endTick) &&
           s.real(e.from.x) && s.real(e.from.y) && s.real(e.from.size) && s.real(e.from.opacity) &&
           s.real(e.to.x) && s.real(e.to.y) && s.real(e.to.size) && s.real(e.to.opacity));
    if (e.to.opacity == -1.0) e.to = e.from;
}

struct RepeatState {
    bool open = false;
    int32_t remaining = 0;
    int32_t period = 0;
    const char* resumeAt = nullptr;  // right after the word "repeat"
    int32_t savedOffset = 0;
};

class TimelineReader {
public:
    TimelineReader(const char* text, Timeline& out, const char* sourceName)
        : pos_(text), out_(out), sourceName_(sourceName) {}

    void run() {
        for (;;) {
            FieldScan first{pos_};
            char word[kNameSize] = {};
            first.word(word);
            while (scan::isSpace(*pos_)) ++pos_;
            if (!carryOut(commandOf(word), first.p)) return;
            const char* end = scan::findLineEnd(pos_);
            if (!*end) return;
            pos_ = scan::stepOverLineEnd(end);
        }
    }

private:
    template <class T>
    T* add(EventList& list) {
        T* e = new T;
        list.append(e);
        return e;
    }

    // Carries out one command whose fields start at f; false ends the reading.
    bool carryOut(Command command, const char* f) {
        FieldScan s{f};
        switch (command) {
            case Command::None:
                break;
            case Command::TimeAdd: {
                int32_t value = 0;
                s.integer(value);
                offset_ = addTicks(offset_, value);
                break;
            }
            case Command::Repeat: {
                int32_t count = 0, period = 0;
                (void)(s.integer(count) && s.integer(period));
                repeat_ = RepeatState{true, count, period, f, offset_};
                break;
            }
            case Command::EndRepeat:
                endRepeat();
                break;
            case Command::PlayScene: {
                auto* e = add<SceneEvent>(out_.sceneEvents);
                (void)(s.word(e->sceneName) && s.integer(e->startTick) && s.real(e->speed) &&
                       s.integer(e->frameOffset) && s.integer(e->levelScale));
                e->startTick = addTicks(e->startTick, offset_);
                break;
            }
            case Command::Crossfade: {
                auto* e = add<CrossfadeEvent>(out_.crossfadeEvents);
                (void)(s.word(e->sceneName) && s.integer(e->startTick) && s.integer(e->endTick) &&
                       s.real(e->speed) && s.integer(e->frameOffset) && s.integer(e->spare));
                shift(e->startTick, e->endTick);
                break;
            }
            case Command::RenderInPic: {
                auto* e = add<RenderInPictureEvent>(out_.renderInPictureEvents);
                (void)(s.word(e->sceneName) && s.word(e->pictureName) && s.integer(e->startTick) &&
                       s.integer(e->endTick) && s.real(e->speed) && s.integer(e->frameOffset));
                shift(e->startTick, e->endTick);
                break;
            }
            case Command::SwitchKeys: {
                auto* e = add<SwitchKeysEvent>(out_.switchKeysEvents);
                (void)(s.word(e->keySceneName) && s.integer(e->startTick));
                e->startTick = addTicks(e->startTick, offset_);
                break;
            }
            case Command::PlayMusic: {
                int32_t value = 0;
                s.integer(value);
                out_.musicStartTick = addTicks(value, offset_);
                break;
            }
            case Command::ShowPic:
            case Command::AddPic: {
                auto* e = add<OverlayEvent>(out_.overlayEvents);
                e->additive = command == Command::AddPic;
                readOverlay(s, *e);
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
                (void)(s.word(e->pictureName) && s.integer(e->startTick) && s.integer(e->endTick) &&
                       s.real(e->pivotX) && s.real(e->pivotY) && s.real(e->angleFrom) &&
                       s.real(e->angleTo));
                shift(e->startTick, e->endTick);
                break;
            }
            case Command::FadeTo:
            case Command::FadeFrom: {
                auto* e = add<FadeEvent>(out_.fadeEvents);
                e->fadeIn = command == Command::FadeFrom;
                (void)(s.hex(e->colour) && s.integer(e->startTick) && s.integer(e->endTick) &&
                       s.real(e->maxOpacity));
                shift(e->startTick, e->endTick);
                break;
            }
            case Command::HideTranspInFog:
            case Command::SlowFlares: {
                auto* e = add<SceneSettingEvent>(out_.sceneSettingEvents);
                e->kind = command == Command::SlowFlares ? SceneSettingKind::SlowFlares
                                                         : SceneSettingKind::HideTransparentInFog;
                int32_t flag = 0;
                (void)(s.word(e->sceneName) && s.integer(e->startTick) && s.integer(flag));
                e->flagValue = static_cast<uint8_t>(flag & 0xFF);
                e->startTick = addTicks(e->startTick, offset_);
                break;
            }
            case Command::FlareSize: {
                auto* e = add<SceneSettingEvent>(out_.sceneSettingEvents);
                e->kind = SceneSettingKind::FlareSize;
                (void)(s.word(e->sceneName) && s.integer(e->startTick) && s.real(e->size));
                e->startTick = addTicks(e->startTick, offset_);
                break;
            }
            case Command::RotTexture: {
                auto* e = add<TextureRotationEvent>(out_.textureRotationEvents);
                (void)(s.word(e->sceneName) && s.word(e->objectName) && s.integer(e->startTick) &&
                       s.integer(e->endTick) && s.real(e->rate1) && s.real(e->rate2) &&
                       s.real(e->rate3));
                shift(e->startTick, e->endTick);
                break;
            }
            case Command::SwitchMusic:
                return switchMusic(f);
            case Command::Exit: {
                int32_t value = 0;
                s.integer(value);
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

    void endRepeat() {
        if (!repeat_.open) return;  // no repeat to close
        if (repeat_.remaining >= 1) {
            size_t block = static_cast<size_t>(pos_ - repeat_.resumeAt);
            if (reread_ + block <= kRepeatBudget) {
                reread_ += block;
                --repeat_.remaining;
                offset_ = addTicks(offset_, repeat_.period);
                pos_ = repeat_.resumeAt;  // the rest of the repeat line is skipped next
                return;
            }
            std::fprintf(stderr,
                         "%s: repeat count %d reads too much of the script again; "
                         "the block ends early\n",
                         sourceName_, repeat_.remaining);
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
        r = skipBlanks(r);
        const char* end = scan::findLineEnd(r);
        if (!*end) return false;
        auto* e = add<MusicSwitchEvent>(out_.musicSwitchEvents);
        scan::copyName(e->filePath, r, static_cast<size_t>(end - r));
        e->startTick = addTicks(start, offset_);
        return true;
    }

    const char* pos_;
    Timeline& out_;
    const char* sourceName_;
    int32_t offset_ = 0;
    RepeatState repeat_;
    size_t reread_ = 0;
};

}  // namespace

void readTimeline(const char* text, Timeline& out, const char* sourceName) {
    if (!text) return;
    TimelineReader(text, out, sourceName ? sourceName : "script").run();
}

}  // namespace zel
