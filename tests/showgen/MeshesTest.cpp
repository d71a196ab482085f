// The shape builders' meshes are closed and wound with their fronts outwards, which is what the
// culling renderers need to draw them at all.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "Meshes.h"

namespace zel::showgen {
namespace {

struct ClosedCase {
    std::string name;
    std::function<Mesh()> make;
    double volume;  // of the ideal shape; the mesh is a little smaller
    double tolerance;
};

TEST(Meshes, ClosedShapesFaceOutwardsAndEnclose) {
    const ClosedCase cases[] = {
        {"box",
         [] {
             return makeBox({2, 3, 4}, {5, -1, 2});
         },
         24.0, 1e-9},
        {"sphere", [] { return makeSphere(2, 28, 18); }, 4.0 / 3 * kPi * 8, 0.05},
        {"icosphere", [] { return makeIcosphere(3.4, 2); }, 4.0 / 3 * kPi * 3.4 * 3.4 * 3.4, 0.05},
        {"torus", [] { return makeTorus(3.6, 0.5, 64, 16); }, 2 * kPi * kPi * 3.6 * 0.25, 0.05},
        {"cylinder", [] { return makeCylinder(1.2, 1.2, 5, 32); }, kPi * 1.44 * 5, 0.02},
        {"crystal", [] { return makeCrystal(1, 2, 2, 64); }, 4.0 / 3 * kPi, 0.01},
        {"knot", [] { return makeTorusKnot(2.4, 0.38, 2, 3, 160, 8); }, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m = c.make();
        // Closed and consistently wound: every directed edge has exactly one opposite twin.
        std::map<std::pair<int, int>, int> edges;
        for (auto t : m.triangles)
            for (int k = 0; k < 3; ++k) ++edges[{t[k], t[(k + 1) % 3]}];
        for (const auto& [edge, count] : edges) {
            ASSERT_EQ(count, 1) << edge.first << "->" << edge.second;
            ASSERT_EQ(edges.count({edge.second, edge.first}), 1u)
                << edge.first << "->" << edge.second;
        }
        // With fronts outwards the signed volume is positive (and the shape's own volume).
        double volume = 0;
        for (auto t : m.triangles)
            volume += dot(m.points[t[0]], cross(m.points[t[1]], m.points[t[2]])) / 6;
        EXPECT_GT(volume, 0);
        if (c.volume > 0) {
            EXPECT_NEAR(volume, c.volume, c.volume * c.tolerance);
        }
    }
}

TEST(Meshes, FlatPiecesFaceTheirSide) {
    // Ground and annulus face up, the gate frame faces -z; both windings for two-sided rings.
    struct FlatCase {
        std::string name;
        Mesh mesh;
        Vec3 front;
        bool twoSided;
    };
    const FlatCase cases[] = {{"ground", makeGround(10, 4), {0, 1, 0}, false},
                              {"annulus", makeAnnulus(1, 2, 16, false), {0, 1, 0}, false},
                              {"annulus two-sided", makeAnnulus(1, 2, 16, true), {0, 1, 0}, true},
                              {"frame", makeFrame(2.7, 2.25), {0, 0, -1}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int front = 0, back = 0;
        for (auto t : c.mesh.triangles) {
            Vec3 n = cross(c.mesh.points[t[1]] - c.mesh.points[t[0]],
                           c.mesh.points[t[2]] - c.mesh.points[t[0]]);
            ASSERT_GT(std::fabs(dot(n, c.front)), 1e-9) << "edge-on triangle";
            (dot(n, c.front) > 0 ? front : back)++;
        }
        EXPECT_GT(front, 0);
        EXPECT_EQ(back, c.twoSided ? front : 0);
    }
}

}  // namespace
}  // namespace zel::showgen
