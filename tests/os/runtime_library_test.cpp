// Address arithmetic of the run-time library helpers.
#include "os/runtime_library.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace tarvix {
namespace {

// Each row adds a signed offset to an unsigned 32-bit address; when the true sum falls below 0 or
// above 0xFFFFFFFF the result is 0, for example 0x10 + -0x11 would be -1 and 0xFFFFFFF0 + 0x10
// would be 0x100000000.
TEST(AddToAddress, GivesZeroWhenTheSumWouldWrap) {
  struct Row {
    uint32_t address;
    int32_t offset;
    uint32_t sum;
  } rows[] = {
      {0x1000u, 0x10, 0x1010u},          {0x1000u, -0x10, 0xFF0u},         {0x10u, -0x11, 0u},
      {0xFFFFFFF0u, 0x0F, 0xFFFFFFFFu},  {0xFFFFFFF0u, 0x10, 0u},          {0x7FFFFFFFu, INT32_MAX, 0xFFFFFFFEu},
      {0x80000000u, INT32_MIN, 0u},      {0u, INT32_MIN, 0u},              {0xFFFFFFFFu, INT32_MIN, 0x7FFFFFFFu},
  };
  for (const Row& row : rows) {
    // Names the row's operands, so a failure shows which sum broke.
    SCOPED_TRACE(std::to_string(row.address) + " + " + std::to_string(row.offset));
    EXPECT_EQ(AddToAddress(row.address, row.offset), row.sum);
  }
}

}  // namespace
}  // namespace tarvix
