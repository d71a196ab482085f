// Resources and device operations: render-target textures, copyRects, the 1 x 1 probe
// surface, state blocks, the settable limits, present, and draw-call validation.
#include "DeviceTestUtil.h"
#include "platform/FrameSink.h"

namespace zel::test {
namespace {

// Two triangles share the diagonal from top left to bottom right, and both run clockwise on
// screen. The default texture coordinates stretch the whole texture over the rectangle.
std::vector<ScreenVertex> quad(float l, float t, float r, float b, uint32_t colour, float u0 = 0,
                               float v0 = 0, float u1 = 1, float v1 = 1) {
    return {vtx(l, t, colour, 0.5f, u0, v0), vtx(r, t, colour, 0.5f, u1, v0), vtx(r, b, colour, 0.5f, u1, v1),
            vtx(l, t, colour, 0.5f, u0, v0), vtx(r, b, colour, 0.5f, u1, v1), vtx(l, b, colour, 0.5f, u0, v1)};
}

// Takes culling and depth testing out of play, so neither vertex order nor depth decides whether a
// test's pixels appear. Point filtering keeps neighbouring texels from blending when a texture is
// magnified.
void restingStates(Device& d) {
    d.setRenderState(RenderState::CullMode, kCullNone);
    d.setRenderState(RenderState::ZEnable, kDepthFalse);
    d.setTextureStageState(0, TextureStageState::ColorArg2, kArgDiffuse);
    d.setTextureStageState(0, TextureStageState::AlphaArg1, kArgDiffuse);
    d.setTextureStageState(0, TextureStageState::MagFilter, kFilterPoint);
}

// The parameter is the format of both the back buffer and the texture drawn into.
class RenderTargetTextureTest : public ::testing::TestWithParam<Format> {};

// Draw into a texture, then draw the texture on the back buffer: the sampled pixels show what
// was drawn, also after drawing into it again.
TEST_P(RenderTargetTextureTest, DrawThenSample) {
    const Format f = GetParam();
    auto d = makeDevice(8, 8, f, Format::D16);
    restingStates(*d);
    Ref<Texture> tex;
    Ref<Surface> texSurface, texDepth, back, backDepth;
    ASSERT_EQ(kOk, d->createTexture(8, 8, 1, kUsageRenderTarget, f, Pool::Default, tex));
    ASSERT_EQ(kOk, d->createDepthStencilSurface(8, 8, Format::D16, texDepth));
    // This surface is level 0 of the texture itself, so drawing into it changes what a later draw
    // samples from tex.
    tex->getSurfaceLevel(0, texSurface);
    // The device's own surfaces are kept here because each pass has to put them back before it can
    // draw on the back buffer.
    d->getRenderTarget(back);
    d->getDepthStencilSurface(backDepth);
    // The colours use only full or empty channels, so they survive R5G6B5 without rounding and one
    // exact comparison serves both formats. The second pass would still show green if the texture
    // kept its first contents.
    for (uint32_t colour : {0x00FF00u, 0x0000FFu}) {
        ASSERT_EQ(kOk, d->setRenderTarget(texSurface.get(), texDepth.get()));
        d->clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFFFF0000u, 1.0f, 0);
        // Covers only columns 0 to 3, so the right half keeps the red of the clear. The checks
        // below read one pixel from each half, (1, 5) and (6, 2).
        drawTriangles(*d, quad(0, 0, 4, 8, colour));
        ASSERT_EQ(kOk, d->setRenderTarget(back.get(), backDepth.get()));
        d->setTexture(0, tex.get());
        drawTriangles(*d, quad(0, 0, 8, 8, 0xFFFFFFFF));
        // Unbinds the texture before the next pass makes it the render target again; otherwise
        // that pass would draw into the texture it is sampling.
        d->setTexture(0, nullptr);
        EXPECT_EQ(colour, pixel(*d, 1, 5));
        EXPECT_EQ(0xFF0000u, pixel(*d, 6, 2));
    }
}

// The suffixes are spelled out because gtest accepts only letters, digits and underscores in
// parameter names.
INSTANTIATE_TEST_SUITE_P(, RenderTargetTextureTest,
                         ::testing::Values(Format::X8R8G8B8, Format::R5G6B5),
                         [](const auto& i) { return i.param == Format::X8R8G8B8 ? "x8r8g8b8" : "r5g6b5"; });

// Three refusals come first: a texture made without render-target usage, a depth surface of 8 x 8
// under a 16 x 16 target, and a colour surface passed as depth.
TEST(RenderTargetTest, SetRenderTargetChecksItsSurfaces) {
    auto d = makeDevice(8, 8);
    Ref<Texture> plain, target;
    Ref<Surface> plainSurface, targetSurface, smallDepth, image, back;
    d->createTexture(8, 8, 1, 0, Format::X8R8G8B8, Pool::Managed, plain);
    d->createTexture(16, 16, 1, kUsageRenderTarget, Format::X8R8G8B8, Pool::Default, target);
    plain->getSurfaceLevel(0, plainSurface);
    target->getSurfaceLevel(0, targetSurface);
    d->createDepthStencilSurface(8, 8, Format::D16, smallDepth);
    d->getBackBuffer(back);
    EXPECT_EQ(kInvalidCall, d->setRenderTarget(plainSurface.get(), nullptr));
    EXPECT_EQ(kInvalidCall, d->setRenderTarget(targetSurface.get(), smallDepth.get()));
    EXPECT_EQ(kInvalidCall, d->setRenderTarget(targetSurface.get(), back.get()));
    // A null colour target keeps the current one; a null depth surface leaves none.
    ASSERT_EQ(kOk, d->setRenderTarget(nullptr, nullptr));
    // The back buffer was fetched before the refused calls, so finding it still current shows that
    // neither they nor the null target replaced it.
    Ref<Surface> current, depth;
    d->getRenderTarget(current);
    EXPECT_TRUE(current == back);
    EXPECT_EQ(kFail, d->getDepthStencilSurface(depth));
    EXPECT_FALSE(depth);
}

// Source pixel (x, y) of a 4 x 4 surface holds 0x10 * (y * 4 + x) + 1 in blue.
Ref<Surface> numbered(Device& d, Format f = Format::X8R8G8B8) {
    Ref<Surface> s;
    d.createImageSurface(4, 4, f, s);
    LockedRect lr;
    s->lockRect(lr, nullptr, 0);
    // Rows are found through the pitch, which may exceed width times pixel size. The + 1 in the
    // value gives even pixel (0, 0) a non-zero blue, so a copied pixel differs from an untouched
    // one; pixel (3, 3) holds 0xF1.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            encodePixel(f, 0xFF000000u | uint32_t(0x10 * (y * 4 + x) + 1),
                        static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * bytesPerPixel(f));
    s->unlockRect();
    return s;
}

