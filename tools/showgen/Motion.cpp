// Keyframe helpers for the scenes.
#include "Motion.h"

#include <cmath>

namespace zel::showgen {

namespace {

// Adds or takes away whole turns until the angle is within 180 degrees of the previous one. After
// 350, an angle of 10 is 340 short, so it becomes 370; a gap of exactly 180 is left alone.
double nearTurn(double angle, double previous) {
    while (angle - previous > 180) angle -= 360;
    while (angle - previous < -180) angle += 360;
    return angle;
}

}  // namespace

std::vector<Key> sampleKeys(double lastFrame, int intervals, const std::function<Key(double)>& at) {
    std::vector<Key> keys;
    for (int i = 0; i <= intervals; ++i) {
        double frame = lastFrame * i / intervals;
        Key k = at(frame);
        // The frame is set here, so whatever frame the callback left in its key is replaced.
        k.frame = frame;
        if (!keys.empty()) {
            const Key& p = keys.back();
            // p is already unwrapped, so turns add up from key to key and a steady spin runs on
            // past 360. Neighbouring samples must lie less than half a turn apart, or the spin
            // comes out in the wrong direction.
            k.heading = nearTurn(k.heading, p.heading);
            k.pitch = nearTurn(k.pitch, p.pitch);
            k.bank = nearTurn(k.bank, p.bank);
        }
        keys.push_back(k);
    }
    return keys;
}

Key lookAt(Vec3 from, Vec3 to, double bank) {
    Vec3 d = normalized(to - from);
    Key k;
    k.position = from;
    // Forward after heading H and pitch P is (cos P sin H, -sin P, cos P cos H).
    k.heading = std::atan2(d.x, d.z) * kDegrees;
    // A target above gives a negative pitch: straight up has d.y = 1 and yields -90.
    k.pitch = std::asin(-d.y) * kDegrees;
    k.bank = bank;
    return k;
}

std::vector<Key> still(Vec3 position, double heading, double pitch, double bank) {
    Key k;
    k.position = position;
    k.heading = heading;
    k.pitch = pitch;
    k.bank = bank;
    return {k};
}

std::vector<Key> spin(double lastFrame, Vec3 position, double headingTurns, double pitchTurns,
                      double bankTurns, double tiltPitch, double tiltBank) {
    // Angles grow linearly, which the interpolation reproduces exactly; whole turns make the
    // loop seamless.
    std::vector<Key> keys;
    const int intervals = 8;
    for (int i = 0; i <= intervals; ++i) {
        double t = static_cast<double>(i) / intervals;
        Key k;
        k.position = position;
        k.heading = 360 * headingTurns * t;
        k.pitch = tiltPitch + 360 * pitchTurns * t;
        k.bank = tiltBank + 360 * bankTurns * t;
        k.frame = lastFrame * t;
        keys.push_back(k);
    }
    return keys;
}

Vec3 orbit(Vec3 centre, double radius, double height, double turns, double phase, double t01) {
    // Phase 0 starts on the +z side and a growing angle moves towards +x, the same sense as
    // heading.
    double a = phase + 2 * kPi * turns * t01;
    return {centre.x + radius * std::sin(a), centre.y + height, centre.z + radius * std::cos(a)};
}

}  // namespace zel::showgen
