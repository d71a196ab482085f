// The eight-pixel span kernels, for processors with AVX2; picked at run time.
#include <array>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <utility>

#include "device/PixelFormat.h"
#include "device/SpanKernels.h"

// Everything defined from here on is compiled for AVX2, the headers above (whose inline
// functions other files share) for the baseline. FMA stays off: contracting a * b + c would
// change the float results against the four-pixel kernels.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "device/SpanShading.h"

namespace zel {

const KernelTables& kernels8() {
    static constexpr KernelTables kTables = makeKernelTables<8>();
    return kTables;
}

}  // namespace zel

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
