// A control's persisted property set: named values that a control reads when it is restored and
// writes when the form is saved at design time. Keys compare without regard to case; the order in
// which a control writes its values is the order in which they are stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvix {

// One stored value. The alternatives are the kinds the stored form data can hold.
using PropertyValue = std::variant<int16_t, int32_t, bool, float, double, std::string, std::vector<uint8_t>>;

class PropertyBag {
 public:
  struct Entry {
    std::string key;  // as first written
    PropertyValue value;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // The stored value, or the default when the key is absent. A stored value of another kind is
  // converted the way the form's reader converts (numbers between each other, booleans as 0/-1,
  // texts of numbers); what cannot be converted gives the default.
  int16_t ReadInt16(const std::string& key, int16_t defaultValue) const;
  int32_t ReadInt32(const std::string& key, int32_t defaultValue) const;
  bool ReadBool(const std::string& key, bool defaultValue) const;
  float ReadFloat(const std::string& key, float defaultValue) const;
  double ReadDouble(const std::string& key, double defaultValue) const;
  std::string ReadText(const std::string& key, const std::string& defaultValue) const;
  // Absent or not a byte array: nullopt.
  std::optional<std::vector<uint8_t>> ReadBytes(const std::string& key) const;
  const PropertyValue* Find(const std::string& key) const;
  bool Contains(const std::string& key) const { return Find(key) != nullptr; }

  // Writes a value. A value equal to the default is not stored (and an earlier one is removed),
  // as the form's writer does; without a default it is always stored. A key written again keeps
  // its place and takes the new value.
  void Write(const std::string& key, const PropertyValue& value);
  void Write(const std::string& key, const PropertyValue& value, const PropertyValue& defaultValue);
  void Remove(const std::string& key);
  void Clear() { entries_.clear(); }

  const std::vector<Entry>& Entries() const { return entries_; }
  bool Empty() const { return entries_.empty(); }
  friend bool operator==(const PropertyBag&, const PropertyBag&) = default;

 private:
  std::vector<Entry> entries_;
};

// Case-insensitive comparison of keys (ASCII letters; other bytes compare as they are).
bool PropertyKeysEqual(const std::string& a, const std::string& b);

}  // namespace tarvix
