// Fuzz target: both script readers over one text, the timeline reader into a Timeline and the
// load-command reader into a handler that checks every argument it is handed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "script/LoadCommands.h"
#include "script/Timeline.h"

using namespace zel;
using namespace zel::fuzz;

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A name is one word; a path is the rest of one line. Both keep at most 255 characters.
void checkName(const char* s) {
    ZEL_REQUIRE(s != nullptr);
    const size_t n = std::strlen(s);
    ZEL_REQUIRE(n > 0 && n < kNameSize);
    for (size_t i = 0; i < n; ++i) ZEL_REQUIRE(!isSeparator(s[i]));
}
void checkPath(const char* s) {
    ZEL_REQUIRE(s != nullptr);
    const size_t n = std::strlen(s);
    ZEL_REQUIRE(n > 0 && n < kNameSize);
    for (size_t i = 0; i < n; ++i) ZEL_REQUIRE(s[i] != '\r' && s[i] != '\n');
}

// Fails every command whose name is "fail", so the reader's stop is exercised too.
class CheckingHandler : public LoadCommandHandler {
public:
    size_t calls = 0;
    bool failed = false;      // any command failed
    bool lastFailed = false;  // the latest one did
    bool keepGoing = false;   // the reader goes on past a failed command
    double lastProgress = 0.0;

    bool loadScene(const char* n, const char* p) override { return named(n, p); }
    bool loadKeys(const char* n, const char* p) override { return named(n, p); }
    bool loadPic(const char* n, const char* p) override { return named(n, p); }
    bool loadPict(const char* n, uint32_t, const char* p) override { return named(n, p); }
    bool loadPica(const char* n, const char* p) override { return named(n, p); }
    bool loadAlpha(const char* n, const char* p) override { return named(n, p); }
    bool loadText(const char* n, const char* p) override { return named(n, p); }
    bool loadKeymap(const char* n, const char* p) override { return named(n, p); }
    bool setFont(const char* f, const char* p) override {
        checkName(p);
        return named(f, nullptr);
    }
    bool createPic(const char* n) override {
        // createpic ignores the rest of its line, so its name may be missing.
        ZEL_REQUIRE(n != nullptr && std::strlen(n) < kNameSize);
        return call(std::strcmp(n, "fail") != 0);
    }
    bool loadMod(const char* p) override {
        checkPath(p);
        return call(true);
    }
    bool loadStream(const char* p) override {
        checkPath(p);
        return call(true);
    }
    void progress(double value) override {
        ZEL_REQUIRE(!lastFailed);  // only after a command that succeeded
        ZEL_REQUIRE(value > lastProgress && value < 1.0);
        lastProgress = value;
    }

private:
    bool named(const char* n, const char* p) {
        checkName(n);
        if (p) checkPath(p);
        return call(std::strcmp(n, "fail") != 0);
    }
    bool call(bool ok) {
        ZEL_REQUIRE(keepGoing || !failed);  // nothing runs after a failed command
        ++calls;
        lastFailed = !ok;
        failed = failed || !ok;
        return ok;
    }
};

// Every record names the script line it was read from, for its diagnostics.
template <class T>
size_t checkEvents(const std::vector<T>& list, size_t lines) {
    for (const T& e : list) ZEL_REQUIRE(e.scriptLine >= 1 && size_t(e.scriptLine) <= lines);
    return list.size();
}

