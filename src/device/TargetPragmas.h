// ZEL_TARGET_BEGIN("avx2") ... ZEL_TARGET_END: the functions defined between are compiled for
// those instruction sets, for files whose code the processor's features pick at run time.
// Include every header before the BEGIN: their inline functions are shared with the baseline's
// files. Where the sets bring FMA, the file also needs -ffp-contract=off, so that a * b + c
// keeps its two roundings as on the baseline.
#pragma once

#define ZEL_PRAGMA(...) _Pragma(#__VA_ARGS__)
#if defined(__clang__)
#define ZEL_TARGET_BEGIN(sets) \
    ZEL_PRAGMA(clang attribute push(__attribute__((target(sets))), apply_to = function))
#define ZEL_TARGET_END ZEL_PRAGMA(clang attribute pop)
#else
#define ZEL_TARGET_BEGIN(sets) ZEL_PRAGMA(GCC push_options) ZEL_PRAGMA(GCC target(sets))
#define ZEL_TARGET_END ZEL_PRAGMA(GCC pop_options)
#endif
