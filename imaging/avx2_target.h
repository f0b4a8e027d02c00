// Where the engine's AVX2 kernels are built, and how a stretch of a source file is compiled for
// AVX2 while the rest of the program stays at the baseline (the kernels run only after a
// processor check).
//
// TARVIX_AVX2_KERNELS is 1 on x86-64 with GCC or Clang. On Windows, mingw-w64's GCC does not align
// the stack to the 32 bytes that its aligned spills of 256-bit registers assume; the build then
// compiles the kernel files with the assembler turning every aligned vector move into an
// unaligned one (TARVIX_AVX2_UNALIGNED_MOVES), and without that option the Windows builds keep to
// SSE2.
//
//   TARVIX_AVX2_BEGIN
//   ... functions compiled for AVX2 ...
//   TARVIX_AVX2_END
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    (!defined(_WIN32) || defined(TARVIX_AVX2_UNALIGNED_MOVES))
#define TARVIX_AVX2_KERNELS 1
#include <immintrin.h>
#else
#define TARVIX_AVX2_KERNELS 0
#endif

#if TARVIX_AVX2_KERNELS
#if defined(__clang__)
#define TARVIX_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define TARVIX_AVX2_END _Pragma("clang attribute pop")
#else
#define TARVIX_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define TARVIX_AVX2_END _Pragma("GCC pop_options")
#endif
#endif