// One copyRects call and the pixels to check after it. Rectangles are left, top, right, bottom
// with the last two exclusive: {1, 1, 3, 2} covers pixels (1, 1) and (2, 1).
struct CopyCase {
    const char* name;
    // Empty is passed as a null pointer with count 0, which copies the whole source.
    std::vector<Rect> rects;
    // Empty is passed as null, and each rectangle then lands at its own source position. Otherwise
    // point i is the top-left destination of rectangle i.
    std::vector<Point> points;
    // destination pixel -> source pixel it should hold (-1: untouched)
    std::vector<std::tuple<int, int, int, int>> expect;
};

class CopyRectsTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyRectsTest, CopiesAndClips) {
    const CopyCase& c = GetParam();
    auto d = makeDevice(8, 8);
    auto src = numbered(*d);
    Ref<Surface> dst;
    d->createImageSurface(6, 6, Format::X8R8G8B8, dst);
    ASSERT_EQ(kOk, d->copyRects(src.get(), c.rects.empty() ? nullptr : c.rects.data(),
                                uint32_t(c.rects.size()), dst.get(),
                                c.points.empty() ? nullptr : c.points.data()));
    std::vector<uint32_t> out;
    readSurface(*dst, out);
    for (auto [dx, dy, sx, sy] : c.expect) {
        // Untouched pixels are expected to read 0, the content of the new destination surface. The
        // mask drops the top byte, which numbered() fills with 0xFF.
        const uint32_t want = sx < 0 ? 0u : uint32_t(0x10 * (sy * 4 + sx) + 1);
        EXPECT_EQ(want, out[size_t(dy) * 6 + size_t(dx)] & 0xFFFFFF) << dx << "," << dy;
    }
}

