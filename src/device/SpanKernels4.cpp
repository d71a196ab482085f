// The four-pixel span kernels, for any x86-64 processor (SSE2).
#include "device/SpanShading.h"

namespace zel {

const KernelTables& kernels4() {
    static constexpr KernelTables kTables = makeKernelTables<4>();
    return kTables;
}

}  // namespace zel
