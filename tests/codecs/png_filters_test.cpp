// The fast filter kernels against the byte-at-a-time reference.
#include "codecs/png_filters.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvix::png {
namespace {

TEST(PngFilters, FastKernelsMatchTheReferenceForEveryFilterAndDistance) {
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  };
  for (std::size_t bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
    for (uint8_t filter = 0; filter <= 4; ++filter) {
      // Lengths around the vector widths, and rows that end mid-pixel for sub-byte images.
      for (std::size_t pixels : {1u, 2u, 3u, 5u, 16u, 17u, 333u}) {
        SCOPED_TRACE(::testing::Message() << "bpp " << bpp << " filter " << int(filter) << " pixels " << pixels);
        const std::size_t n = pixels * bpp;
        // One spare byte on each side catches writes outside the row.
        std::vector<uint8_t> prior(n), fast(n + 2), reference(n + 2);
        for (auto& b : prior) b = next();
        for (std::size_t i = 0; i < n + 2; ++i) fast[i] = reference[i] = next();
        ASSERT_TRUE(UnfilterReference(filter, reference.data() + 1, prior.data(), n, bpp));
        ASSERT_TRUE(Unfilter(filter, fast.data() + 1, prior.data(), n, bpp));
        EXPECT_EQ(fast, reference);
      }
    }
  }
}

TEST(PngFilters, UnknownFilterLeavesTheRowAlone) {
  std::vector<uint8_t> row = {1, 2, 3}, prior = {4, 5, 6};
  EXPECT_FALSE(Unfilter(5, row.data(), prior.data(), row.size(), 1));
  EXPECT_FALSE(UnfilterReference(5, row.data(), prior.data(), row.size(), 1));
  EXPECT_EQ(row, (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace tarvix::png
