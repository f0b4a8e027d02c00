// PropertyBag: a control's persisted values, read back with the conversions a form reader makes.
//
// Every read goes through one numeric view of the stored value: integers, booleans (True is -1)
// and floating-point numbers as they are, texts when they hold a decimal number. Integer reads
// round that number to nearest, ties to even, and give the default when it does not fit; a
// single-precision read gives the default for a finite number beyond its range. Byte arrays are
// never converted.
#include "platform/property_bag.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tarvix {
namespace {

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldAscii(x) == FoldAscii(y);
         });
}

std::string_view TrimSpaces(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// A decimal number written as text ("12", " -3.5 ", "+1e3"); "True" and "False" as -1 and 0.
std::optional<double> NumberOfText(std::string_view text) {
  text = TrimSpaces(text);
  if (EqualsIgnoringAsciiCase(text, "true")) return -1.0;
  if (EqualsIgnoringAsciiCase(text, "false")) return 0.0;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

struct NumberOfValue {
  std::optional<double> operator()(int16_t v) const { return v; }
  std::optional<double> operator()(int32_t v) const { return v; }
  std::optional<double> operator()(bool v) const { return v ? -1.0 : 0.0; }
  std::optional<double> operator()(float v) const { return v; }
  std::optional<double> operator()(double v) const { return v; }
  std::optional<double> operator()(const std::string& v) const { return NumberOfText(v); }
  std::optional<double> operator()(const std::vector<uint8_t>&) const { return std::nullopt; }
};

std::optional<double> NumberOf(const PropertyValue& value) { return std::visit(NumberOfValue{}, value); }

bool IsNumeric(const PropertyValue& value) {
  return !std::holds_alternative<std::string>(value) && !std::holds_alternative<std::vector<uint8_t>>(value);
}

// Round to nearest, ties to even, then the range of Int; anything else gives nothing.
template <typename Int>
std::optional<Int> ToInteger(std::optional<double> number) {
  if (!number || std::isnan(*number)) return std::nullopt;
  const double rounded = std::nearbyint(*number);
  if (rounded < static_cast<double>(std::numeric_limits<Int>::min()) ||
      rounded > static_cast<double>(std::numeric_limits<Int>::max())) {
    return std::nullopt;
  }
  return static_cast<Int>(rounded);
}

std::string NumberText(double value, bool singlePrecision) {
  char buffer[64];
  const auto result = singlePrecision ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value))
                                      : std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Stored and default values are the same when both are numbers of equal value (so an Int16 100
// equals an Int32 100, True equals -1) or of one other kind with equal contents.
bool SameValue(const PropertyValue& a, const PropertyValue& b) {
  if (IsNumeric(a) && IsNumeric(b)) {
    const auto x = NumberOf(a);
    const auto y = NumberOf(b);
    return x && y && *x == *y;
  }
  return a == b;
}

}  // namespace

bool PropertyKeysEqual(const std::string& a, const std::string& b) { return EqualsIgnoringAsciiCase(a, b); }

const PropertyValue* PropertyBag::Find(const std::string& key) const {
  for (const Entry& entry : entries_) {
    if (PropertyKeysEqual(entry.key, key)) return &entry.value;
  }
  return nullptr;
}

int16_t PropertyBag::ReadInt16(const std::string& key, int16_t defaultValue) const {
  const PropertyValue* value = Find(key);
  return value ? ToInteger<int16_t>(NumberOf(*value)).value_or(defaultValue) : defaultValue;
}

int32_t PropertyBag::ReadInt32(const std::string& key, int32_t defaultValue) const {
  const PropertyValue* value = Find(key);
  return value ? ToInteger<int32_t>(NumberOf(*value)).value_or(defaultValue) : defaultValue;
}

bool PropertyBag::ReadBool(const std::string& key, bool defaultValue) const {
  const PropertyValue* value = Find(key);
  if (value == nullptr) return defaultValue;
  const auto number = NumberOf(*value);
  if (!number || std::isnan(*number)) return defaultValue;
  return *number != 0;
}

float PropertyBag::ReadFloat(const std::string& key, float defaultValue) const {
  const PropertyValue* value = Find(key);
  if (value == nullptr) return defaultValue;
  const auto number = NumberOf(*value);
  if (!number) return defaultValue;
  if (std::isfinite(*number) && std::fabs(*number) > static_cast<double>(std::numeric_limits<float>::max())) {
    return defaultValue;
  }
  return static_cast<float>(*number);
}

double PropertyBag::ReadDouble(const std::string& key, double defaultValue) const {
  const PropertyValue* value = Find(key);
  return value ? NumberOf(*value).value_or(defaultValue) : defaultValue;
}

std::string PropertyBag::ReadText(const std::string& key, const std::string& defaultValue) const {
  const PropertyValue* value = Find(key);
  if (value == nullptr) return defaultValue;
  if (const auto* text = std::get_if<std::string>(value)) return *text;
  if (const auto* flag = std::get_if<bool>(value)) return *flag ? "True" : "False";
  if (const auto* single = std::get_if<float>(value)) return NumberText(*single, true);
  if (const auto* number = std::get_if<double>(value)) return NumberText(*number, false);
  if (const auto* small = std::get_if<int16_t>(value)) return std::to_string(*small);
  if (const auto* large = std::get_if<int32_t>(value)) return std::to_string(*large);
  return defaultValue;
}

std::optional<std::vector<uint8_t>> PropertyBag::ReadBytes(const std::string& key) const {
  const PropertyValue* value = Find(key);
  if (value == nullptr) return std::nullopt;
  if (const auto* bytes = std::get_if<std::vector<uint8_t>>(value)) return *bytes;
  return std::nullopt;
}

void PropertyBag::Write(const std::string& key, const PropertyValue& value) {
  for (Entry& entry : entries_) {
    if (PropertyKeysEqual(entry.key, key)) {
      entry.value = value;
      return;
    }
  }
  entries_.push_back(Entry{key, value});
}

void PropertyBag::Write(const std::string& key, const PropertyValue& value, const PropertyValue& defaultValue) {
  if (SameValue(value, defaultValue)) {
    Remove(key);
  } else {
    Write(key, value);
  }
}

void PropertyBag::Remove(const std::string& key) {
  std::erase_if(entries_, [&](const Entry& entry) { return PropertyKeysEqual(entry.key, key); });
}

}  // namespace tarvix
