// The Player: owner of everything the show loads and schedules, the load operation with its
// progress frames, and the per-frame update that draws the show at a timeline time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "device/Device.h"
#include "pictures/PictureRegistry.h"
#include "player/Crossfade.h"
#include "player/FontMap.h"
#include "player/PictureDraw.h"
#include "player/TimelineBindings.h"
#include "scene/LoadContext.h"
#include "scene/Scene.h"
#include "script/LoadCommands.h"
#include "script/ScriptDiagnostics.h"
#include "script/TextResource.h"
#include "script/Timeline.h"

namespace zel {

class AudioLayer;
class Clock;
class FileResolver;
class LoadingFont;
class Music;
struct VertexBatch;

struct PlayerSetup {
    Device* device = nullptr;  // with both batches: without them no frame is drawn
    int32_t screenWidth = 0, screenHeight = 0;
    VertexBatch* triangleBatch = nullptr;
    VertexBatch* lineBatch = nullptr;
    Format depthFormat = Format::D24S8;
    const FileResolver* files = nullptr;  // the data root
    Clock* clock = nullptr;               // millisecond time (fixed-step in captures)
    AudioLayer* audio = nullptr;          // null: loadstream and loadmod fail
    std::function<void(const char* caption, const char* text)> messageBox;  // may be empty
    const char* scriptText = nullptr;  // null: the built-in script
    // How the script is named in its diagnostics ("built-in script" for the built-in one).
    std::string scriptName = "script";
    // The script file's length in bytes, when known: a zero byte before it ends the text early.
    size_t scriptBytes = 0;
    std::FILE* diagnosticsOut = stderr;  // null: diagnostics are only kept
    bool strict = false;                 // any diagnostic fails the load
    // Checking, not playing: every load command is tried even after one failed, the files of
    // switchmusic are loaded too, and any diagnostic or failure fails the load.
    bool checkOnly = false;
};

class Player : private LoadCommandHandler {
public:
    explicit Player(const PlayerSetup& setup);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    ~Player() override;

    // Reads the timeline, prepares the cross-fade target and the loading font, runs the load
    // commands with a progress frame after each, and draws every picture once. False when
    // anything failed to load (the program then ends with exit code 1).
    bool load();
    // One frame at timeline time t (ticks), between beginScene and endScene; does not present.
    void update(double t);
    // The exit record was reached, or the music could not start or switch: end with code 1.
    bool exitRequested() const { return exitRequested_; }
    // Of those, the script's own exit command (at the timeline's exitTick).
    bool exitCommandReached() const { return exitCommandReached_; }
    // The largest start or end tick of any timeline record (0 without records).
    int32_t lastTimedTick() const;
    // The largest end tick of the records that have one, or -1 when no record ends (a script
    // of playscene records alone).
    int32_t lastEndTick() const;
    bool hasMusic() const { return music_ != nullptr; }
    // Music is loaded and something starts it (playmusic or switchmusic).
    bool musicPlays() const;
    // The soundtrack has played to its end by time t.
    bool musicEnded(double t) const;

