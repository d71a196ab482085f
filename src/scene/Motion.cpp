// Keyframe evaluation: Newton divided-difference polynomials through the keys around the
// scene time, cubic inside, quadratic at the ends, linear for two keys.
#include "scene/Scene.h"

namespace zel {

namespace {

constexpr int kChannels = 9;

void channels(const MotionKey& k, double out[kChannels]) {
    out[0] = k.x;
    out[1] = k.y;
    out[2] = k.z;
    out[3] = k.heading;
    out[4] = k.pitch;
    out[5] = k.bank;
    out[6] = k.scaleX;
    out[7] = k.scaleY;
    out[8] = k.scaleZ;
}

MotionKey fromChannels(const double c[kChannels], double frame) {
    return {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], frame};
}

// Newton form through keys[first .. first+order], evaluated at t.
MotionKey interpolate(const MotionKey* keys, int first, int order, double t) {
    double f[4][kChannels];
    double x[4];
    for (int j = 0; j <= order; ++j) {
        channels(keys[first + j], f[j]);
        x[j] = keys[first + j].frame;
    }
    double out[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        const double d01 = (f[1][c] - f[0][c]) / (x[1] - x[0]);
        if (order == 1) {
            out[c] = f[0][c] + (t - x[0]) * d01;
            continue;
        }
        const double d12 = (f[2][c] - f[1][c]) / (x[2] - x[1]);
        const double d012 = (d12 - d01) / (x[2] - x[0]);
        if (order == 2) {
            out[c] = f[0][c] + (t - x[0]) * (d01 + (t - x[1]) * d012);
            continue;
        }
        const double d23 = (f[3][c] - f[2][c]) / (x[3] - x[2]);
        const double d123 = (d23 - d12) / (x[3] - x[1]);
        const double d0123 = (d123 - d012) / (x[3] - x[0]);
        out[c] = f[0][c] + (t - x[0]) * (d01 + (t - x[1]) * (d012 + (t - x[2]) * d0123));
    }
    return fromChannels(out, t);
}

// Strictly increasing frames: no divided difference divides by zero or flips sign.
bool increasing(const MotionKey* keys, int first, int order) {
    for (int j = 0; j < order; ++j)
        if (!(keys[first + j + 1].frame > keys[first + j].frame)) return false;
    return true;
}

template <class Item>
void place(Item& item, double t) {
    MotionKey k;
    if (!evaluateKeys(item.keys.get(), item.keyCount, t, k)) return;
    item.position = {100.0 * k.x, 100.0 * k.y, 100.0 * k.z};
    item.pitch = k.pitch;
    item.heading = k.heading;
    item.bank = k.bank;
    item.scale = {k.scaleX, k.scaleY, k.scaleZ};
}

}  // namespace

bool evaluateKeys(const MotionKey* keys, int32_t n, double t, MotionKey& out) {
    if (keys == nullptr || n <= 0) return false;
    for (int i = 0; i < n; ++i) {
        if (t == keys[i].frame) {
            out = keys[i];
            return true;
        }
        if (t < keys[i].frame) {
            if (i == 0) return false;  // before the first key the item keeps its placement
            int first, order;
            if (i == 1 && n == 2) {
                first = 0, order = 1;
            } else if (i == 1) {
                first = 0, order = 2;
            } else if (i <= n - 2) {
                first = i - 2, order = 3;
            } else {
                first = i - 2, order = 2;
            }
            // Keys out of order would divide by zero; hold the interval's earlier key.
            out = increasing(keys, first, order) ? interpolate(keys, first, order, t) : keys[i - 1];
            return true;
        }
        if (i == n - 1) {
            out = keys[n - 1];  // the motion holds after the last key
            return true;
        }
    }
    return false;  // t is NaN
}

void evaluateObjectMotion(RenderPass& pass, double t) {
    for (const auto& o : pass.objects) place(*o, t);
}

void evaluateLightMotion(LightList& lights, double t) {
    for (const auto& l : lights) place(*l, t);
}

void evaluateCameraMotion(Camera& camera, double t) {
    place(camera, t);
}

}  // namespace zel
