// The generated scenes read back by the player's own scene reader: every object lands in the
// pass it was made for, the lights, ranges, flares and fog are the ones meant, and every
// textured object has its picture and coordinates on all its polygons.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "device/SoftwareDevice.h"
#include "pictures/PictureRegistry.h"
#include "platform/FileResolver.h"
#include "scene/Scene.h"

namespace zel {
namespace {

// Each row of kScenes states what one scene file should hold, and the single test loads the rows
// in turn, each into a fresh Scene. The five passes are reduced to object names and compared with
// the row, while lens flares are only counted and the other objects gathered in one list. That
// list then drives the polygon and picture checks, so the pass checks have to run first.
struct Expected {
    const char* file;
    int lastFrame;
    // Compared only with whether fogDistance is above zero; the distance itself is not checked.
    bool fog;
    // Object names per pass; flares are counted apart (they sit at the end of the flat pass).
    std::vector<std::string> flat, smooth, outline, transparent, transparentOutline;
    int flares;
    // Matched by index with scene.lights, so order counts and a light of range 0 still needs its
    // entry: {4000, 0} means exactly two lights.
    std::vector<double> ranges;  // the lights taking part in lighting, scene units
    // Looked up by object name whatever the pass; an object not listed here must have no picture
    // at all.
    std::vector<std::string> textured;
};

// Rows are filled by position, and the five name lists share one type, so two swapped lists would
// still compile.
const Expected kScenes[] = {
    {"data\\black.lws", 60, false, {}, {}, {}, {}, {}, 0, {0}, {}},
    {"data\\d104aa-r1.lws",
     104,
     true,
     {"shards"},
     {"seed"},
     {"dust"},
     {},
     {"shell"},
     1,
     {4000, 0},
     {"seed"}},
    {"data\\d100b.lws",
     218,
     true,
     {"pillars", "floor"},
     {"spire"},
     {},
     {},
     {"gates"},
     2,
     {3000, 0},
     {"pillars", "floor"}},
    {"data\\d103a1a.lws",
     116,
     true,
     {"spikes"},
     {"knot"},
     {"rings"},
     {},
     {"geode"},
     2,
     {4500, 0, 0},
     {}},
    {"data\\d103a1a1.lws",
     360,
     true,
     {"motes"},
     {"star"},
     {"rays"},
     {"glow"},
     {"gyroa", "gyrob", "gyroc"},
     2,
     {6000, 0, 5000},
     {"glow"}},
    {"data\\d102aa.lws",
     403,
     true,
     {"floor"},
     {"pods"},
     {"rails"},
     {"glints"},
     {"rings"},
     2,
     {3500, 0, 2000},
     {"floor"}},
    {"data\\105aa.lws",
     300,
     true,
     {"moon", "station"},
     {"planet"},
     {},
     {"rings"},
     {"orbits", "stars"},
     2,
     {0, 30000, 1500},
     {"planet", "rings", "station"}},
    {"data\\d102.lws",
     500,
     true,
     {"towers", "ground"},
     {"spire"},
     {"dome"},
     {"beam1", "beam2", "beam3"},
     {"halos"},
     3,
     {0, 2500, 4000, 3000},
     {"towers", "ground"}},
};

// The pointers are borrowed from the pass and hold only while its scene lives. The flare counter
// is added to, not reset, so one counter can run over several passes.
std::vector<const SceneObject*> objects(const RenderPass& pass, int* flares = nullptr) {
    std::vector<const SceneObject*> out;
    for (const auto& o : pass.objects) {
        if (o->isLensFlare()) {
            if (flares) ++*flares;
            continue;
        }
        out.push_back(o.get());
    }
    return out;
}

std::vector<std::string> names(const std::vector<const SceneObject*>& list) {
    std::vector<std::string> out;
    for (const SceneObject* o : list) out.push_back(o->name);
    return out;
}

TEST(GeneratedScenes, LoadWithTheObjectsLightsAndPassesMeant) {
    const std::string root = ZEL_BINARY_DIR;
    ASSERT_TRUE(std::filesystem::exists(root + "/data/d102.lws"))
        << "the show's data set is missing from " << root << " (build showgen_data)";
    FileResolver files(root);
    Ref<Device> device = createSoftwareDevice({});
    ASSERT_TRUE(device);
    PictureRegistry registry;
    for (const Expected& e : kScenes) {
        SCOPED_TRACE(e.file);
        Scene scene;
        // A failed ASSERT leaves the whole test, so the rows after a scene that does not load are
        // not tried.
        ASSERT_TRUE(loadSceneFile(LoadContext{*device, files, registry}, scene, e.file));
        EXPECT_EQ(scene.lastFrame, e.lastFrame);
        EXPECT_EQ(scene.fogDistance > 0, e.fog);

        int flares = 0;
        std::vector<const SceneObject*> all;
        // Names are compared as ordered lists: {"pillars", "floor"} fails if the pass holds floor
        // first.
        auto check = [&](const RenderPass& pass, const std::vector<std::string>& meant,
                         const char* what) {
            std::vector<const SceneObject*> list = objects(pass, &flares);
            EXPECT_EQ(names(list), meant) << what;
            all.insert(all.end(), list.begin(), list.end());
        };
        check(scene.flatPass, e.flat, "flat");
        check(scene.smoothPass, e.smooth, "smooth");
        check(scene.outlinePass, e.outline, "outline");
        check(scene.transparentPass, e.transparent, "transparent");
        check(scene.transparentOutlinePass, e.transparentOutline, "transparent outline");
        EXPECT_EQ(flares, e.flares);

        std::vector<double> ranges;
        for (const auto& l : scene.lights) ranges.push_back(l->range);
        // Equal sizes are required before the loop below indexes both lists.
        ASSERT_EQ(ranges.size(), e.ranges.size());
        for (size_t i = 0; i < ranges.size(); ++i)
            EXPECT_NEAR(ranges[i], e.ranges[i], 1e-6) << "light " << i;

        for (const SceneObject* o : all) {
            SCOPED_TRACE(o->name);
            // Without polygons, the loop over them further down would pass with nothing checked.
            ASSERT_GT(o->polygonCount, 0);
            bool meantTextured =
                std::find(e.textured.begin(), e.textured.end(), o->name) != e.textured.end();
            if (!meantTextured) {
                EXPECT_EQ(o->picture, nullptr);
                continue;
            }
            ASSERT_NE(o->picture, nullptr);
            EXPECT_TRUE(o->picture->texture) << "texture " << o->textureFile << " did not load";
            // The pointers are compared, so each polygon must refer to the object's own picture,
            // not to an equal one.
            for (const MeshPolygon& p : o->polygons)
                ASSERT_EQ(p.texture, o->picture) << "a polygon without coordinates";
        }
        // The flares were kept out of the gathered list, so their pictures are checked here.
        for (const auto& o : scene.flatPass.objects) {
            if (!o->isLensFlare()) continue;
            EXPECT_TRUE(o->picture && o->picture->texture) << "the lens picture";
        }
    }
}

}  // namespace
}  // namespace zel
