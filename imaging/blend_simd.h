// Wide (8-pixel) source-over kernels for 32-bit destinations, chosen at run time where the
// processor has AVX2. They give the bytes of the plain kernels in render.cpp (the reference their
// tests compare them to): the truncating rule, a result above 255 keeping the destination byte,
// transparent source pixels leaving it alone.
//
// Built for x86-64 where avx2_target.h says so (on Windows only with the assembler option that
// makes the compiler's aligned spills safe); elsewhere only the SSE2 kernels exist.
#pragma once

#include <cstdint>

namespace tarvix::blend_simd {

// Whether this build has the wide kernels, the processor (and the system) can run them, and they
// are not turned off.
bool WideKernelsAvailable();

// Turns the wide kernels off (and on again), so that tests can check the SSE2 kernels on a
// processor that has AVX2. Not for use while other threads draw.
void UseWideKernels(bool use);

// Blends the first count - count % 8 pixels of a row (source premultiplied B, G, R, A; 4-byte
// destination pixels) at the constant opacity o (1 .. 255) and returns how many it blended; the
// caller blends the rest. With keepAlpha the destination's fourth bytes are left as they are
// (a 24-bit surface stored in 32-bit pixels). Call only when WideKernelsAvailable().
int32_t BlendRowWide(uint8_t* dst, const uint8_t* src, int32_t count, uint32_t opacity, bool keepAlpha);

}  // namespace tarvix::blend_simd
