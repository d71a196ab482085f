// The frame pipeline of the software device. Draws and clears are recorded with a snapshot of
// their state; at a flush each worker thread sets up what reaches its band of screen tiles and
// bins it, then each thread takes a tile (or a strip of one) and runs everything that touches
// it in submission order, so every pixel sees the same operations in the same order whatever
// the thread count.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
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

// An allocator whose vectors grow without zeroing what they add, for buffers that are written
// whole as soon as they grow (a draw's vertices, its primitives).
template <class T>
struct Uninitialised : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = Uninitialised<U>;
    };
    Uninitialised() = default;
    template <class U>
    Uninitialised(const Uninitialised<U>&) {}
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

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

// A band of the grid's tiles, [first, end): for every tile the primitives that touch it, in
// submission order; what falls outside the band is left out.
struct TileBins {
    std::vector<std::vector<uint32_t>> tiles;
    void reset(int32_t columns, int32_t first, int32_t end);
    // Adds primitive p to the band's tiles among columns [c0, c1] x rows [r0, r1].
    void add(uint32_t p, int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
        r0 = std::max(r0, rowFirst);
        r1 = std::min(r1, rowLast);
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t c = c0; c <= c1; ++c) {
                const int32_t t = r * columns + c - first;
                if (uint32_t(t) < uint32_t(count)) tiles[size_t(t)].push_back(p);
            }
    }
    int32_t columns = 0, first = 0, count = 0, rowFirst = 0, rowLast = -1;
};

// Inline, as the bin pass adds most triangles to one tile.
inline void binTriangle(uint32_t p, const TriangleSetup& t, TileBins& bins) {
    bins.add(p, t.xMin / kTileWidth, t.yMin / kTileHeight, t.xMax / kTileWidth,
             t.yMax / kTileHeight);
}
void binLine(const TileGrid& g, uint32_t p, const LineSetup& l, TileBins& bins);
void binRect(uint32_t p, const Rect& r, TileBins& bins);

class TilePipeline {
public:
    explicit TilePipeline(int threads);
    ~TilePipeline();
    TilePipeline(const TilePipeline&) = delete;
    TilePipeline& operator=(const TilePipeline&) = delete;

    int threads() const { return pool_.size(); }
    // Sizes and touches the buffers for a target of this size and lets every thread run once,
    // so the first frame drawn pays for none of it.
    void prepare(int32_t width, int32_t height);
    // Nothing recorded since the last submit (a batch may still be drawing).
    bool empty() const { return recording().prims.empty(); }
    // Counts the submits that handed something on: a state recorded under another count is gone.
    uint64_t batch() const { return submitted_; }
    bool busy() const { return inFlight_; }

    // Recording, on the calling thread. A state is recorded once and named by the draws that
    // use it; `keep` holds what its pointers read until the draws are done.
    uint32_t addState(const DrawState& s, Ref<SoftTexture> keep);
    // Holds a surface the recorded draws write to until they are done.
    void keepTarget(Ref<SoftSurface> s) { recording().targets.push_back(std::move(s)); }
    // Room for count vertices at the end of the recording, for the caller to fetch into and
    // then hand to one add call below; what add is given from elsewhere it copies.
    RasterVertex* appendVertices(size_t count);
    void addTriangles(uint32_t state, const RasterVertex* v, uint32_t count, uint32_t cullMode);
    void addLines(uint32_t state, const RasterVertex* v, uint32_t count);
    void addPoints(uint32_t state, const RasterVertex* v, uint32_t count);
    void addClear(const ClearCommand& c, int32_t width, int32_t height);
    // Large recordings are drawn early, so memory stays bounded.
    bool full() const { return recording().vertices.size() >= kFullVertices; }

    // Hands the recording to the threads and returns while they draw it, after the batch
    // handed on before, so the caller records the next draws meanwhile. Nothing the batch reads
    // or writes may be touched by the CPU until wait() (the recorded state, vertices and the
    // surfaces kept are the batch's own).
    void submit();
    // Returns when the batch handed on is drawn; the calling thread helps draw it.
    void wait();
    // Draws everything recorded and forgets it.
    void flush() {
        submit();
        wait();
    }

    // Whether the recording draws into s or samples it.
    bool writes(const SoftSurface* s) const;
    bool samples(const SoftSurface* s) const;
    // Draws now, on the caller, what the recording holds for the tiles rectangle r of its
    // target touches; when the recording is drawn those tiles go on after it. For reading or
    // writing a few pixels without drawing the whole recording. Nothing may be in flight.
    void drawTilesNow(const Rect& r);