template <class T, class F>
void each(const std::vector<T>& list, F f) {
    for (const T& e : list) f(e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The readers take zero-terminated text, as the loader hands them a file.
    const std::string text(reinterpret_cast<const char*>(data), size);

    ScriptDiagnostics diagnostics("fuzz.txt", nullptr);
    const Timeline t = readTimeline(text.c_str(), &diagnostics);
    size_t lines = 1;
    for (const char* p = text.c_str(); *p; ++p)
        lines += *p == '\r' || (*p == '\n' && !(p > text.c_str() && p[-1] == '\r'));
    // Diagnostics only report: the same text read without them gives the same records.
    {
        const Timeline plain = readTimeline(text.c_str());
        ZEL_REQUIRE(plain.sceneEvents.size() == t.sceneEvents.size());
        ZEL_REQUIRE(plain.overlayEvents.size() == t.overlayEvents.size());
        ZEL_REQUIRE(plain.musicSwitchEvents.size() == t.musicSwitchEvents.size());
        ZEL_REQUIRE(plain.exitTick == t.exitTick && plain.musicStartTick == t.musicStartTick);
        if (!plain.sceneEvents.empty())
            ZEL_REQUIRE(plain.sceneEvents.back().startTick == t.sceneEvents.back().startTick);
    }
    for (const std::string& line : diagnostics.lines()) {
        ZEL_REQUIRE(line.rfind("fuzz.txt:", 0) == 0 && line.find('\n') == std::string::npos);
        ZEL_REQUIRE(std::strtoul(line.c_str() + 9, nullptr, 10) <= lines);
    }
    size_t records = 0;
    records += checkEvents(t.sceneEvents, lines);
    records += checkEvents(t.crossfadeEvents, lines);
    records += checkEvents(t.switchKeysEvents, lines);
    records += checkEvents(t.overlayEvents, lines);
    records += checkEvents(t.fadeEvents, lines);
    records += checkEvents(t.textureRotationEvents, lines);
    records += checkEvents(t.renderInPictureEvents, lines);
    records += checkEvents(t.pictureRotationEvents, lines);
    records += checkEvents(t.textEvents, lines);
    records += checkEvents(t.musicSwitchEvents, lines);
    // hidetranspinfog, flaresize and slowflares share one record type.
    records += checkEvents(t.sceneSettingEvents, lines);
    // Each record takes a line of at least a command word ("addpic", six letters). Repeat
    // passes may read again a quarter of a mebibyte of text in all, and never more.
    const size_t readable = std::strlen(text.c_str()) + (size_t{1} << 18) + (size_t{1} << 16);
    ZEL_REQUIRE(records <= readable / 6 + 1);

    each(t.sceneEvents, [](const SceneEvent& e) { ZEL_REQUIRE(terminated(e.sceneName)); });
    each(t.crossfadeEvents, [](const CrossfadeEvent& e) { ZEL_REQUIRE(terminated(e.sceneName)); });
    each(t.renderInPictureEvents, [](const RenderInPictureEvent& e) {
        ZEL_REQUIRE(terminated(e.sceneName) && terminated(e.pictureName));
    });
    each(t.switchKeysEvents,
         [](const SwitchKeysEvent& e) { ZEL_REQUIRE(terminated(e.keySceneName)); });
    each(t.overlayEvents, [](const OverlayEvent& e) {
        ZEL_REQUIRE(terminated(e.pictureName));
        // Without end values the overlay stands still.
        ZEL_REQUIRE(e.to.opacity != -1.0 || e.from.opacity == -1.0);
    });
    each(t.textEvents, [](const TextEvent& e) {
        ZEL_REQUIRE(terminated(e.text) && terminated(e.fontMapName));
        ZEL_REQUIRE(e.to.opacity != -1.0 || e.from.opacity == -1.0);
        if (e.quoted) ZEL_REQUIRE(std::strchr(e.text, '"') == nullptr);
    });
    each(t.pictureRotationEvents,
         [](const PictureRotationEvent& e) { ZEL_REQUIRE(terminated(e.pictureName)); });
    each(t.sceneSettingEvents,
         [](const SceneSettingEvent& e) { ZEL_REQUIRE(terminated(e.sceneName)); });
    each(t.textureRotationEvents, [](const TextureRotationEvent& e) {
        ZEL_REQUIRE(terminated(e.sceneName) && terminated(e.objectName));
    });
    each(t.musicSwitchEvents, [](const MusicSwitchEvent& e) {
        ZEL_REQUIRE(terminated(e.filePath));
        ZEL_REQUIRE(std::strpbrk(e.filePath, "\r\n") == nullptr);
    });

    CheckingHandler handler;
    // Half the inputs go on past a failed command, as a check of the whole show does.
    handler.keepGoing = size % 2 == 1;
    const bool done = readLoadCommands(text.c_str(), handler, &diagnostics, handler.keepGoing);
    if (handler.failed) ZEL_REQUIRE(!done);
    // One command a line at most.
    ZEL_REQUIRE(handler.calls <= lines);
    return 0;
}
