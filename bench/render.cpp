// renderScene of a 20000-triangle scene (one 4000-triangle sphere in each of the five passes,
// all on screen at both sizes, fog, two lights) on the software device, with milliseconds per
// frame split into transform, lighting, clipping and rasterizing.
//
// transform: motion and the transform chain of every pass; lighting: the renderers' lighting
// calls run on their own; clipping: the same frame rendered into a device that draws nothing,
// less the two; rasterizing (clears, triangle set-up and pixels): a whole frame on the software
// device less the frame on the device that draws nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "device/SoftwareDevice.h"
#include "clip/DrawingStates.h"
#include "clip/VertexBatch.h"
#include "render/Lighting.h"
#include "render/MeshRenderers.h"
#include "render/SceneRenderer.h"
#include "pictures/PictureRegistry.h"

namespace zel {
namespace {

// Takes every call and draws nothing; vertex buffers are plain memory.
class NullDevice final : public Device {
    // The storage is sized once in the constructor and never resized, so a pointer handed out by
    // lock stays good for as long as the buffer lives.
    class Buffer final : public VertexBuffer {
    public:
        explicit Buffer(uint32_t bytes) : data_(bytes) {}
        uint32_t size() const override { return uint32_t(data_.size()); }
        // The lock length and flags are ignored and the offset is not checked, so callers must
        // keep offset plus length within size(). An unlock has nothing to copy back, because
        // writes land directly in data_.
        Result lock(uint32_t offset, uint32_t, void** out, uint32_t) override {
            *out = data_.data() + offset;
            return kOk;
        }
        Result unlock() override { return kOk; }

    private:
        std::vector<uint8_t> data_;
    };

public:
    Result getDisplayMode(DisplayMode& out) override {
        out = {};
        return kOk;
    }
    uint32_t getAvailableTextureMem() override { return 0; }
    Result getDeviceCaps(DeviceCaps&) override { return kOk; }
    // Creation of textures and surfaces reports failure and leaves the output reference as it was.
    // Whatever a frame needs of these must therefore come from the software device, as the probe
    // and the picture do.
    Result createTexture(uint32_t, uint32_t, uint32_t, uint32_t, Format, Pool,
                         Ref<Texture>&) override {
        return kFail;
    }
    Result createDepthStencilSurface(uint32_t, uint32_t, Format, Ref<Surface>&) override {
        return kFail;
    }
    Result createImageSurface(uint32_t, uint32_t, Format, Ref<Surface>&) override { return kFail; }
    // The one kind of creation that succeeds: the vertex batches need real memory to write to, so
    // that the cost of filling them stays in the measured frame.
    Result createVertexBuffer(uint32_t bytes, uint32_t, uint32_t, Pool,
                              Ref<VertexBuffer>& out) override {
        out = Ref<VertexBuffer>(new Buffer(bytes));
        return kOk;
    }
    Result getBackBuffer(Ref<Surface>&) override { return kFail; }
    Result getRenderTarget(Ref<Surface>&) override { return kFail; }
    Result getDepthStencilSurface(Ref<Surface>&) override { return kFail; }
    Result setRenderTarget(Surface*, Surface*) override { return kOk; }
    Result copyRects(Surface*, const Rect*, uint32_t, Surface*, const Point*) override {
        return kFail;
    }
    Result clear(uint32_t, const Rect*, uint32_t, uint32_t, float, uint32_t) override {
        return kOk;
    }
    Result beginScene() override { return kOk; }
    Result endScene() override { return kOk; }
    Result present() override { return kOk; }
    Result setRenderState(RenderState, uint32_t) override { return kOk; }
    // States are not stored, so a query answers 0 whatever was set before.
    Result getRenderState(RenderState, uint32_t& out) override {
        out = 0;
        return kOk;
    }
    Result setTextureStageState(uint32_t, TextureStageState, uint32_t) override { return kOk; }
    Result getTextureStageState(uint32_t, TextureStageState, uint32_t& out) override {
        out = 0;
        return kOk;
    }
    Result setTexture(uint32_t, Texture*) override { return kOk; }
    Result setVertexShader(uint32_t) override { return kOk; }
    Result setStreamSource(uint32_t, VertexBuffer*, uint32_t) override { return kOk; }
    Result drawPrimitive(PrimitiveType, uint32_t, uint32_t primitives) override {
        drawn += primitives;
        return kOk;
    }
    Result beginStateBlock() override { return kOk; }
    Result endStateBlock(uint32_t&) override { return kOk; }
    Result captureStateBlock(uint32_t) override { return kOk; }
    Result applyStateBlock(uint32_t) override { return kOk; }
    Result deleteStateBlock(uint32_t) override { return kOk; }

