// The show's schedule as read from the script: one list per kind of timeline record, in the
// order the script gives them, plus the ticks that are plain values. Read once and not changed
// after; what a run of the show changes is kept by the player beside it.
#pragma once

#include <cstdint>
#include <vector>

#include "script/Events.h"
#include "script/ScriptDiagnostics.h"

namespace zel {

struct Timeline {
    std::vector<SceneEvent> sceneEvents;                // playscene
    std::vector<CrossfadeEvent> crossfadeEvents;        // crossfade
    std::vector<SwitchKeysEvent> switchKeysEvents;      // switchkeys
    std::vector<OverlayEvent> overlayEvents;            // showpic, addpic
    std::vector<FadeEvent> fadeEvents;                  // fadeto, fadefrom
    std::vector<SceneSettingEvent> sceneSettingEvents;  // hidetranspinfog, flaresize, slowflares
    std::vector<TextureRotationEvent> textureRotationEvents;  // rottexture
    std::vector<RenderInPictureEvent> renderInPictureEvents;  // renderinpic
    std::vector<PictureRotationEvent> pictureRotationEvents;  // rotatepic
    std::vector<TextEvent> textEvents;                        // showtext
    std::vector<MusicSwitchEvent> musicSwitchEvents;          // switchmusic
    int32_t musicStartTick = -1;  // playmusic; -1 when the music is never started
    int32_t musicStartLine = 0;   // the script line of that playmusic
    int32_t exitTick = -1;        // exit; -1 when the show never ends by itself

    bool operator==(const Timeline&) const = default;
};

// Reads every timeline command of a whole script text (zero-terminated, null reads as empty).
// Other lines (load commands, comments, empty lines, unknown words) are skipped. Reading never
// fails; what looks wrong to a show maker (a misspelled command, a field that does not convert
// or is missing, an open repeat, ...) goes to diagnostics when given, each problem once however
// often a repeat reads its line.
Timeline readTimeline(const char* text, ScriptDiagnostics* diagnostics = nullptr);

}  // namespace zel
