// The one conversion between UTF-8 (the engine's and the seams' text) and UTF-16 (the system's
// wide text on Windows), and the one rule for malformed input:
//
//   A byte of UTF-8 that does not begin a well-formed sequence (a stray continuation byte, a byte
//   that never starts one, a sequence cut short or broken by another byte, an overlong form, a
//   surrogate or a value past U+10FFFF) stands for one U+FFFD, and decoding goes on at the next
//   byte. A UTF-16 surrogate without its partner stands for one U+FFFD.
//
// Each conversion says whether its input was well formed. Text shown to a person is shown with
// the replacement characters; a name that must be exact (a file, a library) is refused instead:
// see the callers (platform/win32/utf16.h). NUL characters are converted like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvix::os {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code point of the sequence at `i`, moving `i` past it (past one byte for a malformed one,
// which gives kReplacementCharacter). `i` must be below text.size().
char32_t DecodeUtf8At(std::string_view text, std::size_t& i, bool* wellFormed = nullptr);

// true when the input was well formed; `out` holds the conversion either way.
bool Utf16FromUtf8(std::string_view utf8, std::u16string& out);
bool Utf8FromUtf16(std::u16string_view utf16, std::string& out);

}  // namespace tarvix::os
