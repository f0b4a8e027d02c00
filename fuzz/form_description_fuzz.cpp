// Any text through the form description parser. What it accepts must be form data that the
// reader accepts and gives back unchanged: the compiler never writes data the program would
// refuse. File references point into a folder that does not exist, so they fail as a missing
// file would.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/form_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  tarvix::ControlRecord form;
  std::string error;
  if (!tarvix::ParseFormDescription(text, "/nonexistent-form-folder", form, &error)) {
    if (error.rfind("line ", 0) != 0) std::abort();
    return 0;
  }
  const std::vector<uint8_t> encoded = tarvix::EncodeFormData(form);
  tarvix::ControlRecord decoded;
  if (!tarvix::DecodeFormData(encoded.data(), encoded.size(), decoded) || !(decoded == form)) {
    std::abort();
  }
  return 0;
}