// In clippedAtDest a 4 x 4 block placed at (3, 3) of the 6 x 6 target keeps only 3 x 3 pixels, so
// (5, 5) receives source (2, 2), value 0xA1. In clippedAtSource the rectangle shrinks to columns
// and rows 2 and 3, so (4, 4) stays untouched.
INSTANTIATE_TEST_SUITE_P(Copies, CopyRectsTest,
    ::testing::Values(
        CopyCase{"wholeSource", {}, {}, {{0, 0, 0, 0}, {3, 3, 3, 3}, {4, 0, -1, -1}, {0, 4, -1, -1}}},
        CopyCase{"rectInPlace", {{1, 1, 3, 2}}, {}, {{1, 1, 1, 1}, {2, 1, 2, 1}, {0, 0, -1, -1}, {1, 2, -1, -1}}},
        CopyCase{"rectToPoint", {{0, 0, 2, 2}}, {{4, 4}}, {{4, 4, 0, 0}, {5, 5, 1, 1}, {0, 0, -1, -1}}},
        CopyCase{"clippedAtDest", {{0, 0, 4, 4}}, {{3, 3}}, {{3, 3, 0, 0}, {5, 5, 2, 2}}},
        CopyCase{"clippedAtSource", {{2, 2, 9, 9}}, {}, {{2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, -1, -1}}},
        CopyCase{"twoRects", {{0, 0, 1, 1}, {3, 3, 4, 4}}, {{5, 0}, {0, 5}}, {{5, 0, 0, 0}, {0, 5, 3, 3}, {0, 0, -1, -1}}}),
    [](const auto& i) { return std::string(i.param.name); });

// Both surfaces are 4 x 4, so only the format can cause the first refusal. The others are a null
// destination and a rectangle whose left equals its right, which covers no pixel.
TEST(CopyRectsTest, FormatsMustMatch) {
    auto d = makeDevice(8, 8);
    auto a = numbered(*d, Format::X8R8G8B8), b = numbered(*d, Format::R5G6B5);
    EXPECT_EQ(kInvalidCall, d->copyRects(a.get(), nullptr, 0, b.get(), nullptr));
    EXPECT_EQ(kInvalidCall, d->copyRects(a.get(), nullptr, 0, nullptr, nullptr));
    const Rect empty{2, 2, 2, 3};
    EXPECT_EQ(kInvalidCall, d->copyRects(a.get(), &empty, 1, a.get(), nullptr));
}

class ProbeTest : public ::testing::TestWithParam<Format> {};

// The flare's occlusion probe: copy one target pixel into a 1 x 1 surface, read it, write it
// back. A black X8R8G8B8 pixel reads as 0.
TEST_P(ProbeTest, OnePixelRoundTrip) {
    const Format f = GetParam();
    auto d = makeDevice(8, 8, f, Format::D16);
    Ref<Surface> probe, back;
    ASSERT_EQ(kOk, d->createImageSurface(1, 1, f, probe));
    EXPECT_EQ(Pool::SystemMem, probe->desc().pool);
    d->getRenderTarget(back);
    d->clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    // Right and bottom are exclusive, so this is the single pixel (5, 6).
    const Rect r{5, 6, 6, 7};
    const Point origin{0, 0};
    ASSERT_EQ(kOk, d->copyRects(back.get(), &r, 1, probe.get(), &origin));
    LockedRect lr;
    ASSERT_EQ(kOk, probe->lockRect(lr, nullptr, 0));
    // Must start at zero: an R5G6B5 pixel fills only two of the four bytes, and the comparison
    // looks at all of them. For X8R8G8B8 it also requires the unused top byte to be 0.
    uint32_t p0 = 0;
    std::memcpy(&p0, lr.bits, size_t(bytesPerPixel(f)));
    EXPECT_EQ(0u, p0);
    const uint32_t white = f == Format::R5G6B5 ? 0xFFFF : 0x00FFFFFF;
    std::memcpy(lr.bits, &white, size_t(bytesPerPixel(f)));
    probe->unlockRect();
    const Rect one{0, 0, 1, 1};
    const Point at{5, 6};
    ASSERT_EQ(kOk, d->copyRects(probe.get(), &one, 1, back.get(), &at));
    EXPECT_EQ(0xFFFFFFu, pixel(*d, 5, 6));
    // The left neighbour stays black, so the write back touched no more than its one pixel on that
    // side.
    EXPECT_EQ(0u, pixel(*d, 4, 6));
}

