// A whole scene from files written here (a lit cube, a textured plane, an outlined triangle, a
// transparent square, a flare light, fog), rendered by the software device; the picture is kept
// as build-folder/render-scene/frame-00000.png for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "device/SoftwareDevice.h"
#include "platform/FileResolver.h"
#include "platform/PngCapture.h"
#include "clip/DrawingStates.h"
#include "clip/VertexBatch.h"
#include "render/SceneRenderer.h"
#include "scene/Fixtures.h"
#include "pictures/PictureRegistry.h"

namespace zel {
namespace {

using test::Bytes;

constexpr int kW = 320, kH = 240;
constexpr uint32_t kFog = 0x283C5A;  // FogColor 40 60 90

// A 24-bit BMP (rows bottom up, padded to four bytes); pixel(x, y) gives 0x00RRGGBB.
template <class F>
Bytes bmp(int w, int h, F pixel) {
    const int row = (w * 3 + 3) & ~3;
    Bytes b = {'B', 'M'};
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto le16 = [&](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    le32(uint32_t(54 + row * h));
    le32(0);
    le32(54);
    le32(40);
    le32(uint32_t(w));
    le32(uint32_t(h));
    le16(1);
    le16(24);
    for (int i = 0; i < 6; ++i) le32(0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            uint32_t c = pixel(x, y);
            b.push_back(uint8_t(c));
            b.push_back(uint8_t(c >> 8));
            b.push_back(uint8_t(c >> 16));
        }
        for (int p = w * 3; p < row; ++p) b.push_back(0);
    }
    return b;
}

// Triangles of a convex face, wound so that (p1 - p0) x (p2 - p0) points along outward.
std::vector<std::vector<int>> face(const std::vector<std::array<float, 3>>& pts,
                                   std::array<int, 4> q, std::array<float, 3> outward) {
    auto d = [&](int a, int b, int i) { return pts[b][i] - pts[a][i]; };
    const float ax = d(q[0], q[1], 0), ay = d(q[0], q[1], 1), az = d(q[0], q[1], 2);
    const float bx = d(q[0], q[2], 0), by = d(q[0], q[2], 1), bz = d(q[0], q[2], 2);
    const float n[3] = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
    if (n[0] * outward[0] + n[1] * outward[1] + n[2] * outward[2] < 0) std::swap(q[1], q[3]);
    return {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
}

Bytes object(const std::vector<std::array<float, 3>>& pts,
             const std::vector<std::vector<int>>& polys, std::initializer_list<Bytes> subs) {
    return test::form(
        {test::pnts(pts), test::srfs({"Surface"}), test::pols(polys), test::surf("Surface", subs)});
}

Bytes cube(std::initializer_list<Bytes> subs = {test::colr(220, 220, 220)}) {
    std::vector<std::array<float, 3>> p;
    for (int i = 0; i < 8; ++i)
        p.push_back({i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
    std::vector<std::vector<int>> polys;
    auto add = [&](std::array<int, 4> q, std::array<float, 3> n) {
        for (auto& t : face(p, q, n)) polys.push_back(t);
    };
    add({0, 2, 6, 4}, {-1, 0, 0});
    add({1, 3, 7, 5}, {1, 0, 0});
    add({0, 1, 5, 4}, {0, -1, 0});
    add({2, 3, 7, 6}, {0, 1, 0});
    add({0, 1, 3, 2}, {0, 0, -1});
    add({4, 5, 7, 6}, {0, 0, 1});
    return object(p, polys, subs);
}

// A square facing the camera (clockwise as the camera sees it).
Bytes square(float half, std::initializer_list<Bytes> subs) {
    std::vector<std::array<float, 3>> p = {
        {-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
    return object(p, face(p, {0, 1, 2, 3}, {0, 0, -1}), subs);
}

class ScenePictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        SoftwareDeviceConfig config;
        config.width = kW;
        config.height = kH;
        config.displayMode = {kW, kH, 60, Format::X8R8G8B8};
        device = createSoftwareDevice(config);
        ASSERT_TRUE(device);
        applyRestingStates(*device);
        triangles.capacity = lines.capacity = 12000;
        ASSERT_TRUE(triangles.create(*device));
        ASSERT_TRUE(lines.create(*device));
        ASSERT_TRUE(succeeded(device->createImageSurface(1, 1, Format::X8R8G8B8, probeSurface)));

        dir.write("cube.lwo", cube());
        dir.write(
            "plane.lwo",
            square(0.8f, {test::colr(255, 255, 255), test::ctex("Planar Image Map"),
                          test::timg("check.bmp"), test::tflg(4), test::tsiz(1.6f, 1.6f, 0)}));
        dir.write("outline.lwo", object({{-0.7f, -0.5f, 0}, {0, 0.6f, 0}, {0.7f, -0.5f, 0}},
                                        {{0, 1, 2}}, {test::colr(0, 255, 0), test::flag(2)}));
        dir.write("glass.lwo", square(0.6f, {test::colr(192, 192, 192), test::tran(128)}));
        // Left half red, right half blue.
        dir.write("check.bmp", bmp(4, 4, [](int x, int) { return x < 2 ? 0xFF2020u : 0x2020FFu; }));
        // A soft round glow (the reader goes by content, not by the name's ending).
        dir.write("data/lens.jpg", bmp(16, 16, [](int x, int y) {
                      const double r = std::hypot(x - 7.5, y - 7.5) / 8.0;
                      const auto v = uint32_t(r < 1 ? 255 * (1 - r) : 0);
                      return v << 16 | v << 8 | v;
                  }));

        using test::Key;
        const std::string objects = test::objectBlock("cube.lwo", {Key{-1.6, 0.6, 6, 45}}) +
                                    test::objectBlock("plane.lwo", {Key{1.4, 0.6, 6}}) +
                                    test::objectBlock("outline.lwo", {Key{-1.6, -1.2, 6}}) +
                                    test::objectBlock("glass.lwo", {Key{1.0, -0.4, 5.5}});
        const std::string lights =
            test::lightBlock("ShadowType 1\n", {Key{1, 0.6, 4}}) +
            test::lightBlock("LensFlare 1\nFlareIntensity 0.3\nShadowType 1\n", {Key{0, 1.5, 10}},
                             "LightColor 255 255 255\nLgtIntensity 0.0\n");
        dir.write("scene.lws",
                  test::sceneText(objects, lights,
                                  "ZoomFactor 3.2\nFogType 1\nFogMinDist 0\nFogMaxDist 20\n"
                                  "FogColor 40 60 90\n"));

        files = std::make_unique<FileResolver>(dir.path());
        ASSERT_TRUE(load(scene, "scene.lws"));
    }
    // A scene file of dir read onto this fixture's device.
    bool load(Scene& s, const char* path) {
        return loadSceneFile(LoadContext{*device, *files, pictures}, s, path);
    }
    // The whole target with the probe, at clock time 0.
    RenderContext context() { return {*device, triangles, lines, kW, kH, probeSurface.get(), 0.0}; }
    void TearDown() override {
        triangles.release();
        lines.release();
    }

    std::vector<uint32_t> frame() {
        device->beginScene();
        renderScene(context(), scene, 0);
        device->endScene();
        return readBackBuffer(*device);
    }

    // Screen pixel of a scene-unit point in camera space (the camera sits at the origin).
    static std::pair<int, int> project(double x, double y, double z) {
        const double f = kW * 3.2 / 3.23;
        return {int(std::lround(kW / 2 - 1 + x * f / z)), int(std::lround(kH / 2 - 1 - y * f / z))};
    }
    static uint32_t at(const std::vector<uint32_t>& img, std::pair<int, int> p) {
        return img[size_t(p.second) * kW + size_t(p.first)];
    }
    static int channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }
    static int sum(uint32_t c) { return channel(c, 16) + channel(c, 8) + channel(c, 0); }

    test::TempDir dir;
    Ref<Device> device;
    VertexBatch triangles, lines;
    Ref<Surface> probeSurface;
    PictureRegistry pictures;
    std::unique_ptr<FileResolver> files;
    Scene scene;
};

TEST_F(ScenePictureTest, WholeScene) {
    ASSERT_FALSE(scene.flatPass.objects.empty());
    ASSERT_FALSE(scene.outlinePass.objects.empty());
    ASSERT_FALSE(scene.transparentPass.objects.empty());
    const std::vector<uint32_t> img = frame();
    ASSERT_EQ(img.size(), size_t(kW * kH));

    const auto out = std::filesystem::path(ZEL_BINARY_DIR) / "render-scene";
    auto sink = PngCaptureSink::create(out.string());
    ASSERT_TRUE(sink);
    FrameView view{img.data(), kW, kH, kW * 4, PixelLayout::XRGB8888};
    EXPECT_TRUE(sink->present(view));
    EXPECT_TRUE(sink->finish());

    // Where nothing is drawn the target keeps the fog colour it was cleared to.
    EXPECT_EQ(at(img, {2, 2}), kFog);
    EXPECT_EQ(at(img, {kW - 3, kH - 3}), kFog);

    // The cube's +x face turns towards the light on the right, its -z face away from it.
    const double c = std::sqrt(0.5) * 50;
    const auto lit = project(-160 + c, 60, 600 - c);
    const auto unlit = project(-160 - c, 60, 600 - c);
    EXPECT_GT(sum(at(img, lit)), sum(at(img, unlit)) + 60);
    EXPECT_NE(at(img, unlit), kFog);

    // The plane carries its picture: red on the left, blue on the right.
    const uint32_t left = at(img, project(140 - 40, 100, 600));
    const uint32_t right = at(img, project(140 + 40, 100, 600));
    EXPECT_GT(channel(left, 16), channel(left, 0) + 40);
    EXPECT_GT(channel(right, 0), channel(right, 16) + 40);

    // Outline edges are drawn in the surface colour, added to the fog-coloured background: look
    // along the bottom edge's column for its pixel.
    const auto edge = project(-160, -120 - 50, 600);
    uint32_t best = kFog;
    for (int dy = -2; dy <= 2; ++dy) {
        const uint32_t p = at(img, {edge.first, edge.second + dy});
        if (channel(p, 8) > channel(best, 8)) best = p;
    }
    EXPECT_GT(channel(best, 8), channel(kFog, 8) + 50);
    EXPECT_EQ(channel(best, 16), channel(kFog, 16));
    EXPECT_EQ(channel(best, 0), channel(kFog, 0));
    // Inside the outlined triangle nothing is filled.
    EXPECT_EQ(at(img, project(-160, -120, 600)), kFog);

    // The flare light is in front of everything: its picture is added where it stands.
    const uint32_t flare = at(img, project(0, 150, 1000));
    for (int s : {16, 8, 0}) EXPECT_GT(channel(flare, s), channel(kFog, s) + 60) << s;

    // The transparent square adds to whatever lies behind it: the background and the plane.
    const auto overBackground = project(100 - 40, -40 - 40, 550);
    const auto overPlane = project(100 + 40, -40 + 45, 550);
    RenderPass& glass = scene.transparentPass;
    auto held = std::move(glass.objects);
    glass.objects.clear();
    const std::vector<uint32_t> without = frame();
    glass.objects = std::move(held);
    EXPECT_EQ(at(without, overBackground), kFog);
    for (auto p : {overBackground, overPlane}) {
        for (int s : {16, 8, 0}) EXPECT_GE(channel(at(img, p), s), channel(at(without, p), s));
        EXPECT_GT(sum(at(img, p)), sum(at(without, p)) + 60);
    }
}

// A planar map along z sees a cube's x and y faces edge-on: they are drawn as the same cube
// without a picture draws them, and only the z faces carry the picture.
struct EdgeOnCase {
    const char* name;
    std::vector<Bytes> subs;  // the surface, besides its colour and texture
};

class EdgeOnFaces : public ScenePictureTest, public ::testing::WithParamInterface<EdgeOnCase> {};

TEST_P(EdgeOnFaces, LikeTheUntexturedCube) {
    // Four texels whose blend, where u and v are 0, is no colour of the cube's own.
    dir.write("corners.bmp", bmp(2, 2, [](int x, int y) {
                  return x == y ? 0xFF0000u : x ? 0x00FF00u : 0x0000FFu;
              }));
    auto surface = [&](bool mapped) {
        Bytes subs = test::colr(255, 255, 255);
        if (mapped)
            subs = test::cat({subs, test::ctex("Planar Image Map"), test::timg("corners.bmp"),
                              test::tflg(4), test::tsiz(1, 1, 1)});
        for (const Bytes& b : GetParam().subs) subs = test::cat({subs, b});
        return subs;
    };
    dir.write("mapped.lwo", cube({surface(true)}));
    dir.write("plain.lwo", cube({surface(false)}));
    using test::Key;
    const std::string objects = test::objectBlock("mapped.lwo", {Key{-1.2, 0, 6, 45}}) +
                                test::objectBlock("plain.lwo", {Key{1.2, 0, 6, 45}});
    const std::string lights = test::lightBlock("ShadowType 1\n", {Key{1, 0.6, 4}},
                                                "LightColor 255 255 255\nLgtIntensity 0.0\n");
    dir.write("edge.lws", test::sceneText(objects, lights));
    Scene edge;
    ASSERT_TRUE(load(edge, "edge.lws"));
    device->beginScene();
    renderScene(context(), edge, 0);
    device->endScene();
    const std::vector<uint32_t> img = readBackBuffer(*device);

    // The two faces each cube turns to the camera: a z face on the left, an x face on the
    // right; looked at above their centres, where the outlines of their diagonals do not pass.
    const double c = std::sqrt(0.5) * 50;
    for (double side : {-c, c}) {
        const uint32_t mapped = at(img, project(-120 + side, 25, 600 - c));
        const uint32_t plain = at(img, project(120 + side, 25, 600 - c));
        if (side > 0) {
            EXPECT_EQ(mapped, plain) << "the x face, seen edge-on by the map";
        } else {
            EXPECT_NE(mapped, plain) << "the z face carries the picture";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Passes, EdgeOnFaces,
                         ::testing::Values(EdgeOnCase{"flat", {}},
                                           EdgeOnCase{"smooth", {test::flag(4)}},
                                           EdgeOnCase{"transparent", {test::tran(128)}}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zel
