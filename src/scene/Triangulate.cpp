// Ear clipping in the polygon's own plane. Kept apart from the file reader: its loops are pure
// arithmetic, which fuzz builds leave without comparison tracing (see the top CMakeLists.txt).
#include "scene/Triangulate.h"

#include <cmath>

namespace zel {

namespace {

// Ear clipping is quadratic or worse in the vertex count. Above this many vertices a polygon
// is cut as a fan, and once the budget of corner tests (kCornerTestBudget, far beyond any real
// object) is spent the rest is clipped without tests, so a hostile file cannot stall loading.
constexpr size_t kEarClipLimit = 1000;

}  // namespace

// Cuts a polygon of more than three vertices into n - 2 triangles that cover it as drawn,
// concave ones included, by clipping ears in the polygon's own plane. Triangles keep the
// polygon's winding. Points repeated by a bridged hole are allowed.
void triangulate(const std::vector<Point3>& pts, const std::vector<int32_t>& poly,
                 std::vector<std::array<int32_t, 3>>& out, size_t& budget) {
    const size_t n = poly.size();
    // Newell's normal picks the plane; dropping its largest axis keeps the 2D shape faithful.
    double nx = 0, ny = 0, nz = 0;
    for (size_t i = 0; i < n; ++i) {
        const Point3& a = pts[poly[i]];
        const Point3& b = pts[poly[(i + 1) % n]];
        nx += (a.y - b.y) * (a.z + b.z);
        ny += (a.z - b.z) * (a.x + b.x);
        nz += (a.x - b.x) * (a.y + b.y);
    }
    const double ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
    if (n > kEarClipLimit || (ax == 0 && ay == 0 && az == 0)) {
        for (size_t i = 1; i + 1 < n; ++i) out.push_back({poly[0], poly[i], poly[i + 1]});
        return;
    }
    // Cyclic axis pairs make the 2D area carry the sign of the dropped normal component.
    std::vector<double> u(n), v(n);
    double sign;
    for (size_t i = 0; i < n; ++i) {
        const Point3& p = pts[poly[i]];
        if (az >= ax && az >= ay)
            u[i] = p.x, v[i] = p.y;
        else if (ax >= ay)
            u[i] = p.y, v[i] = p.z;
        else
            u[i] = p.z, v[i] = p.x;
    }
    if (az >= ax && az >= ay)
        sign = nz > 0 ? 1 : -1;
    else if (ax >= ay)
        sign = nx > 0 ? 1 : -1;
    else
        sign = ny > 0 ? 1 : -1;

    auto cross = [&](size_t a, size_t b, size_t c) {
        return ((u[b] - u[a]) * (v[c] - v[a]) - (v[b] - v[a]) * (u[c] - u[a])) * sign;
    };
    auto same = [&](size_t a, size_t b) { return u[a] == u[b] && v[a] == v[b]; };

    std::vector<size_t> prev(n), next(n);
    for (size_t i = 0; i < n; ++i) {
        prev[i] = (i + n - 1) % n;
        next[i] = (i + 1) % n;
    }
    auto isEar = [&](size_t b) {
        const size_t a = prev[b], c = next[b];
        if (cross(a, b, c) <= 0) return false;  // reflex or flat corner
        for (size_t p = next[c]; p != a; p = next[p]) {
            if (budget == 0) return true;
            --budget;
            if (same(p, a) || same(p, b) || same(p, c)) continue;
            if (cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0) return false;
        }
        return true;
    };

    size_t left = n, cur = 1;
    size_t tries = 0;
    while (left > 3) {
        // When no corner is a clean ear (self-touching input), clip one anyway so the count
        // stays n - 2 and the loop ends.
        if (isEar(cur) || tries >= left) {
            out.push_back({poly[prev[cur]], poly[cur], poly[next[cur]]});
            next[prev[cur]] = next[cur];
            prev[next[cur]] = prev[cur];
            cur = next[cur];
            --left;
            tries = 0;
        } else {
            cur = next[cur];
            ++tries;
        }
    }
    out.push_back({poly[prev[cur]], poly[cur], poly[next[cur]]});
}

}  // namespace zel