INSTANTIATE_TEST_SUITE_P(, ProbeTest, ::testing::Values(Format::X8R8G8B8, Format::R5G6B5),
                         [](const auto& i) { return i.param == Format::X8R8G8B8 ? "x8r8g8b8" : "r5g6b5"; });

uint32_t rs(Device& d, RenderState s) {
    uint32_t v = 0;
    d.getRenderState(s, v);
    return v;
}

// The loading font's use: two blocks with the same drawing states, one of them refreshed from
// the device before drawing and applied afterwards to put everything back.
TEST(StateBlockTest, RecordCaptureApply) {
    auto d = makeDevice(8, 8);
    auto tex = makeTexture(*d, 1, 1, {0xFF00FF00u});
    // These values differ from the ones recorded below, so a recording that leaked into the device
    // would show in the checks after endStateBlock.
    d->setRenderState(RenderState::AlphaBlendEnable, 0);
    d->setRenderState(RenderState::CullMode, kCullNone);
    d->setRenderState(RenderState::ZEnable, kDepthFalse);
    uint32_t saved = 0, drawing = 0;
    // Both blocks record the same four states, so capturing one covers what applying the other
    // changes. Their tokens must be non-zero and distinct.
    for (uint32_t* token : {&saved, &drawing}) {
        ASSERT_EQ(kOk, d->beginStateBlock());
        d->setTexture(0, tex.get());
        d->setRenderState(RenderState::AlphaBlendEnable, 1);
        d->setRenderState(RenderState::CullMode, kCullCounterClockwise);
        d->setTextureStageState(0, TextureStageState::MagFilter, kFilterPoint);
        ASSERT_EQ(kOk, d->endStateBlock(*token));
        EXPECT_NE(0u, *token);
        // Recording leaves the device as it was.
        EXPECT_EQ(0u, rs(*d, RenderState::AlphaBlendEnable));
        EXPECT_EQ(uint32_t(kCullNone), rs(*d, RenderState::CullMode));
    }
    EXPECT_NE(saved, drawing);

    // Changed after recording, so the saved block can get the linear filter only through the
    // capture. The capture replaces its recorded values with the device's current ones: no
    // blending, no culling, linear filter, no texture.
    d->setTextureStageState(0, TextureStageState::MagFilter, kFilterLinear);
    ASSERT_EQ(kOk, d->captureStateBlock(saved));
    ASSERT_EQ(kOk, d->applyStateBlock(drawing));
    EXPECT_EQ(1u, rs(*d, RenderState::AlphaBlendEnable));
    EXPECT_EQ(uint32_t(kCullCounterClockwise), rs(*d, RenderState::CullMode));
    uint32_t filter = 0;
    d->getTextureStageState(0, TextureStageState::MagFilter, filter);
    EXPECT_EQ(uint32_t(kFilterPoint), filter);
    // With the drawing block applied the green texture is bound.
    d->setTextureStageState(0, TextureStageState::ColorOp, kOpSelectArg1);
    // Blending and culling are switched off again so that the pixel depends on the texture alone.
    // The quad is red, so green can come only from the bound texture.
    d->setRenderState(RenderState::AlphaBlendEnable, 0);
    d->setRenderState(RenderState::CullMode, kCullNone);
    drawTriangles(*d, quad(0, 0, 8, 8, 0xFFFF0000));
    EXPECT_EQ(0x00FF00u, pixel(*d, 3, 3));

    ASSERT_EQ(kOk, d->applyStateBlock(saved));
    EXPECT_EQ(0u, rs(*d, RenderState::AlphaBlendEnable));
    EXPECT_EQ(uint32_t(kCullNone), rs(*d, RenderState::CullMode));
    // Blending and culling were already reset by hand above; the filter, still point until the
    // apply, shows that the captured values came back.
    d->getTextureStageState(0, TextureStageState::MagFilter, filter);
    EXPECT_EQ(uint32_t(kFilterLinear), filter);
    drawTriangles(*d, quad(0, 0, 8, 8, 0xFFFF0000));
    EXPECT_EQ(0xFFFFFFu, pixel(*d, 3, 3));  // no texture again, as captured: reads white

    // 0 is no block's token, and a deleted token is refused in the same way.
    EXPECT_EQ(kInvalidCall, d->applyStateBlock(0));
    EXPECT_EQ(kOk, d->deleteStateBlock(drawing));
    EXPECT_EQ(kInvalidCall, d->applyStateBlock(drawing));
    // Starts at 5 to show that endStateBlock without a matching begin both fails and sets the
    // token to 0.
    uint32_t none = 5;
    EXPECT_EQ(kInvalidCall, d->endStateBlock(none));
    EXPECT_EQ(0u, none);
}

