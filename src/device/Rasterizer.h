// The software rasterizer: the state of a draw as the kernels read it, triangle/line/point
// set-up into fixed-point edges and attribute planes, the tile walks and the span kernels.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "device/Device.h"
#include "device/SoftwareResources.h"

namespace zel {

// One vertex as fetched from a stream, whatever its vertex format.
struct RasterVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};

// Kernel choices; `Any` decides from DrawState at run time and covers every state.
enum class TexKind : uint8_t { None, PointWrap, PointClamp, LinearWrap, LinearClamp, Any };
enum class DepthKind : uint8_t { None, D16, D24, Any };
enum class BlendKind : uint8_t { Off, AlphaInv, AlphaAdd, ColourAdd, Any };
enum class TargetKind : uint8_t { X8, R565, Any };

enum class Combine : uint8_t { Arg1, Arg2, Modulate };

struct RowAttrs;
struct DrawState;
struct TriangleSetup;
struct LineSetup;
struct PixelRect;
using SpanKernel = void (*)(const DrawState& s, const RowAttrs& row, int y, int x0, int x1);
// A triangle's rows inside one rectangle at once (the walk and the span kernel in one).
using TriangleKernel = uint64_t (*)(const DrawState& s, const TriangleSetup& t, const int32_t* spans,
                                    const PixelRect& r);
// A line's pixels inside one rectangle, with the state worked out once for all of them.
using LineKernel = uint64_t (*)(const DrawState& s, const LineSetup& l, const PixelRect& r);

// Everything a kernel reads, fixed for one draw call.
struct DrawState {
    // colour target
    uint8_t* colour = nullptr;
    int32_t colourPitch = 0;
    Format colourFormat = Format::Unknown;
    int32_t width = 0, height = 0;  // drawable area
    // depth (null: no depth buffering)
    uint8_t* depth = nullptr;
    int32_t depthPitch = 0;
    Format depthFormat = Format::Unknown;
    bool depthWrite = false;
    uint32_t depthFunc = kCmpLessEqual;
    // stage 0
    TexelView tex;
    bool sampleTexture = false;  // a bound texture that some argument reads
    bool linear = false;
    uint32_t addressU = kAddressWrap, addressV = kAddressWrap;
    Combine colourCombine = Combine::Modulate, alphaCombine = Combine::Arg1;
    bool colourArg1Tex = true, colourArg2Tex = false;  // false: diffuse
    bool alphaArg1Tex = true, alphaArg2Tex = false;
    // fog, alpha test, blending
    bool fog = false;
    uint32_t fogColour = 0;
    bool alphaTest = false;
    uint32_t alphaFunc = kCmpAlways, alphaRef = 0;
    bool blend = false;
    uint32_t srcBlend = kBlendOne, destBlend = kBlendZero;
    bool vectorSpans = true;  // false keeps every pixel on the one-pixel path (to compare them)
    // Pixels a vector step: 0 the most the processor runs (16 with AVX-512 where that table
    // has the kernel, 8 with AVX2, else 4); 4, 8 or 16 to compare them (a width the processor
    // or the table lacks runs the next narrower).
    int vectorWidth = 0;
    // Eight-pixel groups masked by mask register where the processor has AVX-512VL; false
    // keeps them to AVX2's masked moves (to compare them).
    bool maskRegisters = true;

    // Filled by prepareDrawState from the fields above.
    SpanKernel kernel = nullptr;
    SpanKernel pixelKernel = nullptr;  // the same for one-pixel spans: x1 is taken as x0 + 1
    TriangleKernel triangleKernel = nullptr;  // null: walkTriangle calls `kernel` a row at a time
    LineKernel lineKernel = nullptr;          // null: walkLine calls `pixelKernel` a pixel at a time
    // Stage 0 as modulate(A, B): each input picks texel, diffuse or white per channel through
    // these masks (colour bits from the colour operation, alpha bits from the alpha operation);
    // a select is a modulate by white.
    uint32_t aTex = 0, aDiffuse = 0, aWhite = 0, bTex = 0, bDiffuse = 0, bWhite = 0;
    float uScale = 1, vScale = 1, uvOffset = 0;  // texture coordinate to texel units
    bool uPow2 = true, vPow2 = true;
};

// Resolves the derived fields and the kernel; call once per draw after filling the state.
void prepareDrawState(DrawState& s);

// Attribute values at the first pixel of a span and their step per pixel along x. When
// `perspective` is set, r..v are premultiplied by q (= rhw) and divided by q per pixel.
// The span is [spanStart, spanEnd); a span kernel may be asked for part of it (a tile's), and
// shades each pixel of that part as it would shade it in the whole span.
struct RowAttrs {
    int32_t spanStart = 0, spanEnd = 0;
    bool perspective = false;
    bool diffuseConst = false, fogConst = false;  // the same at every vertex: used as given
    uint32_t diffuse = 0, fog = 0;
    // The values, then their steps, each in the planes' attribute order (f the fog factor
    // 0..255), so that they load and store as vectors.
    float r, g, b, a, f, u, v, q;
    float dr, dg, db, da, df, du, dv, dq;
    double z, dz;
};

