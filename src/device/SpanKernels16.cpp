// The sixteen-pixel span kernels, for processors with AVX-512 (F, VL, BW, DQ); picked at run
// time, the eight-pixel ones standing in where this table has no kernel.
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "device/PixelFormat.h"
#include "device/SpanKernels.h"
#include "device/TargetPragmas.h"

// As in the eight-pixel file, everything from here on is compiled for the wider instruction
// set. AVX-512 brings FMA: the build turns contraction off for this file, as a contracted
// a * b + c would change the float results against the other kernel files.
ZEL_TARGET_BEGIN("avx2,avx512f,avx512vl,avx512bw,avx512dq")
#if !defined(__clang__)
// GCC 12's own 512-bit intrinsics start from an undefined vector, which it then reports.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "device/SpanShading.h"

namespace zel {

const KernelTables& kernels16() {
    static constexpr KernelTables kTables = makeKernelTables<16>();
    return kTables;
}

}  // namespace zel

ZEL_TARGET_END
