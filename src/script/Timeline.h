// The show's schedule as read from the script: one owning list per kind of timeline record,
// plus the two ticks that are plain values.
#pragma once

#include <cstdint>

#include "script/EventList.h"
#include "script/Events.h"
#include "script/ScriptDiagnostics.h"

namespace zel {

struct Timeline {
    EventList sceneEvents;            // SceneEvent: playscene
    EventList crossfadeEvents;        // CrossfadeEvent: crossfade
    EventList switchKeysEvents;       // SwitchKeysEvent: switchkeys
    EventList overlayEvents;          // OverlayEvent: showpic, addpic
    EventList fadeEvents;             // FadeEvent: fadeto, fadefrom
    EventList sceneSettingEvents;     // SceneSettingEvent: hidetranspinfog, flaresize, slowflares
    EventList textureRotationEvents;  // TextureRotationEvent: rottexture
    EventList renderInPictureEvents;  // RenderInPictureEvent: renderinpic
    EventList pictureRotationEvents;  // PictureRotationEvent: rotatepic
    EventList textEvents;             // TextEvent: showtext
    EventList musicSwitchEvents;      // MusicSwitchEvent: switchmusic
    int32_t musicStartTick = -1;      // playmusic; -1 when the music is never started
    int32_t musicStartLine = 0;       // the script line of that playmusic
    int32_t exitTick = -1;            // exit; -1 when the show never ends by itself
};

// Reads every timeline command of a whole script text (zero-terminated) into out, appending
// to its lists. Other lines (load commands, comments, empty lines, unknown words) are skipped.
// Reading never fails; what looks wrong to a show maker (a misspelled command, a field that
// does not convert or is missing, an open repeat, ...) goes to diagnostics when given, each
// problem once however often a repeat reads its line.
void readTimeline(const char* text, Timeline& out, ScriptDiagnostics* diagnostics = nullptr);

}  // namespace zel
