// Scene items: objects with their meshes, lights, the camera, motion keys and the lens-flare
// object, with the per-frame transform chain from model points to camera space and the screen.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pictures/PictureRegistry.h"
#include "scene/LoadContext.h"

namespace zel {

// Words, names and paths read from scene and object files keep at most this many characters,
// as many as a picture's path holds.
constexpr size_t kSceneTextLimit = kPictureNameSize - 1;

// Left-handed: x right, y up, z forward. Scene units are file units x 100.
struct Point3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

// Light intensities, nominally 0..1, accumulated by lighting.
struct ColourRgb {
    double red = 0.0, green = 0.0, blue = 0.0;
};

// One keyframe, in the order the scene file lists its numbers. Positions are file units;
// evaluation scales them by 100.
struct MotionKey {
    double x = 0.0, y = 0.0, z = 0.0;
    double heading = 0.0, pitch = 0.0, bank = 0.0;
    double scaleX = 1.0, scaleY = 1.0, scaleZ = 1.0;
    double frame = 0.0;
};

// Key arrays are never changed after reading and may be shared between scenes by
// copyMotionFrom, so they are reference-counted.
using KeyArray = std::shared_ptr<const MotionKey[]>;
KeyArray copyKeys(const MotionKey* keys, int32_t count);

class SceneObject;
class Camera;

struct MeshPolygon {
    int32_t i0 = 0, i1 = 0, i2 = -1;  // i2 == -1: a line
    uint32_t colour = 0xFFFFFF;       // 0x00RRGGBB
    SceneObject* owner = nullptr;
    double texU0 = 0.0, texV0 = 0.0, texU1 = 0.0, texV1 = 0.0, texU2 = 0.0, texV2 = 0.0;
    TextureRecord* texture = nullptr;  // set only for polygons that received coordinates
};

// Coefficients of the perspective projection: screen x = (aspect * x + kx * z) / (kw * z),
// screen y = (ky * z - y) / (kw * z); the camera axis meets the screen at (cx, cy).
struct Projection {
    double aspect = 1.0, cx = 0.0, cy = 0.0, kx = 0.0, ky = 0.0, kw = 0.0;
};

// Rotation by bank about z, then pitch about x, then heading about y (degrees; points are row
// vectors, p' = p * m).
void objectRotation(double pitch, double heading, double bank, double m[3][3]);
// The inverse of a camera's rotation: heading undone first, then pitch, then bank.
void inverseCameraRotation(double pitch, double heading, double bank, double m[3][3]);

class Camera {
public:
    double focalLength = 0.0;  // pixels; the render driver sets it every frame
    Point3 position;
    double pitch = 0.0, heading = 0.0, bank = 0.0;
    Point3 scale{1.0, 1.0, 1.0};
    int32_t keyCount = 0;
    KeyArray keys;
};

class Light {
public:
    Point3 position;
    Point3 viewPosition;  // camera space, per frame
    double pitch = 0.0, heading = 0.0, bank = 0.0;
    Point3 scale{1.0, 1.0, 1.0};
    ColourRgb colour;
    double range = 0.0;  // scene units; 0 = no falloff; -1 = left out of the scene's list
    Camera* camera = nullptr;
    double viewMatrix[4][3] = {};       // world to camera: viewTranslation * viewRotation
    double viewTranslation[4][3] = {};  // identity rows, then the negated camera position
    double viewRotation[3][3] = {};     // inverse camera rotation
    int32_t keyCount = 0;
    KeyArray keys;
};

class SceneObject {
public:
    SceneObject() = default;
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;
    virtual ~SceneObject();

    virtual bool isLensFlare() const { return false; }
    // Builds rotation, relativePosition, cameraRotation, view and projection from the
    // placement, the target's size in pixels and the camera (which must be set). millis: the
    // frame's clock reading, for what fades in time.
    virtual void updateTransform(int32_t screenWidth, int32_t screenHeight, double millis);

    void transformPoints();  // viewPoints from points and view
    void projectPoints();    // screenPoints from viewPoints; points with z <= 0 are left alone

    // Gives the per-vertex arrays pointCount entries each.
    void allocateVertexArrays();

    Camera* camera = nullptr;
    Point3 position;
    double pitch = 0.0, heading = 0.0, bank = 0.0;
    Point3 scale{1.0, 1.0, 1.0};
    Point3 extents;  // twice the largest absolute model coordinate per axis

