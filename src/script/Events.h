// The timeline's records, one kind per list of the Timeline: plain values, made by the reader
// and not changed after. Ticks are absolute (the script value plus the time offset in force
// when the line was read); positions and sizes are fractions of the screen (x and width of its
// width, y and height of its height); opacity runs from 0 to 1. Fields the script must give
// start at zero so a short line is still defined. scriptLine is the line a record was read
// from (0 when made elsewhere), for diagnostics.
#pragma once

#include <cstdint>

#include "script/Names.h"

namespace zel {

// playscene: scene time = (t - startTick) * speed + frameOffset.
struct SceneEvent {
    int32_t scriptLine = 0;
    char sceneName[kNameSize] = {};
    int32_t startTick = 0;
    double speed = 0.0;  // scene frames per tick
    int32_t frameOffset = 0;
    int32_t levelScale = 100;  // multiplier of the music level

    bool operator==(const SceneEvent&) const = default;
};

// crossfade from the playing scene to sceneName.
struct CrossfadeEvent : SceneEvent {
    int32_t endTick = 0;
    int32_t spare = 0;  // read from the script, used by nothing

    bool operator==(const CrossfadeEvent&) const = default;
};

// renderinpic: sceneName drawn into pictureName.
struct RenderInPictureEvent : CrossfadeEvent {
    char pictureName[kNameSize] = {};

    bool operator==(const RenderInPictureEvent&) const = default;
};

// switchkeys: the playing scene takes over keySceneName's motion once.
struct SwitchKeysEvent {
    int32_t scriptLine = 0;
    char keySceneName[kNameSize] = {};
    int32_t startTick = 0;

    bool operator==(const SwitchKeysEvent&) const = default;
};

// One end of an overlay's linear motion.
struct OverlayValues {
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0, opacity = 0.0;

    bool operator==(const OverlayValues&) const = default;
};

// showpic (blended) and addpic (additive).
struct OverlayEvent {
    int32_t scriptLine = 0;
    char pictureName[kNameSize] = {};
    int32_t startTick = 0;
    int32_t endTick = 0;
    OverlayValues from;
    OverlayValues to{0.0, 0.0, 0.0, 0.0, -1.0};  // opacity -1: no end values given
    bool additive = false;

    bool operator==(const OverlayEvent&) const = default;
};

struct TextValues {
    double x = 0.0, y = 0.0, size = 0.0, opacity = 0.0;

    bool operator==(const TextValues&) const = default;
};

// showtext: text is the literal text when quoted, otherwise the name of a loaded text.
struct TextEvent {
    int32_t scriptLine = 0;
    char text[kNameSize] = {};
    char fontMapName[kNameSize] = {};
    int32_t startTick = 0;
    int32_t endTick = 0;
    TextValues from;
    TextValues to{0.0, 0.0, 0.0, -1.0};  // opacity -1: no end values given
    bool quoted = false;

    bool operator==(const TextEvent&) const = default;
};

// rotatepic: turns the picture's corners about the pivot (screen fractions), in degrees.
struct PictureRotationEvent {
    int32_t scriptLine = 0;
    char pictureName[kNameSize] = {};
    int32_t startTick = 0;
    int32_t endTick = 0;
    double pivotX = 0.0, pivotY = 0.0;
    double angleFrom = 0.0, angleTo = 0.0;

    bool operator==(const PictureRotationEvent&) const = default;
};

// fadeto (fadeIn false) and fadefrom (fadeIn true).
struct FadeEvent {
    int32_t scriptLine = 0;
    uint32_t colour = 0;  // 0x00RRGGBB
    int32_t startTick = 0;
    int32_t endTick = 0;
    double maxOpacity = 1.0;
    bool fadeIn = false;

    bool operator==(const FadeEvent&) const = default;
};

enum class SceneSettingKind : int32_t { HideTransparentInFog = 0, FlareSize = 1, SlowFlares = 2 };

// hidetranspinfog, flaresize, slowflares: act once when their tick comes.
struct SceneSettingEvent {
    int32_t scriptLine = 0;
    char sceneName[kNameSize] = {};
    int32_t startTick = 0;
    SceneSettingKind kind = SceneSettingKind::HideTransparentInFog;
    uint8_t flagValue = 0;  // low 8 bits of the script's integer
    double size = 0.0;

    bool operator==(const SceneSettingEvent&) const = default;
};

// rottexture: turns an object's planar texture by rate degrees per tick on each angle.
struct TextureRotationEvent {
    int32_t scriptLine = 0;
    char sceneName[kNameSize] = {};
    char objectName[kNameSize] = {};
    int32_t startTick = 0;
    int32_t endTick = 0;
    double rate1 = 0.0, rate2 = 0.0, rate3 = 0.0;

    bool operator==(const TextureRotationEvent&) const = default;
};

// switchmusic: loads filePath as the new stream when its tick comes.
struct MusicSwitchEvent {
    int32_t scriptLine = 0;
    char filePath[kNameSize] = {};
    int32_t startTick = 0;

    bool operator==(const MusicSwitchEvent&) const = default;
};

}  // namespace zel
