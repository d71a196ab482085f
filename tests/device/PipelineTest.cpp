// Recorded draws: each keeps the state, vertices and texels it was made with, whatever changes
// before the pipeline draws it, and every point where the CPU touches pixels sees them drawn.
#include <gtest/gtest.h>

#include <sched.h>

#include <random>

#include "DeviceTestUtil.h"

namespace zel::test {
namespace {

std::vector<uint32_t> noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(n);
    for (auto& t : v) t = rng();
    return v;
}

// Vertices anywhere on and around a 200 x 150 target, with every attribute random.
struct RandomVertices {
    explicit RandomVertices(uint32_t seed) : rng(seed) {}
    std::vector<ScreenVertex> operator()(int n) {
        std::uniform_real_distribution<float> x(-20, 220), y(-20, 170), unit(0, 1);
        std::vector<ScreenVertex> v;
        for (int i = 0; i < n; ++i)
            v.push_back(vtx(x(rng), y(rng), rng(), unit(rng), unit(rng) * 2, unit(rng) * 2,
                            0.2f + unit(rng), rng()));
        return v;
    }
    std::mt19937 rng;
};

// A show-like sequence of draws with every kind of change between them; finishEach draws each
// call at once (what the pipeline must be equivalent to).
std::vector<uint32_t> drawSequence(int threads, bool finishEach) {
    auto d = makeDevice(200, 150, Format::X8R8G8B8, Format::D24S8, threads);
    auto step = [&] {
        if (finishEach) finishDrawing(*d);
    };
    RandomVertices randomVertices(3);
    d->clear(0, nullptr, kClearTarget | kClearZBuffer, 0x203040, 1.0f, 0);
    step();
    d->setRenderState(RenderState::CullMode, kCullNone);
    d->setTextureStageState(0, TextureStageState::MagFilter, kFilterLinear);
    d->setTextureStageState(0, TextureStageState::ColorArg2, kArgDiffuse);
    {
        // The texture goes away before anything is drawn with it.
        auto tex = makeTexture(*d, 32, 32, noise(32 * 32, 1));
        d->setTexture(0, tex.get());
        drawTriangles(*d, randomVertices(90));
        step();
        d->setTexture(0, nullptr);
    }
    auto tex = makeTexture(*d, 16, 16, noise(16 * 16, 2));
    d->setTexture(0, tex.get());
    d->setRenderState(RenderState::AlphaBlendEnable, 1);
    d->setRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
    d->setRenderState(RenderState::DestBlend, kBlendInvSrcAlpha);
    drawTriangles(*d, randomVertices(60));
    step();
    // New texels after a draw that samples the texture: only later draws see them.
    {
        LockedRect lr;
        tex->lockRect(0, lr, nullptr, 0);
        for (int i = 0; i < 16; ++i) static_cast<uint32_t*>(lr.bits)[i * (lr.pitch / 4) + i] = 0xFFFF0000u;
        tex->unlockRect(0);
    }
    d->setRenderState(RenderState::DestBlend, kBlendOne);
    d->setRenderState(RenderState::FogEnable, 1);
    d->setRenderState(RenderState::FogColor, 0x806040);
    drawTriangles(*d, randomVertices(60));
    step();
    // A part of the screen cleared between draws, then lines and points over it.
    const Rect part{30, 20, 150, 100};
    d->clear(1, &part, kClearTarget | kClearZBuffer, 0x102030, 0.5f, 0);
    step();
    d->setTexture(0, nullptr);
    d->setRenderState(RenderState::SrcBlend, kBlendSrcColor);
    draw(*d, PrimitiveType::LineList, randomVertices(400));
    step();
    draw(*d, PrimitiveType::PointList, randomVertices(300));
    step();
    d->setRenderState(RenderState::FillMode, kFillWireframe);
    d->setRenderState(RenderState::ZEnable, kDepthFalse);
    drawTriangles(*d, randomVertices(30));
    step();
    return readBackBuffer(*d);
}

TEST(PipelineTest, RecordedDrawsKeepWhatTheyWereMadeWith) {
    const std::vector<uint32_t> expected = drawSequence(1, true);
    for (int threads : {1, 2, 5}) EXPECT_TRUE(drawSequence(threads, false) == expected) << threads;
}

// A cleared target of w x h on which triangles of either facing blend over one another.
Ref<Device> blendingDevice(uint32_t w, uint32_t h, int threads) {
    auto d = makeDevice(w, h, Format::X8R8G8B8, Format::D24S8, threads);
    d->clear(0, nullptr, kClearTarget | kClearZBuffer, 0x203040, 1.0f, 0);
    d->setRenderState(RenderState::CullMode, kCullNone);
    d->setRenderState(RenderState::AlphaBlendEnable, 1);
    d->setRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
    d->setRenderState(RenderState::DestBlend, kBlendInvSrcAlpha);
    return d;
}

// n triangles of random colour, each within `size` pixels of a centre in [x0, x1] x [y0, y1].
std::vector<ScreenVertex> smallTriangles(std::mt19937& rng, int n, float x0, float x1, float y0,
                                         float y1, float size) {
    std::uniform_real_distribution<float> x(x0, x1), y(y0, y1), off(-size, size), z(0, 1);
    std::vector<ScreenVertex> v;
    for (int i = 0; i < n; ++i) {
        const float cx = x(rng), cy = y(rng), cz = z(rng);
        for (int k = 0; k < 3; ++k) v.push_back(vtx(cx + off(rng), cy + off(rng), rng(), cz));
    }
    return v;
}

// Pixels and counters drawn on each thread count are those drawn on one.
void expectSameOnAnyThreads(std::vector<uint32_t> (*drawn)(int, RasterCounters&),
                            std::initializer_list<int> threadCounts) {
    RasterCounters one;
    const auto expected = drawn(1, one);
    for (int threads : threadCounts) {
        RasterCounters many;
        EXPECT_TRUE(drawn(threads, many) == expected) << threads;
        EXPECT_EQ(many.trianglesRasterized, one.trianglesRasterized) << threads;
        EXPECT_EQ(many.pixelsShaded, one.pixelsShaded) << threads;
    }
}

// Thousands of small triangles, blended over one another in two draws: on several threads they
// are set up in many runs and the tiles drawn whole and in strips, yet every pixel must see
// them in the order they were made, and none may be lost.
std::vector<uint32_t> drawSmallTriangles(int threads, RasterCounters& counters) {
    auto d = blendingDevice(200, 150, threads);
    std::mt19937 rng(11);
    for (int call = 0; call < 2; ++call) {
        drawTriangles(*d, smallTriangles(rng, 1500, -4, 204, -4, 154, 5));
        d->setRenderState(RenderState::ZFunc, kCmpLess);  // the second draw also depth-tested
    }
    counters = rasterCounters(*d);
    return readBackBuffer(*d);
}

TEST(PipelineTest, SmallTrianglesKeepTheirOrderOnAnyThreads) {
    expectSameOnAnyThreads(drawSmallTriangles, {2, 3, 7});
}

// A target wider than a tile, so that a thread's band of tiles may start or end inside a row
// of them, with more threads than tiles too: triangles small and large, lines and points
// across the bands' edges and a clear of part of it must each be drawn once, in order.
std::vector<uint32_t> drawAcrossWideBands(int threads, RasterCounters& counters) {
    auto d = blendingDevice(2100, 40, threads);
    std::mt19937 rng(5);
    const auto small = smallTriangles(rng, 1500, -4, 2104, -4, 44, 6);
    std::uniform_real_distribution<float> x(-4, 2104), y(-4, 44), z(0, 1);
    auto anywhere = [&](int n) {
        std::vector<ScreenVertex> v;
        for (int i = 0; i < n; ++i) v.push_back(vtx(x(rng), y(rng), rng(), z(rng)));
        return v;
    };
    drawTriangles(*d, small);
    const Rect part{2000, 10, 2080, 30};
    d->clear(1, &part, kClearTarget | kClearZBuffer, 0x102030, 0.5f, 0);
    drawTriangles(*d, anywhere(60));
    draw(*d, PrimitiveType::LineList, anywhere(400));
    draw(*d, PrimitiveType::PointList, anywhere(300));
    counters = rasterCounters(*d);
    return readBackBuffer(*d);
}

TEST(PipelineTest, BandsInsideRowsOfTilesDrawEachOnce) {
    expectSameOnAnyThreads(drawAcrossWideBands, {2, 4, 9});
}

// More threads than the cores the process may use: they no longer keep tiles of their own but
// share them out, and must draw the same.
TEST(PipelineTest, SmallTrianglesKeepTheirOrderOnOneCore) {
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    RasterCounters one1, many;
    const auto expected = drawSmallTriangles(1, one1);
    const auto pixels = drawSmallTriangles(3, many);
    sched_setaffinity(0, sizeof all, &all);
    EXPECT_TRUE(pixels == expected);
    EXPECT_EQ(many.trianglesRasterized, one1.trianglesRasterized);
    EXPECT_EQ(many.pixelsShaded, one1.pixelsShaded);
}

// A frame that draws into a texture target and samples it on the screen, twice, the way a
// cross-fade does: each target's draws are drawn while the next target's are recorded. The
// first texture target is let go of while its draws may still be in flight.
std::vector<uint32_t> drawAcrossTargets(int threads, bool finishEach, Format format) {
    auto d = makeDevice(200, 150, format, Format::D16, threads);
    auto step = [&] {
        if (finishEach) finishDrawing(*d);
    };
    RandomVertices randomVertices(7);
    Ref<Surface> back, backDepth;
    d->getBackBuffer(back);
    d->getDepthStencilSurface(backDepth);
    Ref<Texture> target;
    EXPECT_TRUE(succeeded(
        d->createTexture(256, 256, 1, kUsageRenderTarget, format, Pool::Default, target)));
    Ref<Surface> targetSurface, targetDepth;
    target->getSurfaceLevel(0, targetSurface);
    EXPECT_TRUE(succeeded(d->createDepthStencilSurface(256, 256, Format::D16, targetDepth)));
    d->setRenderState(RenderState::CullMode, kCullNone);
    const std::vector<ScreenVertex> quad = {
        vtx(0, 0, 0x80FFFFFF, 0.1f, 0, 0),     vtx(200, 0, 0x80FFFFFF, 0.1f, 1, 0),
        vtx(200, 150, 0x80FFFFFF, 0.1f, 1, 1), vtx(0, 0, 0x80FFFFFF, 0.1f, 0, 0),
        vtx(200, 150, 0x80FFFFFF, 0.1f, 1, 1), vtx(0, 150, 0x80FFFFFF, 0.1f, 0, 1)};
    for (int round = 0; round < 2; ++round) {
        d->clear(0, nullptr, kClearTarget | kClearZBuffer, 0x203040 + 0x10 * uint32_t(round), 1.0f,
                 0);
        drawTriangles(*d, randomVertices(60));
        step();
        {
            // A scratch target drawn into and let go of at once.
            Ref<Texture> scratch;
            EXPECT_TRUE(succeeded(
                d->createTexture(128, 128, 1, kUsageRenderTarget, format, Pool::Default, scratch)));
            Ref<Surface> s;
            scratch->getSurfaceLevel(0, s);
            d->setRenderTarget(s.get(), nullptr);
            d->clear(0, nullptr, kClearTarget, 0xFF00FF, 1.0f, 0);
            drawTriangles(*d, randomVertices(30));
            d->setRenderTarget(targetSurface.get(), targetDepth.get());
        }
        d->clear(0, nullptr, kClearTarget | kClearZBuffer, 0x400000, 1.0f, 0);
        drawTriangles(*d, randomVertices(90));
        step();
        d->setRenderTarget(back.get(), backDepth.get());
        d->setRenderState(RenderState::AlphaBlendEnable, 1);
        d->setRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
        d->setRenderState(RenderState::DestBlend, kBlendInvSrcAlpha);
        d->setRenderState(RenderState::ZEnable, kDepthFalse);
        d->setTexture(0, target.get());
        drawTriangles(*d, quad);
        d->setTexture(0, nullptr);
        d->setRenderState(RenderState::AlphaBlendEnable, 0);
        d->setRenderState(RenderState::ZEnable, kDepthTrue);
        step();
    }
    return readBackBuffer(*d);
}

TEST(PipelineTest, DrawsAcrossTargetSwitchesAsIfFinished) {
    for (Format f : {Format::X8R8G8B8, Format::R5G6B5}) {
        const std::vector<uint32_t> expected = drawAcrossTargets(1, true, f);
        for (int threads : {1, 2, 5})
            EXPECT_TRUE(drawAcrossTargets(threads, false, f) == expected)
                << int(f) << " " << threads;
    }
}

// The lens flare's probe between draws: a pixel copied out, a point drawn over it, copied out
// again and put back, then more draws; and strips of rows, one across two tiles, copied out of
// and into the target. What the copies read and the frame left must be what they are when
// every step is finished first.
std::vector<uint32_t> probeBetweenDraws(int threads, bool finishEach) {
    auto d = makeDevice(200, 150, Format::X8R8G8B8, Format::D24S8, threads);
    auto step = [&] {
        if (finishEach) finishDrawing(*d);
    };
    RandomVertices randomVertices(11);
    Ref<Surface> back, probe, strip;
    d->getBackBuffer(back);
    EXPECT_TRUE(succeeded(d->createImageSurface(1, 1, Format::X8R8G8B8, probe)));
    EXPECT_TRUE(succeeded(d->createImageSurface(200, 6, Format::X8R8G8B8, strip)));
    std::vector<uint32_t> seen, px;
    auto copy = [&](Surface* from, const Rect& r, Surface* to, const Point& at) {
        step();
        EXPECT_TRUE(succeeded(d->copyRects(from, &r, 1, to, &at)));
        if (to != back.get()) {
            readSurface(*to, px);
            seen.insert(seen.end(), px.begin(), px.end());
        }
    };
    d->setRenderState(RenderState::CullMode, kCullNone);
    d->clear(0, nullptr, kClearTarget | kClearZBuffer, 0x203040, 1.0f, 0);
    drawTriangles(*d, randomVertices(60));
    step();
    draw(*d, PrimitiveType::LineList, randomVertices(200));
    for (const Point p : {Point{100, 70}, Point{3, 16}, Point{199, 149}}) {
        const Rect pixel{p.x, p.y, p.x + 1, p.y + 1};
        copy(back.get(), pixel, probe.get(), {0, 0});
        d->setRenderState(RenderState::ZWriteEnable, 0);
        draw(*d, PrimitiveType::PointList, {vtx(float(p.x), float(p.y), 0xFFFFFF, 0.2f)});
        d->setRenderState(RenderState::ZWriteEnable, 1);
        copy(back.get(), pixel, probe.get(), {0, 0});
        copy(probe.get(), {0, 0, 1, 1}, back.get(), p);
        drawTriangles(*d, randomVertices(15));
    }
    copy(back.get(), {0, 13, 200, 19}, strip.get(), {0, 0});
    d->setRenderState(RenderState::AlphaBlendEnable, 1);
    d->setRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
    d->setRenderState(RenderState::DestBlend, kBlendOne);
    drawTriangles(*d, randomVertices(30));
    copy(strip.get(), {0, 0, 200, 6}, back.get(), {0, 60});
    draw(*d, PrimitiveType::LineList, randomVertices(100));
    step();
    readSurface(*back, px);
    seen.insert(seen.end(), px.begin(), px.end());
    return seen;
}

TEST(PipelineTest, CopiesOfAFewRowsSeeTheDrawnPixels) {
    const std::vector<uint32_t> expected = probeBetweenDraws(1, true);
    for (int threads : {1, 2, 5})
        EXPECT_TRUE(probeBetweenDraws(threads, false) == expected) << threads;
}

// One vertex buffer rewritten between draws, as the batches do.
TEST(PipelineTest, VerticesAreTakenWhenTheDrawIsMade) {
    auto d = makeDevice(64, 64, Format::X8R8G8B8, Format::Unknown, 2);
    d->setRenderState(RenderState::CullMode, kCullNone);
    d->setRenderState(RenderState::ZEnable, kDepthFalse);
    Ref<VertexBuffer> vb;
    ASSERT_TRUE(succeeded(d->createVertexBuffer(6 * sizeof(ScreenVertex), 0, kFvfScreenVertex, Pool::Default, vb)));
    d->setVertexShader(kFvfScreenVertex);
    d->setStreamSource(0, vb.get(), sizeof(ScreenVertex));
    auto quad = [&](float x0, float x1, uint32_t c) {
        const ScreenVertex v[6] = {vtx(x0, 0, c), vtx(x1, 0, c), vtx(x1, 64, c), vtx(x0, 0, c), vtx(x1, 64, c), vtx(x0, 64, c)};
        void* p = nullptr;
        vb->lock(0, 0, &p, 0);
        std::memcpy(p, v, sizeof v);
        vb->unlock();
        d->drawPrimitive(PrimitiveType::TriangleList, 0, 2);
    };
    quad(0, 32, 0xFF0000u);
    quad(32, 64, 0x00FF00u);
    EXPECT_EQ(pixel(*d, 10, 10), 0xFF0000u);
    EXPECT_EQ(pixel(*d, 50, 10), 0x00FF00u);
}

// The probe's way of reading pixels: lock and copy right after drawing.
TEST(PipelineTest, LocksAndCopiesSeeTheDrawnPixels) {
    auto d = makeDevice(300, 200, Format::X8R8G8B8, Format::Unknown, 3);
    d->setRenderState(RenderState::ZEnable, kDepthFalse);
    d->setRenderState(RenderState::CullMode, kCullNone);
    drawTriangles(*d, {vtx(0, 0, 0x112233), vtx(300, 0, 0x112233), vtx(0, 200, 0x112233)});
    Ref<Surface> back;
    d->getBackBuffer(back);
    LockedRect lr;
    ASSERT_TRUE(succeeded(back->lockRect(lr, nullptr, kLockReadOnly)));
    EXPECT_EQ(static_cast<uint32_t*>(lr.bits)[0] & 0xFFFFFFu, 0x112233u);
    back->unlockRect();

    Ref<Surface> probe;
    ASSERT_TRUE(succeeded(d->createImageSurface(1, 1, Format::X8R8G8B8, probe)));
    draw(*d, PrimitiveType::PointList, {vtx(100, 50, 0x445566)});
    const Rect one{100, 50, 101, 51};
    const Point origin{0, 0};
    ASSERT_TRUE(succeeded(d->copyRects(back.get(), &one, 1, probe.get(), &origin)));
    ASSERT_TRUE(succeeded(probe->lockRect(lr, nullptr, kLockReadOnly)));
    EXPECT_EQ(static_cast<uint32_t*>(lr.bits)[0] & 0xFFFFFFu, 0x445566u);
    probe->unlockRect();
    // And the CPU's writes come before the draws recorded after them.
    ASSERT_TRUE(succeeded(back->lockRect(lr, nullptr, 0)));
    static_cast<uint32_t*>(lr.bits)[1] = 0x00FFFFFFu;
    back->unlockRect();
    d->setRenderState(RenderState::AlphaBlendEnable, 1);
    d->setRenderState(RenderState::SrcBlend, kBlendZero);
    d->setRenderState(RenderState::DestBlend, kBlendOne);
    draw(*d, PrimitiveType::PointList, {vtx(1, 0, 0)});
    EXPECT_EQ(pixel(*d, 1, 0), 0xFFFFFFu);
}

// A draw made while skipping stays undrawn though skipping ends before anything is flushed.
TEST(PipelineTest, SkipHoldsForTheDrawsMadeUnderIt) {
    auto d = makeDevice(64, 64, Format::X8R8G8B8, Format::Unknown, 2);
    d->setRenderState(RenderState::ZEnable, kDepthFalse);
    d->setRenderState(RenderState::CullMode, kCullNone);
    const std::vector<ScreenVertex> left = {vtx(0, 0, 0xFF0000), vtx(32, 0, 0xFF0000), vtx(0, 64, 0xFF0000)};
    const std::vector<ScreenVertex> right = {vtx(64, 0, 0x0000FF), vtx(64, 64, 0x0000FF), vtx(33, 64, 0x0000FF)};
    setRasterSkip(*d, true);
    drawTriangles(*d, left);
    setRasterSkip(*d, false);
    drawTriangles(*d, right);
    EXPECT_EQ(pixel(*d, 2, 2), 0u);
    EXPECT_EQ(pixel(*d, 62, 62), 0x0000FFu);
    EXPECT_EQ(rasterCounters(*d).trianglesRasterized, 2u);  // both were set up
}

}  // namespace
}  // namespace zel::test
