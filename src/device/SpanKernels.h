// The span kernel tables: one kernel for each combination of texture, depth, blend and target
// kind, built at each vector width (four pixels a step on SSE2, eight on AVX2, eight again with
// AVX-512VL's mask registers, and sixteen on AVX-512).
#pragma once

#include <array>
#include <utility>

#include "device/Rasterizer.h"

namespace zel {

constexpr int kTexKinds = 5, kDepthKinds = 3, kBlendKinds = 4, kTargetKinds = 2;
constexpr int kKernelCount = kTexKinds * kDepthKinds * kBlendKinds * kTargetKinds;

using KernelTable = std::array<SpanKernel, kKernelCount>;
using TriangleTable = std::array<TriangleKernel, kKernelCount>;  // null: no vector kernel
using LineTable = std::array<LineKernel, kKernelCount>;          // the four-pixel table's only

// Null entries (kernels that never run vectors, at the wider width) take the four-pixel ones;
// the sixteen-pixel table's take the eight-pixel ones.
struct KernelTables {
    KernelTable spans, pixels;  // pixels: x1 taken as x0 + 1
    TriangleTable triangles;    // the span kernels folded into the triangle walk
    LineTable lines;            // the one-pixel kernels folded into the line walk
    SpanKernel generic, genericPixel;  // any state
};

const KernelTables& kernels4();
const KernelTables& kernels8();  // only where the processor has AVX2
// The eight-pixel ones with mask registers, and the sixteen-pixel ones: only where it has
// AVX-512 F, VL, BW and DQ.
const KernelTables& kernels8Masked();
const KernelTables& kernels16();

}  // namespace zel