// The attributes of a primitive, one a lane: the eight that shading reads as floats first (the
// colour four, then fog, u, v and q, so the ones a draw reads lie in whole vectors of four),
// depth last, kept in double.
enum Attr { kAttrR, kAttrG, kAttrB, kAttrA, kAttrF, kAttrU, kAttrV, kAttrQ, kAttrZ, kAttrCount };
constexpr int kAttrLanes = 12;  // kAttrCount padded to whole vectors of four

// value(X, Y) = base + dx * (X - x0) + dy * (Y - y0) for each attribute, in pixel units; the
// planes as arrays so that a row's values are a few vector operations with attributes as lanes.
struct AttrPlanes {
    double base[kAttrLanes] = {}, dx[kAttrLanes] = {}, dy[kAttrLanes] = {};
    double x0 = 0, y0 = 0;
    bool perspective = false;
    bool diffuseConst = false, fogConst = false;
    uint32_t diffuse = 0, fog = 0;
    // Inline so that the triangle kernels fold it into their row loop.
    void rowAt(int y, int x, RowAttrs& out) const {
        const double ox = double(x) - x0, oy = double(y) - y0;
        auto at = [&](int i) { return base[i] + dx[i] * ox + dy[i] * oy; };
        out.perspective = perspective;
        out.diffuseConst = diffuseConst;
        out.fogConst = fogConst;
        out.diffuse = diffuse;
        out.fog = fog;
        out.q = float(at(kAttrQ));
        out.dq = float(dx[kAttrQ]);
        out.r = float(at(kAttrR));
        out.dr = float(dx[kAttrR]);
        out.g = float(at(kAttrG));
        out.dg = float(dx[kAttrG]);
        out.b = float(at(kAttrB));
        out.db = float(dx[kAttrB]);
        out.a = float(at(kAttrA));
        out.da = float(dx[kAttrA]);
        out.f = float(at(kAttrF));
        out.df = float(dx[kAttrF]);
        out.u = float(at(kAttrU));
        out.du = float(dx[kAttrU]);
        out.v = float(at(kAttrV));
        out.dv = float(dx[kAttrV]);
        out.z = at(kAttrZ);
        out.dz = dx[kAttrZ];
    }
};

// A triangle ready for scan conversion: what its tile walks read.
struct TriangleSetup {
    int32_t xMin, xMax, yMin, yMax;  // inclusive pixel bounds, clipped to the target
    AttrPlanes planes;
};
// Its edges, which only its coverage reads (on the thread that sets it up). Edge i is inside
// where A*X + B*Y + C >= bias, with X, Y integer pixel centres; bias is 0 on top and left edges
// and 1 on the others (top-left rule).
struct TriangleEdges {
    int64_t A[4], B[4], C[4], bias[4];  // edges 0..2, then a lane that vectors of four may fill
};

// Largest coordinate magnitude accepted, in pixels; keeps the edge arithmetic inside 64 bits.
constexpr float kMaxCoordinate = float(1 << 20);
constexpr int kSubPixelBits = 8;

// Culls (cullMode as the device's render state), snaps and sets up; false when nothing is drawn.
bool setUpTriangle(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2,
                   uint32_t cullMode, int32_t width, int32_t height, TriangleSetup& out,
                   TriangleEdges& edges);
// The covered pixels of each row yMin..yMax as (first, last) pairs, last < first for none.
void triangleSpans(const TriangleSetup& t, const TriangleEdges& e, int32_t* out);
// The implementations the two above choose between, for tests to hold them to the same
// results: the baseline (any x86-64) and AVX2 (only where the processor has it).
bool setUpTriangleBaseline(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2,
                           uint32_t cullMode, int32_t width, int32_t height, TriangleSetup& out,
                           TriangleEdges& edges);
void triangleSpansBaseline(const TriangleSetup& t, const TriangleEdges& e, int32_t* out);
bool setUpTriangleAvx2(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2,
                       uint32_t cullMode, int32_t width, int32_t height, TriangleSetup& out,
                       TriangleEdges& edges);
void triangleSpansAvx2(const TriangleSetup& t, const TriangleEdges& e, int32_t* out);
bool setUpRunsAvx2();

// Eight triangles set up at once, one a lane, where the processor has AVX-512
// (setUpRunsAvx512): each gets the set-up and spans setUpTriangle and triangleSpans give it.
constexpr int kSetUpLanes = 8;
// Rows a triangle may have for its spans to be walked in the lanes; taller ones go one at a time.
constexpr int kLaneRows = 16;
// The lanes' edges and bounds, which only their coverage reads.
struct TriangleLanes {
    alignas(64) int64_t A[3][kSetUpLanes], B[3][kSetUpLanes], C[3][kSetUpLanes],
        bias[3][kSetUpLanes];
    alignas(32) int32_t xMin[kSetUpLanes], xMax[kSetUpLanes], yMin[kSetUpLanes],
        yMax[kSetUpLanes];
};
// Sets up count (1..8) triangles, triangle i from the three vertices at v[i] with cull[i], into
// *out[i]; returns which are drawn (bit i for triangle i). Only those have their *out written.
uint32_t setUpTrianglesAvx512(const RasterVertex* const* v, const uint32_t* cull, int count,
                              int32_t width, int32_t height, TriangleSetup* const* out,
                              TriangleLanes& lanes);