TEST(LimitsTest, TextureSizeRenderTargetsAndDepthFormats) {
    SoftwareDeviceConfig c;
    c.width = c.height = 8;
    c.maxTextureSize = 256;
    c.renderTargetTextures = false;
    c.supportsD24S8 = false;
    c.depthFormat = Format::D16;
    c.threads = 1;
    auto d = createSoftwareDevice(c);
    ASSERT_TRUE(d);
    DeviceCaps caps;
    d->getDeviceCaps(caps);
    EXPECT_EQ(256u, caps.maxTextureWidth);
    EXPECT_EQ(256u, caps.maxTextureHeight);
    Ref<Texture> t;
    Ref<Surface> s;
    EXPECT_EQ(kOk, d->createTexture(256, 256, 1, 0, Format::A8R8G8B8, Pool::Managed, t));
    // One texel over the limit in width alone is enough to be refused. t still held the texture
    // from the call before, so the check after it shows that a failed create empties the
    // reference.
    EXPECT_EQ(kInvalidCall, d->createTexture(257, 16, 1, 0, Format::A8R8G8B8, Pool::Managed, t));
    EXPECT_FALSE(t);
    EXPECT_EQ(kInvalidCall, d->createTexture(64, 64, 1, kUsageRenderTarget, Format::X8R8G8B8, Pool::Default, t));
    // The same size, format and pool as the refused call, without the render-target usage, so that
    // usage was the reason.
    EXPECT_EQ(kOk, d->createTexture(64, 64, 1, 0, Format::X8R8G8B8, Pool::Default, t));
    EXPECT_EQ(kInvalidCall, d->createDepthStencilSurface(64, 64, Format::D24S8, s));
    EXPECT_EQ(kOk, d->createDepthStencilSurface(64, 64, Format::D16, s));
    EXPECT_EQ(kInvalidCall, d->createTexture(64, 64, 1, 0, Format::D16, Pool::Managed, t));

    c.depthFormat = Format::D24S8;  // the device cannot give what it does not support
    EXPECT_FALSE(createSoftwareDevice(c));
}

TEST(LimitsTest, MipChainLevels) {
    auto d = makeDevice(8, 8);
    Ref<Texture> t;
    // A level count of 0 asks for the full chain. Widths run 64, 32, 16, 8, 4, 2, 1, which makes 7
    // levels; the height reaches 1 at level 4 and stays there. Level 2 is therefore 16 x 4, and
    // asking for 8 levels is refused below.
    ASSERT_EQ(kOk, d->createTexture(64, 16, 0, 0, Format::A8R8G8B8, Pool::Managed, t));
    ASSERT_EQ(7u, t->levelCount());
    SurfaceDesc desc;
    t->getLevelDesc(2, desc);
    EXPECT_EQ(16u, desc.width);
    EXPECT_EQ(4u, desc.height);
    t->getLevelDesc(6, desc);
    EXPECT_EQ(1u, desc.width);
    EXPECT_EQ(1u, desc.height);
    EXPECT_EQ(kInvalidCall, t->getLevelDesc(7, desc));
    EXPECT_EQ(kInvalidCall, d->createTexture(64, 16, 8, 0, Format::A8R8G8B8, Pool::Managed, t));
}