    uint64_t drawn = 0;
};

constexpr int kRows = 40, kColumns = 50;  // 2 x 40 x 50 = 4000 triangles per sphere

// Builds a latitude and longitude grid of (40 + 1) x 50 = 2050 points and returns a raw pointer
// that the caller must take over. The 50 points of each pole row fall practically on one spot, so
// one triangle of each pair in the first and last rows, 100 of the 4000, has almost no area.
SceneObject* sphere(Scene& scene, Point3 at, double radius, uint32_t colour) {
    auto* o = new SceneObject;
    o->camera = &scene.camera;
    o->position = at;
    for (int r = 0; r <= kRows; ++r) {
        // Runs from -pi/2 at r = 0 through 0 at r = 20 to pi/2 at r = 40, both ends included,
        // which is why there is one more row of points than of quads.
        const double lat = M_PI * (double(r) / kRows - 0.5);
        for (int c = 0; c < kColumns; ++c) {
            const double lon = 2 * M_PI * c / kColumns;
            o->points.push_back({radius * std::cos(lat) * std::cos(lon), radius * std::sin(lat),
                                 radius * std::cos(lat) * std::sin(lon)});
        }
    }
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            // The last column wraps to the first, as no duplicate seam points are stored. For r =
            // 0, c = 49: a = 49, b = 0, d = 99, e = 50.
            const int a = r * kColumns + c, b = r * kColumns + (c + 1) % kColumns;
            const int d = a + kColumns, e = b + kColumns;
            // Both halves of the quad share the diagonal b-d and wind the same way round, so their
            // face normals point to the same side and the facing test treats them alike.
            for (auto [i0, i1, i2] : {std::array{a, d, b}, std::array{b, d, e}}) {
                MeshPolygon p;
                p.i0 = i0, p.i1 = i1, p.i2 = i2;
                p.colour = colour;
                p.owner = o;
                p.texU0 = double(c) / kColumns, p.texV0 = double(r) / kRows;
                p.texU1 = p.texU0, p.texV1 = double(r + 1) / kRows;
                // U comes from c + 1 and not from the wrapped index, so the last column ends at 50
                // / 50 = 1 instead of jumping back to 0.
                p.texU2 = double(c + 1) / kColumns, p.texV2 = p.texV0;
                o->polygons.push_back(p);
            }
        }
    }
    // These counts repeat the vectors' sizes, so points or polygons added after this would leave
    // them out of date.
    o->pointCount = int32_t(o->points.size());
    o->polygonCount = int32_t(o->polygons.size());
    o->allocateVertexArrays();
    return o;
}

// Holds one scene and two sets of batches, one for each device, so that both frames work on the
// same geometry. Objects and lights keep pointers to scene.camera and one object points at
// picture, so a Bench must stay where it was built.
struct Bench {
    Ref<Device> device;
    VertexBatch triangles, lines;
    Ref<NullDevice> null{new NullDevice};
    VertexBatch nullTriangles, nullLines;
    Ref<Surface> probe;
    TextureRecord picture;
    Scene scene;
    int32_t width, height;

