// An image backend for tests that records the largest image a decode asked for and refuses
// nothing, so a test can show that hostile sizes are refused before memory is requested.
#pragma once

#include <algorithm>
#include <cstdint>

#include "imaging/dib_backend.h"

namespace tarvix::testing {

class RecordingBackend final : public ForwardingDibBackend {
 public:
  DibSection CreateDibSection(int32_t w, int32_t h) override {
    largest = std::max<int64_t>(largest, int64_t{w} * h * 4);
    return inner_.CreateDibSection(w, h);
  }

  int64_t largest = 0;  // bytes
};

}  // namespace tarvix::testing
