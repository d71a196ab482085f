// The eight-pixel span kernels, for processors with AVX2; picked at run time.
#include <array>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <utility>

#include "device/PixelFormat.h"
#include "device/SpanKernels.h"
#include "device/TargetPragmas.h"

// Everything defined from here on is compiled for AVX2 (without FMA), the headers above for
// the baseline.
ZEL_TARGET_BEGIN("avx2")

#include "device/SpanShading.h"

namespace zel {

const KernelTables& kernels8() {
    static constexpr KernelTables kTables = makeKernelTables<8>();
    return kTables;
}

}  // namespace zel

ZEL_TARGET_END