    // What the show holds, for the program and for tests that stand in their own scenes and
    // pictures.
    Scene* findScene(const char* name) const;  // exact name, first match
    Picture* findPicture(const char* name) const;
    FontMap* findFontMap(const char* name) const;
    TextResource* findText(const char* name) const;
    // Takes a scene made elsewhere (loaded through the player's registry) and appends it to the
    // scenes. The timeline's names are bound again before the next frame.
    Scene& adoptScene(std::unique_ptr<Scene> scene);
    // Takes a picture and registers it; the names are bound again as for a scene.
    Picture& adoptPicture(std::unique_ptr<Picture> picture);
    PictureRegistry& pictures() { return pictures_; }
    // The timeline as read; playing never changes it.
    const Timeline& timeline() const { return timeline_; }
    const std::vector<std::unique_ptr<FontMap>>& fontMaps() const { return fontMaps_; }
    const std::vector<std::unique_ptr<TextResource>>& texts() const { return texts_; }
    const CrossfadeTarget& crossfadeTarget() const { return crossfadeTarget_; }
    const PictureTargets& pictureTargets() const { return pictureTargets_; }
    Scene& keysScene() { return keysScene_; }
    double timeCorrection() const { return timeCorrection_; }
    // The music's beat value the scene was last given as the main or cross-fade scene (0 until
    // then); it is drawn with it.
    int32_t beatOf(const Scene& scene) const;
    // The soundtrack in play (the latest loaded), or null.
    Music* music() { return music_; }
    // The main scene's record at frame time t as update(t) picks it: its scene's name and the
    // scene time it plays at. False before any playscene record starts.
    bool mainSceneAt(double t, std::string& name, double& sceneTime);
    // What load() found wrong with the script (empty for the built-in one).
    const ScriptDiagnostics& diagnostics() const { return diagnostics_; }

private:
    // Load commands.
    bool loadScene(const char* name, const char* path) override;
    bool loadKeys(const char* name, const char* path) override;
    bool loadPic(const char* name, const char* path) override;
    bool loadPict(const char* name, uint32_t colour, const char* path) override;
    bool loadPica(const char* name, const char* path) override;
    bool loadAlpha(const char* name, const char* path) override;
    bool loadText(const char* name, const char* path) override;
    bool loadKeymap(const char* name, const char* path) override;
    bool setFont(const char* fontMapName, const char* pictureName) override;
    bool createPic(const char* name) override;
    bool loadMod(const char* path) override;
    bool loadStream(const char* path) override;
    void progress(double value) override;

    std::unique_ptr<Picture> newPicture(const char* name);
    bool newMusic();
    // What the scene and object readers load through: the data root, the registry, the device.
    LoadContext loadContext();

    // After loading: binds the records' names, and says which name what no load command made,
    // music that never plays, a show with nothing to draw.
    void checkLoadedNames();
    // Finds what every record names; each name that no load command was asked to make goes
    // to problems when given, with its script line.
    void bindNames(std::set<std::pair<int32_t, std::string>>* problems);
    // Check mode: the file of every switchmusic loads. False when one does not.
    bool checkMusicSwitches();
    // An object texture or lens picture that did not load leaves its scene untextured rather
    // than failing it (the reader has said which file); a check counts it.
    bool sceneTexturesLoaded() const;

    // False when the key scene was not loaded, so the switch is tried again the next frame.
    bool switchKeysDuringCrossfade(const CrossfadeEvent& fade, int32_t& frameOffset, Scene& b,
                                   const SwitchKeysEvent& keys, Scene* keySource);
    void rotateTextures(double g);
    // The screen's frame; device and both batches must be set.
    RenderContext frameAt(double millis) const;
    void drawOverlays(const RenderContext& frame, double g);
    void drawTexts(const RenderContext& frame, double g);
    void drawLatestFade(const RenderContext& frame, double g);

    PlayerSetup setup_;
    const char* scriptText_ = nullptr;
    std::vector<std::unique_ptr<Scene>> scenes_;  // in script order
    PictureRegistry pictures_;
    std::vector<std::unique_ptr<TextResource>> texts_;
    std::vector<std::unique_ptr<FontMap>> fontMaps_;
    Timeline timeline_;  // read by load(), then only read
    TimelineBindings bound_;
    bool namesBound_ = false;  // bound_ matches the timeline and what is loaded
    RunState run_;
    CrossfadeTarget crossfadeTarget_;
    Scene* keysSourceScene_ = nullptr;
    Scene keysScene_;
    std::vector<std::unique_ptr<Music>> loadedMusic_;  // every loadstream and loadmod
    Music* music_ = nullptr;                           // the latest of them
    std::unique_ptr<LoadingFont> loadingFont_;
    Ref<Surface> probeSurface_;
    PictureTargets pictureTargets_;
    double timeCorrection_ = 0.0;
    float spectrum_[1024] = {};
    // The beat each scene was last given as the main or the cross-fade scene; a scene drawn
    // otherwise (in a picture, or as the scene a cross-fade leaves) keeps that one.
    std::map<const Scene*, int32_t> beats_;
    bool exitRequested_ = false;
    bool exitCommandReached_ = false;
    ScriptDiagnostics diagnostics_;
    // Names the load commands were asked to make, loaded or not, so a failed load in check
    // mode is said once rather than again at every record naming it.
    std::set<std::string> sceneNames_, pictureNames_, textNames_, fontMapNames_;
};

}  // namespace zel