// The spans of the drawn ones (`live` as returned above) into out[i], as triangleSpans.
void triangleSpansAvx512(uint32_t live, const TriangleSetup* const* t, const TriangleLanes& lanes,
                         int32_t* const* out);
bool setUpRunsAvx512();

// The pixels [x0, x1) x [y0, y1) one walk may touch: a tile, or the whole target.
struct PixelRect {
    int32_t x0, y0, x1, y1;
};

// A line ready for walking: the pixels whose centre lies in [start, end) along the major axis,
// the minor coordinate rounded from the exact line, attributes stepped along the major axis.
struct LineSetup {
    bool xMajor = true;
    int64_t lo = 0, hi = 0;  // major-axis pixels walked, inclusive, clipped to the target
    double start = 0, minorStart = 0, minorStep = 0;
    int32_t minorSize = 0;
    double base[kAttrCount], step[kAttrCount];  // value at major m: base + step x (m - start)
    RowAttrs row;                                // the flags and the steps along x
    // The minor coordinate of the pixel at major m.
    double minorAt(int64_t m) const { return __builtin_floor(minorStart + (double(m) - start) * minorStep + 0.5); }
};
bool setUpLine(const RasterVertex& v0, const RasterVertex& v1, int32_t width, int32_t height,
               LineSetup& out);

// Calls pixel(row, x, y) for each pixel of the line inside [r.x0, r.x1) x [r.y0, r.y1), row
// holding its values; returns how many.
template <class Pixel>
[[gnu::always_inline]] inline uint64_t forLinePixels(const LineSetup& l, const PixelRect& r, Pixel&& pixel) {
    const int32_t majorLo = l.xMajor ? r.x0 : r.y0, majorHi = l.xMajor ? r.x1 : r.y1;
    const int32_t minorLo = l.xMajor ? r.y0 : r.x0, minorHi = l.xMajor ? r.y1 : r.x1;
    int64_t lo = std::max<int64_t>(l.lo, majorLo), hi = std::min<int64_t>(l.hi, majorHi - 1);
    if (l.minorStep != 0.0 && lo <= hi) {
        // Only the major coordinates whose minor one can fall in the rectangle: solved from
        // the line and widened by two pixels; each pixel is still tested exactly below.
        const double a = l.start + (minorLo - 0.5 - l.minorStart) / l.minorStep;
        const double b = l.start + (minorHi - 0.5 - l.minorStart) / l.minorStep;
        const double first = std::floor(std::min(a, b)) - 2, last = std::ceil(std::max(a, b)) + 2;
        if (first > double(lo)) lo = first > double(hi) ? hi + 1 : int64_t(first);
        if (last < double(hi)) hi = last < double(lo) ? lo - 1 : int64_t(last);
    }
    RowAttrs row = l.row;
    uint64_t pixels = 0;
    // Each major coordinate is a pixel of its own, so the order they are drawn in is free.
    for (int64_t m = lo; m <= hi; ++m) {
        const double minor = l.minorAt(m);
        if (!(minor >= 0 && minor < l.minorSize && minor >= minorLo && minor < minorHi)) continue;
        const int32_t px = int32_t(l.xMajor ? m : int64_t(minor));
        const int32_t py = int32_t(l.xMajor ? int64_t(minor) : m);
        const double o = double(m) - l.start;
        auto at = [&](int k) { return l.base[k] + l.step[k] * o; };
        row.q = float(at(kAttrQ));
        row.r = float(at(kAttrR));
        row.g = float(at(kAttrG));
        row.b = float(at(kAttrB));
        row.a = float(at(kAttrA));
        row.f = float(at(kAttrF));
        row.u = float(at(kAttrU));
        row.v = float(at(kAttrV));
        row.z = at(kAttrZ);
        row.spanStart = px;
        row.spanEnd = px + 1;
        pixel(row, px, py);
        ++pixels;
    }
    return pixels;
}

// A point: the pixel whose centre is nearest, and its values.
struct PointSetup {
    int32_t x = 0, y = 0;
    RowAttrs row;
};
bool setUpPoint(const RasterVertex& v, int32_t width, int32_t height, PointSetup& out);

// Tile walks: shade the primitive's pixels inside the rectangle; each pixel gets the value it
// has when the primitive is drawn whole. They return the pixels handed to the kernel.
uint64_t walkTriangle(const DrawState& s, const TriangleSetup& t, const int32_t* spans,
                      const PixelRect& r);
uint64_t walkLine(const DrawState& s, const LineSetup& l, const PixelRect& r);
uint64_t walkPoint(const DrawState& s, const PointSetup& p, const PixelRect& r);

// Set up and draw over the whole target at once.
uint64_t rasterTriangle(const DrawState& s, const TriangleSetup& t, const TriangleEdges& e);
uint64_t rasterLine(const DrawState& s, const RasterVertex& v0, const RasterVertex& v1);
uint64_t rasterPoint(const DrawState& s, const RasterVertex& v);

}  // namespace zel
