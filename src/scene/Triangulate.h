// Cutting a polygon of a loaded object into triangles.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/SceneObject.h"

namespace zel {

// Cuts a polygon of more than three vertices into n - 2 triangles that cover it as drawn,
// concave ones included. Triangles keep the polygon's winding. Each corner test spends one
// unit of budget; when it runs out the remaining corners are clipped untested.
void triangulate(const std::vector<Point3>& pts, const std::vector<int32_t>& poly,
                 std::vector<std::array<int32_t, 3>>& out, size_t& budget);

}  // namespace zel
