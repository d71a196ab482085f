// Dispatch: the recorded draws of a frame handed to the threads, set-up and binning first (each
// thread a run of consecutive primitives), then the tiles (each thread takes the next tile).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

#include "device/TilePipeline.h"

namespace zel {

namespace {

constexpr uint64_t kParallelPixels = 16384;  // less work than this stays on the calling thread
constexpr size_t kParallelSetups = 64;       // as for the primitives set up

// The steady clock never runs backwards, so the differences taken between two readings cannot be
// negative.
int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A bounding-box estimate of a triangle's pixels, from its unsnapped corners.
uint64_t roughArea(const RasterVertex* v, int32_t width, int32_t height) {
    float x0 = std::min({v[0].x, v[1].x, v[2].x}), x1 = std::max({v[0].x, v[1].x, v[2].x});
    float y0 = std::min({v[0].y, v[1].y, v[2].y}), y1 = std::max({v[0].y, v[1].y, v[2].y});
    // Clipping to the target keeps a huge triangle from counting for more than the screen holds,
    // and keeps the value small enough to convert to an integer. Corners (10,10), (20,10) and
    // (10,15) give 11 * 6 = 66. The result only steers how the work is shared, never what is
    // drawn.
    x0 = std::max(x0, 0.0f);
    y0 = std::max(y0, 0.0f);
    x1 = std::min(x1, float(width));
    y1 = std::min(y1, float(height));
    if (!(x1 > x0 && y1 > y0)) return 0;  // NaN too
    return uint64_t((x1 - x0 + 1.0f) * (y1 - y0 + 1.0f));
}

}  // namespace

// Members are initialised in the order of their declaration, so pool_ must be declared before
// workers_, whose size it supplies.
TilePipeline::TilePipeline(int threads) : pool_(threads), workers_(size_t(pool_.size())) {}

void TilePipeline::prepare(int32_t width, int32_t height) {
    constexpr size_t kPrimitives = 4096;  // a few frames' worth of the show's draws
    // The grid has to be sized before the threads run, since each of them reads it to size its
    // bins.
    grid_.resize(width, height);
    prims_.reserve(kPrimitives);
    // Three vertices is the most any kind of primitive uses.
    vertices_.reserve(3 * kPrimitives);
    setups_.resize(kPrimitives);
    states_.reserve(64);
    clears_.reserve(16);
    // Each thread sizes its own bins and spans, so their first use finds them in place.
    pool_.run(
        [](void* context, int index) {
            auto* self = static_cast<TilePipeline*>(context);
            // Each thread touches only the worker of its own index, so no locking is needed.
            Worker& w = self->workers_[size_t(index)];
            w.bins.columns = self->grid_.columns;
            w.bins.reset(self->grid_.count());
            for (auto& t : w.bins.tiles) t.reserve(32);
            // This is only a reservation; setUpAndBin appends two entries per triangle row and may
            // grow beyond it.
            w.spans.reserve(2 * size_t(self->grid_.height) * 16);
        },
        this);
}

void TilePipeline::begin(int32_t width, int32_t height) {
    // The primitives of one flush share one grid, so it changes size only while nothing is
    // recorded. A target of another size needs a flush first, or its primitives would be binned on
    // the old grid.
    if (prims_.empty()) grid_.resize(width, height);
}

// The index returned is good until the next flush, which empties states_. The kept reference holds
// the sampled texture alive until then, even if the caller unbinds and releases it.
uint32_t TilePipeline::addState(const DrawState& s, Ref<SoftTexture> keep) {
    states_.push_back(s);
    if (keep) keep_.push_back(std::move(keep));
    return uint32_t(states_.size() - 1);
}

void TilePipeline::addTriangles(uint32_t state, const RasterVertex* v, uint32_t count,
                                uint32_t cullMode) {
    const DrawState& s = states_[state];
    begin(s.width, s.height);
    // Primitives name their vertices by index, because vertices_ may move when it grows. With 9
    // vertices already stored, the triangle i = 2 starts at 9 + 6 = 15. The incoming array must
    // not lie inside vertices_ itself.
    const uint32_t first = uint32_t(vertices_.size());
    vertices_.insert(vertices_.end(), v, v + 3 * size_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        prims_.push_back({Kind::Triangle, state, first + 3 * i, cullMode});
        work_ += roughArea(v + 3 * size_t(i), s.width, s.height);
    }
}

void TilePipeline::addLines(uint32_t state, const RasterVertex* v, uint32_t count) {
    const DrawState& s = states_[state];
    begin(s.width, s.height);
    const uint32_t first = uint32_t(vertices_.size());
    vertices_.insert(vertices_.end(), v, v + 2 * size_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        prims_.push_back({Kind::Line, state, first + 2 * i, 0});
        const RasterVertex* e = v + 2 * size_t(i);
        const float len = std::fabs(e[1].x - e[0].x) + std::fabs(e[1].y - e[0].y);
        // Estimates a line by its horizontal plus vertical extent: (0,0) to (30,10) counts 41.
        // Longer lines are capped at width plus height, and a NaN length fails the comparison and
        // takes the cap too, so it is never converted.
        work_ += len < float(s.width + s.height) ? uint64_t(len) + 1 : uint64_t(s.width + s.height);
    }
}

void TilePipeline::addPoints(uint32_t state, const RasterVertex* v, uint32_t count) {
    begin(states_[state].width, states_[state].height);
    const uint32_t first = uint32_t(vertices_.size());
    vertices_.insert(vertices_.end(), v, v + count);
    for (uint32_t i = 0; i < count; ++i) prims_.push_back({Kind::Point, state, first + i, 0});
    work_ += count;
}

void TilePipeline::addClear(const ClearCommand& c, int32_t width, int32_t height) {
    begin(width, height);
    clears_.push_back(c);
    // For a clear, data indexes clears_ instead of vertices_. The state 0 is a filler that must
    // not be looked up, as states_ may be empty.
    prims_.push_back({Kind::Clear, 0, uint32_t(clears_.size() - 1), 0});
    // The rectangle must be clipped and not empty: a negative side would turn into a huge unsigned
    // number. SoftwareDevice::clear sees to that.
    work_ += uint64_t(c.rect.right - c.rect.left) * uint64_t(c.rect.bottom - c.rect.top);
}

void TilePipeline::setUp(Worker& w, size_t begin, size_t end) {
    // Without memory for its spans or bins a thread's primitives go undrawn (an exception
    // must not leave a worker thread).
    try {
        setUpAndBin(w, begin, end);
    } catch (const std::bad_alloc&) {
        // The walk draws only what the bins list, so emptying them is enough. It also removes
        // indices left from the previous flush if memory ran out before the bins were reset.
        for (auto& t : w.bins.tiles) t.clear();
    }
}

// Sets up the primitives from begin to end, then bins those still live. Threads may run it side by
// side, because each writes only its own worker and its own range of setups_.
void TilePipeline::setUpAndBin(Worker& w, size_t begin, size_t end) {
    const int64_t t0 = nowNanos();
    w.spans.clear();
    for (size_t i = begin; i < end; ++i) {
        const Primitive& p = prims_[i];
        Setup& out = setups_[i];
        // setups_ is reused between flushes, so the flag of an earlier primitive has to be cleared
        // first.
        out.live = false;
        if (p.kind == Kind::Clear) {
            out.live = true;
            continue;
        }
        const DrawState& s = states_[p.state];
        const RasterVertex* v = vertices_.data() + p.data;
        switch (p.kind) {
            case Kind::Triangle:
                if (setUpTriangle(v[0], v[1], v[2], p.cull, s.width, s.height, out.triangle)) {
                    const TriangleSetup& t = out.triangle;
                    out.live = true;
                    // An offset is stored, not a pointer, because spans may move as later
                    // triangles are appended.
                    out.spanOffset = uint32_t(w.spans.size());
                    // Both end rows are included: yMin 10 and yMax 14 make 5 rows and so 10
                    // entries.
                    w.spans.resize(w.spans.size() + 2 * size_t(t.yMax - t.yMin + 1));
                    triangleSpans(t, w.spans.data() + out.spanOffset);
                    ++w.triangles;
                }
                break;
            case Kind::Line: out.live = setUpLine(v[0], v[1], s.width, s.height, out.line); break;
            case Kind::Point: out.live = setUpPoint(v[0], s.width, s.height, out.point); break;
            case Kind::Clear: break;
        }
    }
    const int64_t t1 = nowNanos();
    w.bins.columns = grid_.columns;
    w.bins.reset(grid_.count());
    // Going upwards through the indices keeps each tile's list in submission order, which walkTile
    // depends on.
    for (size_t i = begin; i < end; ++i) {
        const Setup& st = setups_[i];
        if (!st.live) continue;
        const uint32_t p = uint32_t(i);
        switch (prims_[i].kind) {
            case Kind::Triangle: binTriangle(p, st.triangle, w.bins); break;
            case Kind::Line: binLine(grid_, p, st.line, w.bins); break;
            case Kind::Point:
                // A point lies in a single tile, so the first and the last tile of the range are
                // the same.
                w.bins.add(p, st.point.x / kTileWidth, st.point.y / kTileHeight,
                           st.point.x / kTileWidth, st.point.y / kTileHeight);
                break;
            case Kind::Clear: binRect(p, clears_[prims_[i].data].rect, w.bins); break;
        }
    }
    const int64_t t2 = nowNanos();
    w.setupNanos += t1 - t0;
    w.binningNanos += t2 - t1;
}

// Draws everything binned to one tile. A tile is handed to one thread only and drawing is confined
// to its rectangle, so threads need no locks on the pixels.
void TilePipeline::walkTile(Worker& w, int32_t tile) {
    const PixelRect r = grid_.tile(tile);
    uint64_t pixels = 0;
    // The threads' runs of primitives in order, each run in order: submission order.
    for (int k = 0; k < setupThreads_; ++k) {
        const Worker& from = workers_[size_t(k)];
        if (size_t(tile) >= from.bins.tiles.size()) continue;  // its set-up ran out of memory
        for (uint32_t i : from.bins.tiles[size_t(tile)]) {
            const Primitive& p = prims_[i];
            const Setup& st = setups_[i];
            if (p.kind == Kind::Clear) {
                clearRect(clears_[p.data], r);
                continue;
            }
            // Clears are carried out even when skip_ is set; only the draws are dropped.
            if (skip_) continue;
            const DrawState& s = states_[p.state];
            switch (p.kind) {
                case Kind::Triangle:
                    // The spans belong to the worker that set the triangle up, which need not be
                    // the one walking the tile.
                    pixels += walkTriangle(s, st.triangle, from.spans.data() + st.spanOffset, r);
                    break;
                case Kind::Line: pixels += walkLine(s, st.line, r); break;
                case Kind::Point: pixels += walkPoint(s, st.point, r); break;
                case Kind::Clear: break;
            }
        }
    }
    w.pixels += pixels;
}

void TilePipeline::setupJob(void* context, int index) {
    auto* self = static_cast<TilePipeline*>(context);
    const size_t n = self->prims_.size(), parts = size_t(self->setupThreads_);
    // Neighbouring runs share their boundary, so no primitive is missed or done twice: 100
    // primitives in 3 parts give 0 to 33, 33 to 66 and 66 to 100.
    self->setUp(self->workers_[size_t(index)], n * size_t(index) / parts, n * size_t(index + 1) / parts);
}

void TilePipeline::walkJob(void* context, int index) {
    auto* self = static_cast<TilePipeline*>(context);
    Worker& w = self->workers_[size_t(index)];
    const int64_t t0 = nowNanos();
    const int32_t tiles = self->grid_.count();
    // Relaxed order is enough because the counter only hands out each tile number once. A thread
    // stops when its number lies past the last tile.
    for (int32_t t; (t = self->nextTile_.fetch_add(1, std::memory_order_relaxed)) < tiles;)
        self->walkTile(w, t);
    w.shadingNanos += nowNanos() - t0;
}

void TilePipeline::flush() {
    if (prims_.empty()) return;
    // The pixel estimate decides whether threads are used at all, the primitive count whether
    // set-up is shared too. 63 primitives with 20000 pixels are set up on the caller and walked by
    // the pool; 200 primitives with 5000 pixels stay on the caller throughout.
    const int threads = work_ >= kParallelPixels ? pool_.size() : 1;
    setupThreads_ = threads > 1 && prims_.size() >= kParallelSetups ? threads : 1;
    if (setups_.size() < prims_.size()) setups_.resize(prims_.size());
    // Idle workers are zeroed as well, since the sums below run over all of them.
    for (Worker& w : workers_) w.triangles = w.pixels = 0, w.setupNanos = w.binningNanos = w.shadingNanos = 0;

    if (setupThreads_ > 1) pool_.run(&TilePipeline::setupJob, this);
    else setUp(workers_[0], 0, prims_.size());
    // Set-up has to be complete by now, because any tile may need the bins of every set-up thread.
    nextTile_.store(0, std::memory_order_relaxed);
    if (threads > 1) pool_.run(&TilePipeline::walkJob, this);
    else walkJob(this, 0);

    int64_t busiest = 0, shading = 0;
    for (const Worker& w : workers_) {
        counters.trianglesRasterized += w.triangles;
        counters.pixelsShaded += w.pixels;
        times.setupNanos += w.setupNanos;
        times.binningNanos += w.binningNanos;
        times.shadingNanos += w.shadingNanos;
        // The sum against the busiest thread shows how evenly the tiles were spread: times of 8,
        // 8, 8 and 4 give 28 over 8, or 3.5 threads' worth.
        busiest = std::max(busiest, w.shadingNanos);
        shading += w.shadingNanos;
    }
    // SoftwareDevice::drawState compares this count to learn that its recorded state index is
    // gone, so it must change whenever states_ is emptied.
    ++times.flushes;
    if (threads > 1) {
        times.parallelShadingNanos += shading;
        times.parallelBusiestNanos += busiest;
        times.parallelThreads = threads;
    }

    // Emptied only now that the tiles are drawn, as the walk reads all of these. Dropping keep_
    // releases the textures, and an empty prims_ lets begin() resize the grid again.
    states_.clear();
    keep_.clear();
    vertices_.clear();
    clears_.clear();
    prims_.clear();
    work_ = 0;
}

}  // namespace zel
