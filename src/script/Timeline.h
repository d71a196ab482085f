// The show's schedule as read from the script: one owning list per kind of timeline record,
// plus the two ticks that are plain values.
#pragma once

#include <cstdint>

#include "script/EventList.h"
#include "script/Events.h"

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
    int32_t exitTick = -1;            // exit; -1 when the show never ends by itself
};

// Reads every timeline command of a whole script text (zero-terminated) into out, appending
// to its lists. Other lines (load commands, comments, empty lines, unknown words) are skipped.
// The reader has no errors; sourceName only names the script in the one warning it can give,
// when repeat blocks would read far more text than any show needs.
void readTimeline(const char* text, Timeline& out, const char* sourceName = "script");

}  // namespace zel
