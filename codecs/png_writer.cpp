/*
 * Encode clears the output vector and returns false for every input.
 */
#include "codecs/png_writer.h"

namespace tarvix {

bool cPNGwriter::Encode(const c32bppDIB&, const std::string&, std::vector<uint8_t>& out) {
  out.clear();
  return false;
}

}  // namespace tarvix
