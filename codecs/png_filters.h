// PNG scan-line filters (ISO/IEC 15948, clause 9): undoing them row by row, in place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvix::png {

enum FilterType : uint8_t { kFilterNone = 0, kFilterSub = 1, kFilterUp = 2, kFilterAverage = 3, kFilterPaeth = 4 };

// Undoes `filter` on `row` (rowBytes bytes, without the filter-type byte). `prior` is the
// unfiltered row above (all zeros for the first row of an image or pass); `bpp` is the filter
// distance in bytes (1 .. 8). Returns false for an unknown filter type, leaving the row as is.
bool Unfilter(uint8_t filter, uint8_t* row, const uint8_t* prior, std::size_t rowBytes, std::size_t bpp);

// The plain byte-at-a-time version, kept as the reference that the fast kernels must match.
bool UnfilterReference(uint8_t filter, uint8_t* row, const uint8_t* prior, std::size_t rowBytes,
                       std::size_t bpp);

}  // namespace tarvix::png