// Default-pool textures and depth surfaces come out of the available memory and go back to
// it when released; managed and system-memory ones do not count.
TEST(LimitsTest, AvailableTextureMemory) {
    SoftwareDeviceConfig c;
    c.width = c.height = 8;
    c.availableTextureMem = 3u << 20;
    c.threads = 1;
    auto d = createSoftwareDevice(c);
    EXPECT_EQ(3u << 20, d->getAvailableTextureMem());
    Ref<Texture> a, b, managed;
    // 512 x 512 pixels of 4 bytes take exactly 1 MiB, leaving 2 of the 3. The 1024 x 1024 textures
    // need 4 MiB: the managed one is not charged, while the default-pool one fails and leaves the
    // balance as it was.
    ASSERT_EQ(kOk, d->createTexture(512, 512, 1, kUsageRenderTarget, Format::X8R8G8B8, Pool::Default, a));
    EXPECT_EQ(2u << 20, d->getAvailableTextureMem());
    ASSERT_EQ(kOk, d->createTexture(1024, 1024, 1, 0, Format::A8R8G8B8, Pool::Managed, managed));
    EXPECT_EQ(2u << 20, d->getAvailableTextureMem());
    EXPECT_EQ(kOutOfMemory, d->createTexture(1024, 1024, 1, 0, Format::X8R8G8B8, Pool::Default, b));
    EXPECT_EQ(2u << 20, d->getAvailableTextureMem());
    // Drops the only reference, which releases the texture and returns its 1 MiB.
    a.reset();
    EXPECT_EQ(3u << 20, d->getAvailableTextureMem());
}

// Counts the frames and keeps their size, layout and one sample, so a test can check them after
// present() has returned.
class CollectingSink : public FrameSink {
public:
    bool present(const FrameView& f) override {
        ++frames;
        width = f.width;
        height = f.height;
        layout = f.layout;
        // Samples column 3 of row 2, stepping rows by the pitch in bytes. Four bytes are copied in
        // either layout, so for RGB565 the upper half of first belongs to column 4 and has to be
        // masked off. Frames need at least 3 rows and 5 columns.
        const auto* row = static_cast<const uint8_t*>(f.pixels) + f.pitch * 2;
        std::memcpy(&first, row + 3 * (f.layout == PixelLayout::RGB565 ? 2 : 4), 4);
        return true;
    }
    int frames = 0, width = 0, height = 0;
    PixelLayout layout = PixelLayout::XRGB8888;
    uint32_t first = 0;
};

TEST(PresentTest, HandsTheBackBufferToTheSink) {
    for (Format f : {Format::X8R8G8B8, Format::R5G6B5}) {
        auto d = makeDevice(6, 4, f, Format::D16);
        CollectingSink sink;
        EXPECT_EQ(kOk, d->present());  // no sink: the frame is dropped
        setFrameSink(*d, &sink);
        d->clear(0, nullptr, kClearTarget, 0xFF00FF00u, 1.0f, 0);
        EXPECT_EQ(kOk, d->present());
        EXPECT_EQ(1, sink.frames);
        EXPECT_EQ(6, sink.width);
        EXPECT_EQ(4, sink.height);
        if (f == Format::R5G6B5) {
            EXPECT_EQ(PixelLayout::RGB565, sink.layout);
            // Full green in 5-6-5 is 63 << 5, or 0x07E0.
            EXPECT_EQ(0x07E0u, sink.first & 0xFFFF);
        } else {
            EXPECT_EQ(PixelLayout::XRGB8888, sink.layout);
            EXPECT_EQ(0x00FF00u, sink.first & 0xFFFFFF);
        }
        // The sink is declared after the device and so is destroyed before it; detaching it leaves
        // the device no pointer to a dead object. The unchanged count then shows that a detached
        // sink gets no frames.
        setFrameSink(*d, nullptr);
        d->present();
        EXPECT_EQ(1, sink.frames);
    }
}

TEST(ClearTest, RectanglesAreClippedToTheTarget) {
    auto d = makeDevice(4, 4);
    d->clear(0, nullptr, kClearTarget, 0xFF000000u, 1.0f, 0);
    // The first rectangle covers column 1 of rows 1 and 2. The second reaches outside on three
    // sides and is cut down to the single pixel (3, 0).
    const Rect rects[] = {{1, 1, 2, 3}, {3, -5, 9, 1}};
    EXPECT_EQ(kOk, d->clear(2, rects, kClearTarget, 0xFFFFFFFFu, 1.0f, 0));
    const auto px = readBackBuffer(*d);
    // The four literals join into one string of 16 characters, so character y * 4 + x stands for
    // pixel (x, y).
    const char* want = "...#"
                       ".#.."
                       ".#.."
                       "....";
    for (int i = 0; i < 16; ++i) EXPECT_EQ(want[i] == '#' ? 0xFFFFFFu : 0u, px[size_t(i)]) << i;
}

