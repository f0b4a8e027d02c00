// Scan-line arithmetic and byte order, shared by the decoders.
#include "codecs/byte_reader.h"

#include <gtest/gtest.h>

#include <climits>

#include "codecs/image_limits.h"

namespace tarvix {
namespace {

// Each row is bits per pixel, width and the expected row size padded to four bytes. For example,
// 24 bits x 3 pixels is 72 bits, which is 9 bytes and rounds up to 12. A zero width or zero bits
// gives 0; -1 marks rejected input.
TEST(ScanLineBytes, PadsRowsToFourBytes) {
  struct Row {
    int32_t bits, width, bytes;
  } rows[] = {
      {24, 3, 12}, {1, 33, 8},   {1, 32, 4},  {1, 1, 4},   {4, 9, 8},   {8, 5, 8},         {32, 7, 28},
      {24, 0, 0},  {0, 100, 0},  {255, 1, 32}, {-1, 4, -1}, {256, 4, -1}, {8, -1, -1},
      {255, INT32_MAX, -1},  // beyond a signed 32-bit length
  };
  for (const Row& row : rows) {
    // Names the row in any failure message.
    SCOPED_TRACE(std::to_string(row.bits) + " bits x " + std::to_string(row.width));
    EXPECT_EQ(ScanLineBytes(row.bits, row.width), row.bytes);
  }
}

TEST(SwapByteOrder, ReversesAllFourBytesIncludingTheSignBit) {
  EXPECT_EQ(SwapByteOrder(0x12345678u), 0x78563412u);
  // The top bit lands in the low byte intact.
  EXPECT_EQ(SwapByteOrder(0x80000000u), 0x00000080u);
  EXPECT_EQ(SwapByteOrder(0x000000FFu), 0xFF000000u);
  EXPECT_EQ(SwapByteOrder(0xFFFFFF7Fu), 0x7FFFFFFFu);
  // Two swaps restore the value.
  EXPECT_EQ(SwapByteOrder(SwapByteOrder(0xCBF43926u)), 0xCBF43926u);
}

}  // namespace
}  // namespace tarvix
