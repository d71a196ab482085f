// The vector span paths (four and eight pixels a step) against the one-pixel path, the one-pixel
// kernels of lines and points against the span kernels, and primitives drawn tile by tile
// against the same drawn whole: every state combination must leave identical colour and depth.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "device/Rasterizer.h"
#include "device/SpanKernels.h"

namespace zel {
namespace {

constexpr int kW = 61, kH = 23;  // odd sizes leave scalar tails on most spans

// Entries are filled by position, and several neighbouring members are bools, so swapping two of
// them still compiles and silently tests another state. The default on r565 lets the hand-written
// entries leave it out.
struct Case {
    const char* name;
    bool texture, linear, clamp;
    Format depth;  // Unknown: none
    uint32_t src, dest;  // blend off when One / Zero
    bool fog, alphaTest, perspective, gouraud, depthWrite;
    bool r565 = false;
};

struct Buffers {
    // Both buffers have room for four bytes a pixel whatever the format. A 16-bit target uses only
    // the first half, and since the tests compare whole vectors, a stray write beyond it also
    // shows up.
    std::vector<uint32_t> colour = std::vector<uint32_t>(kW * kH);
    std::vector<uint8_t> depth = std::vector<uint8_t>(kW * kH * 4);
};

// width: 1 the one-pixel path, 4, 8 or 16 pixels a vector step, 0 the widest the processor runs;
// maskRegisters: eight-pixel kernels on AVX-512VL rather than AVX2.
DrawState stateFor(const Case& c, Buffers& b, const std::vector<uint32_t>& texels, int width,
                   bool maskRegisters = true) {
    DrawState s;
    s.colour = reinterpret_cast<uint8_t*>(b.colour.data());
    s.colourPitch = kW * (c.r565 ? 2 : 4);
    s.colourFormat = c.r565 ? Format::R5G6B5 : Format::X8R8G8B8;
    s.width = kW;
    s.height = kH;
    if (c.depth != Format::Unknown) {
        s.depth = b.depth.data();
        s.depthFormat = c.depth;
        s.depthPitch = kW * (c.depth == Format::D16 ? 2 : 4);
        s.depthWrite = c.depthWrite;
    }
    if (c.texture) {
        s.tex = TexelView{texels.data(), 32, 32, 8, 0};
        s.sampleTexture = true;
        s.linear = c.linear;
        s.addressU = s.addressV = c.clamp ? kAddressClamp : kAddressWrap;
    }
    s.colourArg2Tex = false;
    s.alphaCombine = Combine::Modulate;
    s.fog = c.fog;
    s.fogColour = 0x00406080u;
    s.alphaTest = c.alphaTest;
    s.alphaFunc = kCmpGreaterEqual;
    s.alphaRef = 100;
    s.blend = c.src != kBlendOne || c.dest != kBlendZero;
    s.srcBlend = c.src;
    s.destBlend = c.dest;
    s.vectorSpans = width != 1;
    s.vectorWidth = width == 1 ? 0 : width;
    s.maskRegisters = maskRegisters;
    prepareDrawState(s);
    return s;
}

// A vector kernel table: four pixels a step, eight on AVX2, eight with mask registers.
struct Table {
    int width;
    bool maskRegisters;
    std::string name() const {
        return maskRegisters && width == 8 ? "8 masked" : std::to_string(width);
    }
};

// The tables this processor runs; `missing` says which went untested, or stays empty.
std::vector<Table> tablesHere(std::string& missing) {
    const bool avx2 = __builtin_cpu_supports("avx2");
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
    std::vector<Table> tables{{4, false}};
    if (avx2) tables.push_back({8, false});
    if (avx2 && avx512) tables.push_back({8, true});
    if (avx2 && avx512) tables.push_back({16, true});  // the eight-pixel ones where it has none
    if (!avx2) missing = "no AVX2 here: the eight-pixel kernels went untested";
    else if (!avx512)
        missing = "no AVX-512 here: the mask-register and sixteen-pixel kernels went untested";
    return tables;
}

// state(buffers, width, maskRegisters) for every table, each drawing into its own buffers.
template <class State>
std::vector<DrawState> statesFor(const std::vector<Table>& tables, std::vector<Buffers>& buffers,
                                 const State& state) {
    std::vector<DrawState> states;
    for (size_t k = 0; k < tables.size(); ++k)
        states.push_back(state(buffers[k], tables[k].width, tables[k].maskRegisters));
    return states;
}

const Case kCases[] = {
        {"opaque textured", true, true, true, Format::Unknown, kBlendOne, kBlendZero, false, false, false, false, true},
        {"point wrap", true, false, false, Format::Unknown, kBlendOne, kBlendZero, false, false, true, true, true},
        {"flat pass d24 fog", true, true, false, Format::D24S8, kBlendOne, kBlendZero, true, false, true, true, true},
        {"d16 gouraud linear", false, false, false, Format::D16, kBlendOne, kBlendZero, true, false, false, true, true},
        {"d24 no write", true, true, false, Format::D24S8, kBlendSrcAlpha, kBlendInvSrcAlpha, false, false, true, true, false},
        {"alpha test additive", true, true, true, Format::Unknown, kBlendSrcAlpha, kBlendOne, false, true, true, true, true},
        {"colour additive depth", false, false, false, Format::D24S8, kBlendSrcColor, kBlendOne, true, false, false, false, true},
        {"alpha test d16", true, false, true, Format::D16, kBlendSrcAlpha, kBlendInvSrcAlpha, true, true, true, true, true},
};

// Every kernel of the table (each texture, depth, blend and target kind) with fog, alpha test,
// perspective, Gouraud shading and depth writes switched on and off across them.
std::vector<Case> everyKernel() {
    const std::pair<uint32_t, uint32_t> blends[] = {
            {kBlendOne, kBlendZero}, {kBlendSrcAlpha, kBlendInvSrcAlpha}, {kBlendSrcAlpha, kBlendOne}, {kBlendSrcColor, kBlendOne}};
    const Format depths[] = {Format::Unknown, Format::D16, Format::D24S8};
    std::vector<Case> out(std::begin(kCases), std::end(kCases));
    // Runs on through all the loops without resetting, so the remainders below spread the options
    // over the table. At i = 5, for example, variant is 1: perspective is on, while alpha test (5
    // % 3 = 2), Gouraud (5 % 5 = 0) and depth write (5 % 4 = 1) are off.
    int i = 0;
    // 0 is untextured, 1 point wrap, 2 point clamp, 3 linear wrap, 4 linear clamp.
    for (int tex = 0; tex < 5; ++tex)
        for (Format depth : depths)
            for (auto [src, dest] : blends)
                for (bool r565 : {false, true})
                    for (int variant = 0; variant < 2; ++variant, ++i)
                        out.push_back({"table", tex > 0, tex >= 3, tex == 2 || tex == 4, depth, src, dest,
                                       (i + variant) % 2 == 0, i % 3 == 0, variant == 1, i % 5 != 0,
                                       i % 4 != 1, r565});
    return out;
}

// The 32 x 8 texture the cases sample.
std::vector<uint32_t> randomTexels(std::mt19937& rng) {
    std::vector<uint32_t> texels(8 * 32);
    for (auto& t : texels) t = rng();
    return texels;
}

TEST(SpanPath, VectorStepsMatchSinglePixels) {
    std::string missing;
    const std::vector<Table> tables = tablesHere(missing);
    std::mt19937 rng(7);
    const std::vector<uint32_t> texels = randomTexels(rng);
    std::uniform_real_distribution<float> pos(-8.0f, float(kW) + 8.0f), unit(0.0f, 1.0f);
    int index = 0;
    for (const Case& c : everyKernel()) {
        Buffers scalar;
        for (size_t i = 0; i < scalar.colour.size(); ++i) scalar.colour[i] = rng();
        for (auto& d : scalar.depth) d = uint8_t(rng());
        std::vector<Buffers> buffers(tables.size(), scalar);
        // The one-pixel reference walks triangles a row at a time; the vector kernels walk them
        // whole where the table has a triangle kernel.
        DrawState ss = stateFor(c, scalar, texels, 1);
        ss.triangleKernel = nullptr;
        std::vector<DrawState> states;
        for (size_t k = 0; k < tables.size(); ++k)
            states.push_back(
                    stateFor(c, buffers[k], texels, tables[k].width, tables[k].maskRegisters));
        for (int n = 0; n < 40; ++n) {
            RasterVertex v[3];
            const uint32_t flat = rng();
            const float rowV = unit(rng) * 3 - 1;  // every other triangle keeps v along its rows
            const float stretch = n % 4 < 2 ? 1.0f : 0.1f;  // pictures magnified and minified
            for (auto& p : v) {
                p = {pos(rng), pos(rng) * kH / kW, unit(rng), c.perspective ? 0.2f + unit(rng) : 1.0f,
                     c.gouraud ? uint32_t(rng()) : flat, uint32_t(rng()), (unit(rng) * 3 - 1) * stretch,
                     unit(rng) * 3 - 1};
                if (n % 2 == 0) p.v = rowV;
            }
            TriangleSetup t;
            TriangleEdges e;
            if (!setUpTriangle(v[0], v[1], v[2], kCullNone, kW, kH, t, e)) continue;
            rasterTriangle(ss, t, e);
            for (const DrawState& s : states) rasterTriangle(s, t, e);
        }
        for (size_t k = 0; k < tables.size(); ++k) {
            SCOPED_TRACE(testing::Message() << c.name << " " << index << " " << tables[k].name());
            EXPECT_EQ(scalar.colour, buffers[k].colour);
            EXPECT_EQ(scalar.depth, buffers[k].depth);
        }
        ++index;
    }
    if (!missing.empty()) GTEST_SKIP() << missing;
}

// The kernels of the table set up each row's colour, fog and depth steps with attributes as
// vector lanes; the any-state kernel keeps the scalar set-up. Small triangles (spans of a few
// pixels, one vector group or less) and large ones, drawn through the triangle kernels and a
// row at a time through the span kernels of both widths, must match it bit for bit.
TEST(SpanPath, LaneSetUpMatchesScalarSetUp) {
    std::string missing;
    const std::vector<Table> tables = tablesHere(missing);
    std::mt19937 rng(17);
    const std::vector<uint32_t> texels = randomTexels(rng);
    std::uniform_real_distribution<float> pos(-8.0f, float(kW) + 8.0f), unit(0.0f, 1.0f);
    for (const Case& c : everyKernel()) {
        Buffers reference;
        for (size_t i = 0; i < reference.colour.size(); ++i) reference.colour[i] = rng();
        for (auto& d : reference.depth) d = uint8_t(rng());
        DrawState rs = stateFor(c, reference, texels, 1);
        rs.kernel = kernels4().generic;
        rs.triangleKernel = nullptr;
        struct Path {
            Buffers buffers;
            DrawState state;
            std::string name;
        };
        std::vector<Path> paths;
        paths.reserve(2 * tables.size());  // the states point into the buffers
        for (const Table& table : tables)
            for (bool rows : {false, true}) {
                Path& p = paths.emplace_back(
                        Path{reference, {}, table.name() + (rows ? " rows" : "")});
                p.state = stateFor(c, p.buffers, texels, table.width, table.maskRegisters);
                if (rows) p.state.triangleKernel = nullptr;
            }
        for (int n = 0; n < 200; ++n) {
            RasterVertex v[3];
            const uint32_t flat = rng();
            const bool small = n % 3 != 0;
            const float cx = pos(rng), cy = pos(rng) * kH / kW, radius = 1.0f + 4.0f * unit(rng);
            for (auto& p : v) {
                const float a = unit(rng) * 6.2831853f;
                const float x = small ? cx + radius * std::cos(a) : pos(rng);
                const float y = small ? cy + radius * std::sin(a) : pos(rng) * kH / kW;
                p = {x, y, unit(rng), c.perspective ? 0.2f + unit(rng) : 1.0f,
                     c.gouraud ? uint32_t(rng()) : flat, uint32_t(rng()), unit(rng) * 3 - 1,
                     unit(rng) * 3 - 1};
            }
            TriangleSetup t;
            TriangleEdges e;
            if (!setUpTriangle(v[0], v[1], v[2], kCullNone, kW, kH, t, e)) continue;
            rasterTriangle(rs, t, e);
            for (Path& p : paths) rasterTriangle(p.state, t, e);
        }
        for (const Path& p : paths) {
            EXPECT_EQ(reference.colour, p.buffers.colour) << c.name << " width " << p.name;
            EXPECT_EQ(reference.depth, p.buffers.depth) << c.name << " width " << p.name;
        }
    }
    if (!missing.empty()) GTEST_SKIP() << missing;
}

// Untextured Gouraud rows with D24 on AVX-512 are set up eight rows at a time and shaded two
// short pieces a group: small triangles (rows of one to eight pixels), larger ones (rows past
// eight and past the quotients' table), depths beyond [0, 1], and tiles that cut the rows at
// every offset must leave what the any-state kernel leaves a row at a time.
TEST(SpanPath, PairedRowsMatchTheScalarKernel) {
    if (!(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
          __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq")))
        GTEST_SKIP() << "no AVX-512 here: the paired rows went untested";
    const Case cases[] = {
        {"fog write", false, false, false, Format::D24S8, kBlendOne, kBlendZero, true, false, false,
         true, true},
        {"fog no write", false, false, false, Format::D24S8, kBlendOne, kBlendZero, true, false,
         false, true, false},
        {"plain write", false, false, false, Format::D24S8, kBlendOne, kBlendZero, false, false,
         false, true, true},
        {"plain no write", false, false, false, Format::D24S8, kBlendOne, kBlendZero, false, false,
         false, true, false},
        {"flat fog", false, false, false, Format::D24S8, kBlendOne, kBlendZero, true, false, false,
         false, true},
    };
    const int tiles[][2] = {{kW, kH}, {8, 8}, {5, 3}, {17, 9}, {1, 2}};
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> pos(-8.0f, float(kW) + 8.0f), unit(0.0f, 1.0f);
    for (const Case& c : cases)
        for (const auto& tile : tiles) {
            Buffers reference;
            for (size_t i = 0; i < reference.colour.size(); ++i) reference.colour[i] = rng();
            for (auto& d : reference.depth) d = uint8_t(rng());
            Buffers paired = reference;
            DrawState rs = stateFor(c, reference, {}, 1);
            rs.kernel = kernels4().generic;
            rs.triangleKernel = nullptr;
            const DrawState ps = stateFor(c, paired, {}, 8, true);
            ASSERT_NE(ps.triangleKernel, nullptr);
            uint64_t referencePixels = 0, pairedPixels = 0;
            for (int n = 0; n < 300; ++n) {
                RasterVertex v[3];
                const uint32_t flat = rng(), fog = rng();
                const bool small = n % 4 != 0;
                const float cx = pos(rng), cy = pos(rng) * kH / kW,
                            radius = 1.0f + 6.0f * unit(rng);
                for (auto& p : v) {
                    const float a = unit(rng) * 6.2831853f;
                    p = {small ? cx + radius * std::cos(a) : pos(rng),
                         small ? cy + radius * std::sin(a) : pos(rng) * kH / kW,
                         unit(rng) * 1.4f - 0.2f,
                         1.0f,
                         c.gouraud ? uint32_t(rng()) : flat,
                         n % 8 == 1 ? fog : uint32_t(rng()),
                         0.0f,
                         0.0f};
                }
                TriangleSetup t;
                TriangleEdges e;
                if (!setUpTriangle(v[0], v[1], v[2], kCullNone, kW, kH, t, e)) continue;
                std::vector<int32_t> spans(2 * size_t(t.yMax - t.yMin + 1));
                triangleSpans(t, e, spans.data());
                for (int y = 0; y < kH; y += tile[1])
                    for (int x = 0; x < kW; x += tile[0]) {
                        const PixelRect r{x, y, std::min(x + tile[0], kW),
                                          std::min(y + tile[1], kH)};
                        referencePixels += walkTriangle(rs, t, spans.data(), r);
                        pairedPixels += walkTriangle(ps, t, spans.data(), r);
                    }
            }
            SCOPED_TRACE(testing::Message() << c.name << " tiles " << tile[0] << "x" << tile[1]);
            EXPECT_EQ(referencePixels, pairedPixels);
            EXPECT_EQ(reference.colour, paired.colour);
            EXPECT_EQ(reference.depth, paired.depth);
        }
}

// Textured spans, bilinear and point, wrapped and clamped, over textures from one texel wide to
// ones wider than the target, magnified and minified, with and without perspective: the texel
// pairs at the wrap column and at the clamped edges, the magnified groups and the gathers must
// all read what one pixel at a time reads.
TEST(SpanPath, TexturedSpansMatchSinglePixels) {
    std::string missing;
    const std::vector<Table> tables = tablesHere(missing);
    std::mt19937 rng(17);
    struct Texture {
        int32_t width, height, pitch;
        uint32_t alphaOr;
    };
    const Texture textures[] = {{64, 16, 64, 0}, {512, 4, 520, 0},          {2, 2, 2, 0},
                                {1, 1, 1, 0},    {48, 20, 52, 0xFF000000u}, {32, 8, 32, 0}};
    // Stage 0 as texture x diffuse, the texture alone, texture colour with diffuse alpha.
    const Combine ops[][2] = {{Combine::Modulate, Combine::Modulate},
                              {Combine::Arg1, Combine::Arg1},
                              {Combine::Modulate, Combine::Arg2}};
    std::uniform_real_distribution<float> pos(-8.0f, float(kW) + 8.0f), unit(0.0f, 1.0f);
    int index = 0;
    for (const Texture& tx : textures) {
        std::vector<uint32_t> texels(size_t(tx.pitch) * size_t(tx.height));
        for (auto& t : texels) t = rng();
        for (int variant = 0; variant < 24; ++variant, ++index) {
            const bool linear = variant % 2 == 0, clamp = variant / 2 % 2 == 1;
            const bool perspective = variant / 4 % 2 == 0, depth = variant % 3 != 2;
            const Combine* op = ops[variant % 3];
            const bool blend = variant % 5 == 1, alphaTest = variant % 7 == 3;  // alpha shows
            Buffers scalar;
            for (size_t i = 0; i < scalar.colour.size(); ++i) scalar.colour[i] = rng();
            for (auto& d : scalar.depth) d = uint8_t(rng());
            std::vector<Buffers> buffers(tables.size(), scalar);
            auto state = [&](Buffers& b, int width, bool maskRegisters) {
                const Case c{"",
                             true,
                             linear,
                             clamp,
                             depth ? Format::D24S8 : Format::Unknown,
                             blend ? kBlendSrcAlpha : kBlendOne,
                             blend ? kBlendInvSrcAlpha : kBlendZero,
                             false,
                             alphaTest,
                             perspective,
                             true,
                             true};
                DrawState s = stateFor(c, b, texels, width, maskRegisters);
                s.tex = TexelView{texels.data(), tx.pitch, tx.width, tx.height, tx.alphaOr};
                s.colourCombine = op[0];
                s.alphaCombine = op[1];
                prepareDrawState(s);
                return s;
            };
            DrawState ss = state(scalar, 1, false);
            ss.triangleKernel = nullptr;
            const std::vector<DrawState> states = statesFor(tables, buffers, state);
            for (int n = 0; n < 30; ++n) {
                // From a twentieth of a texel a pixel to four texels a pixel; every third
                // triangle centred on the wrap column (and the clamped edges).
                const float texels = n % 5 == 0   ? 4.0f
                                     : n % 5 == 1 ? 0.05f
                                                  : 0.2f + 1.6f * unit(rng);
                const float du = texels / float(tx.width), dv = texels / float(tx.height);
                float u0 = unit(rng) * 3 - 1.5f, v0 = unit(rng) * 3 - 1.5f;
                if (n % 3 == 0) {
                    u0 = std::floor(u0) - 0.5f * float(kW) * du;
                    v0 = std::floor(v0) - 0.5f * float(kH) * dv;
                }
                RasterVertex v[3];
                for (auto& p : v) {
                    p = {pos(rng),
                         pos(rng) * kH / kW,
                         unit(rng),
                         perspective ? 0.2f + unit(rng) : 1.0f,
                         uint32_t(rng()),
                         uint32_t(rng()),
                         0,
                         0};
                    p.u = u0 + p.x * du;
                    p.v = n % 4 == 0 ? v0 : v0 + p.y * dv;  // some keep v along their rows
                }
                TriangleSetup t;
                TriangleEdges e;
                if (!setUpTriangle(v[0], v[1], v[2], kCullNone, kW, kH, t, e)) continue;
                rasterTriangle(ss, t, e);
                for (const DrawState& s : states) rasterTriangle(s, t, e);
            }
            for (size_t k = 0; k < tables.size(); ++k) {
                EXPECT_EQ(scalar.colour, buffers[k].colour) << index << " " << tables[k].name();
                EXPECT_EQ(scalar.depth, buffers[k].depth) << index << " " << tables[k].name();
            }
        }
    }
    if (!missing.empty()) GTEST_SKIP() << missing;
}

// Lanes a group shades past the end of a span read texels too: a clamped texture drawn
// screen-aligned (where the kernels leave out the clamping) laid against pages that cannot be
// read, on either side, must be drawn without touching them, and as one pixel at a time draws
// it.
TEST(SpanPath, TexelReadsStayInsideTheTexture) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* const map =
        mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    uint8_t* const pages = static_cast<uint8_t*>(map);
    ASSERT_EQ(mprotect(pages, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(pages + 2 * page, page, PROT_NONE), 0);
    constexpr int32_t kTexW = 64, kTexH = 2;
    constexpr size_t kBytes = size_t(kTexW) * kTexH * 4;
    std::mt19937 rng(23);
    std::string missing;
    const std::vector<Table> tables = tablesHere(missing);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (uint32_t* texels : {reinterpret_cast<uint32_t*>(pages + page),
                             reinterpret_cast<uint32_t*>(pages + 2 * page - kBytes)}) {
        for (int i = 0; i < kTexW * kTexH; ++i) texels[i] = rng();
        for (bool linear : {true, false}) {
            Buffers scalar;
            for (auto& c : scalar.colour) c = rng();
            std::vector<Buffers> buffers(tables.size(), scalar);
            auto state = [&](Buffers& b, int width, bool maskRegisters) {
                const Case c{"",         true,  linear, true,  Format::Unknown, kBlendOne,
                             kBlendZero, false, false,  false, false,           true};
                DrawState s = stateFor(c, b, {}, width, maskRegisters);
                s.tex = TexelView{texels, kTexW, kTexW, kTexH, 0};
                prepareDrawState(s);
                return s;
            };
            DrawState ss = state(scalar, 1, false);
            ss.triangleKernel = nullptr;
            const std::vector<DrawState> states = statesFor(tables, buffers, state);
            for (int n = 0; n < 60; ++n) {
                // Spans that end just inside the texture's edge, a few texels a pixel, so
                // that lanes beyond them would reach well past it; every other one mirrored.
                const float texels = 1.0f + 4.0f * unit(rng);
                const float du = texels / float(kTexW);
                const bool mirrored = n % 2 == 1;
                const float x0 = 2.0f + 20.0f * unit(rng);
                const float u0 = mirrored ? 1.0f - 0.5f / kTexW : 0.5f / kTexW;
                RasterVertex v[3];
                const float ys[3] = {0.0f, float(kH), 0.0f};
                for (int i = 0; i < 3; ++i) {
                    const float x = i == 2 ? x0 + (1.0f - 1.0f / kTexW) / du : x0;
                    v[i] = {x, ys[i], 0.5f, 1.0f, 0xFFFFFFFFu, 0, 0, unit(rng)};
                    v[i].u = mirrored ? u0 - (x - x0) * du : u0 + (x - x0) * du;
                }
                TriangleSetup t;
                TriangleEdges e;
                if (!setUpTriangle(v[0], v[1], v[2], kCullNone, kW, kH, t, e)) continue;
                rasterTriangle(ss, t, e);
                for (const DrawState& s : states) rasterTriangle(s, t, e);
            }
            for (size_t k = 0; k < tables.size(); ++k)
                EXPECT_EQ(scalar.colour, buffers[k].colour)
                    << tables[k].name() << (linear ? " linear" : " point");
        }
    }
    munmap(map, 3 * page);
    if (!missing.empty()) GTEST_SKIP() << missing;
}

TEST(SpanPath, OnePixelKernelsMatchSpanKernels) {
    std::mt19937 rng(11);
    const std::vector<uint32_t> texels = randomTexels(rng);
    std::uniform_real_distribution<float> pos(-8.0f, float(kW) + 8.0f), unit(0.0f, 1.0f);
    for (const Case& c : kCases) {
        Buffers span, pixel;
        for (size_t i = 0; i < span.colour.size(); ++i) span.colour[i] = rng();
        for (auto& d : span.depth) d = uint8_t(rng());
        pixel = span;
        DrawState ss = stateFor(c, span, texels, 0);
        const DrawState ps = stateFor(c, pixel, texels, 0);
        ASSERT_NE(ps.pixelKernel, nullptr);
        ss.pixelKernel = nullptr;  // lines and points then take the span kernel
        ss.lineKernel = nullptr;   // and lines a pixel at a time: ps walks them whole
        ASSERT_NE(ps.lineKernel, nullptr);
        for (int n = 0; n < 60; ++n) {
            RasterVertex v[2];
            const uint32_t flat = rng();
            for (auto& p : v)
                p = {pos(rng), pos(rng) * kH / kW, unit(rng), c.perspective ? 0.2f + unit(rng) : 1.0f,
                     c.gouraud ? uint32_t(rng()) : flat, uint32_t(rng()), unit(rng) * 3 - 1, unit(rng) * 3 - 1};
            EXPECT_EQ(rasterLine(ss, v[0], v[1]), rasterLine(ps, v[0], v[1])) << c.name;
            EXPECT_EQ(rasterPoint(ss, v[0]), rasterPoint(ps, v[0])) << c.name;
        }
        EXPECT_EQ(span.colour, pixel.colour) << c.name;
        EXPECT_EQ(span.depth, pixel.depth) << c.name;
    }
}

// Tiles of every size from one pixel up, so spans are cut at every offset into vector groups.
TEST(SpanPath, TilesMatchWholeDraws) {
    std::mt19937 rng(13);
    const std::vector<uint32_t> texels = randomTexels(rng);
    std::uniform_real_distribution<float> pos(-8.0f, float(kW) + 8.0f), unit(0.0f, 1.0f);
    const int sizes[][2] = {{1, 1}, {3, 2}, {5, 7}, {8, 8}, {17, 4}, {64, 64}};
    for (const Case& c : kCases) {
        Buffers whole, tiled;
        for (size_t i = 0; i < whole.colour.size(); ++i) whole.colour[i] = rng();
        for (auto& d : whole.depth) d = uint8_t(rng());
        tiled = whole;
        // Whole draws a row or a pixel at a time, tiles through the triangle and line kernels.
        DrawState ws = stateFor(c, whole, texels, 0);
        ws.triangleKernel = nullptr;
        ws.lineKernel = nullptr;
        const DrawState ts = stateFor(c, tiled, texels, 0);
        for (int n = 0; n < 300; ++n) {
            const int tw = sizes[n % 6][0], th = sizes[n % 6][1];
            auto eachTile = [&](auto&& walk) {
                uint64_t pixels = 0;
                for (int y = 0; y < kH; y += th)
                    for (int x = 0; x < kW; x += tw)
                        pixels += walk(PixelRect{x, y, std::min(x + tw, kW), std::min(y + th, kH)});
                return pixels;
            };
            RasterVertex v[3];
            const uint32_t flat = rng();
            for (auto& p : v)
                p = {pos(rng), pos(rng) * kH / kW, unit(rng), c.perspective ? 0.2f + unit(rng) : 1.0f,
                     c.gouraud ? uint32_t(rng()) : flat, uint32_t(rng()), unit(rng) * 3 - 1, unit(rng) * 3 - 1};
            TriangleSetup t;
            TriangleEdges e;
            if (setUpTriangle(v[0], v[1], v[2], kCullNone, kW, kH, t, e)) {
                std::vector<int32_t> spans(2 * size_t(t.yMax - t.yMin + 1));
                triangleSpans(t, e, spans.data());
                EXPECT_EQ(rasterTriangle(ws, t, e), eachTile([&](const PixelRect& r) {
                              return walkTriangle(ts, t, spans.data(), r);
                          }));
            }
            LineSetup l;
            if (setUpLine(v[0], v[1], kW, kH, l)) {
                EXPECT_EQ(rasterLine(ws, v[0], v[1]),
                          eachTile([&](const PixelRect& r) { return walkLine(ts, l, r); }));
            }
            PointSetup pt;
            if (setUpPoint(v[2], kW, kH, pt)) {
                EXPECT_EQ(rasterPoint(ws, v[2]),
                          eachTile([&](const PixelRect& r) { return walkPoint(ts, pt, r); }));
            }
        }
        EXPECT_EQ(whole.colour, tiled.colour) << c.name;
        EXPECT_EQ(whole.depth, tiled.depth) << c.name;
    }
}

}  // namespace
}  // namespace zel
