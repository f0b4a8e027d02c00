// PropertyBag: keys without regard to ASCII case, the writer's rule for defaults, and the reads
// that convert between kinds as the form's reader does (rounding ties to even, out of range and
// byte arrays giving the default).
#include "platform/property_bag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvix {
namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::string> Keys(const PropertyBag& bag) {
  std::vector<std::string> keys;
  for (const auto& entry : bag.Entries()) keys.push_back(entry.key);
  return keys;
}

TEST(PropertyBag, KeysCompareWithoutAsciiCaseOnly) {
  EXPECT_TRUE(PropertyKeysEqual("ShadowOpacity", "shadowopacity"));
  EXPECT_TRUE(PropertyKeysEqual("_extentx", "_EXTENTX"));
  EXPECT_FALSE(PropertyKeysEqual("Mask", "MaskUsed"));
  EXPECT_FALSE(PropertyKeysEqual("\xC3\x89", "\xC3\xA9"));  // É and é: only ASCII letters fold
  EXPECT_FALSE(PropertyKeysEqual("[", "{"));                 // 0x5B and 0x7B differ by the case bit only

  PropertyBag bag;
  bag.Write("Opacity", int32_t{40});
  bag.Write("Props", int32_t{5});
  bag.Write("OPACITY", int32_t{0});  // keeps its place and the spelling first written
  EXPECT_EQ(Keys(bag), (std::vector<std::string>{"Opacity", "Props"}));
  EXPECT_EQ(bag.ReadInt32("opacity", 100), 0);
  bag.Remove("PROPS");
  EXPECT_FALSE(bag.Contains("Props"));
}

