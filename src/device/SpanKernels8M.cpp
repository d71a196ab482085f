// The eight-pixel span kernels again, for processors with AVX-512VL: a short span's group is
// loaded and stored under a mask register, which costs about what a whole group does, where
// AVX2's masked moves are slow. Picked at run time over the AVX2 ones.
#include <array>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <utility>

#include "device/PixelFormat.h"
#include "device/SpanKernels.h"
#include "device/TargetPragmas.h"

// As in the AVX2 file: the headers above stay baseline. The build compiles this file with
// -ffp-contract=off, as AVX-512 brings FMA with it and a contracted a * b + c would change the
// float results against the other kernels.
ZEL_TARGET_BEGIN("avx2,avx512f,avx512vl,avx512bw,avx512dq")
#if !defined(__clang__)
// GCC 12's own 512-bit intrinsics start from an undefined vector, which it then reports.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#define ZEL_MASK_REGISTERS 1
#include "device/SpanShading.h"

namespace zel {

const KernelTables& kernels8Masked() {
    static constexpr KernelTables kTables = makeKernelTables<8>();
    return kTables;
}

}  // namespace zel

ZEL_TARGET_END
