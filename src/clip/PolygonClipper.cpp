// Recursive splitting of screen triangles at the render target's edges, and their emission as
// pre-transformed vertices.
#include "clip/PolygonClipper.h"

namespace zel {

bool isBackFacing(const ClipContext& ctx) {
    const Point3& p0 = *ctx.position[0];
    const Point3& p1 = *ctx.position[1];
    const Point3& p2 = *ctx.position[2];
    double s = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
    return s <= 0.0;
}

namespace {

// Rounding in a cut can leave a coordinate a few ulps beyond an edge settled earlier, which
// would cut again; a chain this deep is already on screen to within rounding, so emit it.
constexpr int kMaxDepth = 12;

// A corner made on an edge; owned by the recursion level that made it.
struct NewCorner {
    Point3 position;
    ColourRgb colour;
    double uv[2] = {0.0, 0.0};
};

enum class Edge { Left, Right, Top, Bottom };

template <bool Textured>
void emitTriangle(ClipContext& ctx) {
    VertexBatch& batch = *ctx.batch;
    if (batch.count >= batch.capacity - 3) {
        batch.flushTriangles(ctx.frame.device);
        batch.count = 0;
    }
    if (!batch.writable() || batch.capacity < 3) return;  // nothing may be written
    ScreenVertex* out = batch.vertices + batch.count;
    const bool fog = ctx.fogDistance != 0.0;
    for (int s = 0; s < 3; ++s) {
        const Point3& p = *ctx.position[s];
        const ColourRgb& c = *ctx.colour[s];
        ScreenVertex& v = out[s];
        v.x = static_cast<float>(p.x);
        v.y = static_cast<float>(p.y);
        v.z = depthValue(p.z);
        uint32_t diffuse;
        if constexpr (Textured) {
            v.rhw = static_cast<float>(1.0 / p.z);
            diffuse = packColour(0xFFFFFF, c);
        } else {
            v.rhw = 1.0f;
            diffuse = packColour(ctx.surfaceColour, c);
        }
        // For t in 0..255 this sets the alpha byte to 255 - t (two's complement wrap).
        if (ctx.transparency != -1) diffuse += static_cast<uint32_t>(-1 - ctx.transparency) << 24;
        if (fog) {
            int32_t f = fogFactor(ctx.fogDistance, p.z);
            v.specular = fogSpecular(f);
            if constexpr (Textured) {
                if (ctx.fogIntoAlpha && f >= 0) diffuse += static_cast<uint32_t>(f) << 24;
            }
        }
        v.diffuse = diffuse;
        if constexpr (Textured) {
            v.u = static_cast<float>(ctx.texCoord[s][0]);
            v.v = static_cast<float>(ctx.texCoord[s][1]);
        }
    }
    batch.count += 3;
}

// Corner n on the edge from reference corner p to corner q, on boundary b of x (Left, Right) or
// y (Top, Bottom). Reciprocal depth and colours are linear in screen space; texture coordinates
// are perspective-correct.
template <bool Textured>
void makeCorner(const ClipContext& ctx, int p, int q, bool onX, double b, NewCorner& n) {
    const Point3& P = *ctx.position[p];
    const Point3& Q = *ctx.position[q];
    const double pa = onX ? P.x : P.y, qa = onX ? Q.x : Q.y;  // the clipped coordinate
    const double pb = onX ? P.y : P.x, qb = onX ? Q.y : Q.x;  // the other one
    const double delta = b - pa;
    const double span = qa - pa;  // never 0: p and q lie on different sides of b
    const double other = ((qb - pb) / span) * delta + pb;
    if (onX) {
        n.position.x = b;
        n.position.y = other;
    } else {
        n.position.x = other;
        n.position.y = b;
    }
    const double rp = 1.0 / P.z, rq = 1.0 / Q.z;
    n.position.z = 1.0 / (rp + ((rq - rp) / span) * delta);
    const ColourRgb& pc = *ctx.colour[p];
    const ColourRgb& qc = *ctx.colour[q];
    n.colour.red = ((qc.red - pc.red) / span) * delta + pc.red;
    n.colour.green = ((qc.green - pc.green) / span) * delta + pc.green;
    n.colour.blue = ((qc.blue - pc.blue) / span) * delta + pc.blue;
    if constexpr (Textured) {
        const double* pt = ctx.texCoord[p];
        const double* qt = ctx.texCoord[q];
        for (int i = 0; i < 2; ++i) {
            double pw = pt[i] / P.z, qw = qt[i] / Q.z;
            n.uv[i] = (pw + ((qw - pw) / span) * delta) * n.position.z;
        }
    }
}

template <bool Textured>
void pointSlot(ClipContext& ctx, int slot, const NewCorner& n) {
    ctx.position[slot] = &n.position;
    ctx.colour[slot] = &n.colour;
    if constexpr (Textured) ctx.texCoord[slot] = n.uv;
}

template <bool Textured>
void clipTriangle(ClipContext& ctx, int depth) {
    const double w = ctx.frame.screenWidth, h = ctx.frame.screenHeight;
    int nL = 0, nR = 0, nT = 0, nB = 0;
    bool outL[3], outR[3], outT[3], outB[3];
    for (int s = 0; s < 3; ++s) {
        const Point3& p = *ctx.position[s];
        nL += outL[s] = p.x < 0.0;
        nR += outR[s] = p.x > w;
        nT += outT[s] = p.y < 0.0;
        nB += outB[s] = p.y > h;
    }
    if (nL == 3 || nR == 3 || nT == 3 || nB == 3) return;

    const bool* out;
    bool onX;
    double b;
    int n;
    if (nL == 1 || nL == 2) {
        out = outL, onX = true, b = 0.0, n = nL;
    } else if (nR == 1 || nR == 2) {
        out = outR, onX = true, b = w, n = nR;
    } else if (nT == 1 || nT == 2) {
        out = outT, onX = false, b = 0.0, n = nT;
    } else if (nB == 1 || nB == 2) {
        out = outB, onX = false, b = h, n = nB;
    } else {
        emitTriangle<Textured>(ctx);
        return;
    }
    if (depth >= kMaxDepth) {
        emitTriangle<Textured>(ctx);
        return;
    }

    // i: the lone corner on its side of the edge (outside for one out, inside for two out).
    const bool lone = n == 1;
    int i = 0;
    while (out[i] != lone) ++i;
    const int j = (i + 1) % 3, k = (i + 2) % 3;

    NewCorner a, bc;
    makeCorner<Textured>(ctx, i, j, onX, b, a);
    makeCorner<Textured>(ctx, i, k, onX, b, bc);

    const Point3* savedPos[3] = {ctx.position[0], ctx.position[1], ctx.position[2]};
    const ColourRgb* savedCol[3] = {ctx.colour[0], ctx.colour[1], ctx.colour[2]};
    const double* savedUv[3] = {ctx.texCoord[0], ctx.texCoord[1], ctx.texCoord[2]};

    if (lone) {
        pointSlot<Textured>(ctx, i, a);  // (A, Pj, Pk)
        clipTriangle<Textured>(ctx, depth + 1);
        pointSlot<Textured>(ctx, j, bc);  // (A, B, Pk)
        clipTriangle<Textured>(ctx, depth + 1);
    } else {
        pointSlot<Textured>(ctx, j, a);  // (Pi, A, B)
        pointSlot<Textured>(ctx, k, bc);
        clipTriangle<Textured>(ctx, depth + 1);
    }
    for (int s = 0; s < 3; ++s) {
        ctx.position[s] = savedPos[s];
        ctx.colour[s] = savedCol[s];
        ctx.texCoord[s] = savedUv[s];
    }
}

}  // namespace

void clipFlatTriangle(ClipContext& ctx) {
    clipTriangle<false>(ctx, 0);
}
void clipTexturedTriangle(ClipContext& ctx) {
    clipTriangle<true>(ctx, 0);
}

}  // namespace zel
