// Line clipping against the render target, rows first, then columns.
#include "clip/LineClipper.h"

#include <algorithm>
#include <cmath>

namespace zel {

namespace {

// A working copy of one end, so cutting never alters the triangle's corners, which its other edges
// share. Depth d must not be zero, since its reciprocal is taken.
struct EndPoint {
    double x, y, d;
    ColourRgb c;
};

// Move e along the segment from o to coordinate value b (of y when onY, else of x). Reciprocal
// depth and colours are linear along the screen segment.
void moveTo(EndPoint& e, const EndPoint& o, bool onY, double b) {
    // t runs from 0 at o to 1 at e. With o.y = 10, e.y = -30 and b = 0 it is -10 / -40 = 0.25, so
    // e.x lands a quarter of the way from o.x. Callers move only an end lying beyond b while o
    // does not, which keeps the divisor from being zero.
    const double ea = onY ? e.y : e.x, oa = onY ? o.y : o.x;
    const double t = (b - oa) * (1.0 / (ea - oa));
    if (onY) {
        e.x = (e.x - o.x) * t + o.x;
    } else {
        e.y = (e.y - o.y) * t + o.y;
    }
    e.d = 1.0 / ((1.0 / e.d - 1.0 / o.d) * t + 1.0 / o.d);
    e.c.red = (e.c.red - o.c.red) * t + o.c.red;
    e.c.green = (e.c.green - o.c.green) * t + o.c.green;
    e.c.blue = (e.c.blue - o.c.blue) * t + o.c.blue;
    // The cut coordinate is assigned rather than interpolated, so rounding cannot leave it just
    // outside the border.
    if (onY) {
        e.y = b;
    } else {
        e.x = b;
    }
}

void writeVertex(const ClipContext& ctx, ScreenVertex& v, double x, double y, double d,
                 const ColourRgb& c) {
    v.x = static_cast<float>(x);
    v.y = static_cast<float>(y);
    v.z = depthValue(d);
    v.rhw = 1.0f;
    v.diffuse = packColour(ctx.surfaceColour, c);
    // Without fog the specular field is not written and keeps what the buffer held.
    if (ctx.fogDistance != 0.0) v.specular = fogSpecular(fogFactor(ctx.fogDistance, d));
}

void emit(ClipContext& ctx, const Point3& a, const ColourRgb& ca, const Point3& b,
          const ColourRgb& cb) {
    VertexBatch& batch = *ctx.batch;
    const int32_t width = std::max(batch.lineWidth, 1);
    // Room for every copy is checked up front, so the loop can write without checking; a line that
    // does not fit is dropped whole.
    if (!batch.writable() || batch.count + 2 * width > batch.capacity) return;
    // Wide lines: copies moved a whole pixel at a time across the line's minor axis, so each
    // covers pixels of its own; copies that would leave the target are dropped.
    const bool acrossY = std::fabs(b.x - a.x) >= std::fabs(b.y - a.y);
    const double limit = acrossY ? ctx.frame.screenHeight - 1.0 : ctx.frame.screenWidth - 1.0;
    for (int32_t i = 0; i < width; ++i) {
        // Integer division puts the extra copy of an even width on the positive side: width 3
        // gives -1, 0, 1 and width 4 gives -1, 0, 1, 2.
        const double o = i - (width - 1) / 2;
        const double ax = acrossY ? a.x : a.x + o, ay = acrossY ? a.y + o : a.y;
        const double bx = acrossY ? b.x : b.x + o, by = acrossY ? b.y + o : b.y;
        const double lo = std::min(acrossY ? ay : ax, acrossY ? by : bx);
        const double hi = std::max(acrossY ? ay : ax, acrossY ? by : bx);
        // Only the shifted axis needs testing. On a target 480 high, a level line at y = 479 with
        // width 3 keeps the copies at 478 and 479 and loses the one at 480.
        if (lo < 0.0 || hi > limit) continue;
        ScreenVertex* out = batch.vertices + batch.count;
        writeVertex(ctx, out[0], ax, ay, a.z, ca);
        writeVertex(ctx, out[1], bx, by, b.z, cb);
        batch.count += 2;
    }
}

}  // namespace

void clipEdge(ClipContext& ctx, int a, int b) {
    const Point3& pa = *ctx.position[a];
    const Point3& pb = *ctx.position[b];
    if (std::fabs(pa.y - pb.y) < 0.6 && std::fabs(pa.x - pb.x) < 0.6) return;

    VertexBatch& batch = *ctx.batch;
    // Makes room before emit, which would otherwise drop the line. With capacity 1000 and width 1
    // the flush comes at 998 vertices.
    if (batch.count >= batch.capacity - 2 * std::max(batch.lineWidth, 1)) {
        batch.flushLines(ctx.frame.device);
        batch.count = 0;
    }

    const double w1 = ctx.frame.screenWidth - 1.0, h1 = ctx.frame.screenHeight - 1.0;
    auto inside = [&](const Point3& p) {
        return p.x >= 0.0 && p.x <= w1 && p.y >= 0.0 && p.y <= h1;
    };
    // An edge wholly inside skips the cutting, so its depths and colours are passed on without
    // interpolation.
    if (inside(pa) && inside(pb)) {
        emit(ctx, pa, *ctx.colour[a], pb, *ctx.colour[b]);
        return;
    }

    EndPoint A{pa.x, pa.y, pa.z, *ctx.colour[a]};
    EndPoint B{pb.x, pb.y, pb.z, *ctx.colour[b]};
    // Once this has passed, at most one end lies beyond each border, which is why the cuts below
    // can use else if.
    if ((A.y < 0.0 && B.y < 0.0) || (A.y > h1 && B.y > h1)) return;
    if (A.y < 0.0) {
        moveTo(A, B, true, 0.0);
    } else if (B.y < 0.0) {
        moveTo(B, A, true, 0.0);
    }
    if (A.y > h1) {
        moveTo(A, B, true, h1);
    } else if (B.y > h1) {
        moveTo(B, A, true, h1);
    }
    // Tested on the x values left by the row cuts: from (10, -30) to (-30, 10), the first end
    // moves to (-20, 0), and both ends are now left of the target.
    if ((A.x < 0.0 && B.x < 0.0) || (A.x > w1 && B.x > w1)) return;
    if (A.x < 0.0) {
        moveTo(A, B, false, 0.0);
    } else if (B.x < 0.0) {
        moveTo(B, A, false, 0.0);
    }
    if (A.x > w1) {
        moveTo(A, B, false, w1);
    } else if (B.x > w1) {
        moveTo(B, A, false, w1);
    }
    emit(ctx, Point3{A.x, A.y, A.d}, A.c, Point3{B.x, B.y, B.d}, B.c);
}

void clipTriangleEdges(ClipContext& ctx) {
    clipEdge(ctx, 0, 1);
    clipEdge(ctx, 0, 2);
    clipEdge(ctx, 1, 2);
}

}  // namespace zel
