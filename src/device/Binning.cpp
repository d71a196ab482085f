// Binning: which screen tiles each set-up primitive touches.
#include <algorithm>
#include <cmath>

#include "device/TilePipeline.h"

namespace zel {

void TileGrid::resize(int32_t w, int32_t h) {
    width = w;
    height = h;
    columns = (w + kTileWidth - 1) / kTileWidth;
    rows = (h + kTileHeight - 1) / kTileHeight;
}

PixelRect TileGrid::tile(int32_t index) const {
    const int32_t x = (index % columns) * kTileWidth, y = (index / columns) * kTileHeight;
    return {x, y, std::min(x + kTileWidth, width), std::min(y + kTileHeight, height)};
}

void TileBins::reset(int32_t gridColumns, int32_t firstTile, int32_t endTile) {
    columns = gridColumns;
    first = firstTile;
    count = std::max(endTile - firstTile, 0);
    rowFirst = count > 0 ? first / columns : 0;
    rowLast = count > 0 ? (endTile - 1) / columns : -1;
    if (tiles.size() < size_t(count)) tiles.resize(size_t(count));
    for (auto& t : tiles) t.clear();  // the capacity stays for the next flush
}

// Along the major axis a tile column at a time: the minor coordinates of the pixels in the
// column lie between those at its ends (one pixel of slack each way for the rounding).
void binLine(const TileGrid& g, uint32_t p, const LineSetup& l, TileBins& bins) {
    const int32_t minorTiles = (l.xMajor ? g.rows : g.columns) - 1;
    const int32_t majorTile = l.xMajor ? kTileWidth : kTileHeight;
    const int32_t minorTile = l.xMajor ? kTileHeight : kTileWidth;
    for (int64_t m0 = l.lo; m0 <= l.hi;) {
        const int64_t band = m0 / majorTile;
        const int64_t m1 = std::min<int64_t>(l.hi, (band + 1) * majorTile - 1);
        const double a = l.minorAt(m0), b = l.minorAt(m1);
        const double lo = std::max(std::min(a, b) - 1.0, 0.0);
        const double hi = std::min(std::max(a, b) + 1.0, double(l.minorSize - 1));
        if (lo <= hi) {
            const int32_t t0 = std::min(int32_t(lo) / minorTile, minorTiles);
            const int32_t t1 = std::min(int32_t(hi) / minorTile, minorTiles);
            if (l.xMajor) bins.add(p, int32_t(band), t0, int32_t(band), t1);
            else bins.add(p, t0, int32_t(band), t1, int32_t(band));
        }
        m0 = m1 + 1;
    }
}

void binRect(uint32_t p, const Rect& r, TileBins& bins) {
    bins.add(p, r.left / kTileWidth, r.top / kTileHeight, (r.right - 1) / kTileWidth,
             (r.bottom - 1) / kTileHeight);
}

}  // namespace zel
