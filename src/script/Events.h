// The timeline's event records, one kind per list of the Timeline. Ticks are absolute (the
// script value plus the time offset in force when the line was read); positions and sizes are
// fractions of the screen (x and width of its width, y and height of its height); opacity
// runs from 0 to 1. Fields the script must give start at zero so a short line is still defined.
#pragma once

#include <cstdint>

#include "script/EventList.h"
#include "script/Names.h"

namespace zel {

// playscene: scene time = (t - startTick) * speed + frameOffset.
class SceneEvent : public TimelineEvent {
public:
    char sceneName[kNameSize] = {};
    int32_t startTick = 0;
    double speed = 0.0;  // scene frames per tick
    int32_t frameOffset = 0;
    int32_t levelScale = 100;  // multiplier of the music level
};

// crossfade from the playing scene to sceneName.
class CrossfadeEvent : public SceneEvent {
public:
    int32_t endTick = 0;
    int32_t spare = 0;  // read from the script, used by nothing
};

// renderinpic: sceneName drawn into pictureName.
class RenderInPictureEvent : public CrossfadeEvent {
public:
    char pictureName[kNameSize] = {};
};

// switchkeys: the playing scene takes over keySceneName's motion once.
class SwitchKeysEvent : public TimelineEvent {
public:
    char keySceneName[kNameSize] = {};
    int32_t startTick = 0;
    bool applied = false;
};

// One end of an overlay's linear motion.
struct OverlayValues {
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0, opacity = 0.0;
};

// showpic (blended) and addpic (additive).
class OverlayEvent : public TimelineEvent {
public:
    char pictureName[kNameSize] = {};
    int32_t startTick = 0;
    int32_t endTick = 0;
    OverlayValues from;
    OverlayValues to{0.0, 0.0, 0.0, 0.0, -1.0};  // opacity -1: no end values given
    bool additive = false;
};

struct TextValues {
    double x = 0.0, y = 0.0, size = 0.0, opacity = 0.0;
};

// showtext: text is the literal text when quoted, otherwise the name of a loaded text.
class TextEvent : public TimelineEvent {
public:
    char text[kNameSize] = {};
    char fontMapName[kNameSize] = {};
    int32_t startTick = 0;
    int32_t endTick = 0;
    TextValues from;
    TextValues to{0.0, 0.0, 0.0, -1.0};  // opacity -1: no end values given
    bool quoted = false;
};

// rotatepic: turns the picture's corners about the pivot (screen fractions), in degrees.
class PictureRotationEvent : public TimelineEvent {
public:
    char pictureName[kNameSize] = {};
    int32_t startTick = 0;
    int32_t endTick = 0;
    double pivotX = 0.0, pivotY = 0.0;
    double angleFrom = 0.0, angleTo = 0.0;
};

// fadeto (fadeIn false) and fadefrom (fadeIn true).
class FadeEvent : public TimelineEvent {
public:
    uint32_t colour = 0;  // 0x00RRGGBB
    int32_t startTick = 0;
    int32_t endTick = 0;
    double maxOpacity = 1.0;
    bool fadeIn = false;
};

enum class SceneSettingKind : int32_t { HideTransparentInFog = 0, FlareSize = 1, SlowFlares = 2 };

// hidetranspinfog, flaresize, slowflares: act once when their tick comes.
class SceneSettingEvent : public TimelineEvent {
public:
    char sceneName[kNameSize] = {};
    int32_t startTick = 0;
    SceneSettingKind kind = SceneSettingKind::HideTransparentInFog;
    bool applied = false;
    uint8_t flagValue = 0;  // low 8 bits of the script's integer
    double size = 0.0;
};

// rottexture: turns an object's planar texture by rate degrees per tick on each angle.
// kind, applied, flagValue and size are not used by this record.
class TextureRotationEvent : public SceneSettingEvent {
public:
    double rate1 = 0.0, rate2 = 0.0, rate3 = 0.0;
    char objectName[kNameSize] = {};
    int32_t endTick = 0;
};

// switchmusic: loads filePath as the new stream when its tick comes.
class MusicSwitchEvent : public TimelineEvent {
public:
    char filePath[kNameSize] = {};
    int32_t startTick = 0;
    bool applied = false;
};

}  // namespace zel
