// Object and lens textures through the picture registry and the software device.
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "scene/Scene.h"

namespace zel {
namespace {

using namespace test;

// A 2 x 2 24-bit BMP; the texture loader knows it by its content whatever its name.
Bytes bmp() {
    // BMP headers are little-endian, so each field goes out low byte first: the file size 70
    // becomes 70, 0, 0, 0.
    auto le32 = [](uint32_t v) {
        return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    auto le16 = [](uint16_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8)}; };
    // BMP stores pixels blue first, so these are one red and one green pixel. Rows are padded to a
    // multiple of four bytes, which takes the six bytes of colour to eight.
    const Bytes row = {0, 0, 255, 0, 255, 0, 0, 0};  // two pixels and padding
    // The size adds the 14-byte file header, the 40-byte info header and two rows of 8 bytes: 70.
    // The pixels start at 14 + 40 = 54, and both sums must change with the picture.
    return cat({raw("BM"), le32(14 + 40 + 16), le32(0), le32(54), le32(40), le32(2), le32(2),
                le16(1), le16(24), le32(0), le32(16), le32(2835), le32(2835), le32(0), le32(0), row,
                row});
}

class Pictures : public ::testing::Test {
protected:
    // The order of these members matters: loader is built from the path of dir, and registry
    // refers into loader.
    TempDir dir;
    Loader loader{dir.path()};
    const PictureRegistry& registry = loader.pictures;

    void SetUp() override {
        dir.write("pics/wood.bmp", bmp());
        dir.write("data/lens.jpg", bmp());
    }
};

TEST_F(Pictures, ObjectsNamingOneFileInAnyCaseShareItsPicture) {
    // The flag value 4 projects along Z, which the triangle faces, so it gets coordinates.
    dir.write("a.lwo", triangleObject({ctex("Planar Image Map"), timg("pics\\wood.bmp"), tflg(4)}));
    // Only the case of the path differs from a.lwo, so a second registry record could come from
    // nothing else.
    dir.write("b.lwo", triangleObject({ctex("Planar Image Map"), timg("PICS\\WOOD.BMP"), tflg(4)}));
    SceneObject a, b;
    ASSERT_TRUE(loadObjectFile(loader.ctx, a, "a.lwo"));
    ASSERT_TRUE(loadObjectFile(loader.ctx, b, "b.lwo"));
    ASSERT_NE(a.picture, nullptr);
    EXPECT_TRUE(a.picture->texture);
    EXPECT_EQ(a.picture, b.picture);
    EXPECT_EQ(registry.count(), 1);
    EXPECT_EQ(a.ownedPicture, nullptr);  // the registry owns it
    EXPECT_EQ(b.ownedPicture, nullptr);
    // Loaded: the planar map gives the triangle its coordinates.
    EXPECT_EQ(a.polygons[0].texture, a.picture);
    // 100 / 102.01 + 0.5 is about 1.48: coordinates may run past 1 and are not clamped to the
    // picture.
    EXPECT_DOUBLE_EQ(a.polygons[0].texU1, 100 / 101.0 / 1.01 + 0.5);
}

TEST_F(Pictures, UnknownMapsLoadThePictureWithoutCoordinates) {
    dir.write("c.lwo",
              triangleObject({ctex("Cylindrical Image Map"), timg("pics/wood.bmp"), tflg(4)}));
    SceneObject o;
    ASSERT_TRUE(loadObjectFile(loader.ctx, o, "c.lwo"));
    EXPECT_EQ(registry.count(), 1);
    // Loading the picture and mapping it are separate steps: the object holds the registered
    // record while its polygon stays untextured.
    EXPECT_EQ(o.picture, registry.records().front().get());
    EXPECT_EQ(o.polygons[0].texture, nullptr);
}

TEST_F(Pictures, AMissingPictureStaysWithTheObject) {
    // Nothing writes none.png, yet the object must still load. Its picture is then a record
    // without a texture, owned by the object, so callers must test the texture and not just the
    // pointer.
    dir.write("d.lwo", triangleObject({ctex("Planar Image Map"), timg("pics\\none.png"), tflg(4)}));
    SceneObject o;
    ASSERT_TRUE(loadObjectFile(loader.ctx, o, "d.lwo"));
    EXPECT_EQ(registry.count(), 0);
    ASSERT_NE(o.picture, nullptr);
    EXPECT_EQ(o.picture, o.ownedPicture.get());
    EXPECT_FALSE(o.picture->texture);
    EXPECT_EQ(o.polygons[0].texture, nullptr);
}

TEST_F(Pictures, FlaresOfOneSceneShareTheRegisteredLens) {
    dir.write("tri.lwo", triangleObject());
    const std::string flare = "LensFlare 1\nFlareIntensity 1\nShadowType 1\n";
    // The triangle comes first in the flat pass, so the two flares are objects 1 and 2.
    dir.write("s.lws", sceneText(objectBlock("tri.lwo"), lightBlock(flare) + lightBlock(flare)));
    Scene first, second;
    ASSERT_TRUE(loadSceneFile(loader.ctx, first, "s.lws"));
    // Both scenes go through one loader and so one registry, which must still count a single
    // picture.
    ASSERT_TRUE(loadSceneFile(loader.ctx, second, "s.lws"));
    EXPECT_EQ(registry.count(), 1);
    TextureRecord* lens = first.flatPass.objects[1]->picture;
    ASSERT_NE(lens, nullptr);
    EXPECT_TRUE(lens->texture);
    EXPECT_EQ(first.flatPass.objects[2]->picture, lens);
    EXPECT_EQ(second.flatPass.objects[1]->picture, lens);
    EXPECT_TRUE(first.ownedPictures.empty());
}

TEST_F(Pictures, MissingLensLeavesFlaresUntexturedAndOwned) {
    // SetUp has already written the lens, so it has to go before the scene is loaded.
    std::filesystem::remove(dir.path() + "/data/lens.jpg");
    dir.write("tri.lwo", triangleObject());
    const std::string flare = "LensFlare 1\nFlareIntensity 1\nShadowType 1\n";
    dir.write("s.lws", sceneText(objectBlock("tri.lwo"), lightBlock(flare) + lightBlock(flare)));
    Scene s;
    ASSERT_TRUE(loadSceneFile(loader.ctx, s, "s.lws"));
    EXPECT_EQ(registry.count(), 0);
    // One empty record serves both flares. The scene owns it because the registry takes in no
    // picture that failed to load.
    ASSERT_EQ(s.ownedPictures.size(), 1u);
    EXPECT_EQ(s.flatPass.objects[1]->picture, s.ownedPictures[0].get());
    EXPECT_EQ(s.flatPass.objects[2]->picture, s.ownedPictures[0].get());
    EXPECT_FALSE(s.ownedPictures[0]->texture);
}

}  // namespace
}  // namespace zel
