// Pixel values against hand-computed ones: interpolation, perspective, stage-0 operations,
// fog, alpha test, blend factors, depth precision, sampling, formats, lines and points.
#include <cmath>

#include "DeviceTestUtil.h"

namespace zel::test {
namespace {

// A rectangle as two triangles with one colour, depth and texture coordinate everywhere.
std::vector<ScreenVertex> quad(float l, float t, float r, float b, uint32_t colour, float z = 0.5f,
                               float u = 0.0f, float v = 0.0f, uint32_t specular = 0) {
    // With rhw fixed at 1 the perspective divide has no effect, so the same colour, depth and
    // texture coordinate reach both triangles unchanged.
    auto p = [&](float x, float y) { return vtx(x, y, colour, z, u, v, 1.0f, specular); };
    // Both triangles run clockwise on the screen and share the diagonal from (l, t) to (r, b).
    // Under the top-left rule a pixel on that diagonal is drawn once, which matters to the
    // blending tests.
    return {p(l, t), p(r, t), p(r, b), p(l, t), p(r, b), p(l, b)};
}

// The common starting point: culling and depth are off, colour is texture times diffuse, and alpha
// is the diffuse alpha. With no texture bound the texture argument reads as white, so the vertex
// colour comes through unchanged. Tests that need depth, another operation or texture alpha set it
// after this call, since calling it later would undo their settings.
void flatStates(Device& d) {
    d.setRenderState(RenderState::CullMode, kCullNone);
    d.setRenderState(RenderState::ZEnable, kDepthFalse);
    d.setTextureStageState(0, TextureStageState::ColorOp, kOpModulate);
    d.setTextureStageState(0, TextureStageState::ColorArg1, kArgTexture);
    d.setTextureStageState(0, TextureStageState::ColorArg2, kArgDiffuse);
    d.setTextureStageState(0, TextureStageState::AlphaOp, kOpSelectArg1);
    d.setTextureStageState(0, TextureStageState::AlphaArg1, kArgDiffuse);
}

// An A8R8G8B8 render-target texture as the target, so alpha can be read back.
struct AlphaTarget {
    Ref<Texture> texture;
    Ref<Surface> surface;
    // Binds level 0 as the target with no depth surface. From here on draws and clears go to the
    // texture, while pixel() still reads the back buffer, so results must be fetched with at().
    AlphaTarget(Device& d, uint32_t w, uint32_t h) {
        d.createTexture(w, h, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, texture);
        texture->getSurfaceLevel(0, surface);
        d.setRenderTarget(surface.get(), nullptr);
    }
    // Copies the whole surface on each call and keeps the alpha byte, which pixel() masks off.
    uint32_t at(int x, int y) {
        std::vector<uint32_t> px;
        readSurface(*surface, px);
        return px[size_t(y) * surface->desc().width + size_t(x)];
    }
};

TEST(InterpolationTest, ColoursAreScreenLinearAtRhwOne) {
    auto d = makeDevice(256, 8);
    flatStates(*d);
    // Red rises from 0 at x = 0 to 255 at x = 255, green from 0 at y = 0 to 255 at y = 255.
    auto c = [](float x, float y) {
        return vtx(x, y, (uint32_t(x) << 16) | (uint32_t(y) << 8));
    };
    // The quad is 255 pixels tall on a target of 8 rows, so it is clipped at the bottom while the
    // gradient keeps a slope of exactly one step per pixel. Pixel (77, 3) must therefore read
    // 0x4D0300.
    drawTriangles(*d, {c(0, 0), c(255, 0), c(255, 255), c(0, 0), c(255, 255), c(0, 255)});
    // Column 254 is the last one tested because x = 255 lies on the right edge, which does not
    // belong to the quad.
    for (int x : {0, 1, 77, 128, 254})
        for (int y : {0, 3, 7}) EXPECT_EQ(uint32_t(x << 16 | y << 8), pixel(*d, x, y)) << x << "," << y;
}

// Texel (i, j) holds i in red and j in green, so a point-sampled pixel shows which texel the
// interpolated (u, v) fell in.
TEST(InterpolationTest, TextureCoordinatesPerspectiveCorrect) {
    auto d = makeDevice(200, 200);
    flatStates(*d);
    // A 256 x 256 texture makes the texel index fit one colour byte, so the red and green of a
    // pixel are the column and row that were sampled.
    std::vector<uint32_t> texels(256 * 256);
    for (uint32_t j = 0; j < 256; ++j)
        for (uint32_t i = 0; i < 256; ++i) texels[j * 256 + i] = 0xFF000000u | i << 16 | j << 8;
    auto tex = makeTexture(*d, 256, 256, texels);
    d->setTexture(0, tex.get());
    // Point filtering keeps neighbouring texels from being mixed, which would blur the index
    // stored in the colour.
    d->setTextureStageState(0, TextureStageState::MagFilter, kFilterPoint);
    // Vertex (x, y, rhw, u, v); the far corner has a tenth of the others' rhw.
    const double V[3][5] = {{0, 0, 1.0, 0.0, 0.0}, {200, 0, 0.1, 0.99, 0.0}, {0, 200, 1.0, 0.0, 0.99}};
    std::vector<ScreenVertex> tri;
    for (auto& p : V) tri.push_back(vtx(float(p[0]), float(p[1]), 0xFFFFFF, 0.5f, float(p[3]), float(p[4]), float(p[2])));
    drawTriangles(*d, tri);
    const auto px = readBackBuffer(*d);
    int farFromLinear = 0;
    // The long edge of the triangle is x + y = 200, so x + y < 199 keeps the samples strictly
    // inside it, away from pixels whose coverage the edge rule decides.
    for (int y = 1; y < 199; y += 7)
        for (int x = 1; x + y < 199; x += 5) {
            // Barycentric weights of the pixel centre, then u = sum(l u q) / sum(l q).
            const double l1 = x / 200.0, l2 = y / 200.0, l0 = 1 - l1 - l2;
            // q is the interpolated rhw. At x = 100, y = 0 the weights l0 and l1 are 0.5, so q =
            // 0.5 + 0.05 = 0.55 and u = 0.5 * 0.99 * 0.1 / 0.55 = 0.09, which is texel 23. Linear
            // interpolation would give 0.495, texel 126.
            const double q = l0 * V[0][2] + l1 * V[1][2] + l2 * V[2][2];
            // A single term is left in each sum because u is zero at vertices 0 and 2, and v is
            // zero at vertices 0 and 1. Giving another vertex a nonzero coordinate means adding
            // its term here.
            const double u = (l1 * V[1][3] * V[1][2]) / q, v = (l2 * V[2][4] * V[2][2]) / q;
            const int ei = int(std::floor(u * 256)), ej = int(std::floor(v * 256));
            const uint32_t p = px[size_t(y) * 200 + size_t(x)];
            // One texel of slack is allowed, since a coordinate close to a texel boundary can fall
            // on either side of it through rounding.
            EXPECT_NEAR(ei, int(p >> 16 & 255), 1) << x << "," << y;
            EXPECT_NEAR(ej, int(p >> 8 & 255), 1) << x << "," << y;
            // Counts the samples where plain linear interpolation of u would land more than 20
            // texels away. Without enough of them a rasterizer that ignored rhw could pass the
            // tolerance above.
            if (std::abs(int(std::floor(l1 * 0.99 * 256)) - ei) > 20) ++farFromLinear;
        }
    EXPECT_GT(farFromLinear, 10);  // the geometry does tell perspective from linear
}

// One setting of the stage-0 operations with the pixel it must produce. The second alpha argument
// is not part of the case, because the test fixes it to diffuse.
struct StageCase {
    const char* name;
    bool bound;
    uint32_t colourOp, colourArg1, colourArg2, alphaOp, alphaArg1;
    uint32_t expected;  // 0xAARRGGBB
};

class StageTest : public ::testing::TestWithParam<StageCase> {};

// Texel 0x80FF8000, diffuse 0x40808080.
TEST_P(StageTest, ColourAndAlphaOperations) {
    const StageCase& c = GetParam();
    auto d = makeDevice(4, 4);
    flatStates(*d);
    AlphaTarget target(*d, 4, 4);
    // A single texel gives the same sample at whatever coordinate is used, so quad() can leave u
    // and v at zero.
    auto tex = makeTexture(*d, 1, 1, {0x80FF8000u});
    // When the case is not bound the texture exists but stage 0 has none, which is how the white
    // default is reached.
    if (c.bound) d->setTexture(0, tex.get());
    d->setTextureStageState(0, TextureStageState::ColorOp, c.colourOp);
    d->setTextureStageState(0, TextureStageState::ColorArg1, c.colourArg1);
    d->setTextureStageState(0, TextureStageState::ColorArg2, c.colourArg2);
    d->setTextureStageState(0, TextureStageState::AlphaOp, c.alphaOp);
    d->setTextureStageState(0, TextureStageState::AlphaArg1, c.alphaArg1);
    // Matters to the modulating alpha cases, where the result is texture alpha times diffuse
    // alpha; the select cases ignore it.
    d->setTextureStageState(0, TextureStageState::AlphaArg2, kArgDiffuse);
    drawTriangles(*d, quad(0, 0, 4, 4, 0x40808080u));
    EXPECT_EQ(c.expected, target.at(1, 1));
}

// Modulating gives red 255 * 128 / 255 = 0x80, green 128 * 128 / 255 = 0x40 and blue 0; modulated
// alpha is 128 * 64 / 255 = 0x20. In disabledPassesDiffuse the alpha operation still selects the
// texture, yet 0x40 is expected instead of 0x80: disabling the colour operation turns off the
// alpha operation as well.
INSTANTIATE_TEST_SUITE_P(, StageTest,
    ::testing::Values(
        StageCase{"modulateSelectDiffuse", true, kOpModulate, kArgTexture, kArgDiffuse, kOpSelectArg1, kArgDiffuse, 0x40804000},
        StageCase{"selectTextureAlpha", true, kOpModulate, kArgTexture, kArgDiffuse, kOpSelectArg1, kArgTexture, 0x80804000},
        StageCase{"modulateAlpha", true, kOpModulate, kArgTexture, kArgDiffuse, kOpModulate, kArgTexture, 0x20804000},
        StageCase{"unboundIsWhite", false, kOpModulate, kArgTexture, kArgDiffuse, kOpModulate, kArgTexture, 0x40808080},
        StageCase{"selectArg1Texture", true, kOpSelectArg1, kArgTexture, kArgDiffuse, kOpSelectArg1, kArgDiffuse, 0x40FF8000},
        StageCase{"selectArg2Diffuse", true, kOpSelectArg2, kArgTexture, kArgDiffuse, kOpSelectArg1, kArgTexture, 0x80808080},
        StageCase{"disabledPassesDiffuse", true, kOpDisable, kArgTexture, kArgDiffuse, kOpSelectArg1, kArgTexture, 0x40808080}),
    [](const auto& i) { return std::string(i.param.name); });

// factor is the fog factor from 0 to 255, where 255 leaves the colour alone and 0 replaces it with
// the fog colour.
struct FogCase {
    const char* name;
    bool enabled;
    uint32_t factor;
    uint32_t expected;
};

class FogTest : public ::testing::TestWithParam<FogCase> {};

// (f x colour + (255 - f) x fog) / 255 per channel, colour 0xC08040, fog 0x204060.
TEST_P(FogTest, SpecularAlphaMixesFog) {
    const FogCase& c = GetParam();
    auto d = makeDevice(4, 4);
    flatStates(*d);
    d->setRenderState(RenderState::FogEnable, c.enabled);
    d->setRenderState(RenderState::FogColor, 0x204060);
    // The factor travels in the top byte of the specular colour. It is the same at all six
    // vertices, so it does not vary over the quad.
    drawTriangles(*d, quad(0, 0, 4, 4, 0xFFC08040u, 0.5f, 0, 0, c.factor << 24));
    EXPECT_EQ(c.expected, pixel(*d, 2, 2));
}

// The division truncates. For blue at factor 128 the sum is 128 * 64 + 127 * 96 = 20384, and 20384
// / 255 = 79.9 is kept as 79, or 0x4F; rounding would give 0x50. The name Factors is needed
// because a plain TEST below also uses the suite name FogTest: googletest rejects one suite with
// two fixture classes, and the prefix makes this suite Factors/FogTest.
INSTANTIATE_TEST_SUITE_P(Factors, FogTest,
                         ::testing::Values(FogCase{"nearKeepsColour", true, 255, 0xC08040},
                                           FogCase{"farIsFogColour", true, 0, 0x204060},
                                           FogCase{"half", true, 128, 0x70604F},
                                           FogCase{"quarter", true, 64, 0x485057},
                                           FogCase{"offIgnoresFactor", false, 0, 0xC08040}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(FogTest, FactorIsInterpolatedAcrossTheTriangle) {
    auto d = makeDevice(256, 4);
    flatStates(*d);
    d->setRenderState(RenderState::FogEnable, 1);
    d->setRenderState(RenderState::FogColor, 0x000000);
    // f from 255 at x = 0 to 0 at x = 255 over a white quad: the pixel at x shows 255 - x.
    auto p = [](float x, float y, uint32_t f) { return vtx(x, y, 0xFFFFFFFF, 0.5f, 0, 0, 1.0f, f << 24); };
    // The left corners carry 255 and the right corners 0 in both triangles, so the factor drops by
    // one per pixel across the diagonal too. At x = 100 it is 155, and white over black fog shows
    // 0x9B9B9B.
    drawTriangles(*d, {p(0, 0, 255), p(255, 0, 0), p(255, 4, 0), p(0, 0, 255), p(255, 4, 0), p(0, 4, 255)});
    for (int x : {0, 10, 100, 200, 254}) {
        const uint32_t g = uint32_t(255 - x);
        EXPECT_EQ(g << 16 | g << 8 | g, pixel(*d, x, 1)) << x;
    }
}

// alpha is the incoming value and ref the value it is compared with, in the order alpha func ref:
// alpha 7 with ref 8 fails kCmpGreaterEqual.
struct AlphaTestCase {
    const char* name;
    uint32_t func, ref, alpha;
    bool drawn;
};

class AlphaTestTest : public ::testing::TestWithParam<AlphaTestCase> {};

TEST_P(AlphaTestTest, ReferenceDecides) {
    const AlphaTestCase& c = GetParam();
    auto d = makeDevice(4, 4);
    flatStates(*d);
    // Black is what a rejected pixel must still show, so the target is cleared before drawing.
    d->clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    d->setRenderState(RenderState::AlphaTestEnable, 1);
    d->setRenderState(RenderState::AlphaFunc, c.func);
    d->setRenderState(RenderState::AlphaRef, c.ref);
    // The diffuse alpha reaches the alpha test unchanged because flatStates selects it as the
    // stage's alpha. The colour is pure green whatever the alpha, as blending is not turned on.
    drawTriangles(*d, quad(0, 0, 4, 4, c.alpha << 24 | 0x00FF00));
    EXPECT_EQ(c.drawn ? 0x00FF00u : 0u, pixel(*d, 1, 1));
}

// The values 7 and 8 pin down the boundary, where kCmpGreaterEqual and kCmpGreater differ. The
// last two cases pair the function with values that a greater-or-equal comparison would decide the
// other way: 0 against 255 must draw, and 255 against 0 must not.
INSTANTIATE_TEST_SUITE_P(, AlphaTestTest,
                         ::testing::Values(AlphaTestCase{"belowRef", kCmpGreaterEqual, 8, 7, false},
                                           AlphaTestCase{"atRef", kCmpGreaterEqual, 8, 8, true},
                                           AlphaTestCase{"opaque", kCmpGreaterEqual, 8, 255, true},
                                           AlphaTestCase{"greaterAtRef", kCmpGreater, 8, 8, false},
                                           AlphaTestCase{"always", kCmpAlways, 255, 0, true},
                                           AlphaTestCase{"never", kCmpNever, 0, 255, false}),
                         [](const auto& i) { return std::string(i.param.name); });

struct BlendCase {
    const char* name;
    uint32_t src, dest;
    uint32_t expected;
};

class BlendTest : public ::testing::TestWithParam<BlendCase> {};

// Source 0x80FF8040 over destination 0x204080; each product rounded, sums saturated.
TEST_P(BlendTest, FactorPairs) {
    const BlendCase& c = GetParam();
    // The same factors are run on a target without alpha and on one with it, and the colour
    // channels have to agree.
    for (Format f : {Format::X8R8G8B8, Format::A8R8G8B8}) {
        auto d = makeDevice(4, 4);
        flatStates(*d);
        AlphaTarget target(*d, 4, 4);
        // Constructing AlphaTarget has already redirected drawing to the texture, so the back
        // buffer must be bound again for the X8R8G8B8 round.
        if (f == Format::X8R8G8B8) {
            Ref<Surface> bb;
            d->getBackBuffer(bb);
            d->setRenderTarget(bb.get(), nullptr);
        }
        d->clear(0, nullptr, kClearTarget, 0xFF204080u, 1.0f, 0);
        d->setRenderState(RenderState::AlphaBlendEnable, 1);
        d->setRenderState(RenderState::SrcBlend, c.src);
        d->setRenderState(RenderState::DestBlend, c.dest);
        drawTriangles(*d, quad(0, 0, 4, 4, 0x80FF8040u));
        // Read from whichever surface was drawn to. The alpha of the texture target is masked off
        // here; AlphaChannelBlendsIntoAlphaTargets checks it.
        const uint32_t got = f == Format::X8R8G8B8 ? pixel(*d, 1, 1) : target.at(1, 1) & 0xFFFFFF;
        EXPECT_EQ(c.expected, got) << (f == Format::X8R8G8B8 ? "X8R8G8B8" : "A8R8G8B8");
    }
}

// For alphaOverInverse, red is 255 * 128 / 255 + 32 * 127 / 255 = 128 + 16 = 0x90, where 15.9 was
// rounded up before the sum. For colourAdditive the source is multiplied by itself: blue is 64 *
// 64 / 255 + 128 = 16 + 128 = 0x90, and red reaches 287 and stops at 255.
INSTANTIATE_TEST_SUITE_P(Pairs, BlendTest,
                         ::testing::Values(BlendCase{"alphaOverInverse", kBlendSrcAlpha, kBlendInvSrcAlpha, 0x906060},
                                           BlendCase{"alphaAdditive", kBlendSrcAlpha, kBlendOne, 0xA080A0},
                                           BlendCase{"colourAdditive", kBlendSrcColor, kBlendOne, 0xFF8090},
                                           BlendCase{"oneZero", kBlendOne, kBlendZero, 0xFF8040},
                                           BlendCase{"zeroOne", kBlendZero, kBlendOne, 0x204080},
                                           BlendCase{"oneOneSaturates", kBlendOne, kBlendOne, 0xFFC0C0}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(BlendTest, AlphaChannelBlendsIntoAlphaTargets) {
    auto d = makeDevice(4, 4);
    flatStates(*d);
    AlphaTarget target(*d, 4, 4);
    // The clear colour supplies a destination alpha of 64. An X8R8G8B8 target could not show this
    // result, so the test needs the texture target.
    d->clear(0, nullptr, kClearTarget, 0x40000000u, 1.0f, 0);
    d->setRenderState(RenderState::AlphaBlendEnable, 1);
    d->setRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
    d->setRenderState(RenderState::DestBlend, kBlendInvSrcAlpha);
    drawTriangles(*d, quad(0, 0, 4, 4, 0x80FFFFFFu));
    // alpha: 128 x 128 / 255 + 64 x 127 / 255 = 64 + 32
    EXPECT_EQ(0x60u, target.at(0, 0) >> 24);
}

// first and second are the depths of two full-size quads, red and then green. zwrite applies to
// the red quad alone, and func is the comparison used for both.
struct DepthCase {
    const char* name;
    Format format;
    float first, second;
    bool zwrite;
    bool secondWins;
    uint32_t func = kCmpLessEqual;
};

class DepthTest : public ::testing::TestWithParam<DepthCase> {};

// The diagonal of an 18 x 4 quad crosses row 2 at x = 9, so one triangle covers columns 0 to 8 and
// the other 9 to 17. Changing the device size or the row read back changes these spans and which
// path they exercise.
TEST_P(DepthTest, LessOrEqual) {
    const DepthCase& c = GetParam();
    // Each triangle's span on row 2 is nine pixels: eight go through the four-wide path, one
    // through the one-pixel path.
    auto d = makeDevice(18, 4, Format::X8R8G8B8, c.format);
    flatStates(*d);
    d->setRenderState(RenderState::ZEnable, kDepthTrue);
    d->setRenderState(RenderState::ZFunc, c.func);
    d->clear(0, nullptr, kClearTarget | kClearZBuffer, 0, 1.0f, 0);
    // Set after the clear and before the red quad, so the buffer holds 1.0 whatever the case says.
    // With writing off, the red quad colours the pixels but leaves that 1.0 behind.
    d->setRenderState(RenderState::ZWriteEnable, c.zwrite);
    drawTriangles(*d, quad(0, 0, 18, 4, 0xFF0000, c.first));
    d->setRenderState(RenderState::ZWriteEnable, 1);
    drawTriangles(*d, quad(0, 0, 18, 4, 0x00FF00, c.second));
    for (int x = 0; x < 18; ++x)
        EXPECT_EQ(c.secondWins ? 0x00FF00u : 0xFF0000u, pixel(*d, x, 2)) << x;
}

// Depths 0.5 and 0.500001 both round to 32768 in 16 bits, so the second quad passes as equal. In
// 24 bits they are about 17 steps apart and the second one fails. In noWriteLeavesCleared the
// second quad at 0.7 is compared with the cleared 1.0 instead of 0.5 and wins.
INSTANTIATE_TEST_SUITE_P(Cases, DepthTest,
    ::testing::Values(DepthCase{"d16Nearer", Format::D16, 0.5f, 0.4999f, true, true},
                      DepthCase{"d16Farther", Format::D16, 0.5f, 0.6f, true, false},
                      DepthCase{"d16EqualAfterRounding", Format::D16, 0.5f, 0.500001f, true, true},
                      DepthCase{"d24Nearer", Format::D24S8, 0.5f, 0.4999f, true, true},
                      DepthCase{"d24Farther", Format::D24S8, 0.5f, 0.6f, true, false},
                      DepthCase{"d24TellsApart", Format::D24S8, 0.5f, 0.500001f, true, false},
                      DepthCase{"d24Equal", Format::D24S8, 0.25f, 0.25f, true, true},
                      DepthCase{"d16Equal", Format::D16, 0.25f, 0.25f, true, true},
                      DepthCase{"lessLosesAtEqualDepth", Format::D24S8, 0.25f, 0.25f, true, false,
                                kCmpLess},
                      DepthCase{"lessWinsNearer", Format::D24S8, 0.25f, 0.2f, true, true, kCmpLess},
                      DepthCase{"noWriteLeavesCleared", Format::D24S8, 0.5f, 0.7f, false, true}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(DepthTest, StoredValuesAndDisabledDepth) {
    for (Format f : {Format::D16, Format::D24S8}) {
        auto d = makeDevice(4, 4, Format::X8R8G8B8, f);
        flatStates(*d);
        d->setRenderState(RenderState::ZEnable, kDepthTrue);
        d->clear(0, nullptr, kClearZBuffer | kClearStencil, 0, 1.0f, 0x5A);
        // Covers columns 0 and 1 of 4, so in the first row p[0] holds a drawn depth and p[3] still
        // holds the cleared one.
        drawTriangles(*d, quad(0, 0, 2, 4, 0xFF0000, 0.5f));
        Ref<Surface> ds;
        d->getDepthStencilSurface(ds);
        LockedRect lr;
        ASSERT_EQ(kOk, ds->lockRect(lr, nullptr, kLockReadOnly));
        if (f == Format::D16) {
            const auto* p = static_cast<const uint16_t*>(lr.bits);
            EXPECT_EQ(32768u, p[0]);  // round(0.5 x 65535)
            EXPECT_EQ(65535u, p[3]);
        } else {
            // The depth takes the upper 24 bits of the word and the stencil the low 8, so both can
            // be checked in one comparison.
            const auto* p = static_cast<const uint32_t*>(lr.bits);
            EXPECT_EQ((8388608u << 8) | 0x5A, p[0]);  // round(0.5 x 16777215), stencil kept
            EXPECT_EQ((16777215u << 8) | 0x5A, p[3]);
        }
        // The lock has to end before the next draw, which uses the same depth surface.
        ds->unlockRect();
        // With depth off nothing is tested or written: a farther quad still draws.
        d->setRenderState(RenderState::ZEnable, kDepthFalse);
        // The depth 0.9 would fail against the stored 0.5 if the test were still running, so blue
        // at (0, 0) shows that it is off.
        drawTriangles(*d, quad(0, 0, 4, 4, 0x0000FF, 0.9f));
        EXPECT_EQ(0x0000FFu, pixel(*d, 0, 0));
    }
}

// A depth-only clear keeps the stencil bytes, however they were set.
TEST(DepthTest, DepthClearKeepsStencil) {
    // The stencil is set once by a clear of the whole surface and once by a CPU write to a single
    // pixel, and both must survive the final depth clear.
    for (bool byLock : {false, true}) {
        auto d = makeDevice(70, 4, Format::X8R8G8B8, Format::D24S8, 2);
        d->clear(0, nullptr, kClearZBuffer, 0, 1.0f, 0);  // stencil still as made: zero
        Ref<Surface> ds;
        d->getDepthStencilSurface(ds);
        LockedRect lr;
        if (byLock) {
            ASSERT_EQ(kOk, ds->lockRect(lr, nullptr, 0));
            // Writes the whole word at column 66 of the first row: stencil 0x33 and depth 0. The
            // depth is replaced by the clear that follows, while the stencil must stay.
            static_cast<uint32_t*>(lr.bits)[66] = 0x33;
            ds->unlockRect();
        } else {
            d->clear(0, nullptr, kClearStencil, 0, 1.0f, 0x33);
        }
        // The stencil argument is 0 here but kClearStencil is not passed, so that 0 must not reach
        // the surface. The depth becomes round(0.5 * 16777215) = 8388608.
        d->clear(0, nullptr, kClearZBuffer, 0, 0.5f, 0);
        ASSERT_EQ(kOk, ds->lockRect(lr, nullptr, kLockReadOnly));
        EXPECT_EQ((8388608u << 8) | 0x33, static_cast<const uint32_t*>(lr.bits)[66]) << byLock;
        // Column 1 was not touched by the lock, so there its stencil must still be the initial
        // zero; the stencil clear reached it in the other round.
        EXPECT_EQ((8388608u << 8) | (byLock ? 0u : 0x33u), static_cast<const uint32_t*>(lr.bits)[1]);
        ds->unlockRect();
    }
}

// grey is the expected value of all three colour channels: 0 is the first texel, 255 the second,
// and values between are a linear mix.
struct SampleCase {
    const char* name;
    uint32_t filter, address;
    float u;
    uint32_t grey;
};

class SampleTest : public ::testing::TestWithParam<SampleCase> {};

// A 2 x 1 texture, black then white, sampled at one u everywhere.
TEST_P(SampleTest, FilterAndAddressing) {
    const SampleCase& c = GetParam();
    auto d = makeDevice(4, 4);
    flatStates(*d);
    auto tex = makeTexture(*d, 2, 1, {0xFF000000u, 0xFFFFFFFFu});
    d->setTexture(0, tex.get());
    d->setTextureStageState(0, TextureStageState::MagFilter, c.filter);
    d->setTextureStageState(0, TextureStageState::MinFilter, c.filter);
    d->setTextureStageState(0, TextureStageState::AddressU, c.address);
    d->setTextureStageState(0, TextureStageState::AddressV, c.address);
    // v = 0.5 is the centre of the single texel row, so vertical filtering adds nothing and u
    // alone decides the result. White diffuse keeps the modulation from changing it.
    drawTriangles(*d, quad(0, 0, 4, 4, 0xFFFFFFFFu, 0.5f, c.u, 0.5f));
    EXPECT_EQ(c.grey * 0x010101u, pixel(*d, 1, 1));
}

// Point sampling takes texel floor(2u), so u = 0.5 already belongs to the white one. Linear
// filtering measures from texel centres at 2u - 0.5: u = 0.375 gives 0.25, and 255 * 0.25 rounds
// to 64. At u = 0 the position is -0.5, halfway to the neighbour on the left, which is white when
// wrapping (128) and black when clamping (0). Mirroring turns 1.25 into 0.75, the white texel,
// where wrapping would give black.
INSTANTIATE_TEST_SUITE_P(, SampleTest,
    ::testing::Values(SampleCase{"pointFirst", kFilterPoint, kAddressWrap, 0.25f, 0},
                      SampleCase{"pointSecond", kFilterPoint, kAddressWrap, 0.75f, 255},
                      SampleCase{"pointOnBoundary", kFilterPoint, kAddressWrap, 0.5f, 255},
                      SampleCase{"pointWrapsPastOne", kFilterPoint, kAddressWrap, 1.25f, 0},
                      SampleCase{"pointClampsPastOne", kFilterPoint, kAddressClamp, 1.25f, 255},
                      SampleCase{"pointWrapsBelowZero", kFilterPoint, kAddressWrap, -0.25f, 255},
                      SampleCase{"pointClampsBelowZero", kFilterPoint, kAddressClamp, -0.25f, 0},
                      SampleCase{"linearAtTexelCentre", kFilterLinear, kAddressWrap, 0.25f, 0},
                      SampleCase{"linearHalfway", kFilterLinear, kAddressWrap, 0.5f, 128},
                      SampleCase{"linearQuarter", kFilterLinear, kAddressWrap, 0.375f, 64},
                      SampleCase{"linearWrapsAtZero", kFilterLinear, kAddressWrap, 0.0f, 128},
                      SampleCase{"linearClampsAtZero", kFilterLinear, kAddressClamp, 0.0f, 0},
                      SampleCase{"linearWrapsAtOne", kFilterLinear, kAddressWrap, 1.0f, 128},
                      SampleCase{"linearClampsAtOne", kFilterLinear, kAddressClamp, 1.0f, 255},
                      SampleCase{"mirrorReflects", kFilterPoint, kAddressMirror, 1.25f, 255}),
    [](const auto& i) { return std::string(i.param.name); });

// raw is the texel as it lies in memory, in the low bits for 16-bit formats, and argb is what
// sampling must return for it.
struct FormatCase {
    const char* name;
    Format format;
    uint32_t raw;
    uint32_t argb;
};

class TextureFormatTest : public ::testing::TestWithParam<FormatCase> {};

// Raw texel bits as stored, read back through sampling with colour and alpha from the texture.
TEST_P(TextureFormatTest, TexelsDecode) {
    const FormatCase& c = GetParam();
    auto d = makeDevice(4, 4);
    flatStates(*d);
    Ref<Texture> tex;
    ASSERT_EQ(kOk, d->createTexture(1, 1, 1, 0, c.format, Pool::Managed, tex));
    LockedRect lr;
    tex->lockRect(0, lr, nullptr, 0);
    // Copies the first two or four bytes of raw. For 16-bit formats this takes the low half of the
    // value, which relies on a little-endian host.
    std::memcpy(lr.bits, &c.raw, size_t(bytesPerPixel(c.format)));
    tex->unlockRect(0);
    AlphaTarget target(*d, 4, 4);
    d->setTexture(0, tex.get());
    d->setTextureStageState(0, TextureStageState::ColorOp, kOpSelectArg1);
    // flatStates takes alpha from the diffuse colour, which is opaque here. Without this line the
    // alpha decoded from the texel would never reach the target.
    d->setTextureStageState(0, TextureStageState::AlphaArg1, kArgTexture);
    drawTriangles(*d, quad(0, 0, 4, 4, 0xFFFFFFFFu, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(c.argb, target.at(2, 2));
}

// Narrow channels are widened to the full range: 0x8410 holds red 16, green 32 and blue 16, which
// become 16 * 255 / 31 = 0x84 and 32 * 255 / 63 = 0x82. In 0x8F40 each 4-bit digit is doubled, 8
// to 0x88 and 4 to 0x44. A clear alpha bit gives alpha 0 but leaves the colour as it is.
INSTANTIATE_TEST_SUITE_P(, TextureFormatTest,
    ::testing::Values(FormatCase{"a8r8g8b8", Format::A8R8G8B8, 0x80FF4020, 0x80FF4020},
                      FormatCase{"x8r8g8b8IsOpaque", Format::X8R8G8B8, 0x00FF4020, 0xFFFF4020},
                      FormatCase{"r5g6b5Red", Format::R5G6B5, 0xF800, 0xFFFF0000},
                      FormatCase{"r5g6b5Mid", Format::R5G6B5, 0x8410, 0xFF848284},
                      FormatCase{"a1r5g5b5Clear", Format::A1R5G5B5, 0x7C00, 0x00FF0000},
                      FormatCase{"a1r5g5b5Opaque", Format::A1R5G5B5, 0x801F, 0xFF0000FF},
                      FormatCase{"a4r4g4b4", Format::A4R4G4B4, 0x8F40, 0x88FF4400}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(TargetFormatTest, SixteenBitBackBufferRoundsEachChannel) {
    auto d = makeDevice(4, 4, Format::R5G6B5, Format::D16);
    flatStates(*d);
    drawTriangles(*d, quad(0, 0, 4, 4, 0xFFFF8040u));
    Ref<Surface> bb;
    d->getBackBuffer(bb);
    LockedRect lr;
    bb->lockRect(lr, nullptr, kLockReadOnly);
    // 255 -> 31, 128 -> 32 of 63, 64 -> 8 of 31
    EXPECT_EQ(uint16_t(31 << 11 | 32 << 5 | 8), *static_cast<const uint16_t*>(lr.bits));
    bb->unlockRect();
    // Reading back widens the stored values again, so the loss shows: green 32 of 63 returns as
    // 0x82 and blue 8 of 31 as 0x42, instead of the 0x80 and 0x40 that were drawn.
    EXPECT_EQ(0xFF8242u, pixel(*d, 0, 0));
}

// pixels may be listed in any order, such as along the direction of the line, because the test
// sorts them before comparing.
struct LineCase {
    const char* name;
    float x0, y0, x1, y1;
    std::vector<std::pair<int, int>> pixels;
};

class LineTest : public ::testing::TestWithParam<LineCase> {};

// A line covers the pixels whose centres it passes along its major axis, from its first
// pixel up to (not including) the one at its end.
TEST_P(LineTest, PixelsCovered) {
    const LineCase& c = GetParam();
    auto d = makeDevice(8, 8);
    flatStates(*d);
    d->clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    // Additive blending of 0x010101 makes a pixel drawn twice read 0x020202, which the assertion
    // in the scan below rejects.
    d->setRenderState(RenderState::AlphaBlendEnable, 1);
    d->setRenderState(RenderState::SrcBlend, kBlendOne);
    d->setRenderState(RenderState::DestBlend, kBlendOne);
    draw(*d, PrimitiveType::LineList, {vtx(c.x0, c.y0, 0x010101), vtx(c.x1, c.y1, 0x010101)});
    std::vector<std::pair<int, int>> got;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t p = pixel(*d, x, y);
            ASSERT_TRUE(p == 0 || p == 0x010101) << x << "," << y;
            if (p) got.emplace_back(x, y);
        }
    auto want = c.pixels;
    // Orders by row and then by column, the order in which the scan above collected the drawn
    // pixels.
    std::sort(want.begin(), want.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    EXPECT_EQ(want, got);
}

// In shallowRoundsMinor y rises by 0.3 per column, giving 0, 0.3, 0.6 and 0.9, which round to rows
// 0, 0, 1 and 1. Drawn backwards from 5 to 1, the line keeps column 5 and drops column 1, so
// direction decides which end is left out. A line of zero length has its end on its first pixel
// and draws nothing.
INSTANTIATE_TEST_SUITE_P(Lines, LineTest,
    ::testing::Values(LineCase{"horizontal", 1, 2, 5, 2, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
                      LineCase{"horizontalBackwards", 5, 2, 1, 2, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
                      LineCase{"vertical", 3, 1, 3, 4, {{3, 1}, {3, 2}, {3, 3}}},
                      LineCase{"diagonal", 0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
                      LineCase{"shallowRoundsMinor", 0, 0, 4, 1.2f, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
                      LineCase{"clippedAtTarget", -3, 6, 20, 6, {{0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}, {7, 6}}},
                      LineCase{"zeroLength", 2, 2, 2, 2, {}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(LineTest, ColourInterpolatesAlongTheLine) {
    auto d = makeDevice(8, 8);
    flatStates(*d);
    draw(*d, PrimitiveType::LineList, {vtx(0, 3, 0x000000), vtx(4, 3, 0xC8C8C8)});
    // 0xC8 is 200, spread over four pixels, so the colour rises by 50 per column: 0, 50, 100, 150.
    // The full 200 belongs to column 4, the end that is not drawn.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(uint32_t(50 * x) * 0x010101u, pixel(*d, x, 3)) << x;
}

// px and py name the one pixel expected to be lit. With -1 no loop position matches, so the whole
// target must stay black.
struct PointCase {
    const char* name;
    float x, y;
    int px, py;  // -1: nothing drawn
};

class PointTest : public ::testing::TestWithParam<PointCase> {};

TEST_P(PointTest, NearestPixelCentre) {
    const PointCase& c = GetParam();
    auto d = makeDevice(8, 8);
    flatStates(*d);
    d->clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    draw(*d, PrimitiveType::PointList, {vtx(c.x, c.y, 0xFFFFFF)});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(x == c.px && y == c.py ? 0xFFFFFFu : 0u, pixel(*d, x, y)) << x << "," << y;
}

// The expected pixels equal ceil(c - 0.5) on each axis: 2.5 gives 2, 2.51 gives 3 and 3.49 gives
// 3. A coordinate of -0.6 gives -1 and 8 gives 8, both outside the eight columns.
INSTANTIATE_TEST_SUITE_P(Points, PointTest,
                         ::testing::Values(PointCase{"onCentre", 2, 3, 2, 3},
                                           PointCase{"halfwayGoesUpLeft", 2.5f, 3.5f, 2, 3},
                                           PointCase{"pastHalfway", 2.51f, 3.49f, 3, 3},
                                           PointCase{"outside", 8, 2, -1, -1},
                                           PointCase{"negative", -0.6f, 1, -1, -1}),
                         [](const auto& i) { return std::string(i.param.name); });

// The occlusion probe: a point with depth test and no depth write shows only where nothing
// nearer was drawn.
TEST(PointTest, DepthTestedPointLeavesDepth) {
    auto d = makeDevice(8, 8);
    flatStates(*d);
    d->setRenderState(RenderState::ZEnable, kDepthTrue);
    d->clear(0, nullptr, kClearTarget | kClearZBuffer, 0, 1.0f, 0);
    // Covers columns 0 to 3 at depth 0.3 and leaves 1.0 in the rest. Of the two points at 0.5, the
    // one at x = 2 is hidden and the one at x = 6 shows.
    drawTriangles(*d, quad(0, 0, 4, 8, 0x000000FF, 0.3f));
    d->setRenderState(RenderState::ZWriteEnable, 0);
    draw(*d, PrimitiveType::PointList, {vtx(2, 2, 0xFFFFFF, 0.5f), vtx(6, 2, 0xFFFFFF, 0.5f)});
    EXPECT_EQ(0x0000FFu, pixel(*d, 2, 2));
    EXPECT_EQ(0xFFFFFFu, pixel(*d, 6, 2));
    // Depth writing is restored before the last quad. At (6, 2) that quad passes against the
    // cleared 1.0; a point that had stored 0.5 would have kept 0.6 out.
    d->setRenderState(RenderState::ZWriteEnable, 1);
    drawTriangles(*d, quad(0, 0, 8, 8, 0x00FF00, 0.6f));  // nothing was written at 0.5
    EXPECT_EQ(0x00FF00u, pixel(*d, 6, 2));
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

// perspective gives some vertices a smaller rhw, and modulateAlpha makes the blended alpha depend
// on the texel as well as on the diffuse colour.
struct WideCase {
    const char* name;
    uint32_t filter, address, src, dest;
    bool perspective, modulateAlpha;
};

class FourWideTest : public ::testing::TestWithParam<WideCase> {};

// Spans without fog run four pixels at a time; fog at factor 255 changes nothing but takes
// the one-pixel path. Both must give the same pixels, on spans of every length.
TEST_P(FourWideTest, Matches) {
    const WideCase& c = GetParam();
    std::vector<uint32_t> images[2];
    // The loop index doubles as the FogEnable value, so images[0] comes from the four-wide path
    // and images[1] from the one-pixel path.
    for (int fog = 0; fog < 2; ++fog) {
        auto d = makeDevice(67, 41);
        flatStates(*d);
        std::vector<uint32_t> texels(32 * 16);
        // The multiplication wraps to 32 bits and scatters the values, alpha included, so that
        // sampling a wrong neighbour is likely to change the pixel.
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint32_t(i * 2654435761u);
        auto tex = makeTexture(*d, 32, 16, texels);
        d->setTexture(0, tex.get());
        d->setTextureStageState(0, TextureStageState::MagFilter, c.filter);
        d->setTextureStageState(0, TextureStageState::AddressU, c.address);
        d->setTextureStageState(0, TextureStageState::AddressV, c.address);
        if (c.modulateAlpha) {
            d->setTextureStageState(0, TextureStageState::AlphaOp, kOpModulate);
            d->setTextureStageState(0, TextureStageState::AlphaArg1, kArgTexture);
            d->setTextureStageState(0, TextureStageState::AlphaArg2, kArgDiffuse);
        }
        d->setRenderState(RenderState::FogEnable, fog);
        // A destination with three different nonzero channels lets the destination blend factor
        // show in the result.
        d->clear(0, nullptr, kClearTarget, 0xFF336699u, 1.0f, 0);
        d->setRenderState(RenderState::AlphaBlendEnable, 1);
        d->setRenderState(RenderState::SrcBlend, c.src);
        d->setRenderState(RenderState::DestBlend, c.dest);
        const float far = c.perspective ? 0.2f : 1.0f;
        auto p = [&](float x, float y, float u, float v, float rhw) {
            // The specular alpha of 255 is the fog factor that makes (255 * colour + 0 * fog) /
            // 255 equal the colour. A lower value would make the two images differ for a valid
            // reason.
            return vtx(x, y, 0x9FE0C0A0u, 0.5f, u, v, rhw, 0xFF000000u);
        };
        // Fractional corners, some beyond the 67 x 41 target, give clipped spans with varying
        // starts and lengths. The texture coordinates run from -0.7 to 2.3, so wrapping and
        // clamping both come into play, and the triangles overlap, so blending also works on
        // pixels already drawn.
        drawTriangles(*d, {p(-3.3f, 0.4f, -0.7f, -0.2f, 1.0f), p(70.1f, 2.2f, 2.3f, 0.1f, far),
                           p(20.5f, 40.7f, 0.4f, 1.9f, 1.0f), p(66, 40, 1.2f, 1.4f, far),
                           p(0, 39, 0.0f, 1.0f, 1.0f), p(40, 12.5f, 0.7f, 0.3f, far)});
        images[fog] = readBackBuffer(*d);
    }
    // Compares exactly, without tolerance. The image is packed row by row at 67 pixels, so i % 67
    // is the column and i / 67 the row in the message.
    for (size_t i = 0; i < images[0].size(); ++i)
        ASSERT_EQ(images[1][i], images[0][i]) << "pixel " << i % 67 << "," << i / 67;
}

INSTANTIATE_TEST_SUITE_P(, FourWideTest,
    ::testing::Values(WideCase{"linearClampOver", kFilterLinear, kAddressClamp, kBlendSrcAlpha, kBlendInvSrcAlpha, false, true},
                      WideCase{"linearWrapAdd", kFilterLinear, kAddressWrap, kBlendSrcAlpha, kBlendOne, true, false},
                      WideCase{"pointWrapColourAdd", kFilterPoint, kAddressWrap, kBlendSrcColor, kBlendOne, true, false},
                      WideCase{"pointClampOpaque", kFilterPoint, kAddressClamp, kBlendOne, kBlendZero, false, true},
                      WideCase{"linearClampPerspectiveOver", kFilterLinear, kAddressClamp, kBlendSrcAlpha, kBlendInvSrcAlpha, true, false}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zel::test