    void setSkip(bool skip) { skip_ = skip; }
    // Off, every triangle is drawn through the depth test, none skipped on depth bounds.
    void setDepthBounds(bool on) { depthBounds_ = on; }
    RasterCounters counters;  // draw calls and primitives in are counted by the device
    PipelineTimes times;

private:
    enum class Kind : uint8_t { Triangle, Line, Point, Clear };
    struct Primitive {
        Kind kind;
        uint32_t state;
        uint32_t data;  // first vertex, or the index into the batch's clears
        uint32_t cull;
    };
    // A primitive set up for a band (only the kind's member is meaningful).
    struct Setup {
        Kind kind = Kind::Clear;
        bool live = false;  // false: it draws nothing (culled, off the target, degenerate)
        uint32_t prim = 0;  // its index in the batch
        uint32_t spanOffset = 0;
        uint32_t state = 0;  // for a clear: the index into the batch's clears
        union {
            TriangleSetup triangle;
            LineSetup line;
            PointSetup point;
        };
        Setup() : triangle() {}
    };
    // The primitives that reach one band of tiles, set up by the thread that draws the band
    // (most often its own), so that set-ups, spans and bins stay in that core's caches: handed
    // between cores they cost as much as the set-up itself when the two cores share no cache.
    // Kept from batch to batch, so each thread finds its band's buffers where it left them.
    struct alignas(64) Band {
        std::vector<Setup> setups;  // in submission order
        TileBins bins;              // indices into setups
        // The triangles' row spans, each written whole by triangleSpans as soon as it grows.
        std::vector<int32_t, Uninitialised<int32_t>> spans;
    };
    // What one submit hands on: the recording and, while it is drawn, its set-up and bins.
    struct Batch {
        TileGrid grid;
        std::vector<DrawState> states;
        std::vector<Ref<SoftTexture>> keep;
        std::vector<Ref<SoftSurface>> targets;
        std::vector<RasterVertex, Uninitialised<RasterVertex>> vertices;
        std::vector<ClearCommand> clears;
        std::vector<Primitive, Uninitialised<Primitive>> prims;
        // Per tile, the primitives before this index are drawn already (empty: none are).
        std::vector<uint32_t> drawnUpTo;
        // Estimated pixels, to decide whether to wake the workers: counted until they would be.
        uint64_t work = 0;
        int threads = 1;
        // Band i is the tiles ownTiles gives thread i of as many; one a thread, but no more
        // than the process has cores, as each band's set-up reads every primitive.
        int bands = 1;
        bool skip = false, depthBounds = true;
        // Each thread's own tiles, the same run of the grid every batch, so that a tile's
        // colour and depth stay in one core's caches from frame to frame (drawing them on
        // whichever thread came first took a W5 frame twice the shading time on 4 threads);
        // a thread done with its own takes what is left of the others' from their ends.
        struct alignas(64) Range {
            std::atomic<uint64_t> units{0};  // first << 32 | end, of the units still to take
            std::atomic<int> band{0};        // the band's set-up: kFree, kTaken or kReady
        };
        std::unique_ptr<Range[]> ranges;  // one a thread of the pool
        int owners = 1;                   // the ranges of units in use
    };
    enum : int { kFree, kTaken, kReady };
    struct alignas(64) Worker {
        uint64_t triangles = 0, pixels = 0;
        int64_t setupNanos = 0, binningNanos = 0, shadingNanos = 0;
    };
    static constexpr size_t kFullVertices = size_t(1) << 18;

    Batch& recording() { return buffers_[recording_]; }
    const Batch& recording() const { return buffers_[recording_]; }
    void begin(int32_t width, int32_t height);
    uint32_t placeVertices(const RasterVertex* v, size_t count);
    Primitive* appendPrimitives(size_t count);
    static void drawJob(void* context, int index);
    void setUp(Worker& w, Batch& b, int band);
    void setUpAndBin(Worker& w, Batch& b, int band);
    void readyBand(Worker& w, Batch& b, int band);
    void walkTile(Worker& w, const Batch& b, int32_t tile, const PixelRect& r);
    void walkUnit(Worker& w, Batch& b, int owner, uint32_t unit);
    void retire(Batch& b);

    ThreadPool pool_;
    std::vector<Worker> workers_;
    Batch buffers_[2];
    std::unique_ptr<Band[]> bands_;  // one a thread of the pool
    int recording_ = 0;      // the batch draws are recorded into; the other may be in flight
    bool inFlight_ = false;  // buffers_[1 - recording_] is handed on and not yet waited for
    uint64_t submitted_ = 0;
    bool skip_ = false, depthBounds_ = true;
};

}  // namespace zel