    int32_t pointCount = 0;    // == points.size()
    int32_t polygonCount = 0;  // == polygons.size()
    std::vector<Point3> points;
    std::vector<MeshPolygon> polygons;

    // The object's texture: a registry record, or ownedPicture, without texture, when the file
    // could not be loaded.
    TextureRecord* picture = nullptr;
    std::unique_ptr<TextureRecord> ownedPicture;
    double textureAngles[3] = {0.0, 0.0, 0.0};  // degrees: pitch, heading, bank of the map
    // Set by the projections: some triangles got the picture and some, seen edge-on by a
    // planar map, did not. The passes draw those with the object's untextured draws.
    bool edgeOnFaces = false;
    Point3 textureSize;         // TSIZ x 101
    std::string textureType;    // CTEX text, e.g. "Planar Image Map"
    std::string textureFile;    // TIMG text, as the file gives it
    uint16_t textureFlags = 0;  // TFLG

    std::vector<Point3> viewPoints, screenPoints, vertexNormals;
    std::vector<ColourRgb> vertexColors;

    double rotation[3][3] = {};
    Point3 relativePosition;
    double cameraRotation[3][3] = {};
    double view[4][3] = {};
    Projection projection;

    int32_t keyCount = 0;
    KeyArray keys;

    bool smoothing = false, outline = false;
    double transparency = 0.0;  // 0..1

    std::string name;  // first surface name

protected:
    // The transform chain with R_o supplied by the caller; rows of view scaled by the factors.
    void buildView(const double objectRot[3][3], double sx, double sy, double sz,
                   int32_t screenWidth, int32_t screenHeight);
};

// A camera-facing textured square centred on a light; its size follows the fading intensity.
class FlareObject : public SceneObject {
public:
    // size: width and height in scene units; lens: the shared lens picture (not owned).
    FlareObject(double size, TextureRecord* lens);
    ~FlareObject() override;

    bool isLensFlare() const override { return true; }
    // The intensity at millis, then the square at that size.
    void updateTransform(int32_t screenWidth, int32_t screenHeight, double millis) override;

    // The scene's flare size, taken by the flat pass as it draws the flare: a change reaches
    // the square's size one frame later.
    double fullIntensity = 1.0;
    double hideStartTime = -1.0;  // ms, or -1
    double showStartTime = -1.0;  // ms, or -1
    double intensity = 0.0;       // 0..fullIntensity, written by updateTransform
    double fadeStartIntensity = 0.0;

    // The intensity at clock time now (ms) from the fade state.
    double intensityAt(double now) const;
};

// A double-sided a x b square in the z = 0 plane (a second face 0.01 behind), centred on the
// origin; replaces the mesh and resets position and angles.
void buildQuad(SceneObject& object, double width, double height, uint32_t colour);

// Object files (LWOB), with ctx's corner-test budget. False only when the file cannot be
// opened; damaged content is read as far as it goes, with one line on stderr. The texture is
// shared through ctx.pictures.
bool loadObjectFile(const LoadContext& ctx, SceneObject& object, const char* path);
// The same with a budget of corner tests the caller shares among its objects (a scene does),
// so a file named many times cannot multiply the work; what is spent is taken off.
bool loadObjectFile(const LoadContext& ctx, SceneObject& object, const char* path,
                    size_t& cornerTests, const char* namedBy = nullptr);
// Only the first surface's smoothing, outline and transparency.
bool readSurfaceFlags(const LoadContext& ctx, SceneObject& object, const char* path,
                      const char* namedBy = nullptr);
void computeExtents(SceneObject& object);
// Position of the first occurrence of the four-byte tag at or after start, below end.
std::optional<size_t> findTag(const uint8_t* data, size_t start, size_t end, std::string_view tag);

// Texture coordinates. Angles in degrees (pitch, heading, bank of the map, negated for the
// rotation); sizes in scene units.
void applyTextureMap(SceneObject& object, std::string_view textureType, uint16_t flags);
void projectPlanar(SceneObject& object, TextureRecord* picture, double angle0, double angle1,
                   double angle2, double sizeU, double sizeV);
void projectSpherical(SceneObject& object, TextureRecord* picture, double angle0, double angle1,
                      double angle2);

}  // namespace zel
