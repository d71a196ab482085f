// What the player keeps beside the read-only timeline: what each record's names were found to
// be once the show was loaded, and what one run of the show has done so far. Both hold one
// entry per record, index for index with the timeline's lists.
#pragma once

#include <cstdint>
#include <vector>

#include "script/Timeline.h"

namespace zel {

class FontMap;
class Picture;
class Scene;
class SceneObject;
class TextResource;

// Null where a record names nothing that was loaded; such a record is skipped in play. A name
// loaded twice is bound to the first of them.
struct TimelineBindings {
    struct SceneInPicture {
        Scene* scene = nullptr;
        Picture* picture = nullptr;
    };
    struct Overlay {
        Picture* picture = nullptr;
        // The rotatepic records naming the same picture, in script order.
        std::vector<const PictureRotationEvent*> rotations;
    };
    struct Text {
        FontMap* fontMap = nullptr;
        const TextResource* text = nullptr;  // the loaded text; null for a quoted one
    };

    std::vector<Scene*> scenes;                    // sceneEvents
    std::vector<Scene*> crossfades;                // crossfadeEvents
    std::vector<SceneInPicture> renderInPictures;  // renderInPictureEvents
    std::vector<Scene*> keySources;                // switchKeysEvents
    std::vector<Overlay> overlays;                 // overlayEvents
    std::vector<Text> texts;                       // textEvents
    std::vector<Scene*> sceneSettings;             // sceneSettingEvents
    std::vector<SceneObject*> textureRotations;    // textureRotationEvents: the object
};

// Starts as the timeline was read; two runs from a fresh RunState over one timeline and freshly
// loaded scenes play alike.
struct RunState {
    RunState() = default;
    explicit RunState(const Timeline& t)
        : musicSwitched(t.musicSwitchEvents.size()),
          keysSwitched(t.switchKeysEvents.size()),
          settingApplied(t.sceneSettingEvents.size()) {
        for (const CrossfadeEvent& e : t.crossfadeEvents)
            crossfadeFrameOffsets.push_back(e.frameOffset);
    }

    std::vector<bool> musicSwitched;   // musicSwitchEvents: the new stream is playing
    std::vector<bool> keysSwitched;    // switchKeysEvents: the motion was taken over
    std::vector<bool> settingApplied;  // sceneSettingEvents
    // crossfadeEvents: the frame offset as read, until a key switch during the fade moves it.
    std::vector<int32_t> crossfadeFrameOffsets;
};

}  // namespace zel