    Bench(uint32_t w, uint32_t h, int threads) : width(int32_t(w)), height(int32_t(h)) {
        SoftwareDeviceConfig config;
        config.width = w;
        config.height = h;
        config.displayMode = {w, h, 60, Format::X8R8G8B8};
        config.threads = threads;
        device = createSoftwareDevice(config);
        applyRestingStates(*device);
        triangles.capacity = lines.capacity = 12000;
        triangles.create(*device);
        lines.create(*device);
        // The capacity matches the software device's batches, so that the two frames differ in the
        // device and not in how vertices are batched.
        nullTriangles.capacity = nullLines.capacity = 12000;
        nullTriangles.create(*null);
        nullLines.create(*null);
        // Both frame contexts use this surface, since the null device cannot make one.
        device->createImageSurface(1, 1, Format::X8R8G8B8, probe);

        device->createTexture(64, 64, 1, 0, Format::X8R8G8B8, Pool::Managed, picture.texture);
        LockedRect r;
        if (picture.texture && succeeded(picture.texture->lockRect(0, r, nullptr, 0))) {
            // A checkerboard of 8 x 8 texel squares: x = 8, y = 0 gives 8 and the first colour, x
            // = 8, y = 8 gives 0 and the second. The pitch is in bytes, so the row is stepped as
            // char before the cast to pixels.
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    reinterpret_cast<uint32_t*>(static_cast<char*>(r.bits) + y * r.pitch)[x] =
                        ((x ^ y) & 8) ? 0xFFE0A040u : 0xFF4060C0u;
            picture.texture->unlockRect(0);
        }

        scene.zoomFactor = 3.2;
        scene.ambient = {0.2, 0.2, 0.25};
        scene.fogDistance = 3000;
        scene.fogColour = 0x203040;

        // Each emplace_back hands the new object to its pass, which owns it from then on. Centres
        // 200 apart with radius 120 make neighbours in the upper row overlap by 40 units.
        scene.smoothPass.objects.emplace_back(sphere(scene, {-200, 110, 800}, 120, 0xD0A080));
        SceneObject* flat = sphere(scene, {0, 110, 800}, 120, 0xFFFFFF);
        flat->picture = &picture;
        scene.flatPass.objects.emplace_back(flat);
        scene.outlinePass.objects.emplace_back(sphere(scene, {200, 110, 800}, 120, 0x40FF40));
        scene.transparentPass.objects.emplace_back(sphere(scene, {-100, -100, 760}, 120, 0x8080C0));
        scene.transparentOutlinePass.objects.emplace_back(sphere(scene, {100, -100, 760}, 120, 0xC06060));

        auto* key = new Light;
        key->camera = &scene.camera;
        key->position = {300, 400, 100};
        key->colour = {0.9, 0.9, 0.8};
        scene.lights.emplace_back(key);
        auto* fill = new Light;
        fill->camera = &scene.camera;
        fill->position = {-400, -100, 300};
        fill->colour = {0.3, 0.3, 0.5};
        // The sphere centres lie about 549 to 809 units from this light, so the range ends among
        // them and not far beyond.
        fill->range = 800;
        scene.lights.emplace_back(fill);
    }
    ~Bench() {
        // The picture belongs to Bench and not to the object, so it is detached before the scene
        // is torn down. The batches are released here while both devices still exist, as members
        // are destroyed only after this body.
        scene.flatPass.objects[0]->picture = nullptr;
        triangles.release();
        lines.release();
        nullTriangles.release();
        nullLines.release();
    }

    // Frames go to the software device, or to the device that draws nothing.
    RenderContext frame(bool software) {
        if (software) return {*device, triangles, lines, width, height, probe.get(), 0.0, kBeat};
        return {*null, nullTriangles, nullLines, width, height, probe.get(), 0.0, kBeat};
    }
    static constexpr int32_t kBeat = 60;  // transparent outlines drawn

    // The index must be 0 to 4; it is not checked.
    RenderPass* passes(int i) {
        RenderPass* p[5] = {&scene.flatPass, &scene.smoothPass, &scene.outlinePass,
                            &scene.transparentPass, &scene.transparentOutlinePass};
        return p[i];
    }

