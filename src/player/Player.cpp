// The Player's load operation, its load commands and the frame update that schedules the show.
#include "player/Player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "audio/Music.h"
#include "audio/MusicTimeline.h"
#include "clip/RenderContext.h"
#include "platform/Clock.h"
#include "player/FontMap.h"
#include "player/LoadingFont.h"
#include "render/SceneRenderer.h"
#include "script/BuiltinScript.h"
#include "script/TextResource.h"

namespace zel {
namespace {

// A started record: its start tick has come.
bool started(double g, int32_t startTick) {
    // g is the show time in ticks with the time correction already taken off, and it may be
    // fractional: for start tick 100, 99.9 has not started and 100.0 has. Testing for "reached"
    // instead of "equal" means a late frame cannot skip a record.
    return g - startTick >= 0.0;
}
// A started record that has not ended; its end tick is still part of it.
bool running(double g, int32_t startTick, int32_t endTick) {
    // For ticks 10 to 20, g = 20.0 still runs and 20.1 does not, so a record starting and ending
    // on tick 10 runs at g = 10.0 exactly.
    return started(g, startTick) && g <= endTick;
}

// frameOffset: the record's own, or the one a key switch gave a cross-fade.
double sceneTime(const SceneEvent& e, double g, int32_t frameOffset) {
    // With start tick 100, speed 0.5 and offset 30, g = 140 gives (140 - 100) * 0.5 + 30 = 50.
    return (g - e.startTick) * e.speed + frameOffset;
}

// from + (to - from) / n x f; a record that starts and ends on one tick shows its from value
// instead of dividing by zero.
double interpolate(double from, double to, double f, double n) {
    if (n == 0.0) return from;
    // From 0.2 to 0.8 over n = 60, f = 30 gives 0.5. Nothing clamps the result here; callers test
    // running() first, which keeps f within 0..n.
    return from + (to - from) / n * f;
}

// Truncation towards zero that saturates instead of overflowing.
int32_t truncToInt(double v) {
    // NaN is the one value unequal to itself. It has to be caught before the cast, as do the
    // out-of-range values below, because converting them to an integer is undefined behaviour.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The started record with the greatest start tick; the first in the list among equals.
template <class T>
const T* latestStarted(const std::vector<T>& list, double g) {
    // The list need not be sorted, since the whole of it is scanned. The result points into the
    // list, which is what lets indexIn turn it back into an index.
    const T* best = nullptr;
    for (const T& e : list)
        if (started(g, e.startTick) && (best == nullptr || e.startTick > best->startTick))
            best = &e;
    return best;
}

// The index of a record in its list.
template <class T>
size_t indexIn(const std::vector<T>& list, const T* e) {
    // e must point into this same list. The index is then used on bound_ and run_, whose entries
    // run parallel to the timeline's records.
    return static_cast<size_t>(e - list.data());
}

// The latest started cross-fade, and the one it overtook (each may be null).
void latestCrossfades(const Timeline& tl, double g, const CrossfadeEvent*& best,
                      const CrossfadeEvent*& previous) {
    // Both pointers must be null on entry, because the scan takes a null best as "none yet". With
    // records starting at 100, 200 and 300 in that order and g = 250, best ends as 200 and
    // previous as 100.
    for (const CrossfadeEvent& e : tl.crossfadeEvents) {
        if (!started(g, e.startTick)) continue;
        if (best == nullptr) {
            best = &e;
        } else if (e.startTick > best->startTick) {
            previous = best;
            best = &e;
        }
    }
}

template <class T, class F>
void forEachRecord(const std::vector<T>& list, F f) {
    for (const T& e : list) f(e);
}

// Every record that has an end tick as well as a start.
template <class F>
void forEachSpan(const Timeline& t, F f) {
    // f is called with a different record type per list, so it has to be a generic callable. A new
    // kind of record with an end tick must be added here, or lastEndTick and lastTimedTick will
    // not count it.
    forEachRecord(t.crossfadeEvents, f);
    forEachRecord(t.renderInPictureEvents, f);
    forEachRecord(t.overlayEvents, f);
    forEachRecord(t.textEvents, f);
    forEachRecord(t.pictureRotationEvents, f);
    forEachRecord(t.fadeEvents, f);
    forEachRecord(t.textureRotationEvents, f);
}

// The first of a name among the loaded, byte for byte.
template <class T>
T* findNamed(const std::vector<std::unique_ptr<T>>& list, const char* name) {
    // The result is borrowed: it stays valid when the list grows, because the vector moves the
    // owning pointers and not the objects.
    for (const auto& e : list)
        if (std::strcmp(e->name(), name) == 0) return e.get();
    return nullptr;
}

// Render passes in the order a texture rotation searches them for its object.
SceneObject* findObject(Scene& scene, const char* name) {
    // The first match wins, so a name used in two passes resolves to the earlier pass. Unnamed
    // objects are skipped, which keeps an empty object name in a record from matching one of them.
    for (RenderPass* pass : {&scene.flatPass, &scene.smoothPass, &scene.transparentPass,
                             &scene.transparentOutlinePass, &scene.outlinePass})
        for (const auto& o : pass->objects)
            if (!o->name.empty() && o->name == name) return o.get();
    return nullptr;
}

}  // namespace

Player::Player(const PlayerSetup& setup)
    : setup_(setup),
      diagnostics_(setup.scriptText != nullptr ? setup.scriptName : "built-in script",
                   setup.diagnosticsOut) {}

// Defined here, where the headers of the owned types are included, because a unique_ptr can only
// destroy a complete type.
Player::~Player() = default;

// ---- what the show holds -----------------------------------------------------------------

Scene* Player::findScene(const char* name) const {
    // With two scenes of one name the first loaded is found. Callers must expect null.
    for (const auto& s : scenes_)
        if (s->name == name) return s.get();
    return nullptr;
}

Picture* Player::findPicture(const char* name) const {
    // The record list can hold textures that are not a Picture, so null means either that the name
    // is unknown or that it belongs to another kind of record.
    return dynamic_cast<Picture*>(pictures_.findByName(name));
}

FontMap* Player::findFontMap(const char* name) const {
    return findNamed(fontMaps_, name);
}

TextResource* Player::findText(const char* name) const {
    return findNamed(texts_, name);
}

Scene& Player::adoptScene(std::unique_ptr<Scene> scene) {
    // The reference is taken before the move; the scene itself stays where it is when its owner
    // goes into the list.
    Scene& s = *scene;
    scenes_.push_back(std::move(scene));
    // bound_ holds pointers looked up by name, so a scene added later may fill an entry that was
    // null. Clearing the flag makes the next update look the names up again.
    namesBound_ = false;
    return s;
}

Picture& Player::adoptPicture(std::unique_ptr<Picture> picture) {
    Picture& p = *picture;
    pictures_.append(std::move(picture));
    namesBound_ = false;
    return p;
}

LoadContext Player::loadContext() {
    LoadContext ctx{*setup_.device, *setup_.files, pictures_};
    ctx.readPastFailedObjects = setup_.checkOnly;  // a check: every failed object is told
    return ctx;
}

int32_t Player::lastTimedTick() const {
    // lastEndTick gives -1 when nothing has an end, so the result starts at 0 at the least. Start
    // ticks of the records with an end are counted as well, since a record's end may lie before
    // its start. The playmusic and exit ticks are not counted.
    int32_t last = std::max(lastEndTick(), 0);
    auto start = [&last](const auto& e) { last = std::max(last, e.startTick); };
    const Timeline& t = timeline_;
    forEachRecord(t.sceneEvents, start);
    forEachRecord(t.switchKeysEvents, start);
    forEachRecord(t.sceneSettingEvents, start);
    forEachRecord(t.musicSwitchEvents, start);
    forEachSpan(t, start);
    return last;
}

int32_t Player::lastEndTick() const {
    int32_t last = -1;
    forEachSpan(timeline_, [&last](const auto& e) { last = std::max(last, e.endTick); });
    return last;
}

bool Player::musicPlays() const {
    // A music switch counts even with nothing loaded, because update creates the Music itself when
    // the switch comes due. A start tick of -1 means there is no playmusic line.
    return (music_ != nullptr && timeline_.musicStartTick != -1) ||
           !timeline_.musicSwitchEvents.empty();
}

bool Player::musicEnded(double) const {
    return music_ != nullptr && music_->ended();
}

// ---- loading -----------------------------------------------------------------------------

bool Player::load() {
    // The steps build on each other: the script must be read before the run state and the
    // cross-fade target can be set up, the loading font must exist before load commands show
    // progress, and names can be checked only after those commands have run.
    Device* device = setup_.device;
    if (device == nullptr) {
        std::fprintf(stderr, "zelvanor: no device to load the show on\n");
        return false;
    }
    if (setup_.files == nullptr) {
        std::fprintf(stderr, "zelvanor: no data folder to load the show from\n");
        return false;
    }
    DisplayMode mode;
    device->getDisplayMode(mode);
    probeSurface_.reset();
    // The surface takes the display mode's format, so the mode is read first. frameAt puts this
    // surface into each frame context.
    device->createImageSurface(1, 1, mode.format, probeSurface_);

    scriptText_ = setup_.scriptText != nullptr ? setup_.scriptText : kBuiltinScript;
    // strlen stops at the first zero byte while scriptBytes is the full size. A 900-byte script
    // with a zero at offset 400 has length 400, so the line holding that byte is reported and the
    // rest is not read.
    if (const size_t length = std::strlen(scriptText_); length < setup_.scriptBytes)
        diagnostics_.report(diagnostics_.lineOf(scriptText_, scriptText_ + length),
                            "a zero byte ends the script here (is it a text file?)");
    timeline_ = readTimeline(scriptText_, &diagnostics_);
    // The run state's flags and offsets are indexed like the timeline's records, so it must be
    // rebuilt whenever the timeline is read again.
    run_ = RunState(timeline_);
    namesBound_ = false;

    // The target is made only for a script that has cross-fades, and failing to make it then fails
    // the load, in a check as well.
    if (!timeline_.crossfadeEvents.empty()) {
        if (!setUpCrossfade(*device, setup_.screenWidth, setup_.screenHeight, setup_.depthFormat,
                            crossfadeTarget_))
            return false;
    }

    // A font that cannot be built only leaves the progress number invisible.
    loadingFont_ = std::make_unique<LoadingFont>("Arial", setup_.screenHeight / 40, kFontBold);
    if (succeeded(loadingFont_->build(*device))) loadingFont_->createVertexBuffer(*device);

    const bool checking = setup_.checkOnly;
    bool loaded = readLoadCommands(scriptText_, *this, &diagnostics_, checking);
    // A normal run gives up at a failed load command. A check goes on, so that the problems found
    // below are reported too, and carries the failure to the final return in loaded.
    if (!loaded && !checking) return false;
    // A normal run opens a switched music file only when its tick comes, so a check has to try
    // those files here. The scene textures are looked at only if the switches passed.
    if (checking && (!checkMusicSwitches() || !sceneTexturesLoaded())) loaded = false;
    checkLoadedNames();
    diagnostics_.finish();
    if (setup_.strict && !checking && diagnostics_.count() > 0) {
        std::fprintf(stderr, "zelvanor: %s: not played: %zu problem%s and --strict\n",
                     diagnostics_.file().c_str(), diagnostics_.count(),
                     diagnostics_.count() == 1 ? "" : "s");
        return false;
    }

    // Every picture drawn once, last registered first, so its texture is ready before the
    // first frame needs it.
    std::vector<Picture*> drawn;
    // The pointers are gathered first so that the list can be walked backwards below; records that
    // are not a Picture are left out.
    for (const auto& r : pictures_.records())
        if (auto* p = dynamic_cast<Picture*>(r.get())) drawn.push_back(p);
    device->beginScene();
    // frameAt dereferences both batches, so it must not be called while either is null.
    if (setup_.triangleBatch != nullptr && setup_.lineBatch != nullptr) {
        const RenderContext frame = frameAt(0.0);
        for (auto it = drawn.rbegin(); it != drawn.rend(); ++it)
            drawPictureAt(frame, **it, 0, 0, 1, 1, 1);
    }
    device->endScene();
    // A check is passed only by a show without a single problem.
    return !checking || (loaded && diagnostics_.count() == 0);
}

void Player::progress(double value) {
    // No null check here: load() has already refused to go on without a device before any load
    // command can report progress.
    Device& d = *setup_.device;
    d.clear(0, nullptr, kClearTarget | kClearZBuffer, 0x00000000, 1.0f, 0);
    char text[32];
    std::snprintf(text, sizeof text, "%.2lf", value);
    // Clamping before the conversion keeps the alpha within one byte, since it is shifted to the
    // top of the colour below. At 0.5 it is 127, and on a screen 800 wide the number then stands
    // at x = 200.
    const uint32_t alpha = static_cast<uint32_t>(std::clamp(value, 0.0, 1.0) * 255.0);
    d.beginScene();
    if (loadingFont_)
        loadingFont_->drawText(d, static_cast<float>(setup_.screenWidth * value * 0.5),
                               static_cast<float>(setup_.screenHeight / 4),
                               (alpha << 24) | 0xFFFFFF, text, 0);
    d.endScene();
    d.present();
}

bool Player::loadScene(const char* name, const char* path) {
    // The name is noted before the load is tried, so that a scene that fails to load is not
    // reported a second time by bindNames as never loaded.
    sceneNames_.insert(name);
    auto scene = std::make_unique<Scene>();
    scene->name = name;
    // The scene joins the list only once its file has loaded; on failure the half-filled scene is
    // destroyed on return.
    if (!loadSceneFile(loadContext(), *scene, path)) return false;
    adoptScene(std::move(scene));
    return true;
}

bool Player::loadKeys(const char* name, const char* path) {
    sceneNames_.insert(name);
    auto scene = std::make_unique<Scene>();
    scene->name = name;
    if (!loadKeyScene(loadContext(), *scene, path)) return false;
    adoptScene(std::move(scene));
    return true;
}

std::unique_ptr<Picture> Player::newPicture(const char* name) {
    // Noted even if the load fails later, for the same reason as scene names. The caller appends
    // the picture to pictures_ once its own load has succeeded.
    pictureNames_.insert(name);
    auto p = std::make_unique<Picture>();
    p->setName(name);
    return p;
}

bool Player::loadPic(const char* name, const char* path) {
    std::unique_ptr<Picture> p = newPicture(name);
    if (!p->loadPlain(*setup_.device, *setup_.files, path)) return false;
    pictures_.append(std::move(p));
    return true;
}

bool Player::loadPict(const char* name, uint32_t colour, const char* path) {
    std::unique_ptr<Picture> p = newPicture(name);
    if (!p->loadKeyed(*setup_.device, *setup_.files, path, colour)) return false;
    pictures_.append(std::move(p));
    return true;
}

bool Player::loadPica(const char* name, const char* path) {
    std::unique_ptr<Picture> p = newPicture(name);
    if (!p->loadWithAlpha(*setup_.device, *setup_.files, path)) return false;
    pictures_.append(std::move(p));
    return true;
}

bool Player::loadAlpha(const char* name, const char* path) {
    // The alpha goes into a record that already exists, so the script must load the picture first.
    // Any texture record of that name will do, not just a Picture.
    TextureRecord* r = pictures_.findByName(name);
    if (r == nullptr) {
        std::fprintf(stderr, "zelvanor: %s: loadalpha names no loaded picture \"%s\"\n", path,
                     name);
        return false;
    }
    return r->mergeAlpha(*setup_.device, *setup_.files, path);
}

bool Player::loadText(const char* name, const char* path) {
    textNames_.insert(name);
    auto text = std::make_unique<TextResource>();
    text->setName(name);
    if (!text->load(*setup_.files, path)) return false;
    texts_.push_back(std::move(text));
    return true;
}

bool Player::loadKeymap(const char* name, const char* path) {
    fontMapNames_.insert(name);
    auto map = std::make_unique<FontMap>();
    map->setName(name);
    if (!readFontMap(*map, *setup_.files, path)) return false;
    fontMaps_.push_back(std::move(map));
    return true;
}

bool Player::setFont(const char* fontMapName, const char* pictureName) {
    FontMap* map = findFontMap(fontMapName);
    if (map == nullptr) {
        std::fprintf(stderr, "zelvanor: setfont names no loaded font map \"%s\"\n", fontMapName);
        return false;
    }
    Picture* picture = findPicture(pictureName);
    if (picture == nullptr) {
        std::fprintf(stderr, "zelvanor: setfont names no loaded picture \"%s\"\n", pictureName);
        return false;
    }
    // The font map only borrows the picture, which pictures_ owns. Both must be loaded before this
    // command, and a later setfont for the same map replaces the picture.
    map->picture = picture;
    return true;
}

bool Player::createPic(const char* name) {
    std::unique_ptr<Picture> p = newPicture(name);
    // The targets set up here are the ones update passes to renderInPicture when it draws a scene
    // into a picture.
    if (!createRenderPicture(*setup_.device, setup_.depthFormat, *p, pictureTargets_)) return false;
    pictures_.append(std::move(p));
    return true;
}

bool Player::newMusic() {
    if (setup_.audio == nullptr) {
        std::fprintf(stderr, "zelvanor: no sound system to play music with\n");
        return false;
    }
    // Earlier music stays alive in loadedMusic_ while music_ moves to the newest. music_ is set
    // before any file is opened, so it is not null after a failed load either; checkLoadedNames
    // therefore looks at the stream and module handles.
    loadedMusic_.push_back(std::make_unique<Music>(*setup_.audio, setup_.messageBox));
    music_ = loadedMusic_.back().get();
    return true;
}

bool Player::loadMod(const char* path) {
    // The order matters: music_ may still be null until newMusic has succeeded.
    return newMusic() && music_->loadModule(path);
}

bool Player::loadStream(const char* path) {
    return newMusic() && music_->loadStream(path);
}

// ---- what the script names -------------------------------------------------------------

namespace {

// The name nearest to a misspelt one among those loaded, for a "did you mean" hint.
std::string hintFrom(const std::set<std::string>& names, const char* name) {
    // The candidates point into the strings of names, which stays unchanged here, and the chosen
    // word is copied into the returned string.
    std::vector<const char*> candidates;
    for (const std::string& n : names) candidates.push_back(n.c_str());
    const char* near = nearestWord(name, candidates.data(), candidates.size());
    return near ? std::string(" (did you mean ") + near + "?)" : std::string();
}

}  // namespace

// Looks up the names in the timeline and stores one entry per record in the same order, null when
// nothing is found, so that update can use a record's index directly. With problems null it only
// binds; otherwise it also collects a message for each unknown name.
void Player::bindNames(std::set<std::pair<int32_t, std::string>>* problems) {
    std::set<std::string> scenes = sceneNames_, pictures = pictureNames_, texts = textNames_,
                          fontMaps = fontMapNames_;
    // Scenes and pictures adopted from elsewhere count as loaded too.
    for (const auto& sc : scenes_) scenes.insert(sc->name);
    for (const auto& r : pictures_.records())
        if (dynamic_cast<Picture*>(r.get()) != nullptr) pictures.insert(r->name);

    // A name is said when no load command was asked to make it: one that failed to load was
    // said by its load command, and a missing one by the reader.
    auto need = [problems](const std::set<std::string>& names, int32_t line, const char* command,
                           const char* kind, const char* name) {
        // The set sorts by line and then by text and drops equal pairs, so a line repeated into
        // many records yields one message.
        if (problems == nullptr || *name == '\0' || names.count(name) != 0) return;
        problems->insert({line, std::string(command) + ": no " + kind + " \"" + name +
                                    "\" was loaded" + hintFrom(names, name)});
    };
    const Timeline& t = timeline_;
    TimelineBindings b;
    for (const SceneEvent& e : t.sceneEvents) {
        b.scenes.push_back(findScene(e.sceneName));
        need(scenes, e.scriptLine, "playscene", "scene", e.sceneName);
    }
    for (const CrossfadeEvent& e : t.crossfadeEvents) {
        b.crossfades.push_back(findScene(e.sceneName));
        need(scenes, e.scriptLine, "crossfade", "scene", e.sceneName);
    }
    for (const RenderInPictureEvent& e : t.renderInPictureEvents) {
        b.renderInPictures.push_back({findScene(e.sceneName), findPicture(e.pictureName)});
        need(scenes, e.scriptLine, "renderinpic", "scene", e.sceneName);
        need(pictures, e.scriptLine, "renderinpic", "picture", e.pictureName);
    }
    for (const SwitchKeysEvent& e : t.switchKeysEvents) {
        // loadkeys scenes are in the scene list too.
        b.keySources.push_back(findScene(e.keySceneName));
        need(scenes, e.scriptLine, "switchkeys", "scene", e.keySceneName);
    }
    for (const OverlayEvent& e : t.overlayEvents) {
        // The rotation pointers stored in this entry point into timeline_, so the bindings are
        // stale once the timeline is read again; load clears namesBound_ right after doing so.
        // They keep list order, the order in which the turns are applied.
        TimelineBindings::Overlay& o = b.overlays.emplace_back();
        o.picture = findPicture(e.pictureName);
        // A rotation turns every overlay of its picture's name.
        for (const PictureRotationEvent& r : t.pictureRotationEvents)
            if (std::strcmp(r.pictureName, e.pictureName) == 0) o.rotations.push_back(&r);
        need(pictures, e.scriptLine, e.additive ? "addpic" : "showpic", "picture", e.pictureName);
    }
    for (const PictureRotationEvent& e : t.pictureRotationEvents)
        need(pictures, e.scriptLine, "rotatepic", "picture", e.pictureName);
    for (const TextEvent& e : t.textEvents) {
        // A quoted text is drawn as it stands; a word names a loaded text.
        b.texts.push_back({findFontMap(e.fontMapName), e.quoted ? nullptr : findText(e.text)});
        need(fontMaps, e.scriptLine, "showtext", "font map", e.fontMapName);
        if (!e.quoted) need(texts, e.scriptLine, "showtext", "text", e.text);
    }
    for (const SceneSettingEvent& e : t.sceneSettingEvents) {
        b.sceneSettings.push_back(findScene(e.sceneName));
        need(scenes, e.scriptLine,
             e.kind == SceneSettingKind::FlareSize    ? "flaresize"
             : e.kind == SceneSettingKind::SlowFlares ? "slowflares"
                                                      : "hidetranspinfog",
             "scene", e.sceneName);
    }
    for (const TextureRotationEvent& e : t.textureRotationEvents) {
        Scene* sc = findScene(e.sceneName);
        SceneObject* object = sc != nullptr ? findObject(*sc, e.objectName) : nullptr;
        b.textureRotations.push_back(object);
        need(scenes, e.scriptLine, "rottexture", "scene", e.sceneName);
        // A missing object is reported only when its scene was found; without the scene there is
        // nothing to search.
        if (problems != nullptr && sc != nullptr && object == nullptr)
            problems->insert({e.scriptLine, std::string("rottexture: scene \"") + e.sceneName +
                                                "\" has no object \"" + e.objectName + "\""});
    }
    bound_ = std::move(b);
    namesBound_ = true;
}

void Player::checkLoadedNames() {
    // Said in script order, each record line once however often a repeat made it.
    std::set<std::pair<int32_t, std::string>> found;
    bindNames(&found);
    const Timeline& t = timeline_;
    if (t.musicStartTick != -1 && music_ == nullptr && t.musicSwitchEvents.empty())
        found.insert({t.musicStartLine, "playmusic: no music was loaded (loadstream or loadmod)"});
    for (const auto& [line, message] : found) diagnostics_.report(line, message);

    const bool nothingLoaded = scenes_.empty() && pictures_.count() == 0 && texts_.empty() &&
                               fontMaps_.empty() && music_ == nullptr;
    const size_t records =
        t.sceneEvents.size() + t.crossfadeEvents.size() + t.switchKeysEvents.size() +
        t.overlayEvents.size() + t.fadeEvents.size() + t.sceneSettingEvents.size() +
        t.textureRotationEvents.size() + t.renderInPictureEvents.size() +
        t.pictureRotationEvents.size() + t.textEvents.size() + t.musicSwitchEvents.size();
    const bool nothingScheduled = records == 0 && t.musicStartTick == -1 && t.exitTick == -1;
    // Names that load commands tried to make count as commands, so a script whose scenes or
    // pictures all failed to load is not called empty.
    if (nothingLoaded && nothingScheduled && sceneNames_.empty() && pictureNames_.empty()) {
        diagnostics_.report(0, "the script has no command");
        return;
    }
    if (music_ != nullptr && (music_->stream != 0 || music_->module != 0) &&
        t.musicStartTick == -1)
        diagnostics_.report(0, "the music is loaded but never started (no playmusic line)");
    if (t.sceneEvents.empty())
        diagnostics_.report(0, "there is no playscene line, and without a playing scene "
                               "nothing is drawn, not even pictures, texts or fades");
}

bool Player::sceneTexturesLoaded() const {
    // An object without a texture file needs no texture and passes. One that names a file must
    // have both a picture and a texture in it.
    for (const auto& sc : scenes_) {
        for (const auto& lens : sc->ownedPictures)
            if (!lens->texture) return false;
        for (const RenderPass* pass : {&sc->flatPass, &sc->smoothPass, &sc->transparentPass,
                                       &sc->transparentOutlinePass, &sc->outlinePass})
            for (const auto& o : pass->objects)
                if (!o->textureFile.empty() && (o->picture == nullptr || !o->picture->texture))
                    return false;
    }
    return true;
}

bool Player::checkMusicSwitches() {
    bool all = true;
    std::set<std::string> tried;
    for (const MusicSwitchEvent& e : timeline_.musicSwitchEvents) {
        // insert returns false in second for a file already tried, so each file is opened once.
        // Without a sound system no file is tried and the check passes.
        if (!tried.insert(e.filePath).second || setup_.audio == nullptr) continue;
        // A temporary that closes with each turn of the loop; music_ is left alone. A failure does
        // not stop the loop, so the remaining files are still tried.
        Music music(*setup_.audio, setup_.messageBox);
        if (!music.loadStream(e.filePath)) all = false;
    }
    return all;
}

// ---- one frame ---------------------------------------------------------------------------

bool Player::mainSceneAt(double t, std::string& name, double& time) {
    // Makes the same choice of main scene as update() and must be kept in step with it. It works
    // from the records' names, so it needs no bindings, and it leaves name and time untouched when
    // it returns false.
    const double g = t - timeCorrection_;
    const SceneEvent* main = latestStarted(timeline_.sceneEvents, g);
    if (main == nullptr) return false;
    int32_t frameOffset = main->frameOffset;
    const CrossfadeEvent* best = nullptr;
    const CrossfadeEvent* previous = nullptr;
    latestCrossfades(timeline_, g, best, previous);
    if (previous != nullptr && previous->startTick > main->startTick) {
        main = previous;
        frameOffset = run_.crossfadeFrameOffsets[indexIn(timeline_.crossfadeEvents, previous)];
    }
    name = main->sceneName;
    time = sceneTime(*main, g, frameOffset);
    return true;
}

// Exit and music come first because they can end the show. Scenes rendered into pictures follow,
// then the main scene or cross-fade, and last the overlays, texts and fade, each drawn over what
// came before.
void Player::update(double t) {
    Device* device = setup_.device;
    if (device == nullptr || exitRequested_) return;
    if (!namesBound_) bindNames(nullptr);
    const Timeline& tl = timeline_;
    // Fixed for the whole frame: if a music switch below changes timeCorrection_, the new value
    // counts from the next update.
    const double g = t - timeCorrection_;

    if (tl.exitTick != -1 && tl.exitTick <= g) {
        exitRequested_ = true;
        // Set only for the script's own exit; the music failures below set exitRequested_ alone,
        // so the two endings can be told apart.
        exitCommandReached_ = true;
        return;
    }
    if (!startMusicWhenDue(music_, tl.musicStartTick, g)) {
        exitRequested_ = true;
        return;
    }
    for (size_t i = 0; i < tl.musicSwitchEvents.size(); ++i) {
        const MusicSwitchEvent& e = tl.musicSwitchEvents[i];
        // The flag makes each switch happen once, though its tick stays reached in all later
        // frames. Several switches due in one frame run in list order.
        if (!started(g, e.startTick) || run_.musicSwitched[i]) continue;
        // The time the switch takes is taken out of the timeline.
        if ((music_ == nullptr && !newMusic()) || setup_.clock == nullptr ||
            !switchMusic(*music_, e.filePath, *setup_.clock, timeCorrection_)) {
            exitRequested_ = true;
            return;
        }
        run_.musicSwitched[i] = true;
    }

    // Tested after the exit and music steps, so those still work when there is nothing to draw
    // with.
    if (setup_.triangleBatch == nullptr || setup_.lineBatch == nullptr) return;
    // The one clock reading of this frame: every flare fades by it.
    const RenderContext frame =
        frameAt(setup_.clock ? static_cast<double>(setup_.clock->millis()) : 0.0);
    // A scene is drawn with the beat it was last given as a main or cross-fade scene.
    const auto withBeatOf = [&](const Scene& scene) {
        // A copy, so that the beat of one scene does not leak into the shared frame used for the
        // others.
        RenderContext f = frame;
        f.beat = beatOf(scene);
        return f;
    };

    device->beginScene();

    // Done before the main scene so that an overlay can show the picture with this frame's
    // content. The beats are updated further down, so these scenes use the beat from an earlier
    // frame.
    for (size_t i = 0; i < tl.renderInPictureEvents.size(); ++i) {
        const RenderInPictureEvent& e = tl.renderInPictureEvents[i];
        if (!running(g, e.startTick, e.endTick)) continue;
        const TimelineBindings::SceneInPicture& to = bound_.renderInPictures[i];
        if (to.picture == nullptr || to.scene == nullptr) continue;
        renderInPicture(withBeatOf(*to.scene), *to.scene, sceneTime(e, g, e.frameOffset),
                        *to.picture, pictureTargets_);
    }

    const SceneEvent* main = latestStarted(tl.sceneEvents, g);
    if (main == nullptr) {
        // Nothing plays yet: a black screen rather than whatever the back buffer last held.
        device->clear(0, nullptr, kClearTarget | kClearZBuffer, 0, 1.0f, 0);
        device->endScene();
        return;
    }
    // Null if the scene could not be found. The code below then still runs, and a cross-fade or
    // the overlays may draw.
    Scene* mainScene = bound_.scenes[indexIn(tl.sceneEvents, main)];
    int32_t mainOffset = main->frameOffset;

    if (music_ != nullptr) music_->spectrum(spectrum_);
    // The scale comes from the playscene record, and the same beat is given to the cross-fade's
    // scene below.
    const int32_t beat = beatValue(spectrum_, main->levelScale);
    if (mainScene != nullptr) beats_[mainScene] = beat;

    const SwitchKeysEvent* keys = latestStarted(tl.switchKeysEvents, g);
    // The 0 is a placeholder: k is used only after keys has been tested for null.
    const size_t k = keys != nullptr ? indexIn(tl.switchKeysEvents, keys) : 0;

    for (size_t i = 0; i < tl.sceneSettingEvents.size(); ++i) {
        const SceneSettingEvent& e = tl.sceneSettingEvents[i];
        // Once is enough, because the value stays in the scene. A record whose scene is missing
        // keeps its flag clear and is looked at again next frame.
        if (!started(g, e.startTick) || run_.settingApplied[i]) continue;
        Scene* scene = bound_.sceneSettings[i];
        if (scene == nullptr) continue;
        switch (e.kind) {
            case SceneSettingKind::HideTransparentInFog:
                scene->hideTransparentInFog = e.flagValue != 0;
                break;
            case SceneSettingKind::FlareSize:
                scene->flareSize = e.size;
                break;
            case SceneSettingKind::SlowFlares:
                scene->slowFlares = e.flagValue != 0;
                break;
        }
        run_.settingApplied[i] = true;
    }

    // Has to come before the scene is drawn, so that the new texture coordinates show in this
    // frame.
    rotateTextures(g);

    const CrossfadeEvent* best = nullptr;
    const CrossfadeEvent* previous = nullptr;
    latestCrossfades(tl, g, best, previous);
    // A cross-fade overtaken by a later one goes on playing its scene as the main scene.
    if (previous != nullptr && previous->startTick > main->startTick) {
        const size_t p = indexIn(tl.crossfadeEvents, previous);
        main = previous;
        mainScene = bound_.crossfades[p];
        mainOffset = run_.crossfadeFrameOffsets[p];
    }

    bool drawn = false;
    // The end tick is not tested: a finished cross-fade goes on showing its scene at full alpha
    // until a playscene starts on the same tick or later, or another cross-fade replaces it.
    if (best != nullptr && best->startTick > main->startTick) {
        const size_t f = indexIn(tl.crossfadeEvents, best);
        if (Scene* b = bound_.crossfades[f]) {
            // A reference, because a key switch changes the offset both for the times computed
            // below and for later frames.
            int32_t& offset = run_.crossfadeFrameOffsets[f];
            // During a cross-fade the new keys go to the incoming scene, not to the main one. If
            // the switch returns false the flag stays clear and it is tried again next frame.
            if (keys != nullptr && !run_.keysSwitched[k])
                run_.keysSwitched[k] =
                    switchKeysDuringCrossfade(*best, offset, *b, *keys, bound_.keySources[k]);
            beats_[b] = beat;
            // Converted before subtracting, so that ticks far apart cannot overflow 32 bits.
            const double span = static_cast<double>(best->endTick) - best->startTick;
            // A cross-fade without duration is complete at once.
            const double a = span > 0.0 ? (g - best->startTick) * 255.0 / span : 255.0;
            // For a fade from 100 to 200, g = 150 gives 127.5 and so alpha 127; from g = 200 on it
            // stays at 255.
            const int32_t alpha = a >= 255.0 ? 255 : truncToInt(a);
            if (mainScene != nullptr && crossfadeTarget_.texture)
                drawCrossfade(crossfadeTarget_, withBeatOf(*mainScene), *mainScene,
                              sceneTime(*main, g, mainOffset), withBeatOf(*b), *b,
                              sceneTime(*best, g, offset), alpha);
            else
                renderScene(withBeatOf(*b), *b, sceneTime(*best, g, offset));
            drawn = true;
        }
    }
    // Reached when no cross-fade is newer than the main scene, or when the newer one's scene was
    // not found.
    if (!drawn && mainScene != nullptr) {
        if (keys != nullptr && !run_.keysSwitched[k]) {
            if (Scene* source = bound_.keySources[k]) {
                copyMotionFrom(*mainScene, *source);
                run_.keysSwitched[k] = true;
            }
        }
        renderScene(withBeatOf(*mainScene), *mainScene, sceneTime(*main, g, mainOffset));
        drawn = true;
    }
    // Gives the overlays a black background in place of old back buffer content.
    if (!drawn) device->clear(0, nullptr, kClearTarget | kClearZBuffer, 0, 1.0f, 0);

    drawOverlays(frame, g);
    drawTexts(frame, g);
    drawLatestFade(frame, g);
    device->endScene();
}

int32_t Player::beatOf(const Scene& scene) const {
    // find instead of the index operator, which would insert an entry and cannot be used in a
    // const method. A scene never given a beat gets 0.
    const auto it = beats_.find(&scene);
    return it != beats_.end() ? it->second : 0;
}

RenderContext Player::frameAt(double millis) const {
    // The device and both batches are dereferenced here, so callers must have checked them. The
    // beat is not set; update fills it in per scene.
    return {*setup_.device,
            *setup_.triangleBatch,
            *setup_.lineBatch,
            setup_.screenWidth,
            setup_.screenHeight,
            probeSurface_.get(),
            millis};
}

bool Player::switchKeysDuringCrossfade(const CrossfadeEvent& fade, int32_t& frameOffset, Scene& b,
                                       const SwitchKeysEvent& keys, Scene* keySource) {
    // The scene time at show tick 0, that is sceneTime with g = 0: offset 50, start tick 100 and
    // speed 0.5 give 50 - 100 * 0.5 = 0.
    const double base = frameOffset - fade.startTick * fade.speed;
    // The backup is taken only when keysScene_ holds another scene. If it already holds b's, b may
    // by now be moving with borrowed keys, and copying again would lose its own motion.
    if (keysScene_.name != b.name) {
        copyMotionFrom(keysScene_, b);  // keysScene keeps b's own motion
        keysScene_.name = b.name;
        keysScene_.lastSceneTime = base;
    }
    // Written before the branches because the last one reads it back: there the new offset is this
    // base, truncated.
    if (keysSourceScene_ != nullptr) keysSourceScene_->lastSceneTime = base;
    // The backup now bears b's name, so this asks whether the switch names a scene other than b
    // itself. Another name lends b that scene's motion and stored time; b's own name restores the
    // backup.
    if (keysScene_.name != keys.keySceneName) {
        if (keySource == nullptr) return false;
        keysSourceScene_ = keySource;
        frameOffset = truncToInt(keySource->lastSceneTime);
        copyMotionFrom(b, *keySource);
    } else {
        copyMotionFrom(b, keysScene_);  // b gets its own motion back
        if (keysSourceScene_ != nullptr) frameOffset = truncToInt(keysSourceScene_->lastSceneTime);
    }
    return true;
}

void Player::rotateTextures(double g) {
    const std::vector<TextureRotationEvent>& rotations = timeline_.textureRotationEvents;
    for (size_t i = 0; i < rotations.size(); ++i) {
        const TextureRotationEvent& e = rotations[i];
        // Unlike running(), the end tick is left out here. After it nothing projects the object
        // again, so the last angles stay.
        if (!(g - e.startTick >= 0.0 && g < e.endTick)) continue;
        SceneObject* object = bound_.textureRotations[i];
        if (object == nullptr) continue;
        const double d = g - e.startTick;
        // The angles are worked out from the object's fixed starting angles and not added up frame
        // by frame, so the result does not depend on the frame rate: angle 10 at rate 0.5 is 30
        // after 40 ticks.
        projectPlanar(*object, object->picture, object->textureAngles[0] + d * e.rate1,
                      object->textureAngles[1] + d * e.rate2,
                      object->textureAngles[2] + d * e.rate3, object->textureSize.z * 1.01,
                      object->textureSize.y * 1.01);
    }
}

void Player::drawOverlays(const RenderContext& frame, double g) {
    const std::vector<OverlayEvent>& overlays = timeline_.overlayEvents;
    for (size_t i = 0; i < overlays.size(); ++i) {
        const OverlayEvent& e = overlays[i];
        if (!running(g, e.startTick, e.endTick)) continue;
        const TimelineBindings::Overlay& bound = bound_.overlays[i];
        Picture* picture = bound.picture;
        if (picture == nullptr) continue;
        const double f = g - e.startTick;
        const double n = static_cast<double>(e.endTick) - e.startTick;
        const OverlayValues& a = e.from;
        const OverlayValues& b = e.to;
        // The corners are stored in the picture, which several overlays may share, so setting,
        // turning and drawing must be finished for one overlay before the next. Setting them
        // afresh also keeps the turns from adding up over frames.
        setCorners(*picture, frame.screenWidth, frame.screenHeight, interpolate(a.x, b.x, f, n),
                   interpolate(a.y, b.y, f, n), interpolate(a.width, b.width, f, n),
                   interpolate(a.height, b.height, f, n));
        // Rotations running together are applied one after another, each turning the corners the
        // previous one left about its own pivot. From 0 to 90 degrees over 60 ticks, tick 20 gives
        // 30.
        for (const PictureRotationEvent* r : bound.rotations) {
            if (!running(g, r->startTick, r->endTick)) continue;
            const double angle = interpolate(r->angleFrom, r->angleTo, g - r->startTick,
                                             static_cast<double>(r->endTick) - r->startTick);
            rotateCorners(*picture, frame.screenWidth, frame.screenHeight, r->pivotX, r->pivotY,
                          angle);
        }
        const double opacity = interpolate(a.opacity, b.opacity, f, n);
        if (e.additive)
            drawPictureAdditive(frame, *picture, opacity);
        else
            drawPicture(frame, *picture, opacity);
    }
}

void Player::drawTexts(const RenderContext& frame, double g) {
    const std::vector<TextEvent>& texts = timeline_.textEvents;
    for (size_t i = 0; i < texts.size(); ++i) {
        const TextEvent& e = texts[i];
        if (!running(g, e.startTick, e.endTick)) continue;
        const TimelineBindings::Text& bound = bound_.texts[i];
        // A quoted text needs only its font map; a named one needs its text resource as well,
        // which is read on the next line.
        if (bound.fontMap == nullptr || (!e.quoted && bound.text == nullptr)) continue;
        const char* text = e.quoted ? e.text : bound.text->text();
        const double f = g - e.startTick;
        const double n = static_cast<double>(e.endTick) - e.startTick;
        drawText(frame, *bound.fontMap, interpolate(e.from.x, e.to.x, f, n),
                 interpolate(e.from.y, e.to.y, f, n), interpolate(e.from.size, e.to.size, f, n),
                 interpolate(e.from.opacity, e.to.opacity, f, n), text);
    }
}

void Player::drawLatestFade(const RenderContext& frame, double g) {
    // Only the latest fade counts: an earlier one stops showing as soon as a newer one starts,
    // even if it has not ended.
    const FadeEvent* fade = latestStarted(timeline_.fadeEvents, g);
    if (fade == nullptr) return;
    const double e = g - fade->startTick;
    const double n = static_cast<double>(fade->endTick) - fade->startTick;
    const double m = fade->maxOpacity;
    // With m = 0.8 and n = 50, e = 25 gives opacity 0.4 in both directions. Testing e < n before
    // dividing also covers a fade without duration: n = 0 fails the test, so it is complete at
    // once and nothing is divided by zero.
    if (!fade->fadeIn)
        drawFade(frame, fade->colour, e < n ? e * m / n : m);  // holds once complete
    else if (e < n)
        drawFade(frame, fade->colour, m - e * m / n);  // gone once complete
}

}  // namespace zel
