// The mesh renderers' shared polygon pipeline: near-plane cuts, outlines, the spectrum gate,
// fog and screen rejection, facing, lighting and texture handling.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "clip/PolygonClipper.h"
#include "clip/RecordingDevice.h"
#include "pictures/PictureRegistry.h"
#include "render/MeshRenderers.h"

namespace zel {
namespace {

using Renderer = void (*)(const RenderContext&, const Scene&, SceneObject&);

// A screen position in pixels. It holds doubles because corners cut at the near plane fall between
// pixels.
struct XY {
    double x, y;
};

// Camera at the origin looking along +z; the object is not moved, so model points are camera
// space. 640 x 480 with focal length 320: screen = (319 + 320 x / z, 239 - 320 y / z).
class RendererTest : public ::testing::Test {
protected:
    // The batches hold far more vertices than these small meshes need, so a flush seen in a test
    // comes from the renderer and not from a full batch. White ambient keeps the flat surface
    // colours unscaled unless a test changes it.
    void SetUp() override {
        test::makeBatch(device, triangles, 12000);
        test::makeBatch(device, lines, 12000);
        camera.focalLength = 320;
        object.camera = &camera;
        scene.ambient = {1, 1, 1};
    }

    // Replaces the whole mesh, so changes to a polygon must come after this call. An i2 of -1
    // makes a polygon of two points. Each polygon gets the same texture corners: (0, 0), (1, 0)
    // and (0, 1).
    void mesh(std::vector<Point3> pts, std::vector<std::array<int32_t, 3>> polys,
              uint32_t colour = 0xFFFFFF) {
        object.points = std::move(pts);
        object.pointCount = static_cast<int32_t>(object.points.size());
        object.polygons.clear();
        for (auto& p : polys) {
            MeshPolygon m;
            m.i0 = p[0], m.i1 = p[1], m.i2 = p[2];
            m.colour = colour;
            m.texU0 = 0, m.texV0 = 0, m.texU1 = 1, m.texV1 = 0, m.texU2 = 0, m.texV2 = 1;
            object.polygons.push_back(m);
        }
        object.polygonCount = static_cast<int32_t>(object.polygons.size());
        // Comes after the points and counts are set, as the per-vertex arrays belong to the new
        // mesh.
        object.allocateVertexArrays();
    }
    void triangle(Point3 a, Point3 b, Point3 c) { mesh({a, b, c}, {{0, 1, 2}}); }

    // Runs one frame: the transform steps in their required order, then the renderer on empty
    // batches and an empty record. Afterwards a vertex is either in device.draws, if the renderer
    // flushed, or still waiting in its batch. A test can call this again on the same mesh after
    // changing scene, picture or beat.
    void render(Renderer r) {
        object.updateTransform(640, 480, 0);
        object.transformPoints();
        object.projectPoints();
        triangles.count = 0;
        lines.count = 0;
        device.draws.clear();
        device.log.clear();
        r(RenderContext{device, triangles, lines, 640, 480, nullptr, 0.0, beat}, scene, object);
    }

    // Everything written to a batch, drawn or still waiting.
    std::vector<ScreenVertex> all(const VertexBatch& b, PrimitiveType type) const {
        // Drawn vertices come first, in draw order, then the waiting ones. A flush has to leave
        // the batch's count at 0, or its vertices would appear twice.
        std::vector<ScreenVertex> v;
        for (const test::Draw& d : device.draws)
            if (d.type == type && d.vertices.data() != nullptr)
                v.insert(v.end(), d.vertices.begin(), d.vertices.end());
        v.insert(v.end(), b.vertices, b.vertices + b.count);
        return v;
    }
    std::vector<ScreenVertex> filled() const { return all(triangles, PrimitiveType::TriangleList); }

    // ASSERT_EQ leaves only this helper and not the test that called it, so callers check the size
    // themselves before they index the vertices. The tolerance covers the rounding of positions.
    static void expectPositions(const std::vector<ScreenVertex>& v, std::vector<XY> xy) {
        ASSERT_EQ(v.size(), xy.size());
        for (size_t i = 0; i < xy.size(); ++i) {
            EXPECT_NEAR(v[i].x, xy[i].x, 1e-3) << "vertex " << i;
            EXPECT_NEAR(v[i].y, xy[i].y, 1e-3) << "vertex " << i;
        }
    }

