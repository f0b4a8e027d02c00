// AVX2 kernels of the bilinear scaler's certified path (resample.cpp explains the certificate),
// chosen at run time like the wide blending kernels (blend_simd.h: where avx2_target.h builds them, AVX2
// present, not turned off by a test). They give exactly the bytes of the SSE2 kernels: single
// precision within the same error bound, and the rule's own double operations where the
// certificate cannot decide.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvix::resample_simd {

// One axis of the two-by-two rule: tap `first` with weight wFirst, tap `second` with wSecond.
struct Taps {
  int32_t first = 0;
  int32_t second = 0;
  double wFirst = 1;
  double wSecond = 0;
};

// A row of `width` pixels' bytes as single-precision floats, 4 per pixel.
void ConvertRow(const uint8_t* row, int32_t width, float* out);

// out[i] = f[firsts[i] ..] x w0[i] + f[seconds[i] ..] x w1[i] for `count` columns (4 floats each):
// firsts and seconds are float offsets into f, w0 and w1 hold each column's weight 4 times.
void CombineColumns(const float* f, const int32_t* firsts, const int32_t* seconds, const float* w0, const float* w1,
                    std::size_t count, float* out);

// The same sums straight from a row's bytes, for blocks at least two pixels wide: column i's taps
// are the neighbouring pixels lefts[i] and lefts[i] + 1, weighted by weights[8 i] (4 times) and
// weights[8 i + 4] (4 times). A column whose only tap is the last pixel is the pair before it
// with weights 0 and 1: a x 0 + b x 1 = b, as b x 1 + b x 0 is.
void CombinePairs(const uint8_t* row, const int32_t* lefts, const float* weights, std::size_t count, float* out);

// The certified bytes h0 x wy0 + h1 x wy1 of `count` pixels into `out`. The indexes of the pixels
// whose certificate failed in a colour channel (B, G or R) are written to `uncertain`, and their
// number returned; those of the pixels where it failed in alpha alone go to `alphaOnly`, their
// number to `nAlpha`. (Their uncertain bytes in `out` are then to be replaced.)
std::size_t CertifyRow(const float* h0, const float* h1, float wy0, float wy1, std::size_t count, uint8_t* out,
                       uint32_t* uncertain, uint32_t* alphaOnly, std::size_t& nAlpha);

// The rule's own double sum for the listed pixels of an output row: columns[pixel] and `row` are
// the taps (pixel indexes into rowFirst and rowSecond, the source rows of row.first and
// row.second). With `alphaOnly`, only the alpha bytes need replacing (some pixels may get all
// four).
void ExactPixels(const uint8_t* rowFirst, const uint8_t* rowSecond, const Taps& row, const Taps* columns,
                 const uint32_t* pixels, std::size_t n, bool alphaOnly, uint8_t* out);

// One row of the rotation's samples (resample.cpp's RotateSamples): for u in begin .. end - 1 the
// source position xs = xsColumn[u] + xsRow, ys = ysRow - ysColumn[u]; a position inside the
// source (bottom-up rows of `stride` bytes, sw x sh pixels) writes out[u] with the pixel at
// (floor xs, floor ys), or with the rule's two-by-two double sum there when bilinear; any other
// leaves out[u] alone. The same operations as the SSE2 loop, so the same bytes.
void RotateRow(const uint8_t* bits, std::size_t stride, int32_t sw, int32_t sh, const double* xsColumn,
               const double* ysColumn, double xsRow, double ysRow, std::size_t begin, std::size_t end, bool bilinear,
               uint8_t* out);

}  // namespace tarvix::resample_simd
