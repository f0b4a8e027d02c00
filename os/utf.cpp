// UTF-8 <-> UTF-16 under the one rule of os/utf.h.
#include "os/utf.h"

namespace tarvix::os {

// The lead byte gives the length and its payload bits, each continuation byte adds six bits, and
// the range is checked last; wellFormed is only ever cleared, so it collects faults across calls.
char32_t DecodeUtf8At(std::string_view text, std::size_t& i, bool* wellFormed) {
  const auto byte = [&](std::size_t at) { return static_cast<uint8_t>(text[at]); };
  const auto malformed = [&]() {
    ++i;
    if (wellFormed != nullptr) *wellFormed = false;
    return kReplacementCharacter;
  };
  const uint8_t lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length = 0;
  char32_t code = 0;
  // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 upwards only values past U+10FFFF, so
  // they fall to the else branch like stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return malformed();
  }
  // A sequence cut short consumes just its lead byte; the bytes after it are then decoded one by
  // one.
  if (i + length > text.size()) return malformed();
  for (std::size_t k = 1; k < length; ++k) {
    const uint8_t next = byte(i + k);
    if ((next & 0xC0) != 0x80) return malformed();
    // For E2 82 AC, code goes 0x02, 0x82, then 0x20AC.
    code = (code << 6) | (next & 0x3Fu);
  }
  // Overlong forms, surrogates and values past U+10FFFF are malformed too.
  const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  // E0 80 80 yields 0, below 0x800, and ED A0 80 yields 0xD800, a surrogate; both give U+FFFD.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return malformed();
  i += length;
  return code;
}

bool Utf16FromUtf8(std::string_view utf8, std::u16string& out) {
  out.clear();
  // Each byte yields at most one UTF-16 unit, so this is enough.
  out.reserve(utf8.size());
  bool wellFormed = true;
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t code = DecodeUtf8At(utf8, i, &wellFormed);
    if (code < 0x10000) {
      out.push_back(static_cast<char16_t>(code));
    } else {
      // U+1F600 gives v = 0xF600, so the units 0xD83D then 0xDE00.
      const char32_t v = code - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return wellFormed;
}

bool Utf8FromUtf16(std::u16string_view utf16, std::string& out) {
  out.clear();
  out.reserve(utf16.size());
  bool wellFormed = true;
  const auto put = [&out](char32_t code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  };
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    // Only a high surrogate followed by a low one forms a pair; any other surrogate becomes
    // U+FFFD.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      put(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{utf16[i + 1]} - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      put(kReplacementCharacter);
      wellFormed = false;
    } else {
      put(unit);
    }
  }
  return wellFormed;
}

}  // namespace tarvix::os