TEST(PropertyBag, WriteWithDefaultStoresOnlyValuesThatDiffer) {
  const struct {
    const char* name;
    PropertyValue value, defaultValue;
    bool stored;
  } rows[] = {
      {"same Int32", int32_t{100}, int32_t{100}, false},
      {"Int16 equal to an Int32 default", int16_t{100}, int32_t{100}, false},
      {"True equal to -1", true, int32_t{-1}, false},
      {"Single equal to a Double default", 0.5f, 0.5, false},
      {"empty text", std::string(), std::string(), false},
      {"empty bytes", Bytes{}, Bytes{}, false},
      {"different Int32", int32_t{5}, int32_t{1}, true},
      {"text of a number is not the number", std::string("1"), int32_t{1}, true},
      {"bytes differ", Bytes{1}, Bytes{2}, true},
      {"NaN equals nothing", std::nan(""), std::nan(""), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PropertyBag bag;
    bag.Write("Key", row.value, row.defaultValue);
    EXPECT_EQ(bag.Contains("key"), row.stored);
  }

  // A value written again equal to its default removes the one stored before.
  PropertyBag bag;
  bag.Write("Opacity", int32_t{0}, int32_t{100});
  bag.Write("Props", int32_t{4}, int32_t{1});
  bag.Write("opacity", int32_t{100}, int32_t{100});
  EXPECT_EQ(Keys(bag), (std::vector<std::string>{"Props"}));
}

// A read converted (the same answer for two different defaults) or refused (each default back).
template <typename T>
std::optional<T> Converted(const std::function<T(T)>& read, T defaultA, T defaultB) {
  const T a = read(defaultA);
  const T b = read(defaultB);
  if (a == defaultA && b == defaultB) return std::nullopt;
  EXPECT_EQ(a, b);
  return a;
}

TEST(PropertyBag, ReadsConvertBetweenKindsLikeTheFormReader) {
  const auto none = std::nullopt;
  const struct {
    const char* name;
    PropertyValue stored;
    std::optional<int16_t> i16;
    std::optional<int32_t> i32;
    std::optional<bool> boolean;
    std::optional<double> number;  // ReadDouble, and ReadFloat where it fits
    std::optional<std::string> text;
  } rows[] = {
      {"Int16", int16_t{-5}, -5, -5, true, -5.0, "-5"},
      {"Int32 beyond Int16", int32_t{70000}, none, 70000, true, 70000.0, "70000"},
      {"Int32 just beyond Int16", int32_t{-32769}, none, -32769, true, -32769.0, "-32769"},
      {"True", true, -1, -1, true, -1.0, "True"},
      {"False", false, 0, 0, false, 0.0, "False"},
      {"tie rounds to even (down)", 2.5, 2, 2, true, 2.5, "2.5"},
      {"tie rounds to even (up)", 3.5, 4, 4, true, 3.5, "3.5"},
      {"negative tie", -2.5, -2, -2, true, -2.5, "-2.5"},
      {"rounds into range", 32767.4, 32767, 32767, true, 32767.4, "32767.4"},
      {"rounds out of range", 32767.5, none, 32768, true, 32767.5, "32767.5"},
      {"beyond Int32", 1e10, none, none, true, 1e10, "1e+10"},
      {"Single", 10.5f, 10, 10, true, 10.5, "10.5"},
      {"zero Single", 0.0f, 0, 0, false, 0.0, "0"},
      {"text of a number with spaces", std::string(" 42 "), 42, 42, true, 42.0, " 42 "},
      {"text with a plus sign", std::string("+7.5"), 8, 8, true, 7.5, "+7.5"},
      {"text True", std::string("true"), -1, -1, true, -1.0, "true"},
      {"text that is no number", std::string("abc"), none, none, none, none, "abc"},
      {"text of a number too large", std::string("1e400"), none, none, none, none, "1e400"},
      {"text with trailing letters", std::string("12px"), none, none, none, none, "12px"},
      {"empty text", std::string(), none, none, none, none, ""},
      {"byte array", Bytes{1, 2}, none, none, none, none, none},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PropertyBag bag;
    bag.Write("Value", row.stored);
    EXPECT_EQ(Converted<int16_t>([&](int16_t d) { return bag.ReadInt16("value", d); }, 11, 22), row.i16);
    EXPECT_EQ(Converted<int32_t>([&](int32_t d) { return bag.ReadInt32("value", d); }, 11, 22), row.i32);
    EXPECT_EQ(Converted<bool>([&](bool d) { return bag.ReadBool("value", d); }, false, true), row.boolean);
    EXPECT_EQ(Converted<double>([&](double d) { return bag.ReadDouble("value", d); }, 11, 22), row.number);
    EXPECT_EQ(Converted<float>([&](float d) { return bag.ReadFloat("value", d); }, 11, 22),
              row.number ? std::optional<float>(static_cast<float>(*row.number)) : std::nullopt);
    EXPECT_EQ(Converted<std::string>([&](std::string d) { return bag.ReadText("value", d); }, "x", "y"), row.text);
    EXPECT_EQ(bag.ReadBytes("value").has_value(), std::holds_alternative<Bytes>(row.stored));
  }
}

TEST(PropertyBag, ReadsOutOfRangeOrNotANumberGiveTheDefault) {
  PropertyBag bag;
  bag.Write("Huge", 1e300);
  bag.Write("NaN", std::nan(""));
  EXPECT_EQ(bag.ReadFloat("Huge", 3.0f), 3.0f);  // beyond the range of a Single
  EXPECT_EQ(bag.ReadInt32("NaN", 7), 7);
  EXPECT_EQ(bag.ReadBool("NaN", true), true);
  EXPECT_TRUE(std::isnan(bag.ReadFloat("NaN", 0.0f)));
  EXPECT_EQ(bag.ReadInt16("Missing", 9), 9);
  EXPECT_FALSE(bag.ReadBytes("Missing").has_value());
}

// The image control's save: every key with its default, the image always; only what differs from
// the defaults is stored, in the order written, and reads back under the stored data's lower-case
// spelling.
TEST(PropertyBag, ServesTheImageControlsSaveAndRestore) {
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
  PropertyBag bag;
  bag.Write("BackColor", int32_t{0xFFFFFF}, int32_t{0xFFFFFF});
  bag.Write("Image", gif);
  bag.Write("Scaler", int32_t{1}, int32_t{0});
  bag.Write("Opacity", int32_t{0}, int32_t{100});
  bag.Write("Mirror", int32_t{0}, int32_t{0});
  bag.Write("Enabled", true, true);
  bag.Write("MPointer", int16_t{0}, int16_t{0});
  bag.Write("OLEdrop", int16_t{1}, int16_t{0});
  bag.Write("GrayScale", int32_t{-1}, int32_t{-1});
  bag.Write("Props", int32_t{4}, int32_t{1});
  bag.Write("Intensity", 0.0f, 0.0f);
  EXPECT_EQ(Keys(bag), (std::vector<std::string>{"Image", "Scaler", "Opacity", "OLEdrop", "Props"}));

  EXPECT_EQ(bag.ReadBytes("image"), gif);
  EXPECT_EQ(bag.ReadInt32("scaler", 0), 1);
  EXPECT_EQ(bag.ReadInt32("opacity", 100), 0);
  EXPECT_EQ(bag.ReadInt16("oledrop", 0), 1);
  EXPECT_EQ(bag.ReadInt32("props", 1), 4);
  EXPECT_EQ(bag.ReadInt32("mirror", 0), 0);
  EXPECT_EQ(bag.ReadBool("enabled", true), true);
  EXPECT_EQ(bag.ReadFloat("intensity", 0.0f), 0.0f);

  // The button and the switch write without defaults: an empty caption is still stored.
  PropertyBag button;
  button.Write("Caption", std::string());
  button.Write("FontSize", 10.5f);
  button.Write("Checked", false);
  EXPECT_EQ(Keys(button), (std::vector<std::string>{"Caption", "FontSize", "Checked"}));
  EXPECT_EQ(button.ReadText("caption", "x"), "");
  EXPECT_EQ(button.ReadFloat("fontsize", 9.0f), 10.5f);
}

}  // namespace
}  // namespace tarvix
