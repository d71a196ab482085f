// Dispatch: the recorded draws handed to the threads as a batch. Each thread sets up and bins
// what reaches its own band of tiles, then draws those tiles, then helps with what is left of
// the others' bands (the last tile of each in parts). A batch draws while the caller records
// the next one.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <thread>

#include "device/DepthBounds.h"
#include "device/TilePipeline.h"

namespace zel {

namespace {

constexpr uint64_t kParallelPixels = 16384;  // less work than this stays on the calling thread
// The last tile of each thread's own is taken in strips of this many rows, so that the threads
// finish together: a whole tile of a frame of small triangles is tens of microseconds.
constexpr int32_t kStripRows = 4, kStrips = kTileHeight / kStripRows;
static_assert(kTileHeight % kStripRows == 0);
// How far ahead of its walk a tile's primitives are fetched: the set-up first, then, once that
// is in, the target rows under a small triangle.
constexpr size_t kSetupAhead = 4, kTargetAhead = 2;
constexpr int32_t kPrefetchRows = 16, kPrefetchWidth = 64;  // a small triangle's bounds

// The steady clock never runs backwards, so the differences taken between two readings cannot be
// negative.
int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Asks for the cache lines of colour and depth at both ends of each row of a small triangle's
// bounds (inclusive) inside r.
void prefetchTargets(const DrawState& s, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     const PixelRect& r) {
    const int32_t x0 = std::max(left, r.x0), x1 = std::min(right, r.x1 - 1);
    const int32_t y0 = std::max(top, r.y0), y1 = std::min(bottom, r.y1 - 1);
    if (x0 > x1 || y0 > y1 || x1 - x0 >= kPrefetchWidth || y1 - y0 >= kPrefetchRows) return;
    const size_t colourBytes = s.colourFormat == Format::R5G6B5 ? 2 : 4;
    const size_t depthBytes = s.depthFormat == Format::D16 ? 2 : 4;
    for (int32_t y = y0; y <= y1; ++y) {
        const uint8_t* colour = s.colour + size_t(y) * size_t(s.colourPitch);
        __builtin_prefetch(colour + size_t(x0) * colourBytes, 1);
        __builtin_prefetch(colour + size_t(x1) * colourBytes, 1);
        if (!s.depth) continue;
        const uint8_t* depth = s.depth + size_t(y) * size_t(s.depthPitch);
        __builtin_prefetch(depth + size_t(x0) * depthBytes);
        __builtin_prefetch(depth + size_t(x1) * depthBytes);
    }
}

// Thread i's own tiles: [first, end) of the grid's.
void ownTiles(int32_t tiles, int threads, int i, int32_t& first, int32_t& end) {
    first = int32_t(int64_t(tiles) * i / threads);
    end = int32_t(int64_t(tiles) * (i + 1) / threads);
}

// The band whose tiles (ownTiles of the threads) hold the tile: the last whose first tile is
// not after it, floor(((tile + 1) * threads - 1) / tiles).
int bandOf(int32_t tiles, int threads, int32_t tile) {
    return int((int64_t(tile + 1) * threads - 1) / tiles);
}

// The units of thread i's own tiles: all but the last whole, then the last's strips (or every
// tile whole).
uint32_t ownUnits(int32_t tiles, int owners, int i, bool strips) {
    int32_t first, end;
    ownTiles(tiles, owners, i, first, end);
    if (first == end) return 0;
    return uint32_t(end - first) + (strips ? kStrips - 1 : 0);
}

// Takes the unit at the front (the owner) or the back (another thread) of a range packed as
// front << 32 | back.
bool takeUnit(std::atomic<uint64_t>& range, bool front, uint32_t& unit) {
    uint64_t v = range.load(std::memory_order_relaxed);
    for (;;) {
        const uint32_t lo = uint32_t(v >> 32), hi = uint32_t(v);
        if (lo >= hi) return false;
        const uint64_t next = front ? v + (uint64_t(1) << 32) : v - 1;
        if (range.compare_exchange_weak(v, next, std::memory_order_relaxed)) {
            unit = front ? lo : hi - 1;
            return true;
        }
    }
}

// Whether a triangle surely has few enough rows for its spans to be walked in the set-up's
// lanes (the taller ones are set up one at a time, which is faster for them).
bool shortForLanes(const RasterVertex* v) {
    const float y0 = std::min({v[0].y, v[1].y, v[2].y}), y1 = std::max({v[0].y, v[1].y, v[2].y});
    return y1 - y0 < float(kLaneRows - 2);  // NaN fails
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

TilePipeline::TilePipeline(int threads)
    : pool_(threads),
      workers_(size_t(pool_.size())),
      bands_(std::make_unique<Band[]>(size_t(pool_.size()))) {
    for (Batch& b : buffers_) b.ranges = std::make_unique<Batch::Range[]>(size_t(pool_.size()));
}

TilePipeline::~TilePipeline() {
    // The workers must let go of the batch before it goes.
    try {
        wait();
    } catch (...) {
    }
}

void TilePipeline::prepare(int32_t width, int32_t height) {
    constexpr size_t kPrimitives = 4096;  // a few frames' worth of the show's draws
    for (Batch& b : buffers_) {
        b.grid.resize(width, height);
        b.prims.reserve(kPrimitives);
        b.vertices.reserve(3 * kPrimitives);
        b.states.reserve(64);
        b.clears.reserve(16);
    }
    // Each thread sizes its own band's buffers, so their first use finds them in place.
    pool_.run(
        [](void* context, int index) {
            auto* self = static_cast<TilePipeline*>(context);
            const TileGrid& g = self->buffers_[0].grid;
            const int bands = std::min(self->pool_.size(), self->pool_.cores());
            if (index >= bands) return;
            Band& d = self->bands_[size_t(index)];
            int32_t first, end;
            ownTiles(g.count(), bands, index, first, end);
            d.bins.reset(g.columns, first, end);
            for (auto& t : d.bins.tiles) t.reserve(32);
            d.setups.resize(kPrimitives / size_t(bands) + 64);
            d.spans.reserve(2 * size_t(g.height) * 16 / size_t(bands));
        },
        this);
}

void TilePipeline::begin(int32_t width, int32_t height) {
    if (recording().prims.empty()) recording().grid.resize(width, height);
}

uint32_t TilePipeline::addState(const DrawState& s, Ref<SoftTexture> keep) {
    Batch& b = recording();
    b.states.push_back(s);
    if (keep) b.keep.push_back(std::move(keep));
    return uint32_t(b.states.size() - 1);
}

RasterVertex* TilePipeline::appendVertices(size_t count) {
    auto& v = recording().vertices;
    v.resize(v.size() + count);
    return v.data() + v.size() - count;
}

// The index of v's first vertex in the recording: where appendVertices put them, or at the end
// where they are copied to.
uint32_t TilePipeline::placeVertices(const RasterVertex* v, size_t count) {
    auto& vs = recording().vertices;
    if (vs.size() >= count && v == vs.data() + vs.size() - count)
        return uint32_t(vs.size() - count);
    vs.insert(vs.end(), v, v + count);
    return uint32_t(vs.size() - count);
}

// Room for count primitives at the end of the recording.
TilePipeline::Primitive* TilePipeline::appendPrimitives(size_t count) {
    auto& p = recording().prims;
    p.resize(p.size() + count);
    return p.data() + p.size() - count;
}

void TilePipeline::addTriangles(uint32_t state, const RasterVertex* v, uint32_t count,
                                uint32_t cullMode) {
    Batch& b = recording();
    const DrawState& s = b.states[state];
    begin(s.width, s.height);
    const uint32_t first = placeVertices(v, 3 * size_t(count));
    v = b.vertices.data() + first;
    Primitive* p = appendPrimitives(count);
    for (uint32_t i = 0; i < count; ++i) p[i] = {Kind::Triangle, state, first + 3 * i, cullMode};
    for (uint32_t i = 0; i < count && b.work < kParallelPixels; ++i)
        b.work += roughArea(v + 3 * size_t(i), s.width, s.height);
}

void TilePipeline::addLines(uint32_t state, const RasterVertex* v, uint32_t count) {
    Batch& b = recording();
    const DrawState& s = b.states[state];
    begin(s.width, s.height);
    const uint32_t first = placeVertices(v, 2 * size_t(count));
    v = b.vertices.data() + first;
    Primitive* p = appendPrimitives(count);
    for (uint32_t i = 0; i < count; ++i) p[i] = {Kind::Line, state, first + 2 * i, 0};
    for (uint32_t i = 0; i < count && b.work < kParallelPixels; ++i) {
        const RasterVertex* e = v + 2 * size_t(i);
        const float len = std::fabs(e[1].x - e[0].x) + std::fabs(e[1].y - e[0].y);
        const uint64_t most = uint64_t(s.width + s.height);
        b.work += len < float(most) ? uint64_t(len) + 1 : most;
    }
}

void TilePipeline::addPoints(uint32_t state, const RasterVertex* v, uint32_t count) {
    Batch& b = recording();
    begin(b.states[state].width, b.states[state].height);
    const uint32_t first = placeVertices(v, count);
    Primitive* p = appendPrimitives(count);
    for (uint32_t i = 0; i < count; ++i) p[i] = {Kind::Point, state, first + i, 0};
    b.work += count;
}

void TilePipeline::addClear(const ClearCommand& c, int32_t width, int32_t height) {
    Batch& b = recording();
    begin(width, height);
    b.clears.push_back(c);
    b.prims.push_back({Kind::Clear, 0, uint32_t(b.clears.size() - 1), 0});
    b.work += uint64_t(c.rect.right - c.rect.left) * uint64_t(c.rect.bottom - c.rect.top);
}

void TilePipeline::setUp(Worker& w, Batch& b, int band) {
    // Without memory for its set-ups, spans or bins a band's primitives go undrawn (an
    // exception must not leave a worker thread).
    try {
        setUpAndBin(w, b, band);
    } catch (const std::bad_alloc&) {
        for (auto& t : bands_[size_t(band)].bins.tiles) t.clear();
    }
}

void TilePipeline::setUpAndBin(Worker& w, Batch& b, int band) {
    const int64_t t0 = nowNanos();
    Band& d = bands_[size_t(band)];
    int32_t first, end;
    ownTiles(b.grid.count(), b.bands, band, first, end);
    d.bins.reset(b.grid.columns, first, end);
    d.spans.clear();
    size_t count = 0;  // of d.setups, which only grows, so its records are made once
    if (first == end) return;
    // The band's rows; a primitive is set up if it may reach them (as drawTilesNow tests: a
    // line or point's pixel may round a row away from its vertices).
    const int32_t y0 = d.bins.rowFirst * kTileHeight;
    const int32_t y1 = std::min((d.bins.rowLast + 1) * kTileHeight, b.grid.height);
    const bool whole = first == 0 && end == b.grid.count();
    // Counted once, by the band that holds its first row's first tile.
    auto countTriangle = [&](const TriangleSetup& t) {
        const int32_t tile = t.yMin / kTileHeight * b.grid.columns + t.xMin / kTileWidth;
        w.triangles += whole || (tile >= first && tile < end);
    };
    TriangleEdges edges;  // only the spans read them
    // With AVX-512 triangles wait to be set up eight at a time, one a lane (those of one
    // target size together), each in the record kept for it.
    const bool inLanes = setUpRunsAvx512();
    uint32_t waiting[kSetUpLanes], waitingPrim[kSetUpLanes];  // records, primitives
    int queued = 0;
    int32_t queuedWidth = 0, queuedHeight = 0;
    auto setUpWaiting = [&] {
        const RasterVertex* from[kSetUpLanes];
        uint32_t cull[kSetUpLanes];
        TriangleSetup* to[kSetUpLanes];
        for (int k = 0; k < queued; ++k) {
            const Primitive& p = b.prims[waitingPrim[k]];
            from[k] = b.vertices.data() + p.data;
            cull[k] = p.cull;
            to[k] = &d.setups[waiting[k]].triangle;
        }
        TriangleLanes lanes;
        const uint32_t live =
            setUpTrianglesAvx512(from, cull, queued, queuedWidth, queuedHeight, to, lanes);
        int32_t* spans[kSetUpLanes];
        size_t room = d.spans.size();
        for (unsigned m = live; m; m &= m - 1) {
            Setup& out = d.setups[waiting[__builtin_ctz(m)]];
            out.live = true;
            out.spanOffset = uint32_t(room);
            room += 2 * size_t(out.triangle.yMax - out.triangle.yMin + 1);
            countTriangle(out.triangle);
        }
        d.spans.resize(room);
        for (unsigned m = live; m; m &= m - 1) {
            const int k = __builtin_ctz(m);
            spans[k] = d.spans.data() + d.setups[waiting[k]].spanOffset;
        }
        triangleSpansAvx512(live, to, lanes, spans);
        queued = 0;
    };
    for (size_t i = 0; i < b.prims.size(); ++i) {
        const Primitive& p = b.prims[i];
        if (p.kind == Kind::Clear) {
            const Rect& c = b.clears[p.data].rect;
            if (!whole && (c.bottom <= y0 || c.top >= y1)) continue;
        } else if (!whole) {
            const RasterVertex* v = b.vertices.data() + p.data;
            const int n = p.kind == Kind::Triangle ? 3 : p.kind == Kind::Line ? 2 : 1;
            float lo = v[0].y, hi = v[0].y;
            for (int k = 1; k < n; ++k) lo = std::min(lo, v[k].y), hi = std::max(hi, v[k].y);
            if (hi < float(y0) - 2.0f || lo > float(y1) + 1.0f) continue;
        }
        if (count == d.setups.size()) d.setups.resize(std::max<size_t>(64, 2 * count));
        Setup& out = d.setups[count++];  // kept though it may draw nothing: see live
        out.kind = p.kind;
        out.prim = uint32_t(i);
        out.live = false;
        if (p.kind == Kind::Clear) {
            out.state = p.data;
            out.live = true;
            continue;
        }
        out.state = p.state;
        const DrawState& s = b.states[p.state];
        const RasterVertex* v = b.vertices.data() + p.data;
        switch (p.kind) {
            case Kind::Triangle:
                if (inLanes && shortForLanes(v)) {
                    if (queued && (s.width != queuedWidth || s.height != queuedHeight))
                        setUpWaiting();
                    queuedWidth = s.width;
                    queuedHeight = s.height;
                    waitingPrim[queued] = uint32_t(i);
                    waiting[queued++] = uint32_t(count - 1);
                    if (queued == kSetUpLanes) setUpWaiting();
                } else if (setUpTriangle(v[0], v[1], v[2], p.cull, s.width, s.height, out.triangle,
                                         edges)) {
                    const TriangleSetup& t = out.triangle;
                    out.live = true;
                    out.spanOffset = uint32_t(d.spans.size());
                    d.spans.resize(d.spans.size() + 2 * size_t(t.yMax - t.yMin + 1));
                    triangleSpans(t, edges, d.spans.data() + out.spanOffset);
                    countTriangle(t);
                }
                break;
            case Kind::Line: out.live = setUpLine(v[0], v[1], s.width, s.height, out.line); break;
            case Kind::Point: out.live = setUpPoint(v[0], s.width, s.height, out.point); break;
            case Kind::Clear: break;
        }
    }
    if (queued) setUpWaiting();
    const int64_t t1 = nowNanos();
    for (size_t j = 0; j < count; ++j) {
        const Setup& st = d.setups[j];
        if (!st.live) continue;
        const uint32_t p = uint32_t(j);
        switch (st.kind) {
            case Kind::Triangle: binTriangle(p, st.triangle, d.bins); break;
            case Kind::Line: binLine(b.grid, p, st.line, d.bins); break;
            case Kind::Point:
                d.bins.add(p, st.point.x / kTileWidth, st.point.y / kTileHeight,
                           st.point.x / kTileWidth, st.point.y / kTileHeight);
                break;
            case Kind::Clear: binRect(p, b.clears[st.state].rect, d.bins); break;
        }
    }
    const int64_t t2 = nowNanos();
    w.setupNanos += t1 - t0;
    w.binningNanos += t2 - t1;
}

void TilePipeline::walkTile(Worker& w, const Batch& b, int32_t tile, const PixelRect& r) {
    uint64_t pixels = 0;
    DepthBounds bounds(r);
    const Band& from = bands_[size_t(bandOf(b.grid.count(), b.bands, tile))];
    const size_t at = size_t(tile - from.bins.first);
    if (at >= from.bins.tiles.size()) return;  // its set-up ran out of memory
    const std::vector<uint32_t>& bin = from.bins.tiles[at];
    const uint32_t drawn = b.drawnUpTo.empty() ? 0 : b.drawnUpTo[size_t(tile)];
    // In submission order.
    for (size_t j = 0; j < bin.size(); ++j) {
        // The primitives of a tile are scattered through the band's set-ups and over the
        // tile: their set-ups and then the target rows of the small ones are fetched a few
        // primitives ahead.
        if (j + kSetupAhead < bin.size()) {
            const char* next = reinterpret_cast<const char*>(&from.setups[bin[j + kSetupAhead]]);
            for (size_t line = 0; line < sizeof(Setup); line += 64) __builtin_prefetch(next + line);
        }
        if (j + kTargetAhead < bin.size() && !b.skip) {
            const Setup& next = from.setups[bin[j + kTargetAhead]];
            if (next.kind == Kind::Triangle) {
                const TriangleSetup& t = next.triangle;
                __builtin_prefetch(from.spans.data() + next.spanOffset);
                prefetchTargets(b.states[next.state], t.xMin, t.yMin, t.xMax, t.yMax, r);
            }
        }
        const Setup& st = from.setups[bin[j]];
        if (st.prim < drawn) continue;
        if (st.kind == Kind::Clear) {
            clearRect(b.clears[st.state], r);
            bounds.cleared(b.clears[st.state]);
            continue;
        }
        if (b.skip) continue;
        const DrawState& s = b.states[st.state];
        switch (st.kind) {
            case Kind::Triangle: {
                const int32_t* spans = from.spans.data() + st.spanOffset;
                pixels += b.depthBounds ? bounds.walkTriangle(s, st.triangle, spans)
                                        : walkTriangle(s, st.triangle, spans, r);
                break;
            }
            case Kind::Line:
                pixels += walkLine(s, st.line, r);
                bounds.drew(s);
                break;
            case Kind::Point:
                pixels += walkPoint(s, st.point, r);
                bounds.drew(s);
                break;
            case Kind::Clear: break;
        }
    }
    w.pixels += pixels;
}

// Unit k of thread i's own tiles.
void TilePipeline::walkUnit(Worker& w, Batch& b, int owner, uint32_t unit) {
    int32_t first, end;
    ownTiles(b.grid.count(), b.owners, owner, first, end);
    const int32_t whole = b.threads > 1 ? end - first - 1 : end - first;
    int32_t tile = end - 1;
    PixelRect r;
    if (int32_t(unit) < whole) {
        tile = first + int32_t(unit);
        r = b.grid.tile(tile);
    } else {
        r = b.grid.tile(tile);
        r.y0 += (int32_t(unit) - whole) * kStripRows;
        r.y1 = std::min(r.y1, r.y0 + kStripRows);
        if (r.y0 >= r.y1) return;
    }
    readyBand(w, b, bandOf(b.grid.count(), b.bands, tile));
    walkTile(w, b, tile, r);
}

// Sets up the band unless another thread has taken it, and returns when it is set up.
void TilePipeline::readyBand(Worker& w, Batch& b, int band) {
    std::atomic<int>& state = b.ranges[size_t(band)].band;
    if (state.load(std::memory_order_acquire) == kReady) return;
    if (int expected = kFree;
        state.compare_exchange_strong(expected, kTaken, std::memory_order_acquire)) {
        setUp(w, b, band);
        state.store(kReady, std::memory_order_release);
        return;
    }
    // The thread that took it is setting it up, which waits for nothing: a short wait.
    while (state.load(std::memory_order_acquire) != kReady) std::this_thread::yield();
}

// Every thread of the batch, whenever it joins: its own band's set-up (where it has one and no
// thread that came earlier took it), then its own tiles, then what is left of the others' from
// their ends.
void TilePipeline::drawJob(void* context, int index) {
    auto* self = static_cast<TilePipeline*>(context);
    Batch& b = self->buffers_[1 - self->recording_];
    if (index >= b.threads) return;
    Worker& w = self->workers_[size_t(index)];
    if (index < b.bands) self->readyBand(w, b, index);
    const int64_t t0 = nowNanos(), before = w.setupNanos + w.binningNanos;
    // A range once empty stays so, so one pass over them leaves nothing undrawn.
    for (int k = 0; k < b.owners; ++k) {
        const int owner = (index + k) % b.owners;
        for (uint32_t u; takeUnit(b.ranges[size_t(owner)].units, k == 0, u);)
            self->walkUnit(w, b, owner, u);
    }
    // Bands set up on the way are counted as set-up.
    w.shadingNanos += nowNanos() - t0 - (w.setupNanos + w.binningNanos - before);
}

bool TilePipeline::writes(const SoftSurface* s) const {
    const Batch& b = recording();
    return std::any_of(b.targets.begin(), b.targets.end(),
                       [s](const Ref<SoftSurface>& t) { return t.get() == s; });
}

bool TilePipeline::samples(const SoftSurface* s) const {
    const Batch& b = recording();
    return std::any_of(b.keep.begin(), b.keep.end(),
                       [s](const Ref<SoftTexture>& t) { return t->level(0) == s; });
}

void TilePipeline::drawTilesNow(const Rect& r) {
    Batch& b = recording();
    if (b.prims.empty()) return;
    const TileGrid& g = b.grid;
    const int32_t x0 = std::max(r.left, 0), x1 = std::min(r.right, g.width);
    const int32_t y0 = std::max(r.top, 0), y1 = std::min(r.bottom, g.height);
    if (x0 >= x1 || y0 >= y1) return;
    if (b.drawnUpTo.empty()) b.drawnUpTo.assign(size_t(g.count()), 0);
    Worker& w = workers_[0];
    std::vector<int32_t> spans;
    spans.reserve(2 * size_t(g.height));  // a triangle's rows lie inside the target: no throw below
    Setup st;
    TriangleEdges edges;
    for (int32_t row = y0 / kTileHeight; row <= (y1 - 1) / kTileHeight; ++row)
        for (int32_t col = x0 / kTileWidth; col <= (x1 - 1) / kTileWidth; ++col) {
            const int32_t tile = row * g.columns + col;
            const PixelRect t = g.tile(tile);
            uint32_t& drawn = b.drawnUpTo[size_t(tile)];
            for (size_t i = drawn; i < b.prims.size(); ++i) {
                const Primitive& p = b.prims[i];
                if (p.kind == Kind::Clear) {
                    clearRect(b.clears[p.data], t);
                    continue;
                }
                if (skip_) continue;
                const DrawState& s = b.states[p.state];
                const RasterVertex* v = b.vertices.data() + p.data;
                // Only what can reach the tile's rows is set up (a line or point's pixel may
                // round a row away from its vertices); NaN coordinates are set up and rejected.
                const int n = p.kind == Kind::Triangle ? 3 : p.kind == Kind::Line ? 2 : 1;
                float lo = v[0].y, hi = v[0].y;
                for (int k = 1; k < n; ++k) lo = std::min(lo, v[k].y), hi = std::max(hi, v[k].y);
                if (hi < float(t.y0) - 2.0f || lo > float(t.y1) + 1.0f) continue;
                switch (p.kind) {
                    case Kind::Triangle:
                        if (setUpTriangle(v[0], v[1], v[2], p.cull, s.width, s.height, st.triangle,
                                          edges)) {
                            spans.resize(2 * size_t(st.triangle.yMax - st.triangle.yMin + 1));
                            triangleSpans(st.triangle, edges, spans.data());
                            w.pixels += walkTriangle(s, st.triangle, spans.data(), t);
                        }
                        break;
                    case Kind::Line:
                        if (setUpLine(v[0], v[1], s.width, s.height, st.line))
                            w.pixels += walkLine(s, st.line, t);
                        break;
                    case Kind::Point:
                        if (setUpPoint(v[0], s.width, s.height, st.point))
                            w.pixels += walkPoint(s, st.point, t);
                        break;
                    case Kind::Clear: break;
                }
            }
            drawn = uint32_t(b.prims.size());
        }
    counters.pixelsShaded += w.pixels;
    w.pixels = 0;
}

void TilePipeline::submit() {
    if (empty()) return;
    wait();  // batches draw one after the other, so every pixel sees submission order
    Batch& b = recording();
    recording_ = 1 - recording_;
    ++submitted_;
    b.threads = b.work >= kParallelPixels ? pool_.size() : 1;
    // With more threads than cores they move between cores anyway: all take from one range.
    b.owners = pool_.ownCores() ? b.threads : 1;
    for (int i = 0; i < b.owners; ++i)
        b.ranges[size_t(i)].units.store(ownUnits(b.grid.count(), b.owners, i, b.threads > 1),
                                        std::memory_order_relaxed);
    b.bands = std::clamp(pool_.cores(), 1, b.threads);
    for (int i = 0; i < b.bands; ++i)
        b.ranges[size_t(i)].band.store(kFree, std::memory_order_relaxed);
    b.skip = skip_;
    b.depthBounds = depthBounds_;
    inFlight_ = true;
    // A batch for one thread is drawn by the caller when it waits.
    if (b.threads > 1) pool_.start(&TilePipeline::drawJob, this);
}

void TilePipeline::wait() {
    if (!inFlight_) return;
    Batch& b = buffers_[1 - recording_];
    try {
        if (b.threads > 1) pool_.finish();
        else drawJob(this, 0);
    } catch (...) {
        retire(b);
        throw;
    }
    retire(b);
}

void TilePipeline::retire(Batch& b) {
    int64_t busiest = 0, shading = 0;
    for (Worker& w : workers_) {
        counters.trianglesRasterized += w.triangles;
        counters.pixelsShaded += w.pixels;
        times.setupNanos += w.setupNanos;
        times.binningNanos += w.binningNanos;
        times.shadingNanos += w.shadingNanos;
        busiest = std::max(busiest, w.shadingNanos);
        shading += w.shadingNanos;
        w = Worker{};
    }
    ++times.flushes;
    if (b.threads > 1) {
        times.parallelShadingNanos += shading;
        times.parallelBusiestNanos += busiest;
        times.parallelThreads = b.threads;
    }
    b.states.clear();
    b.keep.clear();
    b.targets.clear();
    b.vertices.clear();
    b.clears.clear();
    b.prims.clear();
    b.drawnUpTo.clear();
    b.work = 0;
    inFlight_ = false;
}

}  // namespace zel
