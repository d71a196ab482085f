// Keyframe evaluation: which keys shape each interval, holding outside them, and keys out of
// order.
#include <gtest/gtest.h>

#include <cmath>

#include "CaseNames.h"
#include "scene/Scene.h"

namespace zel {
namespace {

// Only frame and x are set; the other channels keep the MotionKey defaults.
MotionKey key(double frame, double x) {
    MotionKey k;
    k.frame = frame;
    k.x = x;
    return k;
}

// The polynomial through the given keys' x values, by Lagrange's formula (a different route
// from the evaluator's divided differences).
double lagrange(const std::vector<MotionKey>& k, size_t first, size_t count, double t) {
    double sum = 0;
    for (size_t i = first; i < first + count; ++i) {
        // Each term equals its key's x at that key and zero at the others in the range, so frames
        // within the range must differ. For keys (0, 0), (10, 10), (20, 0) at t = 5 only the
        // middle term counts: 10 * (5 / 10) * (-15 / -10) = 7.5.
        double term = k[i].x;
        for (size_t j = first; j < first + count; ++j)
            if (j != i) term *= (t - k[j].frame) / (k[i].frame - k[j].frame);
        sum += term;
    }
    return sum;
}

// When written is false the x of the case is a filler and isn't compared.
struct MotionCase {
    const char* what;
    std::vector<MotionKey> keys;
    double t;
    bool written;
    double x;
};

class Motion : public ::testing::TestWithParam<MotionCase> {};

TEST_P(Motion, Evaluates) {
    const MotionCase& c = GetParam();
    MotionKey out;
    // A value no case expects, so a call that returns true without storing x fails the comparison.
    out.x = -999;
    const bool written = evaluateKeys(c.keys.data(), int32_t(c.keys.size()), c.t, out);
    EXPECT_EQ(written, c.written) << c.what;
    if (c.written) {
        EXPECT_NEAR(out.x, c.x, 1e-9) << c.what;
    }
}

// Five keys whose interpolants through different key sets all differ.
const std::vector<MotionKey> kFive = {key(0, 0), key(10, 3), key(20, -1), key(30, 10), key(40, 2)};

// An interval is shaped by its two end keys plus one neighbour on each side where there is one: a
// line for two keys, a parabola in the first and last interval, a cubic between. At t = 25 the
// ends are frames 20 and 30 and the neighbours 10 and 40, hence lagrange(kFive, 1, 4, 25). Outside
// the keys the last one is held, but nothing is written before the first.
INSTANTIATE_TEST_SUITE_P(Cases, Motion,
    ::testing::Values(
        MotionCase{"one key, after it", {key(0, 4)}, 12, true, 4},
        MotionCase{"one key, before it", {key(0, 4)}, -1, false, 0},
        MotionCase{"two keys: linear", {key(0, 0), key(10, 1)}, 5, true, 0.5},
        MotionCase{"after the last key it holds", {key(0, 0), key(10, 1)}, 20, true, 1},
        MotionCase{"three keys, first interval",
                   {key(0, 0), key(10, 10), key(20, 0)},
                   5,
                   true,
                   7.5},
        MotionCase{"three keys, last interval",
                   {key(0, 0), key(10, 10), key(20, 0)},
                   15,
                   true,
                   7.5},
        MotionCase{"five keys, first interval: keys 1-3", kFive, 4, true, lagrange(kFive, 0, 3, 4)},
        MotionCase{"five keys, second interval: keys 1-4", kFive, 13, true,
                   lagrange(kFive, 0, 4, 13)},
        MotionCase{"five keys, third interval: keys 2-5", kFive, 25, true,
                   lagrange(kFive, 1, 4, 25)},
        MotionCase{"five keys, last interval: keys 3-5", kFive, 36, true,
                   lagrange(kFive, 2, 3, 36)},
        MotionCase{"exactly at a key", {key(0, 0), key(10, 0.1), key(20, 7)}, 10, true, 0.1},
        // Keys out of order: the interval's earlier key is held instead of dividing by zero.
        MotionCase{"equal frames after the interval",
                   {key(0, 2), key(10, 5), key(10, 9), key(20, 1)},
                   5,
                   true,
                   2},
        MotionCase{"equal frames before the interval",
                   {key(0, 2), key(0, 3), key(10, 5), key(20, 1)},
                   5,
                   true,
                   3},
        MotionCase{"decreasing frames", {key(0, 2), key(20, 5), key(10, 9)}, 5, true, 2}),
                         test::CaseName{});

TEST(Motion, AnglesInterpolateAsPlainNumbers) {
    MotionKey a, b;
    a.heading = 350;
    b.heading = 10;
    b.frame = 10;
    const MotionKey keys[] = {a, b};
    MotionKey out;
    ASSERT_TRUE(evaluateKeys(keys, 2, 5, out));
    // The midpoint of 350 and 10 is 180: the evaluator doesn't take the short way through 0.
    EXPECT_DOUBLE_EQ(out.heading, 180);
}

TEST(Motion, WritesScaledPositionsAndPlainAnglesToAll) {
    MotionKey k0, k1;
    // The values are x, y, z, heading, pitch, bank, the three scales and the frame, in that order.
    k0 = {1, 2, 3, 10, 20, 30, 2, 3, 4, 0};
    k1 = {3, 4, 5, 30, 40, 50, 4, 5, 6, 10};
    const MotionKey both[] = {k0, k1};
    KeyArray keys = copyKeys(both, 2);

    RenderPass pass;
    // The raw pointer is kept so that the result can be read after the object has gone into the
    // list.
    auto* o = new SceneObject;
    o->keys = keys;
    o->keyCount = 2;
    pass.objects.emplace_back(o);
    LightList lights;
    auto* l = new Light;
    l->keys = keys;
    l->keyCount = 2;
    lights.emplace_back(l);
    Camera cam;
    cam.keys = keys;
    cam.keyCount = 2;
    cam.focalLength = 77;

    // Frame 5 lies halfway between two keys, so each channel should be the mean of its two values.
    evaluateObjectMotion(pass, 5);
    evaluateLightMotion(lights, 5);
    evaluateCameraMotion(cam, 5);
    // Positions are multiplied by 100 on the way out: the mean x of 1 and 3 is 2 and becomes 200.
    // Angles and scales are stored as they are. One generic lambda serves the object, the light
    // and the camera, which share these field names.
    auto check = [](const auto& item) {
        EXPECT_DOUBLE_EQ(item.position.x, 200);
        EXPECT_DOUBLE_EQ(item.position.y, 300);
        EXPECT_DOUBLE_EQ(item.position.z, 400);
        EXPECT_DOUBLE_EQ(item.heading, 20);
        EXPECT_DOUBLE_EQ(item.pitch, 30);
        EXPECT_DOUBLE_EQ(item.bank, 40);
        EXPECT_DOUBLE_EQ(item.scale.x, 3);
        EXPECT_DOUBLE_EQ(item.scale.y, 4);
        EXPECT_DOUBLE_EQ(item.scale.z, 5);
    };
    check(*o);
    check(*l);
    check(cam);
    // The camera's motion must leave its focal length alone.
    EXPECT_EQ(cam.focalLength, 77);
}

TEST(Motion, BeforeTheFirstKeyTheLastPlacementStays) {
    const MotionKey keys[] = {key(10, 1), key(20, 3)};
    Camera cam;
    cam.keys = copyKeys(keys, 2);
    cam.keyCount = 2;
    evaluateCameraMotion(cam, 15);
    // The order matters: frame 15 first places the camera at (1 + 3) / 2 * 100 = 200. Frame 0
    // precedes the first key, so nothing is evaluated and that position has to remain.
    evaluateCameraMotion(cam, 0);
    EXPECT_DOUBLE_EQ(cam.position.x, 200);

    Camera still;  // no keys: untouched
    still.position.x = 5;
    evaluateCameraMotion(still, 3);
    EXPECT_EQ(still.position.x, 5);
}

}  // namespace
}  // namespace zel
