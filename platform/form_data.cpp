// The binary form data: one control record after a short header, little-endian throughout.
//
//   header   "TVXF", version (u16, 1)
//   record   type (name), name (name), index (i32), properties (bag), persisted (bag),
//            child count (count), the children's records, back to front
//   bag      entry count (count), then per entry: key (name), kind (u8), value
//   value    1 Int16: i16   2 Int32: i32   3 Boolean: u8 0 or 1   4 Single: f32 bits
//            5 Double: f64 bits   6 text: count + bytes   7 byte array: count + bytes
//   name     count + 1..255 bytes
//   count    unsigned LEB128, at most 32 bits, in its shortest form
//
// The reader accepts exactly what the writer produces: a count in a longer form than needed, a
// boolean byte other than 0 or 1, an empty name, a key repeated in one bag (keys compare without
// regard to case), more than kMaxEntries entries in a bag, an index below -1, nesting deeper
// than kMaxDepth or bytes after the record are refused. Every count is checked against the bytes
// left before anything is allocated. So a form restored from the data and saved again writes the
// same bytes. The writer itself checks nothing: an empty or over-long name, an index below -1,
// deeper nesting or a larger bag is written as it is and refused when read.
#include <bit>
#include <cstring>

#include "platform/form_data.h"

namespace tarvix {
namespace {

constexpr uint8_t kMagic[4] = {'T', 'V', 'X', 'F'};
constexpr uint16_t kVersion = 1;
constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxNameLength = 255;
// A control stores a few dozen values; keys are looked up one by one, so a bag stays small.
constexpr uint32_t kMaxEntries = 1024;

enum class ValueKind : uint8_t { Int16 = 1, Int32 = 2, Boolean = 3, Single = 4, Double = 5, Text = 6, Bytes = 7 };

// The fewest bytes a record can take: two one-byte names, the index, two empty bags, no children.
constexpr std::size_t kMinRecordSize = 2 + 2 + 4 + 1 + 1 + 1;
// The fewest bytes a bag entry can take: a one-byte key, the kind, an empty text.
constexpr std::size_t kMinEntrySize = 2 + 1 + 1;

// ---- writing ----

class Writer {
 public:
  void Bytes(const void* data, std::size_t size) {
    if (size == 0) return;
    const std::size_t at = out_.size();
    out_.resize(at + size);
    std::memcpy(out_.data() + at, data, size);
  }
  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v) { LittleEndian(v, 2); }
  void U32(uint32_t v) { LittleEndian(v, 4); }
  void U64(uint64_t v) { LittleEndian(v, 8); }
  void Count(uint64_t v) {
    do {
      const auto low = static_cast<uint8_t>(v & 0x7F);
      v >>= 7;
      U8(v != 0 ? static_cast<uint8_t>(low | 0x80) : low);
    } while (v != 0);
  }
  void Text(const std::string& text) {
    Count(text.size());
    Bytes(text.data(), text.size());
  }
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  void LittleEndian(uint64_t v, int size) {
    for (int i = 0; i < size; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> out_;
};

struct ValueWriter {
  Writer& out;
  void operator()(int16_t v) const {
    out.U8(static_cast<uint8_t>(ValueKind::Int16));
    out.U16(static_cast<uint16_t>(v));
  }
  void operator()(int32_t v) const {
    out.U8(static_cast<uint8_t>(ValueKind::Int32));
    out.U32(static_cast<uint32_t>(v));
  }
  void operator()(bool v) const {
    out.U8(static_cast<uint8_t>(ValueKind::Boolean));
    out.U8(v ? 1 : 0);
  }
  void operator()(float v) const {
    out.U8(static_cast<uint8_t>(ValueKind::Single));
    out.U32(std::bit_cast<uint32_t>(v));
  }
  void operator()(double v) const {
    out.U8(static_cast<uint8_t>(ValueKind::Double));
    out.U64(std::bit_cast<uint64_t>(v));
  }
  void operator()(const std::string& v) const {
    out.U8(static_cast<uint8_t>(ValueKind::Text));
    out.Text(v);
  }
  void operator()(const std::vector<uint8_t>& v) const {
    out.U8(static_cast<uint8_t>(ValueKind::Bytes));
    out.Count(v.size());
    out.Bytes(v.data(), v.size());
  }
};

void WriteBag(Writer& out, const PropertyBag& bag) {
  out.Count(bag.Entries().size());
  for (const PropertyBag::Entry& entry : bag.Entries()) {
    out.Text(entry.key);
    std::visit(ValueWriter{out}, entry.value);
  }
}

void WriteRecord(Writer& out, const ControlRecord& record) {
  out.Text(record.type);
  out.Text(record.name);
  out.U32(static_cast<uint32_t>(record.index));
  WriteBag(out, record.properties);
  WriteBag(out, record.persisted);
  out.Count(record.children.size());
  for (const ControlRecord& child : record.children) WriteRecord(out, child);
}

// ---- reading ----

enum class FormDataError {
  None,
  Truncated,
  BadMagic,
  BadVersion,
  LongCount,
  BadName,
  BadIndex,
  UnknownKind,
  BadBoolean,
  DuplicateKey,
  TooManyEntries,
  TooManyChildren,
  TooDeep,
  TrailingBytes,
};

const char* Describe(FormDataError error) {
  switch (error) {
    case FormDataError::None: return "no error";
    case FormDataError::Truncated: return "the data ends early";
    case FormDataError::BadMagic: return "not form data (bad signature)";
    case FormDataError::BadVersion: return "unsupported form data version";
    case FormDataError::LongCount: return "a count is not in its shortest form or exceeds 32 bits";
    case FormDataError::BadName: return "a name is empty or longer than 255 bytes";
    case FormDataError::BadIndex: return "a control-array index is below -1";
    case FormDataError::UnknownKind: return "unknown value kind";
    case FormDataError::BadBoolean: return "a boolean is neither 0 nor 1";
    case FormDataError::DuplicateKey: return "a key appears twice in one property set";
    case FormDataError::TooManyEntries: return "more property entries than allowed or than the data can hold";
    case FormDataError::TooManyChildren: return "more child controls than the data can hold";
    case FormDataError::TooDeep: return "controls nested too deeply";
    case FormDataError::TrailingBytes: return "bytes after the form";
  }
  return "invalid form data";
}

class Reader {
 public:
  Reader(const uint8_t* data, std::size_t size) : p_(data), left_(size) {}

  std::size_t Left() const { return left_; }

  FormDataError Bytes(void* out, std::size_t size) {
    if (left_ < size) return FormDataError::Truncated;
    if (size != 0) std::memcpy(out, p_, size);
    p_ += size;
    left_ -= size;
    return FormDataError::None;
  }
  FormDataError LittleEndian(uint64_t& v, int size) {
    if (left_ < static_cast<std::size_t>(size)) return FormDataError::Truncated;
    v = 0;
    for (int i = 0; i < size; ++i) v |= static_cast<uint64_t>(p_[i]) << (8 * i);
    p_ += size;
    left_ -= static_cast<std::size_t>(size);
    return FormDataError::None;
  }
  FormDataError Count(uint32_t& v) {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      if (left_ == 0) return FormDataError::Truncated;
      const uint8_t byte = *p_++;
      --left_;
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) {
        // A last byte of zero after others means a longer form than needed.
        if ((byte == 0 && shift != 0) || value > 0xFFFFFFFFu) return FormDataError::LongCount;
        v = static_cast<uint32_t>(value);
        return FormDataError::None;
      }
      if (shift >= 28) return FormDataError::LongCount;
    }
  }
  // A count of bytes that follow; checked against what is left before the caller allocates.
  FormDataError Length(uint32_t& v) {
    if (const FormDataError e = Count(v); e != FormDataError::None) return e;
    return v > left_ ? FormDataError::Truncated : FormDataError::None;
  }
  FormDataError Name(std::string& out) {
    uint32_t length = 0;
    if (const FormDataError e = Length(length); e != FormDataError::None) return e;
    if (length == 0 || length > kMaxNameLength) return FormDataError::BadName;
    out.resize(length);
    return Bytes(out.data(), length);
  }

