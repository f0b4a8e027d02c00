// Small hand-made PNG files for tests: chunks with their CRCs, and image data as a zlib stream
// of stored blocks, so no compressor is needed and every byte is known.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvix::testing {

using Bytes = std::vector<uint8_t>;

inline uint32_t Crc32(const uint8_t* data, std::size_t length, uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void PutBigEndian32(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// A zlib stream (header 78 01, stored blocks of at most 65535 bytes, Adler-32 trailer).
inline Bytes StoredZlib(const Bytes& data) {
  Bytes out = {0x78, 0x01};
  std::size_t pos = 0;
  do {
    const std::size_t n = std::min<std::size_t>(65535, data.size() - pos);
    const bool last = pos + n == data.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(~n));
    out.push_back(static_cast<uint8_t>(~n >> 8));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
               data.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < data.size());
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian32(out, (b << 16) | a);
  return out;
}

class PngBuilder {
 public:
  PngBuilder() : bytes_{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A} {}

  PngBuilder& Chunk(const std::string& type, const Bytes& data, bool goodCrc = true) {
    PutBigEndian32(bytes_, static_cast<uint32_t>(data.size()));
    const std::size_t start = bytes_.size();
    bytes_.insert(bytes_.end(), type.begin(), type.end());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    const uint32_t crc = Crc32(bytes_.data() + start, bytes_.size() - start);
    PutBigEndian32(bytes_, goodCrc ? crc : crc ^ 0x1u);
    return *this;
  }
  PngBuilder& Header(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, uint8_t interlace = 0) {
    Bytes d;
    PutBigEndian32(d, width);
    PutBigEndian32(d, height);
    d.insert(d.end(), {depth, colourType, 0, 0, interlace});
    return Chunk("IHDR", d);
  }
  // `filtered` is the image data before compression: filter byte, samples, per row.
  PngBuilder& Data(const Bytes& filtered) { return Chunk("IDAT", StoredZlib(filtered)); }
  PngBuilder& End() { return Chunk("IEND", {}); }
  PngBuilder& Raw(const Bytes& raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  const Bytes& Build() const { return bytes_; }

 private:
  Bytes bytes_;
};

}  // namespace tarvix::testing
