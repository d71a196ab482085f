// The object file reader on small objects written here: surfaces, points, polygons and the
// texture chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "CaseNames.h"
#include "Fixtures.h"
#include "platform/FileResolver.h"
#include "scene/SceneObject.h"

namespace zel {
namespace {

using namespace test;

// The folder is declared before the loader because the loader is built from its path. Destruction
// runs in reverse, so the loader is gone before the folder is removed.
class ObjectFile : public ::testing::Test {
protected:
    TempDir dir;
    Loader loader{dir.path()};

    bool load(const Bytes& data, SceneObject& o) {
        // Each call overwrites the same file, and the relative name is found through the loader's
        // resolver, which is rooted at this folder.
        dir.write("object.lwo", data);
        return loadObjectFile(loader.ctx, o, "object.lwo");
    }
};

// The colour is packed as 0xRRGGBB, and transparency is the TRAN value divided by 255, so it runs
// from 0 to 1.
struct SurfaceCase {
    const char* what;
    Bytes file;
    uint32_t colour;
    bool smoothing, outline;
    double transparency;
};

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the one of ObjectFile.
class Surfaces : public ObjectFile, public ::testing::WithParamInterface<SurfaceCase> {};

TEST_P(Surfaces, FirstApplies) {
    const SurfaceCase& c = GetParam();
    SceneObject o;
    ASSERT_TRUE(load(c.file, o));
    // This has to stop the test, since front() on an empty list is undefined.
    ASSERT_FALSE(o.polygons.empty());
    EXPECT_EQ(o.polygons.front().colour, c.colour) << c.what;
    EXPECT_TRUE(std::all_of(o.polygons.begin(), o.polygons.end(), [&](const MeshPolygon& p) {
        return p.colour == o.polygons[0].colour;
    })) << c.what;
    EXPECT_EQ(o.smoothing, c.smoothing) << c.what;
    EXPECT_EQ(o.outline, c.outline) << c.what;
    EXPECT_DOUBLE_EQ(o.transparency, c.transparency) << c.what;

    // The light reader used by key scenes must put the object in the same pass.
    SceneObject flags;
    // This reads the file that load() has just written, so it must come after it. The counts below
    // check that only flags are taken and no geometry is built.
    ASSERT_TRUE(readSurfaceFlags(loader.ctx, flags, "object.lwo"));
    EXPECT_EQ(flags.smoothing, c.smoothing) << c.what;
    EXPECT_EQ(flags.outline, c.outline) << c.what;
    EXPECT_DOUBLE_EQ(flags.transparency, c.transparency) << c.what;
    EXPECT_EQ(flags.pointCount, 0);
    EXPECT_TRUE(flags.points.empty());
}

// A surface with its settings behind SRFS holding names, then a POLS chunk long enough that a
// size read from the bytes after a "SURF" among the names ends before the real surface.
Bytes surfaceBehindNames(std::initializer_list<std::string> names, const Bytes& before = {}) {
    // SRFS comes first so that its names precede the real surface. For the names Body, SURF and
    // Me, the four bytes after the letters SURF are 00 00 4D 65, which read as a size give 19813.
    // That is less than the 21000 bytes of 2100 ten-byte polygons, so such a false chunk would end
    // inside POLS.
    return form({srfs(names), pnts({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                 pols(std::vector<std::vector<int>>(2100, {0, 1, 2})), before,
                 surf("Body", {colr(32, 64, 192), flag(4), tran(128)})});
}

// The second surface differs in colour and flag and alone has a transparency, so anything taken
// from it would show in the expected values.
const Bytes kTwoSurfaces = form({pnts({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), srfs({"First", "Second"}),
                                 pols({{0, 1, 2}}), surf("First", {colr(1, 2, 3), flag(2)}),
                                 surf("Second", {colr(9, 9, 9), flag(4), tran(40)})});

// Flag value 4 is smoothing and 2 is outline; 0xFFF9 sets every bit but those two. Without a COLR
// the colour is white. In the last case the JUNK chunk takes 8 + 3 = 11 bytes while a walk over
// padded chunks steps 12, landing one byte inside the SURF tag.
INSTANTIATE_TEST_SUITE_P(, Surfaces,
    ::testing::Values(
        SurfaceCase{"colour bytes", triangleObject({colr(0x12, 0x34, 0x56)}), 0x123456, false,
                    false, 0},
        SurfaceCase{"smoothing bit", triangleObject({flag(4)}), 0xFFFFFF, true, false, 0},
        SurfaceCase{"outline bit", triangleObject({flag(2)}), 0xFFFFFF, false, true, 0},
        SurfaceCase{"other bits ignored", triangleObject({flag(0xFFF9)}), 0xFFFFFF, false, false,
                    0},
        SurfaceCase{"full transparency", triangleObject({tran(255)}), 0xFFFFFF, false, false, 1.0},
        SurfaceCase{"half transparency", triangleObject({tran(128)}), 0xFFFFFF, false, false,
                    128 / 255.0},
        SurfaceCase{"no SURF at all",
                    form({pnts({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), srfs({"A"}), pols({{0, 1, 2}})}),
                    0xFFFFFF, false, false, 0},
        SurfaceCase{"several surfaces: the first wins", kTwoSurfaces, 0x010203, false, true, 0},
        // The first SURF is found by walking the chunks, so names holding the letters SURF, at
        // even or odd offsets, are never taken for it.
        SurfaceCase{"surface name beginning with SURF",
                    form({srfs({"Top", "SURFACE"}), pnts({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                          pols({{0, 1, 2}}), surf("Top", {colr(7, 8, 9), flag(6)})}),
                    0x070809, true, true, 0},
        SurfaceCase{"surface named SURF", surfaceBehindNames({"Body", "SURF", "Me"}), 0x2040C0,
                    true, false, 128 / 255.0},
        SurfaceCase{"surface named SURFx", surfaceBehindNames({"Body", "SURFx", "Me"}), 0x2040C0,
                    true, false, 128 / 255.0},
        SurfaceCase{"SURF at an odd offset in the names",
                    surfaceBehindNames({"Body", "aSURF", "", "Me"}), 0x2040C0, true, false,
                    128 / 255.0},
        // A writer that leaves an odd chunk unpadded puts the real SURF at an odd offset; the
        // walk loses its step there and the tag scan finds it.
        SurfaceCase{"odd SURF chunk behind an unpadded one",
                    surfaceBehindNames({"Body"}, chunk("JUNK", {1, 2, 3})), 0x2040C0, true, false,
                    128 / 255.0}),
                         test::CaseName{});

TEST_F(ObjectFile, ReadsNamePointsAndPolygonsWhereTheyAre) {
    SceneObject o;
    o.position = {5, 5, 5};
    o.heading = 30;
    o.scale = {2, 2, 2};
    ASSERT_TRUE(load(form({srfs({"Hull plate", "Other"}),
                           pnts({{1.5f, -2, 0.25f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}),
                           pols({{0, 1}, {1, 2, 3}, {2}, {3, 0, 1}}), surf("Hull plate", {})}),
                     o));
    // The object is named after the first surface, cut at the first space.
    EXPECT_EQ(o.name, "Hull");
    ASSERT_EQ(o.pointCount, 4);
    // File units are multiplied by 100, so 1.5 becomes 150.
    EXPECT_DOUBLE_EQ(o.points[0].x, 150);
    EXPECT_DOUBLE_EQ(o.points[0].y, -200);
    EXPECT_DOUBLE_EQ(o.points[0].z, 25);
    // A line, a triangle, a dropped one-vertex entry, a triangle.
    ASSERT_EQ(o.polygonCount, 3);
    // A third index of -1 marks a line. The one-vertex entry leaves no gap, so the last triangle
    // moves up to index 2.
    const int expected[3][3] = {{0, 1, -1}, {1, 2, 3}, {3, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(o.polygons[i].i0, expected[i][0]);
        EXPECT_EQ(o.polygons[i].i1, expected[i][1]);
        EXPECT_EQ(o.polygons[i].i2, expected[i][2]);
        // The owner must point to the object that was filled in, not to a temporary one.
        EXPECT_EQ(o.polygons[i].owner, &o);
        EXPECT_EQ(o.polygons[i].texture, nullptr);
    }
    // These per-point arrays are sized along with the points.
    EXPECT_EQ(o.viewPoints.size(), 4u);
    EXPECT_EQ(o.vertexColors.size(), 4u);
    // Loading resets the placement.
    EXPECT_EQ(o.position.x, 0);
    EXPECT_EQ(o.heading, 0);
    EXPECT_EQ(o.scale.x, 1);
    computeExtents(o);
    // Twice the largest absolute coordinate on each axis: the y values reach -200 and 100, which
    // gives 400, not the span of 300.
    EXPECT_DOUBLE_EQ(o.extents.x, 300);
    EXPECT_DOUBLE_EQ(o.extents.y, 400);
    EXPECT_DOUBLE_EQ(o.extents.z, 200);
}

// Twice the signed area of triangle (a, b, c) in the xy plane.
double area2(const Point3& a, const Point3& b, const Point3& c) {
    // Positive when the points run counter-clockwise: (0, 0), (1, 0), (0, 1) gives 1, and swapping
    // two of them gives -1.
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

struct PolygonShape {
    const char* what;
    std::vector<std::array<float, 3>> points;  // in drawing order, in the z = 0 plane
    double area2;                              // twice the polygon's signed area
};

class Triangulation : public ObjectFile, public ::testing::WithParamInterface<PolygonShape> {};

// n - 2 triangles, all wound like the polygon, whose areas add up to the polygon's: together
// they cover it exactly, with no triangle outside it.
TEST_P(Triangulation, Covers) {
    const PolygonShape& c = GetParam();
    std::vector<int> loop;
    // The points are already in drawing order, so the polygon is simply 0 to n - 1. A place
    // visited twice appears as two points with equal coordinates.
    for (size_t i = 0; i < c.points.size(); ++i) loop.push_back(int(i));
    SceneObject o;
    ASSERT_TRUE(load(form({pnts(c.points), srfs({"S"}), pols({loop})}), o));
    ASSERT_EQ(size_t(o.polygonCount), c.points.size() - 2) << c.what;
    double sum = 0;
    for (const MeshPolygon& p : o.polygons) {
        const double a = area2(o.points[p.i0], o.points[p.i1], o.points[p.i2]);
        // The sum alone isn't enough. A fan over the arrow gives doubled areas of -4 and 12, which
        // still add up to the right 8; only the sign exposes the first triangle. Zero is allowed,
        // so a degenerate triangle passes.
        EXPECT_GE(a * c.area2, 0) << c.what << ": a triangle wound against the polygon";
        sum += a;
    }
    // Each axis is scaled by 100 on loading, so areas grow by 100 * 100 = 1e4. The tolerance is
    // relative to the polygon's size.
    EXPECT_NEAR(sum, c.area2 * 1e4, 1e-6 * std::fabs(c.area2) * 1e4) << c.what;
}

// The last number of each shape is twice its signed area, so clockwise shapes have a negative one.
// The L covers 3 units, hence 6.
INSTANTIATE_TEST_SUITE_P(, Triangulation,
    ::testing::Values(
        PolygonShape{"convex quad, clockwise", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, -2},
        PolygonShape{
            "convex quad, counter-clockwise", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 2},
        PolygonShape{"concave arrow whose fan would leave it",
                     {{0, 0, 0}, {2, 1, 0}, {4, 0, 0}, {2, 3, 0}},
                     8},
        PolygonShape{"L shape starting at its reflex corner",
                     {{1, 1, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}},
                     6},
        // A square with a square hole, joined by a bridge that visits two points twice.
        PolygonShape{"bridged hole",
                     {{0, 0, 0},
                      {4, 0, 0},
                      {4, 4, 0},
                      {0, 4, 0},
                      {0, 0, 0},
                      {1, 1, 0},
                      {1, 3, 0},
                      {3, 3, 0},
                      {3, 1, 0},
                      {1, 1, 0}},
                     2 * (16 - 4)}),
                         test::CaseName{});

TEST_F(ObjectFile, QuadsOfACubeKeepTheirWindingInTheirOwnPlane) {
    // A quad in the x = 1 plane: its triangles face the same way as the quad.
    SceneObject o;
    // Seen along z this quad has no area, so its shape and winding can be judged only in its own
    // plane.
    ASSERT_TRUE(load(form({pnts({{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}), srfs({"S"}),
                           pols({{0, 1, 2, 3}})}),
                     o));
    ASSERT_EQ(o.polygonCount, 2);
    for (const MeshPolygon& p : o.polygons) {
        const Point3 &a = o.points[p.i0], &b = o.points[p.i1], &c = o.points[p.i2];
        // The x component of the cross product of two edges. For the corners 0, 1, 2 it is 100 *
        // 100 - 0 * 100 = 10000.
        const double nx = (b.y - a.y) * (c.z - a.z) - (b.z - a.z) * (c.y - a.y);
        EXPECT_GT(nx, 0);  // (0,1,2) of the quad has +x normal
    }
}

TEST_F(ObjectFile, DetailPolygonsAreReadAsPolygonsOfTheirSurface) {
    // Triangle 0 has detail polygons: a negative surface, their count, then the details.
    const Bytes body =
        cat({u16(3), u16(0), u16(1), u16(2), u16(uint16_t(-1)), u16(1), u16(3), u16(1), u16(2),
             u16(3), u16(1), u16(3), u16(3), u16(2), u16(0), u16(1)});
    SceneObject o;
    ASSERT_TRUE(load(form({pnts({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}), srfs({"S"}),
                           chunk("POLS", body), surf("S", {colr(1, 1, 1)})}),
                     o));
    // The count after the -1 is 1, so triangle 1 2 3 is the detail and 3 2 0 is an ordinary
    // polygon after it. If the count were read as the start of a polygon, everything behind it
    // would shift.
    ASSERT_EQ(o.polygonCount, 3);
    EXPECT_EQ(o.polygons[1].i0, 1);
    EXPECT_EQ(o.polygons[2].i0, 3);
    EXPECT_EQ(o.polygons[2].colour, 0x010101u);
}

TEST_F(ObjectFile, EmptyChunksAndMissingChunksGiveAnEmptyObject) {
    // A POLS chunk of size zero, a file with neither points nor polygons, and a file of no bytes
    // at all. Each still counts as loaded.
    for (const Bytes& file : {form({pnts({{0, 0, 0}}), srfs({"S"}), chunk("POLS", {})}),
                              form({srfs({"S"})}), Bytes{}}) {
        SceneObject o;
        ASSERT_TRUE(load(file, o));
        EXPECT_EQ(o.polygonCount, 0);
    }
}

TEST_F(ObjectFile, MissingFileFailsAndLeavesTheObjectAlone) {
    SceneObject o;
    o.position = {1, 2, 3};
    o.name = "before";
    // A successful load resets the placement and the name, so the reader has to find the file
    // before it touches the object.
    EXPECT_FALSE(loadObjectFile(loader.ctx, o, "nowhere.lwo"));
    EXPECT_FALSE(readSurfaceFlags(loader.ctx, o, "nowhere.lwo"));
    EXPECT_EQ(o.position.x, 1);
    EXPECT_EQ(o.name, "before");
}

struct TextureChunkCase {
    const char* what;
    Bytes file;
    std::string type, image;
    uint16_t flags;
    Point3 size;
};

// The same fixture as the surfaces, with one file per case and the texture settings expected from
// it.
class TextureChunks : public ObjectFile, public ::testing::WithParamInterface<TextureChunkCase> {};

TEST_P(TextureChunks, ReadFromTheStart) {
    const TextureChunkCase& c = GetParam();
    SceneObject o;
    ASSERT_TRUE(load(c.file, o));
    EXPECT_EQ(o.textureType, c.type) << c.what;
    EXPECT_EQ(o.textureFile, c.image) << c.what;
    EXPECT_EQ(o.textureFlags, c.flags) << c.what;
    // Sizes are in loaded units and one percent larger than in the file: 2 * 100 * 1.01 = 202.
    EXPECT_DOUBLE_EQ(o.textureSize.x, c.size.x) << c.what;
    EXPECT_DOUBLE_EQ(o.textureSize.y, c.size.y) << c.what;
    EXPECT_DOUBLE_EQ(o.textureSize.z, c.size.z) << c.what;
    // The picture files are not there: the object keeps a record without texture and gets no
    // coordinates.
    if (!c.image.empty()) {
        ASSERT_NE(o.picture, nullptr);
        // A picture that couldn't be read is held by the object itself, so picture must point to
        // that owned record.
        EXPECT_EQ(o.picture, o.ownedPicture.get());
        for (const MeshPolygon& p : o.polygons) EXPECT_EQ(p.texture, nullptr);
    }
}

// The second-surface case shows that texture settings needn't come from the first surface, unlike
// colour and flags. A type name keeps at most 79 characters, and a missing TSIZ counts as 1, which
// gives 101 on each axis.
INSTANTIATE_TEST_SUITE_P(, TextureChunks,
    ::testing::Values(
        TextureChunkCase{"all four",
                         triangleObject({ctex("Planar Image Map"), timg("pics\\wood.png"), tflg(4),
                                         tsiz(1, 2, 0.5f)}),
                         "Planar Image Map",
                         "pics\\wood.png",
                         4,
                         {101, 202, 50.5}},
        TextureChunkCase{"no TSIZ: one unit",
                         triangleObject({ctex("Planar Image Map"), timg("a.png"), tflg(4)}),
                         "Planar Image Map",
                         "a.png",
                         4,
                         {101, 101, 101}},
        TextureChunkCase{
            "texture on the second surface",
            form({pnts({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), srfs({"A", "B"}), pols({{0, 1, 2}}),
                  surf("A", {colr(1, 2, 3)}),
                  surf("B", {ctex("Cubic Image Map"), timg("b.png"), tflg(1), tsiz(3, 3, 3)})}),
            "Cubic Image Map",
            "b.png",
            1,
            {303, 303, 303}},
        TextureChunkCase{"long type cut at 79",
                         triangleObject({ctex(std::string(100, 'T'))}),
                         std::string(79, 'T'),
                         "",
                         0,
                         {101, 101, 101}}),
                         test::CaseName{});

// found is the offset from the start of the data, not from the starting position, and nullopt
// means no match.
struct TagCase {
    const char* what;
    std::string data;
    size_t start;
    std::optional<size_t> found;
};

class FindTag : public ::testing::TestWithParam<TagCase> {};

TEST_P(FindTag, ScansByteByByte) {
    const TagCase& c = GetParam();
    const auto* d = reinterpret_cast<const uint8_t*>(c.data.data());
    // All four letters must lie inside the data, so "xxPNT" has no match. A start of 9 in four
    // bytes must be handled without subtracting it from the size, as the unsigned difference would
    // wrap to a huge count.
    EXPECT_EQ(findTag(d, c.start, c.data.size(), "PNTS"), c.found) << c.what;
}

// Starting at 1 in "PNTSPNTS" skips the first tag and finds the second at 4. The match at 2 in
// "abPNTS" needs no chunk boundary, since the scan knows nothing of chunks.
INSTANTIATE_TEST_SUITE_P(, FindTag,
                         ::testing::Values(TagCase{"at the start", "PNTSxx", 0, 0},
                                           TagCase{"inside other data", "abPNTS", 0, 2},
                                           TagCase{"from a later start", "PNTSPNTS", 1, 4},
                                           TagCase{"case matters", "pnts", 0, std::nullopt},
                                           TagCase{"cut off at the end", "xxPNT", 0, std::nullopt},
                                           TagCase{"start past the end", "PNTS", 9, std::nullopt}),
                         test::CaseName{});

}  // namespace
}  // namespace zel
