// Device set-up and shutdown: format choice, resting states, the two batches, failure.
#include <gtest/gtest.h>

#include "app/DeviceSetup.h"
#include "clip/VertexBatch.h"

namespace zel {
namespace {

// Runs device set-up from a table of screen settings, then with default settings, then with
// settings that must fail, and reads the results back from the device, its surfaces and the two
// vertex batches. setUpDevice fills the DisplayDevice and both batches together, and
// shutDownDevice takes the same three objects to release them, so each test keeps them side by
// side until its end. The table pairs the wanted screen with the back buffer and depth formats it
// must lead to.
struct FormatCase {
    const char* name;
    bool fullscreen;
    int32_t bits;
    Format desktop;
    bool d24;
    Format back, depth;
};

class DeviceFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DeviceFormatTest, BackAndDepth) {
    const FormatCase& c = GetParam();
    DeviceParams p;
    p.width = 320;
    p.height = 200;
    p.fullscreen = c.fullscreen;
    p.bitsPerPixel = c.bits;
    // The desktop's size differs from the 320 by 200 asked for, so the mode read back later shows
    // which of the two it came from.
    p.desktopMode = {1024, 768, 60, c.desktop};
    p.supportsD24S8 = c.d24;
    p.threads = 1;
    VertexBatch tri, line;
    DisplayDevice dd;
    ASSERT_EQ(kOk, setUpDevice(p, tri, line, dd));
    ASSERT_TRUE(dd.device);
    EXPECT_EQ(c.back, dd.backBufferFormat);
    EXPECT_EQ(c.depth, dd.depthFormat);

    // The formats noted in dd are checked against the surfaces themselves, so the record and the
    // real buffers cannot drift apart.
    Ref<Surface> bb, depth;
    ASSERT_EQ(kOk, dd.device->getBackBuffer(bb));
    EXPECT_EQ(c.back, bb->desc().format);
    EXPECT_EQ(320u, bb->desc().width);
    EXPECT_EQ(200u, bb->desc().height);
    ASSERT_EQ(kOk, dd.device->getDepthStencilSurface(depth));
    EXPECT_EQ(c.depth, depth->desc().format);

    // The display mode is the desktop's when windowed, the show's own mode when fullscreen.
    DisplayMode mode;
    dd.device->getDisplayMode(mode);
    EXPECT_EQ(c.fullscreen ? c.back : c.desktop, mode.format);
    EXPECT_EQ(c.fullscreen ? 320u : 1024u, mode.width);
    shutDownDevice(tri, line, dd);
}

// Windowed cases take the desktop's format whatever bits says: 16 bits on an X8R8G8B8 desktop
// still gives X8R8G8B8. Fullscreen goes by bits, and 24 falls to R5G6B5. D24S8 needs both a 32-bit
// back buffer and d24; otherwise depth is D16.
INSTANTIATE_TEST_SUITE_P(, DeviceFormatTest,
    ::testing::Values(
        FormatCase{"windowedDesktop32", false, 16, Format::X8R8G8B8, true, Format::X8R8G8B8, Format::D24S8},
        FormatCase{"windowedWithoutD24", false, 32, Format::X8R8G8B8, false, Format::X8R8G8B8, Format::D16},
        FormatCase{"windowedDesktop16", false, 32, Format::R5G6B5, true, Format::R5G6B5, Format::D16},
        FormatCase{"fullscreen32", true, 32, Format::X8R8G8B8, true, Format::X8R8G8B8, Format::D24S8},
        FormatCase{"fullscreen16KeepsD16", true, 16, Format::X8R8G8B8, true, Format::R5G6B5, Format::D16},
        FormatCase{"fullscreen24Is16", true, 24, Format::X8R8G8B8, true, Format::R5G6B5, Format::D16}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(DeviceSetupTest, RestingStatesAndBatches) {
    DeviceParams p;
    p.threads = 1;
    VertexBatch tri, line;
    DisplayDevice dd;
    ASSERT_EQ(kOk, setUpDevice(p, tri, line, dd));
    Device& d = *dd.device;
    const std::pair<RenderState, uint32_t> rs[] = {
        {RenderState::CullMode, kCullNone}, {RenderState::Lighting, 0}, {RenderState::ZEnable, kDepthTrue}};
    for (auto [state, value] : rs) {
        // Starts with all bits set, so a getter that writes nothing cannot pass for the 0 expected
        // of Lighting.
        uint32_t v = ~0u;
        d.getRenderState(state, v);
        EXPECT_EQ(value, v) << "render state " << uint32_t(state);
    }
    // Stage 0 multiplies texture and diffuse colour, while alpha comes from diffuse alone, since
    // SelectArg1 passes AlphaArg1 through.
    const std::pair<TextureStageState, uint32_t> ts[] = {
        {TextureStageState::ColorOp, kOpModulate},     {TextureStageState::ColorArg1, kArgTexture},
        {TextureStageState::ColorArg2, kArgDiffuse},   {TextureStageState::MinFilter, kFilterLinear},
        {TextureStageState::MagFilter, kFilterLinear}, {TextureStageState::AlphaArg1, kArgDiffuse},
        {TextureStageState::AlphaOp, kOpSelectArg1}};
    for (auto [state, value] : ts) {
        uint32_t v = ~0u;
        d.getTextureStageState(0, state, v);
        EXPECT_EQ(value, v) << "stage state " << uint32_t(state);
    }
    for (VertexBatch* b : {&tri, &line}) {
        EXPECT_EQ(12000, b->capacity);
        EXPECT_EQ(0, b->count);
        ASSERT_TRUE(b->vertexBuffer);
        // 32 bytes a vertex, 384000 bytes for each batch.
        EXPECT_EQ(12000u * 32u, b->vertexBuffer->size());
        EXPECT_TRUE(b->writable());
    }
    // Batches sharing memory would overwrite each other's vertices.
    EXPECT_NE(tri.vertices, line.vertices);

    shutDownDevice(tri, line, dd);
    EXPECT_FALSE(dd.device);
    EXPECT_FALSE(tri.vertexBuffer);
    EXPECT_FALSE(line.vertexBuffer);
    EXPECT_FALSE(tri.writable());
}

TEST(DeviceSetupTest, NoDeviceFailsAndTouchesNothing) {
    // Each round has one reason to fail: no device at width 640, then a device at width 0.
    for (bool available : {false, true}) {
        DeviceParams p;
        p.deviceAvailable = available;
        p.width = available ? 0 : 640;  // a zero-sized screen cannot be honoured either
        VertexBatch tri, line;
        DisplayDevice dd;
        EXPECT_EQ(kFail, setUpDevice(p, tri, line, dd));
        EXPECT_FALSE(dd.device);
        EXPECT_EQ(0, tri.capacity);
        EXPECT_FALSE(tri.vertexBuffer);
        EXPECT_FALSE(line.vertexBuffer);
        shutDownDevice(tri, line, dd);  // safe on what a failed set-up left
    }
}

}  // namespace
}  // namespace zel
