// Outline edges: one edge of a ClipContext's triangle, cut to the render target and written as
// a line of two pre-transformed vertices.
#pragma once

#include "clip/PolygonClipper.h"

namespace zel {

// The edge from corner a to corner b (0..2) into ctx.batch. Edges shorter than 0.6 pixels in
// both directions are dropped; end points are kept within [0, W-1] x [0, H-1], inclusive.
void clipEdge(ClipContext& ctx, int a, int b);
// Edges (0, 1), (0, 2), (1, 2), in that order.
void clipTriangleEdges(ClipContext& ctx);

}  // namespace zel
