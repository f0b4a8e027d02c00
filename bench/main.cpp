#include <benchmark/benchmark.h>

#include <cstdlib>

#include "imaging/blend_simd.h"

// TARVIX_NARROW_KERNELS=1 times the SSE2 kernels alone (what the Windows builds run), with the
// AVX2 ones turned off.
int main(int argc, char** argv) {
  if (const char* narrow = std::getenv("TARVIX_NARROW_KERNELS"); narrow != nullptr && *narrow != '\0' && *narrow != '0') {
    tarvix::blend_simd::UseWideKernels(false);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
