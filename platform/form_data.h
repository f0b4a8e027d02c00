// The stored form data: a form and its controls, each with the runtime's own properties (geometry
// in twips, captions, colours, fonts) and, for user and windowless controls, their persisted set.
//
// Two spellings of the same data: a readable description (resources/*.form, written by hand, with
// image bytes taken from files beside it) and the binary form data that the build compiles from it
// and the program carries as a resource. Decoding and encoding the binary form are exact inverses,
// so a form restored and saved at design time writes the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/property_bag.h"

namespace tarvix {

struct ControlRecord {
  // "Form", "Panel", "Label", "PlainImage", "Shape", "Timer", or the class name of a user or
  // windowless control ("PngImage", "ucBtn", ...).
  std::string type;
  std::string name;
  int32_t index = -1;  // control-array index; -1 when not in an array
  PropertyBag properties;  // the runtime's own properties
  PropertyBag persisted;   // the control's own persisted set (user and windowless controls)
  std::vector<ControlRecord> children;  // back to front
  friend bool operator==(const ControlRecord&, const ControlRecord&) = default;
};

// The binary form data.
std::vector<uint8_t> EncodeFormData(const ControlRecord& form);
// False, with a reason in `error`, for data that is not well-formed; never reads past `size`.
bool DecodeFormData(const uint8_t* data, std::size_t size, ControlRecord& form, std::string* error = nullptr);

// The readable description. File references are resolved against `baseDirectory`.
bool ParseFormDescription(const std::string& text, const std::string& baseDirectory, ControlRecord& form,
                          std::string* error = nullptr);
// The same, also listing the files that the description's byte arrays were read from (for the
// build's dependency tracking).
bool ParseFormDescription(const std::string& text, const std::string& baseDirectory, ControlRecord& form,
                          std::string* error, std::vector<std::string>* filesRead);

}  // namespace tarvix
