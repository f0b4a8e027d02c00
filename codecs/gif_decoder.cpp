// The GIF decoder: bytes in, pixels out. It claims an input by its GIF87a/GIF89a signature (any
// case), walks the extensions up to the first image, decodes that image's LZW data itself (variable-length codes
// on a fixed 4096-entry table, clear and end-of-information codes, interlaced row order) and
// writes premultiplied B, G, R, A rows, bottom-up. The transparent index of the last graphic
// control extension before the image becomes four zero bytes.
//
// What it deliberately does not do: decode any image after the first, composite onto the
// logical screen (the image is shown at its own size, without its offset), or use the
// background colour, disposal methods, delays or plain-text extensions.
//
// Tolerance: data that ends without an end-of-information code, or in the middle of a data
// sub-block, is decoded as far as it goes; pixels it does not reach stay transparent. A code
// the table cannot hold yet, or data that yields no pixel at all, fails the decode.
//
// Memory: the caller's image, one byte per pixel of colour indices, and the image's compressed
// data gathered from its sub-blocks (no larger than the input). Sizes are checked before anything
// is allocated.
#include "codecs/gif_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "codecs/byte_reader.h"
#include "codecs/image_limits.h"

namespace tarvix {
namespace {

constexpr std::size_t kSignatureSize = 6;
constexpr std::size_t kScreenDescriptorEnd = 13;  // header and logical screen descriptor
constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kColourTableFlag = 0x80;
constexpr uint8_t kInterlaceFlag = 0x40;
constexpr uint8_t kTransparencyFlag = 0x01;

constexpr int kMaxCodeBits = 12;
constexpr std::size_t kTableSize = std::size_t{1} << kMaxCodeBits;
// Bytes the LZW stage may read or write beyond the data and index buffers (word-sized loads and
// short string copies), so its inner loop needs no bounds test per byte.
constexpr std::size_t kSlack = 16;

// The logical screen's fields this decoder uses.
struct Screen {
  std::size_t globalTable = 0;  // position of the global colour table in the input
  int globalEntries = 0;        // 0: no global table
};

// What the graphic control extensions before the image left in effect.
struct Control {
  bool transparent = false;
  uint8_t transparentIndex = 0;
};

struct ImageDescriptor {
  uint16_t width = 0, height = 0;
  bool interlaced = false;
  std::size_t table = 0;  // position of the colour table the image uses
  int entries = 0;        // its entry count; 0 when there is none
};

// 2^(size field + 1): the entry count of a colour table whose descriptor's packed byte is `packed`.
int TableEntries(uint8_t packed) { return 2 << (packed & 7); }

// The first six bytes, compared without regard to case.
bool SignatureMatches(std::span<const uint8_t> view) {
  if (view.size() < kSignatureSize) return false;
  char text[kSignatureSize];
  for (std::size_t i = 0; i < kSignatureSize; ++i) {
    const auto c = static_cast<char>(view[i]);
    text[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return std::memcmp(text, "gif89a", kSignatureSize) == 0 || std::memcmp(text, "gif87a", kSignatureSize) == 0;
}

// Logical screen descriptor (bytes 6 to 12) and the global colour table behind it.
GifError ReadScreen(ByteReader& in, Screen& screen) {
  uint8_t packed = 0;
  if (!in.Seek(10) || !in.Next8(packed) || !in.Seek(kScreenDescriptorEnd)) return GifError::Truncated;
  if ((packed & kColourTableFlag) != 0) {
    screen.globalTable = in.Position();
    screen.globalEntries = TableEntries(packed);
    if (!in.Skip(3 * static_cast<std::size_t>(screen.globalEntries))) return GifError::Truncated;
  }
  return GifError::None;
}

// Data sub-blocks up to and including the zero-length terminator.
GifError SkipSubBlocks(ByteReader& in) {
  for (;;) {
    uint8_t length = 0;
    if (!in.Next8(length)) return GifError::Truncated;
    if (length == 0) return GifError::None;
    if (!in.Skip(length)) return GifError::Truncated;
  }
}

// The extension whose introducer has just been read. Every kind is skipped as label and data
// sub-blocks; a graphic control extension also sets the transparency in effect (a later one
// replaces an earlier one).
GifError ReadExtension(ByteReader& in, Control& control) {
  uint8_t label = 0;
  if (!in.Next8(label)) return GifError::Truncated;
  if (label == kGraphicControlLabel) {
    // Block size (4), packed fields, delay (2 bytes), transparent colour index. A block too
    // short to hold the index sets nothing.
    uint8_t size = 0;
    if (in.Peek(size) && size >= 4 && in.Remaining() >= 5) {
      control.transparent = (*in.At(in.Position() + 1) & kTransparencyFlag) != 0;
      control.transparentIndex = *in.At(in.Position() + 4);
    }
  }
  return SkipSubBlocks(in);
}

// From the end of the global table to the first image separator, which is consumed.
GifError WalkToImage(ByteReader& in, Control& control) {
  for (;;) {
    uint8_t block = 0;
    if (!in.Next8(block)) return GifError::Truncated;
    if (block == 0x00) continue;  // stray padding between blocks
    if (block == kImageSeparator) return GifError::None;
    if (block != kExtensionIntroducer) return GifError::NoImage;
    if (const GifError error = ReadExtension(in, control); error != GifError::None) return error;
  }
}

// Image descriptor (after its separator) and local colour table; the local table wins.
GifError ReadImageDescriptor(ByteReader& in, const Screen& screen, ImageDescriptor& image) {
  uint16_t left = 0, top = 0;
  uint8_t packed = 0;
  if (!in.NextLittleEndian16(left) || !in.NextLittleEndian16(top) || !in.NextLittleEndian16(image.width) ||
      !in.NextLittleEndian16(image.height) || !in.Next8(packed)) {
    return GifError::Truncated;
  }
  image.interlaced = (packed & kInterlaceFlag) != 0;
  if ((packed & kColourTableFlag) != 0) {
    image.table = in.Position();
    image.entries = TableEntries(packed);
    if (!in.Skip(3 * static_cast<std::size_t>(image.entries))) return GifError::Truncated;
  } else {
    image.table = screen.globalTable;
    image.entries = screen.globalEntries;
  }
  if (image.entries == 0) return GifError::NoColourTable;
  // Only the first image is shown, at its own size, even on a larger screen or far off it.
  if (image.width == 0 || image.height == 0) return GifError::BadImageSize;
  if (!FitsDecoder(image.width, image.height)) return GifError::BadImageSize;
  return GifError::None;
}

// The image's data sub-blocks joined into one buffer (with kSlack zero bytes behind it). A
// missing terminator or a last sub-block cut short keeps what is there.
struct CompressedData {
  std::unique_ptr<uint8_t[]> bytes;
  std::size_t size = 0;
};

GifError GatherImageData(ByteReader& in, CompressedData& data) {
  data.bytes.reset(new (std::nothrow) uint8_t[in.Remaining() + kSlack]);
  if (!data.bytes) return GifError::OutOfMemory;
  uint8_t length = 0;
  while (in.Next8(length) && length != 0) {
    const std::size_t take = std::min<std::size_t>(length, in.Remaining());
    std::memcpy(data.bytes.get() + data.size, in.At(in.Position()), take);
    data.size += take;
    in.Skip(take);
  }
  std::memset(data.bytes.get() + data.size, 0, kSlack);
  return GifError::None;
}

inline uint64_t LoadLittleEndian64(const uint8_t* p) {
  uint64_t value = 0;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

// Codes of a variable width, least significant bit first, as GIF89a packs them.
class CodeReader {
 public:
  CodeReader(const uint8_t* data, std::size_t size) : next_(data), bitsLeft_(uint64_t{size} * 8) {}
  // false when fewer than `width` bits are left.
  bool Read(int width, uint32_t& code) {
    const auto bits = static_cast<unsigned>(width);
    if (bitsLeft_ < bits) return false;
    if (count_ < bits) {
      // Fill up to 56..63 bits; the data's slack keeps the word load inside the buffer.
      buffer_ |= LoadLittleEndian64(next_) << count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
    }
    code = static_cast<uint32_t>(buffer_ & ((uint64_t{1} << bits) - 1));
    buffer_ >>= bits;
    count_ -= bits;
    bitsLeft_ -= bits;
    return true;
  }

 private:
  const uint8_t* next_;
  uint64_t bitsLeft_;
  uint64_t buffer_ = 0;
  unsigned count_ = 0;
};

// Decodes LZW codes into colour indices. Every string the table holds was written to the output
// once already: the previous string followed by the first index of the current one. So a table
// entry is just where that copy starts and how long it is, and decoding a code copies bytes
// from earlier output.
class LzwDecoder {
 public:
  LzwDecoder(uint8_t* out, std::size_t total) : out_(out), total_(total) {}

  // Decodes until the end-of-information code, the end of the data, or `total` indices.
  GifError Decode(int minimumCodeSize, const CompressedData& data) {
    const uint32_t clear = uint32_t{1} << minimumCodeSize;
    const uint32_t endOfInformation = clear + 1;
    CodeReader codes(data.bytes.get(), data.size);
    int width = minimumCodeSize + 1;
    uint32_t next = clear + 2;
    bool havePrevious = false;
    std::size_t previousStart = 0;
    uint32_t previousLength = 0;

    while (written_ < total_) {
      uint32_t code = 0;
      if (!codes.Read(width, code)) break;  // no end-of-information code: keep what is there
      if (code == clear) {
        width = minimumCodeSize + 1;
        next = clear + 2;
        havePrevious = false;
        continue;
      }
      if (code == endOfInformation) break;
      const std::size_t start = written_;
      uint32_t length = 1;
      if (code < clear) {
        out_[written_] = static_cast<uint8_t>(code);
      } else if (!havePrevious) {
        return GifError::CodeOutOfRange;  // right after a clear the table holds only indices
      }
      if (havePrevious && next < kTableSize) {
        // The new entry: the previous string and the first index of this one.
        table_[next] = {static_cast<uint32_t>(previousStart), previousLength + 1};
        ++next;
        if (next == (uint32_t{1} << width) && width < kMaxCodeBits) ++width;
      }
      if (code > endOfInformation) {
        if (code >= next) return GifError::CodeOutOfRange;  // not in the table, nor being made
        length = table_[code].length;
        CopyString(table_[code].start, length);
      } else {
        ++written_;
      }
      havePrevious = true;
      previousStart = start;
      previousLength = length;
    }
    return GifError::None;
  }

  std::size_t Written() const { return written_; }

 private:
  struct Entry {
    uint32_t start;  // images hold fewer than 2^32 pixels (FitsDecoder)
    uint32_t length;
  };

  // Earlier output to the current position, cut at the end of the image.
  void CopyString(std::size_t from, uint32_t length) {
    const std::size_t count = std::min<std::size_t>(length, total_ - written_);
    uint8_t* dest = out_ + written_;
    const uint8_t* src = out_ + from;
    if (from + length > written_) {
      // The entry made for this very code: its last index is its own first, so the copy
      // overlaps itself and must go forward one byte at a time.
      for (std::size_t i = 0; i < count; ++i) dest[i] = src[i];
    } else if (length <= kSlack && count == length) {
      // Short strings: one fixed-size move (the bytes past `length` are rewritten later or lie
      // in the slack); loaded before stored, so an overlap of the over-read is harmless.
      uint8_t chunk[kSlack];
      std::memcpy(chunk, src, kSlack);
      std::memcpy(dest, chunk, kSlack);
    } else {
      std::memcpy(dest, src, count);
    }
    written_ += count;
  }

  uint8_t* out_;
  std::size_t total_;
  std::size_t written_ = 0;
  std::array<Entry, kTableSize> table_{};
};

// B, G, R, A of every index as stored in the image: the table's colours opaque, the
// transparent index four zero bytes, indices past the table opaque black.
std::array<uint32_t, 256> PixelTable(const ByteReader& in, const ImageDescriptor& image, const Control& control) {
  std::array<uint32_t, 256> pixels{};
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    uint8_t bgra[4] = {0, 0, 0, 255};
    if (i < static_cast<std::size_t>(image.entries)) {
      const uint8_t* rgb = in.At(image.table + 3 * i);
      bgra[0] = rgb[2];
      bgra[1] = rgb[1];
      bgra[2] = rgb[0];
    }
    if (control.transparent && i == control.transparentIndex) std::memset(bgra, 0, 4);
    std::memcpy(&pixels[i], bgra, 4);
  }
  return pixels;
}

// The image row of each decoded row: in order, or in the four passes of an interlaced image
// (every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1).
class RowOrder {
 public:
  RowOrder(int32_t height, bool interlaced) : height_(height), interlaced_(interlaced) {}
  int32_t Next() {
    if (!interlaced_) return row_++;
    static constexpr int32_t kStart[4] = {0, 4, 2, 1};
    static constexpr int32_t kStep[4] = {8, 8, 4, 2};
    while (pass_ < 4 && row_ >= height_) {
      if (++pass_ < 4) row_ = kStart[pass_];
    }
    const int32_t row = row_;
    if (pass_ < 4) row_ += kStep[pass_];
    return row;
  }

 private:
  int32_t height_;
  bool interlaced_;
  int32_t row_ = 0;
  int pass_ = 0;
};

// The decoded indices (`count` of them, in decode order) into the target's rows.
void WriteRows(const uint8_t* indices, std::size_t count, const std::array<uint32_t, 256>& pixels,
               const PixelBuffer& target, bool interlaced) {
  const auto width = static_cast<std::size_t>(target.width);
  RowOrder order(target.height, interlaced);
  for (std::size_t done = 0; done < count; done += width) {
    const std::size_t columns = std::min(width, count - done);
    uint8_t* row = target.Row(order.Next());
    const uint8_t* source = indices + done;
    for (std::size_t x = 0; x < columns; ++x) std::memcpy(row + 4 * x, &pixels[source[x]], 4);
  }
}

}  // namespace

struct GifDecoder::State {
  Screen screen;
  Control control;
  ImageDescriptor image;
  int minimumCodeSize = 0;
  CompressedData data;
};

GifDecoder::GifDecoder(std::span<const uint8_t> data) : in_(data) {}
GifDecoder::~GifDecoder() = default;

bool GifDecoder::HasSignature(std::span<const uint8_t> data) { return SignatureMatches(data); }

GifError GifDecoder::ReadHeader(GifHeader& header) {
  state_.reset();
  if (!SignatureMatches(in_.Slice(0, in_.Size()))) return GifError::BadSignature;
  auto state = std::unique_ptr<State>(new (std::nothrow) State());
  if (!state) return GifError::OutOfMemory;
  ByteReader in = in_;
  if (const GifError e = ReadScreen(in, state->screen); e != GifError::None) return e;
  if (const GifError e = WalkToImage(in, state->control); e != GifError::None) return e;
  if (const GifError e = ReadImageDescriptor(in, state->screen, state->image); e != GifError::None) return e;
  uint8_t minimumCodeSize = 0;
  if (!in.Next8(minimumCodeSize)) return GifError::Truncated;
  if (minimumCodeSize < 1 || minimumCodeSize > 8) return GifError::BadCodeSize;
  state->minimumCodeSize = minimumCodeSize;
  if (const GifError e = GatherImageData(in, state->data); e != GifError::None) return e;
  header.width = state->image.width;
  header.height = state->image.height;
  state_ = std::move(state);
  return GifError::None;
}

GifError GifDecoder::Decode(const PixelBuffer& target) {
  endedEarly_ = false;
  if (!state_) return GifError::NoImage;
  const ImageDescriptor& image = state_->image;
  if (target.bits == nullptr || target.width != image.width || target.height != image.height) {
    return GifError::BadImageSize;
  }
  const std::size_t total = std::size_t{image.width} * image.height;
  std::unique_ptr<uint8_t[]> indices(new (std::nothrow) uint8_t[total + kSlack]);
  auto lzw = std::unique_ptr<LzwDecoder>(new (std::nothrow) LzwDecoder(indices.get(), total));
  if (!indices || !lzw) return GifError::OutOfMemory;
  if (const GifError e = lzw->Decode(state_->minimumCodeSize, state_->data); e != GifError::None) return e;
  if (lzw->Written() == 0) return GifError::NoImageData;

  WriteRows(indices.get(), lzw->Written(), PixelTable(in_, image, state_->control), target, image.interlaced);
  endedEarly_ = lzw->Written() < total;
  hasAlpha_ = state_->control.transparent || endedEarly_;
  return GifError::None;
}

}  // namespace tarvix
