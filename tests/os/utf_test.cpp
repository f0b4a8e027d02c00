// The one UTF-8 <-> UTF-16 conversion and its rule for malformed input: each byte that does not
// begin a well-formed sequence stands for one U+FFFD, and the conversion says it was not well formed.
#include "os/utf.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvix::os {
namespace {

TEST(Utf, WellFormedTextGoesThereAndBack) {
  const std::string text = "a\xC3\xA9\xE6\xB5\x8B\xF0\x9F\x98\x80z";  // a, é, 测, U+1F600, z
  std::u16string utf16;
  ASSERT_TRUE(Utf16FromUtf8(text, utf16));
  EXPECT_EQ(utf16, (std::u16string{u'a', 0x00E9, 0x6D4B, 0xD83D, 0xDE00, u'z'}));
  std::string back;
  ASSERT_TRUE(Utf8FromUtf16(utf16, back));
  EXPECT_EQ(back, text);
  std::u16string withNul;
  EXPECT_TRUE(Utf16FromUtf8(std::string("a\0b", 3), withNul));  // NUL is a character like any other
  EXPECT_EQ(withNul.size(), 3u);
}

TEST(Utf, EachMalformedByteStandsForOneReplacementCharacter) {
  constexpr char16_t R = 0xFFFD;
  const struct {
    const char* what;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"stray continuation byte", "a\x80z", {u'a', R, u'z'}},
      {"byte that never starts a sequence", "\xFF\xC1", {R, R}},
      {"sequence cut short at the end", "a\xE6\xB5", {u'a', R, R}},
      {"sequence broken by another byte", "\xE6z\x8B", {R, u'z', R}},
      {"overlong form", "\xC0\x80", {R, R}},
      {"surrogate", "\xED\xA0\x80", {R, R, R}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string utf16;
    EXPECT_FALSE(Utf16FromUtf8(c.utf8, utf16));
    EXPECT_EQ(utf16, c.utf16);
  }
  std::string utf8;
  EXPECT_FALSE(Utf8FromUtf16(std::u16string{u'a', 0xD800, u'b', 0xDC00}, utf8));
  EXPECT_EQ(utf8, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tarvix::os
