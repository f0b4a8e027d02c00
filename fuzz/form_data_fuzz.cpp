// Any bytes through the form data reader. What it accepts must be written back byte for byte, as a
// form restored and saved at design time is; what it refuses must come with a reason.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/form_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 18)) return 0;
  tarvix::ControlRecord form;
  std::string error;
  if (!tarvix::DecodeFormData(data, size, form, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  const std::vector<uint8_t> again = tarvix::EncodeFormData(form);
  if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
  return 0;
}