TEST(DrawCallTest, CountsAndFormatsAreChecked) {
    auto d = makeDevice(8, 8);
    restingStates(*d);
    d->clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    Ref<VertexBuffer> vb;
    d->createVertexBuffer(6 * 32, 0, kFvfScreenVertex, Pool::Default, vb);
    void* p;
    vb->lock(0, 0, &p, 0);
    auto q = quad(0, 0, 8, 8, 0xFFFFFF);
    std::memcpy(p, q.data(), 6 * 32);
    vb->unlock();
    d->setStreamSource(0, vb.get(), 32);
    d->setVertexShader(kFvfScreenVertex);
    // The buffer holds 6 vertices. Three triangles need 9, and two triangles starting at vertex 1
    // need 7.
    EXPECT_EQ(kInvalidCall, d->drawPrimitive(PrimitiveType::TriangleList, 0, 3));  // past the end
    EXPECT_EQ(kInvalidCall, d->drawPrimitive(PrimitiveType::TriangleList, 1, 2));
    // Three times this count does not fit in 32 bits, so the range check has to refuse it without
    // being misled by wraparound.
    EXPECT_EQ(kInvalidCall, d->drawPrimitive(PrimitiveType::TriangleList, 0xFFFFFFFFu, 0xFFFFFFFFu));
    // Still the black of the clear: the refused calls drew nothing here.
    EXPECT_EQ(0u, pixel(*d, 4, 4));
    d->setStreamSource(0, vb.get(), 16);  // stride shorter than a vertex
    EXPECT_EQ(kInvalidCall, d->drawPrimitive(PrimitiveType::TriangleList, 0, 1));
    d->setStreamSource(0, vb.get(), 32);
    d->setVertexShader(0x142);  // untransformed positions are not for this device
    EXPECT_EQ(kInvalidCall, d->drawPrimitive(PrimitiveType::TriangleList, 0, 1));
    d->setVertexShader(kFvfScreenVertex);
    // With stride and vertex format restored the same buffer draws, so the refusals came from the
    // arguments and not from its contents.
    EXPECT_EQ(kOk, d->drawPrimitive(PrimitiveType::TriangleList, 0, 2));
    EXPECT_EQ(0xFFFFFFu, pixel(*d, 4, 4));
}

// The loading font's 28-byte vertices: no specular part, texture coordinates at byte 20.
TEST(DrawCallTest, TextVertexFormat) {
    auto d = makeDevice(8, 8);
    restingStates(*d);
    d->clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    struct TextVertex {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    // The layout is 16 bytes of position, 4 of colour and 8 of texture coordinates. The size also
    // serves as the stream stride, so padding would shift every vertex after the first.
    static_assert(sizeof(TextVertex) == 28);
    // Red is the left texel and blue the right. Every vertex has u = 0.75, and 0.75 * 2 = 1.5
    // falls in the right one, so blue shows that the coordinates were read from the correct
    // offset.
    auto tex = makeTexture(*d, 2, 1, {0xFFFF0000u, 0xFF0000FFu});
    d->setTexture(0, tex.get());
    const TextVertex v[3] = {{0, 0, 0.9f, 1, 0xFFFFFFFF, 0.75f, 0}, {8, 0, 0.9f, 1, 0xFFFFFFFF, 0.75f, 0},
                             {0, 8, 0.9f, 1, 0xFFFFFFFF, 0.75f, 1}};
    Ref<VertexBuffer> vb;
    // The buffer is created with vertex format 0; the layout used for drawing comes from
    // setVertexShader below.
    d->createVertexBuffer(sizeof v, kUsageWriteOnly | kUsageDynamic, 0, Pool::Default, vb);
    void* p;
    vb->lock(0, 0, &p, kLockDiscard);
    std::memcpy(p, v, sizeof v);
    vb->unlock();
    d->setVertexShader(kFvfTextVertex);
    d->setStreamSource(0, vb.get(), sizeof(TextVertex));
    EXPECT_EQ(kOk, d->drawPrimitive(PrimitiveType::TriangleList, 0, 1));
    // Pixel (1, 1) lies well inside the triangle, whose long edge runs from (8, 0) to (0, 8).
    EXPECT_EQ(0x0000FFu, pixel(*d, 1, 1));
}

}  // namespace
}  // namespace zel::test
