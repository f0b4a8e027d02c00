// The one byte reader of the decoders: little- and big-endian fields of a byte range, read at an
// offset or from a cursor. Every read checks the range and fails rather than run past its end;
// the Load functions read fields the caller has already checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvix {

// The four bytes of a 32-bit value reversed (PNG's big-endian fields to native and back).
constexpr uint32_t SwapByteOrder(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

inline uint16_t LoadLittleEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadLittleEndian32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint32_t LoadBigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  std::size_t Size() const { return bytes_.size(); }
  bool Has(uint64_t at, uint64_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }
  // The byte at `at`, and a part of the range: only for places already checked with Has.
  const uint8_t* At(uint64_t at) const { return bytes_.data() + at; }
  std::span<const uint8_t> Slice(uint64_t at, uint64_t count) const {
    return bytes_.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
  }

  // ---- Fields at an offset.
  bool U8(uint64_t at, uint8_t& value) const {
    if (!Has(at, 1)) return false;
    value = bytes_[static_cast<std::size_t>(at)];
    return true;
  }
  bool LittleEndian16(uint64_t at, uint16_t& value) const {
    if (!Has(at, 2)) return false;
    value = LoadLittleEndian16(At(at));
    return true;
  }
  bool LittleEndian32(uint64_t at, uint32_t& value) const {
    if (!Has(at, 4)) return false;
    value = LoadLittleEndian32(At(at));
    return true;
  }
  bool LittleEndianSigned32(uint64_t at, int32_t& value) const {
    uint32_t raw = 0;
    if (!LittleEndian32(at, raw)) return false;
    value = static_cast<int32_t>(raw);
    return true;
  }
  bool BigEndian32(uint64_t at, uint32_t& value) const {
    if (!Has(at, 4)) return false;
    value = LoadBigEndian32(At(at));
    return true;
  }

  // ---- Fields from the cursor, which each read moves past what it read.
  std::size_t Position() const { return position_; }
  std::size_t Remaining() const { return bytes_.size() - position_; }
  bool Seek(std::size_t position) {
    if (position > bytes_.size()) return false;
    position_ = position;
    return true;
  }
  bool Skip(std::size_t count) { return count <= Remaining() && Seek(position_ + count); }
  bool Peek(uint8_t& value) const { return U8(position_, value); }
  bool Next8(uint8_t& value) { return Peek(value) && Skip(1); }
  bool NextLittleEndian16(uint16_t& value) { return LittleEndian16(position_, value) && Skip(2); }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace tarvix