 private:
  const uint8_t* p_;
  std::size_t left_;
};

#define TARVIX_TRY(expr)                                              \
  do {                                                                \
    if (const FormDataError e_ = (expr); e_ != FormDataError::None) { \
      return e_;                                                      \
    }                                                                 \
  } while (false)

FormDataError ReadValue(Reader& in, PropertyValue& value) {
  uint8_t kind = 0;
  TARVIX_TRY(in.Bytes(&kind, 1));
  uint64_t bits = 0;
  switch (static_cast<ValueKind>(kind)) {
    case ValueKind::Int16:
      TARVIX_TRY(in.LittleEndian(bits, 2));
      value = static_cast<int16_t>(static_cast<uint16_t>(bits));
      return FormDataError::None;
    case ValueKind::Int32:
      TARVIX_TRY(in.LittleEndian(bits, 4));
      value = static_cast<int32_t>(static_cast<uint32_t>(bits));
      return FormDataError::None;
    case ValueKind::Boolean:
      TARVIX_TRY(in.LittleEndian(bits, 1));
      if (bits > 1) return FormDataError::BadBoolean;
      value = bits == 1;
      return FormDataError::None;
    case ValueKind::Single:
      TARVIX_TRY(in.LittleEndian(bits, 4));
      value = std::bit_cast<float>(static_cast<uint32_t>(bits));
      return FormDataError::None;
    case ValueKind::Double:
      TARVIX_TRY(in.LittleEndian(bits, 8));
      value = std::bit_cast<double>(bits);
      return FormDataError::None;
    case ValueKind::Text: {
      uint32_t length = 0;
      TARVIX_TRY(in.Length(length));
      std::string text(length, '\0');
      TARVIX_TRY(in.Bytes(text.data(), length));
      value = std::move(text);
      return FormDataError::None;
    }
    case ValueKind::Bytes: {
      uint32_t length = 0;
      TARVIX_TRY(in.Length(length));
      std::vector<uint8_t> bytes(length);
      TARVIX_TRY(in.Bytes(bytes.data(), length));
      value = std::move(bytes);
      return FormDataError::None;
    }
  }
  return FormDataError::UnknownKind;
}

FormDataError ReadBag(Reader& in, PropertyBag& bag) {
  uint32_t count = 0;
  TARVIX_TRY(in.Count(count));
  if (count > kMaxEntries || count > in.Left() / kMinEntrySize) return FormDataError::TooManyEntries;
  for (uint32_t i = 0; i < count; ++i) {
    std::string key;
    TARVIX_TRY(in.Name(key));
    if (bag.Contains(key)) return FormDataError::DuplicateKey;
    PropertyValue value;
    TARVIX_TRY(ReadValue(in, value));
    bag.Write(key, value);
  }
  return FormDataError::None;
}

FormDataError ReadRecord(Reader& in, ControlRecord& record, int depth) {
  if (depth > kMaxDepth) return FormDataError::TooDeep;
  TARVIX_TRY(in.Name(record.type));
  TARVIX_TRY(in.Name(record.name));
  uint64_t index = 0;
  TARVIX_TRY(in.LittleEndian(index, 4));
  record.index = static_cast<int32_t>(static_cast<uint32_t>(index));
  if (record.index < -1) return FormDataError::BadIndex;
  TARVIX_TRY(ReadBag(in, record.properties));
  TARVIX_TRY(ReadBag(in, record.persisted));
  uint32_t children = 0;
  TARVIX_TRY(in.Count(children));
  if (children > in.Left() / kMinRecordSize) return FormDataError::TooManyChildren;
  // One at a time: what is allocated follows what has been read, even for a count that lies.
  for (uint32_t i = 0; i < children; ++i) TARVIX_TRY(ReadRecord(in, record.children.emplace_back(), depth + 1));
  return FormDataError::None;
}

FormDataError ReadForm(Reader& in, ControlRecord& form) {
  uint8_t magic[4] = {};
  TARVIX_TRY(in.Bytes(magic, sizeof magic));
  if (std::memcmp(magic, kMagic, sizeof magic) != 0) return FormDataError::BadMagic;
  uint64_t version = 0;
  TARVIX_TRY(in.LittleEndian(version, 2));
  if (version != kVersion) return FormDataError::BadVersion;
  TARVIX_TRY(ReadRecord(in, form, 1));
  return in.Left() == 0 ? FormDataError::None : FormDataError::TrailingBytes;
}

#undef TARVIX_TRY

}  // namespace

std::vector<uint8_t> EncodeFormData(const ControlRecord& form) {
  Writer out;
  out.Bytes(kMagic, sizeof kMagic);
  out.U16(kVersion);
  WriteRecord(out, form);
  return out.Take();
}

bool DecodeFormData(const uint8_t* data, std::size_t size, ControlRecord& form, std::string* error) {
  ControlRecord decoded;
  Reader in(data, size);
  const FormDataError result = data == nullptr && size != 0 ? FormDataError::Truncated : ReadForm(in, decoded);
  if (result != FormDataError::None) {
    if (error != nullptr) *error = Describe(result);
    return false;
  }
  form = std::move(decoded);
  return true;
}

}  // namespace tarvix
