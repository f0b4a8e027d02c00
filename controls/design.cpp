/*
 * Decodes a stored design into a control record and has the control build its parts from that
 * record.
 */
#include "controls/design.h"

#include "platform/form_data.h"

namespace tarvix {

bool BuildDesignOnce(UserControl& control, std::span<const uint8_t> design, bool& built) {
  if (built) return true;
  built = true;
  ControlRecord record;
  if (!DecodeFormData(design.data(), design.size(), record, nullptr)) return false;
  return control.BuildParts(record);
}

}  // namespace tarvix