    // The lighting the renderers do, alone: smooth objects once per vertex, flat objects per
    // corner of every polygon they keep.
    void lightingOnly() {
        // Needs preparePass to have run on these passes in the same iteration, because the facing
        // test and the corner lighting read viewPoints.
        const LightList& lights = scene.lights;
        smoothLighting(*scene.smoothPass.objects[0], lights, ColourRgb{});
        smoothLighting(*scene.outlinePass.objects[0], lights, scene.ambient);
        for (SceneObject* o :
             {scene.flatPass.objects[0].get(), scene.transparentPass.objects[0].get(),
              scene.transparentOutlinePass.objects[0].get()}) {
            // Transparent outlines show their far side too, so all 4000 triangles are lit there,
            // 12000 corner calls in all.
            const bool culls = o != scene.transparentOutlinePass.objects[0].get();
            for (const MeshPolygon& p : o->polygons) {
                const Point3 n = faceNormal(*o, p);
                const Point3& v0 = o->viewPoints[p.i0];
                // In view space the eye is the origin, so v0 is also the direction of sight. A
                // normal of (0, 0, -1) at (0, 0, 800) gives -800 and is kept; (0, 0, 1) gives 800
                // and is skipped, as is an edge-on 0.
                if (culls && n.x * v0.x + n.y * v0.y + n.z * v0.z >= 0) continue;
                for (int32_t i : {p.i0, p.i1, p.i2})
                    flatLightCorner(*o, o->viewPoints[i], n, lights, scene.ambient,
                                    o->vertexColors[i]);
            }
        }
    }
};

// Returns the milliseconds since t and moves t to now, so successive calls measure adjoining spans
// with no gap.
double since(std::chrono::steady_clock::time_point& t) {
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - t).count();
    t = now;
    return ms;
}

void BM_RenderScene(benchmark::State& state) {
    Bench b(uint32_t(state.range(0)), uint32_t(state.range(1)), int(state.range(2)));
    double transform = 0, lighting = 0, noRaster = 0, total = 0;
    const RasterCounters before = rasterCounters(*b.device);
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        // Time 0 on every iteration keeps the scene identical, so the averages are taken over
        // equal work.
        for (int i = 0; i < 5; ++i) evaluateObjectMotion(*b.passes(i), 0);
        for (int i = 0; i < 5; ++i) preparePass(b.frame(true), *b.passes(i));
        const double tr = since(t);
        b.lightingOnly();
        const double li = since(t);
        renderScene(b.frame(false), b.scene, 0);
        // Nothing from the null frame reaches this device, but the same call ends the full frame
        // below, so its fixed cost cancels in the subtraction.
        finishDrawing(*b.device);
        const double nr = since(t);
        renderScene(b.frame(true), b.scene, 0);
        // Waiting before the clock is read puts drawing that is still pending into this frame's
        // time.
        finishDrawing(*b.device);
        const double all = since(t);
        // Only the full software frame counts as the iteration's time, in seconds; the other three
        // spans feed the counters alone.
        state.SetIterationTime(all / 1000.0);
        transform += tr, lighting += li, noRaster += nr, total += all;
    }
    const double n = double(state.iterations());
    const RasterCounters after = rasterCounters(*b.device);
    state.counters["transform_ms"] = transform / n;
    state.counters["lighting_ms"] = lighting / n;
    // With 1 ms transform, 2 ms lighting, 5 ms null frame and 12 ms full frame, clipping is 5 - 1
    // - 2 = 2 and rasterizing 12 - 5 = 7. The spans are timed separately, so noise could push a
    // small difference below zero; hence the clamp.
    state.counters["clipping_ms"] = std::max(0.0, (noRaster - transform - lighting) / n);
    state.counters["raster_ms"] = std::max(0.0, (total - noRaster) / n);
    state.counters["frame_ms"] = total / n;
    // What reached the software device per frame, after culling and clipping.
    state.counters["tris_drawn"] = double(after.trianglesIn - before.trianglesIn) / n;
    state.counters["lines_drawn"] = double(after.linesIn - before.linesIn) / n;
    state.counters["pixels"] = double(after.pixelsShaded - before.pixelsShaded) / n;
}
// The last two cases differ only in the thread setting, which shows what threading brings at the
// same size. UseManualTime is needed for SetIterationTime to take effect.
BENCHMARK(BM_RenderScene)
    ->ArgNames({"w", "h", "threads"})
    ->Args({640, 480, 0})
    ->Args({1440, 900, 0})
    ->Args({1440, 900, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
