// Heap accounting for the benchmarks: every malloc-family call of the process is counted, so
// the peak memory of one decode can be read, whichever library made the allocation.
#pragma once

#include <cstddef>

namespace tarvix::bench {

// Starts a new measurement: the peak is reset to the bytes in use now.
void ResetPeak();
// Bytes in use now, and the most in use since the last ResetPeak.
std::size_t BytesInUse();
std::size_t PeakBytes();

}  // namespace tarvix::bench
