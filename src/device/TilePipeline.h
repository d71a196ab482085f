// The frame pipeline of the software device. Draws and clears are recorded with a snapshot of
// their state; at a flush the worker threads set them up and bin them into screen tiles, then
// each thread takes whole tiles and runs everything that touches its tile in submission order,
// so every pixel sees the same operations in the same order whatever the thread count.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "device/Rasterizer.h"
#include "device/SoftwareDevice.h"
#include "device/ThreadPool.h"

namespace zel {

// Tiles are strips of rows as wide as the target (up to 2048 pixels): every cut of a span at a
// tile's side is a kernel call of its own, which cost more than narrower tiles gained in cache
// (64 x 64 tiles drew the show a third slower on two cores); 16 rows of colour and depth of a
// 1440-pixel target (184 KB) stay in a core's second-level cache.
constexpr int kTileWidth = 2048, kTileHeight = 16;

// A clear of part of the target, recorded like a draw.
struct ClearCommand {
    Rect rect;  // clipped to the target
    uint32_t flags = 0;
    uint8_t pixel[4] = {};  // the colour in the target's format
    uint32_t depth16 = 0, depth24 = 0, stencil = 0;
    uint8_t* colour = nullptr;
    int32_t colourPitch = 0, colourBytes = 0;
    uint8_t* depth = nullptr;  // null: no depth surface
    int32_t depthPitch = 0;
    Format depthFormat = Format::Unknown;
    bool stencilZero = false;  // the stencil bytes are all 0, so a depth clear writes them as 0
};
// Clears the part of the command's rectangle inside r.
void clearRect(const ClearCommand& c, const PixelRect& r);

// The screen cut into tiles, and which tiles a primitive touches.
struct TileGrid {
    int32_t width = 0, height = 0, columns = 0, rows = 0;
    void resize(int32_t w, int32_t h);
    int32_t count() const { return columns * rows; }
    PixelRect tile(int32_t index) const;
};

// A thread's tiles: for every tile the primitives that touch it, in submission order.
struct TileBins {
    std::vector<std::vector<uint32_t>> tiles;
    void reset(int32_t count);
    // Adds primitive p to the tiles columns [c0, c1] x rows [r0, r1].
    void add(uint32_t p, int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t c = c0; c <= c1; ++c) tiles[size_t(r) * size_t(columns) + size_t(c)].push_back(p);
    }
    int32_t columns = 0;
};

void binTriangle(uint32_t p, const TriangleSetup& t, TileBins& bins);
void binLine(const TileGrid& g, uint32_t p, const LineSetup& l, TileBins& bins);
void binRect(uint32_t p, const Rect& r, TileBins& bins);

class TilePipeline {
public:
    explicit TilePipeline(int threads);
    TilePipeline(const TilePipeline&) = delete;
    TilePipeline& operator=(const TilePipeline&) = delete;

    int threads() const { return pool_.size(); }
    // Sizes and touches the buffers for a target of this size and lets every thread run once,
    // so the first frame drawn pays for none of it.
    void prepare(int32_t width, int32_t height);
    bool empty() const { return prims_.empty(); }

    // Recording, on the calling thread. A state is recorded once and named by the draws that
    // use it; `keep` holds what its pointers read until the draws are done.
    uint32_t addState(const DrawState& s, Ref<SoftTexture> keep);
    void addTriangles(uint32_t state, const RasterVertex* v, uint32_t count, uint32_t cullMode);
    void addLines(uint32_t state, const RasterVertex* v, uint32_t count);
    void addPoints(uint32_t state, const RasterVertex* v, uint32_t count);
    void addClear(const ClearCommand& c, int32_t width, int32_t height);
    // Large recordings are drawn early, so memory stays bounded.
    bool full() const { return vertices_.size() >= kFullVertices; }

    // Draws everything recorded and forgets it.
    void flush();

    void setSkip(bool skip) { skip_ = skip; }
    RasterCounters counters;  // draw calls and primitives in are counted by the device
    PipelineTimes times;

private:
    enum class Kind : uint8_t { Triangle, Line, Point, Clear };
    struct Primitive {
        Kind kind;
        uint32_t state;  // for a clear: the index into clears_
        uint32_t data;   // first vertex, or the clear
        uint32_t cull;
    };
    struct alignas(64) Worker {
        TileBins bins;
        std::vector<int32_t> spans;  // the triangles' row spans this thread set up
        uint64_t triangles = 0, pixels = 0;
        int64_t setupNanos = 0, binningNanos = 0, shadingNanos = 0;
    };
    static constexpr size_t kFullVertices = size_t(1) << 18;

    void begin(int32_t width, int32_t height);
    static void setupJob(void* context, int index);
    static void walkJob(void* context, int index);
    void setUp(Worker& w, size_t begin, size_t end);
    void setUpAndBin(Worker& w, size_t begin, size_t end);
    void walkTile(Worker& w, int32_t tile);

    ThreadPool pool_;
    std::vector<Worker> workers_;
    TileGrid grid_;
    std::vector<DrawState> states_;
    std::vector<Ref<SoftTexture>> keep_;
    std::vector<RasterVertex> vertices_;
    std::vector<ClearCommand> clears_;
    std::vector<Primitive> prims_;
    // Set-up results by primitive (only the kind's member is meaningful).
    struct Setup {
        bool live = false;
        uint8_t worker = 0;       // whose spans a triangle's are
        uint32_t spanOffset = 0;
        union {
            TriangleSetup triangle;
            LineSetup line;
            PointSetup point;
        };
        Setup() : triangle() {}
    };
    std::vector<Setup> setups_;
    uint64_t work_ = 0;  // estimated pixels, to decide whether to wake the workers
    int setupThreads_ = 1;
    std::atomic<int32_t> nextTile_{0};
    bool skip_ = false;
};

}  // namespace zel