    test::RecordingDevice device;
    VertexBatch triangles, lines;
    Camera camera;
    SceneObject object;
    Scene scene;  // its lights, ambient light and fog
    // The level passed to the renderer in its context. It stays 0 unless a test sets it, and at 0
    // the outline edges are drawn.
    int32_t beat = 0;
};

// Corner 0 behind the near plane, t = 1/3 on both edges: A = (0, 1/6, 0.5), B = (1/6, 0, 0.5).
const Point3 kOneBehind[3] = {{0, 0, 0.25}, {0, 0.5, 1}, {0.5, 0, 1}};
// The cut lies at (0.5 - 0.25) / (1 - 0.25) = 1/3 of each edge. A then projects to y = 239 - 320 *
// (1/6) / 0.5, which is 239 - 640 / 6, about 132.3; B gets the same offset in x. V1 and V2 are at
// depth 1, 160 pixels from the centre.
const XY kA{319, 239 - 640.0 / 6}, kV1{319, 79}, kV2{479, 239}, kB{319 + 640.0 / 6, 239};
// Corners 0 and 1 behind: both move towards corner 2 by 2/3, to (-1/3, 1/3) and (1/3, 1/3).
const Point3 kTwoBehind[3] = {{-0.5, 0.5, 0.25}, {0.5, 0.5, 0.25}, {0, 0, 1}};
const XY kC0{319 - 640.0 / 3, 239 - 640.0 / 3}, kC1{319 + 640.0 / 3, 239 - 640.0 / 3},
    kC2{319, 239};

// The cut leaves the four-sided shape A, V1, V2, B. Every renderer here writes A, V1, V2 first,
// but the second triangle is A, B, V2 for the flat ones and the outline, and B, A, V2 for the
// smooth ones. It covers the same area with the opposite winding, so the vertex order is part of
// what is checked.
TEST_F(RendererTest, CornerBehindGivesTwoTrianglesSmoothSwapOne) {
    struct Case {
        const char* name;
        Renderer r;
        std::vector<XY> expected;
    } cases[] = {
        {"flat", renderFlat, {kA, kV1, kV2, kA, kB, kV2}},
        {"flat textured", renderFlatTextured, {kA, kV1, kV2, kA, kB, kV2}},
        {"transparent outline", renderTransparentOutline, {kA, kV1, kV2, kA, kB, kV2}},
        {"smooth", renderSmooth, {kA, kV1, kV2, kB, kA, kV2}},
        {"smooth textured", renderSmoothTextured, {kA, kV1, kV2, kB, kA, kV2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        triangle(kOneBehind[0], kOneBehind[1], kOneBehind[2]);
        render(k.r);
        auto v = filled();
        expectPositions(v, k.expected);
        // In both orders vertices 0 and 4 are cut corners, A or B, and vertex 5 is V2, so the same
        // depth checks serve every renderer.
        if (v.size() == 6) {
            EXPECT_EQ(v[0].z, depthValue(0.5));
            EXPECT_EQ(v[4].z, depthValue(0.5));
            EXPECT_EQ(v[5].z, depthValue(1));
        }
    }
}

// What is left is a smaller triangle: corners 0 and 1 are replaced by their cut points, corner 2
// is kept, and the order stays the same.
TEST_F(RendererTest, TwoCornersBehindGiveOneTriangle) {
    for (Renderer r : {renderFlat, renderSmooth}) {
        triangle(kTwoBehind[0], kTwoBehind[1], kTwoBehind[2]);
        render(r);
        auto v = filled();
        expectPositions(v, {kC0, kC1, kC2});
        ASSERT_EQ(v.size(), 3u);
        EXPECT_EQ(v[0].z, depthValue(0.5));
        EXPECT_EQ(v[1].z, depthValue(0.5));
    }
}

// A depth of exactly 0.5 must not count as behind, so the three corners come out unmoved and no
// second triangle appears. An offset of 0.1 gives 320 * 0.1 / 0.5 = 64 pixels.
TEST_F(RendererTest, CornersOnTheNearPlaneAreInFront) {
    triangle({0, 0, 0.5}, {0, 0.1, 0.5}, {0.1, 0, 0.5});
    render(renderFlat);
    expectPositions(filled(), {{319, 239}, {319, 175}, {383, 239}});
}

TEST_F(RendererTest, OutlineEdgesPerCase) {
    struct Case {
        const char* name;
        std::vector<Point3> pts;
        std::array<int32_t, 3> poly;
        // Vertices in pairs, each pair one line. Order and direction count: an uncut triangle
        // gives 0-1, 0-2, 1-2, and with two corners behind both lines start at corner 2. A
        // two-point polygon with one end behind the plane is dropped whole, not shortened.
        std::vector<XY> expected;
    } cases[] = {
        // Neither the diagonal A-V2 nor the cut A-B is outlined.
        {"one behind",
         {kOneBehind[0], kOneBehind[1], kOneBehind[2]},
         {0, 1, 2},
         {kA, kV1, kV1, kV2, kB, kV2}},
        {"two behind",
         {kTwoBehind[0], kTwoBehind[1], kTwoBehind[2]},
         {0, 1, 2},
         {kC2, kC0, kC2, kC1}},
        {"unclipped",
         {{0, 0, 1}, {0, 0.5, 1}, {0.5, 0, 1}},
         {0, 1, 2},
         {{319, 239}, {319, 79}, {319, 239}, {479, 239}, {319, 79}, {479, 239}}},
        {"two points, drawn from the second",
         {{0, 0, 1}, {0.5, 0, 1}},
         {0, 1, -1},
         {{479, 239}, {319, 239}}},
        {"two points, one behind", {{0, 0, 0.4}, {0.5, 0, 1}}, {0, 1, -1}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        mesh(k.pts, {k.poly});
        render(renderOutline);
        // The outline pass collects its lines in the triangle batch, with nothing else.
        EXPECT_TRUE(device.draws.empty());
        expectPositions(
            std::vector<ScreenVertex>(triangles.vertices, triangles.vertices + triangles.count),
            k.expected);
        EXPECT_EQ(lines.count, 0);
    }
}

TEST_F(RendererTest, OutlineIgnoresThePicture) {
    TextureRecord picture;
    object.picture = &picture;
    triangle({0, 0, 1}, {0, 0.5, 1}, {0.5, 0, 1});
    render(renderOutline);
    EXPECT_TRUE(device.logged("texture").empty());
    // Three edges of two vertices each, the same as without a picture.
    EXPECT_EQ(triangles.count, 6);
}

// For uncut triangles, level 0 and level 51 let the edges through, while 30, 50 and -1 hold them
// back, so 50 itself is still too low. A triangle cut at the near plane keeps its edges even at
// 30.
TEST_F(RendererTest, SpectrumGatesOnlyTheEdgesOfUncutTriangles) {
    struct Case {
        int32_t level;
        bool cut;
        int32_t lineVertices;
    } cases[] = {
        {0, false, 6},  {30, false, 0}, {50, false, 0},
        {51, false, 6}, {-1, false, 0}, {30, true, 6},  // A-V1, V1-V2, B-V2
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.level << (k.cut ? " cut" : ""));
        if (k.cut) {
            triangle(kOneBehind[0], kOneBehind[1], kOneBehind[2]);
        } else {
            triangle({0, 0, 1}, {0, 0.5, 1}, {0.5, 0, 1});
        }
        beat = k.level;
        render(renderTransparentOutline);
        // The fill does not depend on the level: one triangle uncut, two when cut.
        EXPECT_EQ(triangles.count, k.cut ? 6 : 3);
        EXPECT_EQ(lines.count, k.lineVertices);
    }
}

// The level of 30 would hold back the edges in the untextured version, but here all three are
// drawn. This renderer also flushes by itself, the fill before the lines so that the edges come
// out on top, and leaves both batches empty for the next object.
TEST_F(RendererTest, TexturedTransparentOutlineFlushesBoth) {
    TextureRecord picture;
    object.picture = &picture;
    beat = 30;
    triangle({0, 0, 1}, {0, 0.5, 1}, {0.5, 0, 1});
    render(renderTransparentOutlineTextured);
    EXPECT_EQ(device.logged("draw"), (std::vector<std::string>{"draw triangles", "draw lines"}));
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[1].primitives, 3u);
    EXPECT_EQ(triangles.count, 0);
    EXPECT_EQ(lines.count, 0);
}

// The other two corners lie at 1200 and 1500, so z0 is the nearest depth and decides: 1000 equals
// the fog distance and counts as beyond, 999 does not. hideTransparentInFog matters to the
// untextured transparent outline; the textured one skips the polygon even with the setting off.
TEST_F(RendererTest, FogSkipsPolygonsWhollyBeyondTheFogDistance) {
    struct Case {
        const char* name;
        Renderer r;
        bool hideInFog;
        double z0;
        bool drawn;
    } cases[] = {
        {"flat, all beyond", renderFlat, true, 1000, false},
        {"flat, one corner nearer", renderFlat, true, 999, true},
        {"smooth, all beyond", renderSmooth, true, 1000, false},
        {"transparent outline, hidden", renderTransparentOutline, true, 1000, false},
        {"transparent outline, not hidden", renderTransparentOutline, false, 1000, true},
        {"textured transparent outline, not hidden", renderTransparentOutlineTextured, false, 1000,
         false},
        {"textured transparent outline, nearer", renderTransparentOutlineTextured, false, 999,
         true},
    };
    TextureRecord picture;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The object is shared by all cases, so the picture is set or cleared each time and does
        // not leak into the next one.
        object.picture = k.r == renderTransparentOutlineTextured ? &picture : nullptr;
        scene.fogDistance = 1000;
        scene.hideTransparentInFog = k.hideInFog;
        triangle({0, 0, k.z0}, {0, 100, 1200}, {100, 0, 1500});
        render(k.r);
        EXPECT_EQ(!filled().empty(), k.drawn);
    }
}

// A polygon is rejected when all its corners lie beyond the same side. In the last case they are
// beyond different sides or inside, so the polygon still crosses the screen and must be drawn.
TEST_F(RendererTest, ScreenRejectionIsStrictAndPerSide) {
    struct Case {
        const char* name;
        XY s[3];  // wanted screen positions, clockwise
        bool drawn;
    } cases[] = {
        {"all right of W - 1", {{640, 100}, {700, 120}, {650, 300}}, false},
        {"all left", {{-1, 100}, {-0.5, 120}, {-30, 300}}, false},
        {"all below H - 1", {{10, 480}, {100, 490}, {5, 500}}, false},
        {"all above", {{10, -100}, {100, -90}, {5, -1}}, false},
        {"across the left and right edges", {{-5, 100}, {700, 120}, {10, 300}}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<Point3> pts;
        // Undoes the projection: at a depth of 320, equal to the focal length, 320 * x / z is just
        // x. The wanted position (700, 120) becomes the point (381, 119, 320).
        for (const XY& s : k.s) pts.push_back({s.x - 319, 239 - s.y, 320});
        mesh(pts, {{0, 1, 2}});
        render(renderFlat);
        auto v = filled();
        // Clipping at the screen edges can change the number of vertices, so the test asks only
        // whether something was drawn and that x stays within the width.
        EXPECT_EQ(!v.empty(), k.drawn);
        for (const ScreenVertex& s : v) {
            EXPECT_GE(s.x, 0.0f);
            EXPECT_LE(s.x, 640.0f);
        }
    }
}

// The filled renderers drop faces turned away, while the transparent outlines show both sides.
// Each is tried uncut and cut, because a triangle cut at the near plane must follow the same rule.
TEST_F(RendererTest, FacesTurnedAwayPerRenderer) {
    struct Case {
        const char* name;
        Renderer r;
        bool drawn;
    } cases[] = {
        {"flat", renderFlat, false},
        {"flat textured", renderFlatTextured, false},
        {"smooth", renderSmooth, false},
        {"smooth textured", renderSmoothTextured, false},
        {"transparent outline", renderTransparentOutline, true},
        {"textured transparent outline", renderTransparentOutlineTextured, true},
    };
    for (bool cut : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << k.name << (cut ? " cut" : ""));
            // The clockwise corners of the other tests, in the other order.
            if (cut) {
                triangle(kOneBehind[0], kOneBehind[2], kOneBehind[1]);
            } else {
                triangle({0, 0, 1}, {0.5, 0, 1}, {0, 0.5, 1});
            }
            render(k.r);
            // A drawn face gives one triangle uncut and two when cut; a dropped one leaves
            // nothing, not even part of the cut shape.
            EXPECT_EQ(filled().size(), k.drawn ? (cut ? 6u : 3u) : 0u);
        }
    }
}

TEST_F(RendererTest, AmbientWithoutLights) {
    scene.ambient = {0.2, 0.2, 0.2};
    triangle({0, 0, 1}, {0, 0.5, 1}, {0.5, 0, 1});
    // Set after triangle(), which rebuilds the polygons with the default colour.
    object.polygons[0].colour = 0x80FF40;

    render(renderSmooth);  // starts from black, whatever the ambient
    ASSERT_EQ(triangles.count, 3);
    EXPECT_EQ(triangles.vertices[0].diffuse, 0u);

    render(renderFlat);  // ambient times the surface colour
    // The products are cut off, not rounded: 0.2 * 128 = 25.6 gives 25, 0.2 * 255 gives 51, and
    // 0.2 * 64 = 12.8 gives 12.
    EXPECT_EQ(triangles.vertices[0].diffuse, (25u << 16) | (51u << 8) | 12u);

    TextureRecord picture;
    picture.texture = Ref<Texture>(new test::NamedTexture);
    object.picture = &picture;
    render(renderSmoothTextured);  // ambient times 255, in one flush between texture and none
    // The textured renderer flushes before it returns, so its vertices are read from the recorded
    // draw and not from the batch.
    ASSERT_EQ(device.draws.size(), 1u);
    // 0.2 * 255 = 51, or 0x33, in every channel: the surface colour set above has no part in
    // textured lighting.
    EXPECT_EQ(device.draws[0].vertices[0].diffuse, 0x333333u);
    EXPECT_EQ(device.logged("texture"), (std::vector<std::string>{"texture", "texture null"}));
    // The picture is unbound after the draw, so later untextured draws do not pick it up.
    EXPECT_EQ(device.log.back(), "texture null");
    EXPECT_EQ(triangles.count, 0);
}

TEST_F(RendererTest, FlatLightsPerCornerOnlyUncutWriteColours) {
    // A light with a range close to corner 0: the corners of one face get different colours.
    auto light = std::make_unique<Light>();
    light->viewPosition = {0, 0, 0.75};
    // The strength is cosine times 0.1 * 5 / distance. Corner 0 is 0.25 away and faces the light,
    // giving 2. Corner 1 is about 0.559 away with cosine 0.447, giving 0.4, and 0.4 * 255 = 102.
    light->range = 5;
    light->colour = {1, 1, 1};
    scene.lights.push_back(std::move(light));
    scene.ambient = {0, 0, 0};

    triangle({0, 0, 1}, {0, 0.5, 1}, {0.5, 0, 1});
    render(renderFlat);
    ASSERT_EQ(triangles.count, 3);
    EXPECT_EQ(triangles.vertices[0].diffuse, 0xFFFFFFu);        // k = 2 at dist 0.25: clamped
    EXPECT_NEAR(triangles.vertices[1].diffuse & 0xFF, 102, 1);  // k = 0.4
    // The uncut path also stores its corner colours in the object, unlike the cut path checked
    // next.
    EXPECT_GT(object.vertexColors[0].red, object.vertexColors[1].red);

    triangle(kOneBehind[0], kOneBehind[1], kOneBehind[2]);
    // The marker goes in after triangle(), which sets up the arrays anew, and before the render.
    // As 0.25 is exact in binary, any write by the cut path would show in the exact comparison.
    for (ColourRgb& c : object.vertexColors) c = {0.25, 0.25, 0.25};
    render(renderFlat);
    EXPECT_EQ(triangles.count, 6);
    for (const ColourRgb& c : object.vertexColors) EXPECT_EQ(c.red, 0.25);
}

TEST_F(RendererTest, PolygonsWithIndicesOutsideTheMeshAreSkipped) {
    // With three points, index 3 is just past the end and -2 is below the range. The valid polygon
    // comes last, so a count of 3 shows that a bad polygon is passed over without ending the loop.
    mesh({{0, 0, 1}, {0, 0.5, 1}, {0.5, 0, 1}}, {{0, 1, 3}, {-2, 1, 2}, {0, 1, 2}});
    for (Renderer r : {renderFlat, renderSmooth, renderTransparentOutline}) {
        render(r);
        EXPECT_EQ(triangles.count, 3);
    }
    // The -1 in i2 is legal and makes this a line, so it is the 7 that rules it out: the index
    // check covers two-point polygons as well.
    mesh({{0, 0, 1}, {0.5, 0, 1}}, {{0, 7, -1}});
    render(renderOutline);
    EXPECT_EQ(triangles.count, 0);
}

}  // namespace
}  // namespace zel
