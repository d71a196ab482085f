// Keyframe helpers: sampling motion curves into keys, aiming a camera, keeping angles unwrapped.
#pragma once

#include <functional>
#include <vector>

#include "Lws.h"

namespace zel::showgen {

// Keys at `intervals` + 1 evenly spaced frames from 0 to lastFrame, angles unwrapped so the
// interpolation never swings the long way round. A curve periodic in lastFrame gives a loop
// whose last key repeats the first (angles up to whole turns).
std::vector<Key> sampleKeys(double lastFrame, int intervals, const std::function<Key(double)>& at);

// A key at `from` whose forward axis points at `to`, with the given bank.
Key lookAt(Vec3 from, Vec3 to, double bank = 0);

// A single still key at frame 0.
std::vector<Key> still(Vec3 position, double heading = 0, double pitch = 0, double bank = 0);

// Turns about y (and optionally x and z) by whole turns over the loop, centred at `position`.
std::vector<Key> spin(double lastFrame, Vec3 position, double headingTurns, double pitchTurns = 0,
                      double bankTurns = 0, double tiltPitch = 0, double tiltBank = 0);

// Circle of `radius` round `centre` in the xz plane at height `height`, `turns` times per loop,
// starting at `phase` (radians).
Vec3 orbit(Vec3 centre, double radius, double height, double turns, double phase, double t01);

}  // namespace zel::showgen
