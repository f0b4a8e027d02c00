// The PNG decoder: bytes in, pixels out. It walks the chunks, inflates the image data (with the
// zlib library its caller hands it, else with the engine's own decoder), undoes the filters and
// the Adam7 interlace, and converts every colour type and bit depth into premultiplied B, G, R, A
// rows, bottom-up, in the caller's buffer.
//
// What it deliberately does not do: apply gamma, chromaticity, ICC or sBIT information, use bKGD,
// or decode more than the first image of animated files. Chunk CRCs are checked only when a zlib
// library is handed in; chunk order is not enforced (a later IHDR replaces an earlier one).
//
// Inflating: the own streaming inflate first, over the IDAT chunks where they lie in the input
// (a file read through a byte source gathers them into one buffer), into a window of rows after
// 32 KiB of history; so a decode holds the image, the window and two rows besides its input.
// When the own inflate refuses the stream, or the image fails on the data it gave, the decode
// starts again the way the library-first order takes: the library a row at a time (else in one
// call), and the own one-shot InflateData over the gathered data where the library refuses or is
// missing. Since the own streaming inflate accepts no stream that the one-shot one refuses and
// both give every stream's true bytes, the two orders end every input alike.
#include "codecs/png_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "codecs/byte_reader.h"
#include "codecs/image_limits.h"
#include "codecs/inflate.h"
#include "codecs/png_filters.h"
#include "codecs/png_pixels.h"

namespace tarvix {
namespace {

constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

constexpr uint32_t ChunkType(const char (&name)[5]) {
  return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) |
         (uint32_t(uint8_t(name[2])) << 8) | uint32_t(uint8_t(name[3]));
}
constexpr uint32_t kIHDR = ChunkType("IHDR");
constexpr uint32_t kPLTE = ChunkType("PLTE");
constexpr uint32_t kTRNS = ChunkType("tRNS");
constexpr uint32_t kIDAT = ChunkType("IDAT");
constexpr uint32_t kIEND = ChunkType("IEND");

// Adam7 passes 1-7, and the whole image as pass 8 (used for non-interlaced images).
struct PassGeometry {
  int32_t rowStart, columnStart, rowStep, columnStep;
};
constexpr std::array<PassGeometry, 8> kPasses = {{
    {0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
    {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}, {0, 0, 1, 1},
}};
constexpr std::size_t kWholeImage = 7;

struct Chunk {
  uint32_t type = 0;
  const uint8_t* typeAndData = nullptr;  // 4 type bytes, then `length` data bytes
  uint32_t length = 0;
  uint32_t storedCrc = 0;
  const uint8_t* Data() const { return typeAndData + 4; }
};

// Chunks of a byte range, read in place.
class StreamChunks {
 public:
  static constexpr bool kInPlace = true;  // chunk data stays valid after the next Read
  explicit StreamChunks(std::span<const uint8_t> view) : view_(view) {}
  int64_t Size() const { return static_cast<int64_t>(view_.size()); }
  // The chunk at `offset` (its length field already checked to lie inside the input).
  bool Read(int64_t offset, uint32_t length, Chunk& chunk) {
    const uint8_t* p = view_.data() + offset;
    chunk.typeAndData = p + 4;
    chunk.type = LoadBigEndian32(p + 4);
    chunk.length = length;
    chunk.storedCrc = LoadBigEndian32(p + 8 + length);
    return true;
  }
  bool ReadLength(int64_t offset, uint32_t& length) {
    if (offset + 4 > Size()) return false;
    length = LoadBigEndian32(view_.data() + offset);
    return true;
  }

 private:
  std::span<const uint8_t> view_;
};

// Chunks of a byte source (a file), copied one at a time into a chunk buffer.
class SourceChunks {
 public:
  static constexpr bool kInPlace = false;
  explicit SourceChunks(PngByteSource& source) : source_(source), size_(source.Size()) {}
  int64_t Size() const { return size_; }
  bool ReadLength(int64_t offset, uint32_t& length) {
    uint8_t bytes[4];
    if (offset + 4 > size_ || !source_.ReadAt(offset, bytes, 4)) return false;
    length = LoadBigEndian32(bytes);
    return true;
  }
  bool Read(int64_t offset, uint32_t length, Chunk& chunk) {
    const std::size_t bytes = std::size_t{length} + 8;  // type, data, CRC
    if (buffer_.size() < bytes) buffer_.resize(bytes);
    if (!source_.ReadAt(offset + 4, buffer_.data(), bytes)) return false;
    chunk.typeAndData = buffer_.data();
    chunk.type = LoadBigEndian32(buffer_.data());
    chunk.length = length;
    chunk.storedCrc = LoadBigEndian32(buffer_.data() + 4 + length);
    return true;
  }

 private:
  PngByteSource& source_;
  int64_t size_;
  std::vector<uint8_t> buffer_;
};

// The concatenated IDAT payloads. It starts at half the input size and grows by a quarter of
// the input size beyond what is needed, so typical files need no or one reallocation.
class ImageDataBuffer {
 public:
  bool Append(const uint8_t* data, std::size_t length, int64_t inputSize) {
    if (size_ + length > capacity_) {
      const std::size_t wanted = capacity_ == 0 ? static_cast<std::size_t>(inputSize / 2 + 1)
                                                : size_ + length + static_cast<std::size_t>(inputSize / 4 + 1);
      const std::size_t capacity = std::max(wanted, size_ + length);
      std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]);
      if (!grown) return false;
      if (size_ != 0) std::memcpy(grown.get(), bytes_.get(), size_);
      bytes_ = std::move(grown);
      capacity_ = capacity;
    }
    std::memcpy(bytes_.get() + size_, data, length);
    size_ += length;
    return true;
  }
  const uint8_t* Data() const { return bytes_.get(); }
  std::size_t Size() const { return size_; }
  void Free() {
    bytes_.reset();
    size_ = capacity_ = 0;
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Where the filtered rows come from: a whole inflated buffer, or zlib a chunk at a time.
class RowFeed {
 public:
  virtual ~RowFeed() = default;
  // The next `length` filtered bytes, or null on failure. `previous` points into the row handed
  // out before (or elsewhere); a feed that moves that row updates it.
  virtual uint8_t* Next(std::size_t length, const uint8_t*& previous) = 0;
  // After the last row: whether the stream ended cleanly within the image data.
  virtual bool Finish() { return true; }
};

class BufferFeed final : public RowFeed {
 public:
  BufferFeed(uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint8_t* Next(std::size_t length, const uint8_t*&) override {
    if (length > size_ - position_) return nullptr;
    uint8_t* row = data_ + position_;
    position_ += length;
    return row;
  }

 private:
  uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Inflates with the own streaming decoder into a window of many rows after the 32 KiB of history
// that DEFLATE distances may reach. Rows are unfiltered in place, and the window is the history:
// so each row is handed out as a copy, in two row buffers used in turn (the other one holds the
// prior row). When the window runs out, the history and the unread bytes move to the front.
class OwnStreamFeed final : public RowFeed {
 public:
  static constexpr std::size_t kWindowBytes = 128 * 1024;

  OwnStreamFeed(std::span<const std::span<const uint8_t>> pieces, std::size_t maxRow, std::size_t expected)
      : stream_(pieces),
        buffer_(InflateStream::kHistoryBytes + std::max(kWindowBytes, 2 * maxRow)),
        rows_{std::vector<uint8_t>(maxRow), std::vector<uint8_t>(maxRow)},
        remaining_(expected) {}

  uint8_t* Next(std::size_t length, const uint8_t*&) override {
    if (end_ - position_ < length && !Refill(length)) return nullptr;
    current_ ^= 1;
    uint8_t* row = rows_[current_].data();
    std::memcpy(row, buffer_.data() + position_, length);
    position_ += length;
    return row;
  }

  // The stream must end within the image data, as the one-shot inflate requires.
  bool Finish() override {
    while (!ended_) {
      if (remaining_ == 0) {
        // The image is complete: only the end of the final block may follow.
        uint8_t* out = buffer_.data() + end_;
        return stream_.Inflate(buffer_.data(), out, out) == InflateStream::Status::Ended;
      }
      position_ = end_;  // no row is read any more
      Slide();
      if (!Inflate()) return false;
    }
    return true;
  }

 private:
  // Drops the bytes that are read and that the history does not need (none once the stream ended).
  void Slide() {
    const std::size_t history = ended_ ? 0 : InflateStream::kHistoryBytes;
    const std::size_t historyStart = end_ > history ? end_ - history : 0;
    const std::size_t from = std::min(position_, historyStart);
    if (from != 0) {
      std::memmove(buffer_.data(), buffer_.data() + from, end_ - from);
      end_ -= from;
      position_ -= from;
    }
  }

  // Inflates into the free part of the window, up to the image data's size.
  bool Inflate() {
    const std::size_t room = std::min(buffer_.size() - end_, remaining_);
    uint8_t* const start = buffer_.data() + end_;
    uint8_t* out = start;
    const InflateStream::Status status = stream_.Inflate(buffer_.data(), out, start + room);
    const auto written = static_cast<std::size_t>(out - start);
    end_ += written;
    remaining_ -= written;
    if (status == InflateStream::Status::Ended) ended_ = true;
    return status != InflateStream::Status::Failed;
  }

  bool Refill(std::size_t length) {
    // Moving the history costs: only when the window's free end runs short (of a row, or of a
    // quarter of the window, so that a moves stays rare even for rows of a byte or two).
    if (buffer_.size() - end_ < std::max(length, kWindowBytes / 4)) Slide();
    while (end_ - position_ < length) {
      if (ended_) {
        // Data that ends early leaves rows of filter type 0 and zero samples, as a
        // zero-filled buffer would.
        const std::size_t missing = length - (end_ - position_);
        std::memset(buffer_.data() + end_, 0, missing);
        end_ += missing;
        break;
      }
      // Kept as guards: the rows never ask for more than the image data's size, and the window
      // always has room for the history and two rows.
      if (remaining_ == 0 || end_ == buffer_.size()) return false;
      if (!Inflate()) return false;
    }
    return true;
  }

  InflateStream stream_;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> rows_[2];
  int current_ = 0;
  std::size_t position_ = 0;  // next unread byte
  std::size_t end_ = 0;       // end of the inflated bytes
  std::size_t remaining_;     // bytes the image data may still produce
  bool ended_ = false;
};

// Inflates into a window of many rows, so the library works in long runs and copies little into
// its own history; rows are handed out in place. When the window runs out, the row handed out
// last (the next row's prior) moves to the front with the unread bytes.
class ZlibStreamFeed final : public RowFeed {
 public:
  static constexpr std::size_t kWindowBytes = 128 * 1024;

  ZlibStreamFeed(ZlibCaller::Inflater& inflater, std::size_t maxRow, std::size_t expected)
      : inflater_(inflater), window_(std::max(kWindowBytes, 3 * maxRow)), remaining_(expected) {}

  uint8_t* Next(std::size_t length, const uint8_t*& previous) override {
    if (end_ - position_ < length && !Refill(length, previous)) return nullptr;
    uint8_t* row = window_.data() + position_;
    lastRow_ = position_;
    position_ += length;
    return row;
  }

  // The one-shot call accepts a stream that ends anywhere within the image data and refuses one
  // that holds more, or does not end properly; the chunked decode must agree with it.
  bool Finish() override {
    while (!ended_ && remaining_ > 0) {
      const std::size_t n = std::min(remaining_, window_.size());
      std::size_t written = 0;
      if (!Inflate(window_.data(), n, written)) return false;
    }
    if (ended_) return true;
    uint8_t extra = 0;
    std::size_t written = 0;
    return inflater_.Read(&extra, 1, &written) == kZlibStreamEnd && written == 0;
  }

 private:
  bool Inflate(uint8_t* dest, std::size_t length, std::size_t& written) {
    const int status = inflater_.Read(dest, length, &written);
    remaining_ -= written;
    if (status == kZlibStreamEnd) {
      ended_ = true;
      return true;
    }
    return status == kZlibOk && written > 0;
  }

  bool Refill(std::size_t length, const uint8_t*& previous) {
    // Keep the last row (when it is the prior) and what is not read yet.
    const bool keepPrior = previous == window_.data() + lastRow_ + 1;
    const std::size_t keepFrom = keepPrior ? lastRow_ : position_;
    std::memmove(window_.data(), window_.data() + keepFrom, end_ - keepFrom);
    end_ -= keepFrom;
    position_ -= keepFrom;
    lastRow_ = 0;
    if (keepPrior) previous = window_.data() + 1;

    while (end_ - position_ < length) {
      const std::size_t room = std::min(window_.size() - end_, remaining_);
      std::size_t written = 0;
      if (ended_ || room == 0) {
        // Data that ends early leaves rows of filter type 0 and zero samples, as a
        // zero-filled buffer would.
        const std::size_t missing = length - (end_ - position_);
        std::memset(window_.data() + end_, 0, missing);
        end_ += missing;
        break;
      }
      if (!Inflate(window_.data() + end_, room, written)) return false;
      end_ += written;
    }
    return true;
  }

  ZlibCaller::Inflater& inflater_;
  std::vector<uint8_t> window_;
  std::size_t position_ = 0;  // next unread byte
  std::size_t end_ = 0;       // end of the inflated bytes
  std::size_t lastRow_ = 0;
  std::size_t remaining_;     // bytes the image data may still produce
  bool ended_ = false;
};

struct Header {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t bitDepth = 0;
  uint8_t colourType = 0;
  uint8_t interlace = 0;
};

}  // namespace

// One decode of one input.
class PngDecoder::Load {
 public:
  Load(ZlibCaller* zlib, PngInflateOrder order) : zlibFound_(zlib != nullptr), zlib_(zlib), order_(order) {}

  template <class Chunks>
  PngError Walk(Chunks& chunks);
  // After the walk: whether there is an image to decode, and its palette.
  PngError Prepare(PngInfo& info);
  PngError Decode(const PixelBuffer& target);
  bool HasAlpha() const {
    return header_.colourType == 4 || header_.colourType == 6 || transparencyKey_ != -1;
  }

 private:
  PngError OnHeader(const Chunk& chunk);
  PngError OnPalette(const Chunk& chunk);
  void OnTransparency(const Chunk& chunk);
  bool CrcMatches(const Chunk& chunk);

  int BitsPerPixel() const;
  std::size_t FilterDistance() const { return std::max<std::size_t>(1, (BitsPerPixel() + 7) / 8); }
  std::size_t RowBytes(int64_t columns) const {
    return static_cast<std::size_t>((BitsPerPixel() * columns + 7) / 8);
  }
  void PassSize(std::size_t pass, int64_t& columns, int64_t& rows) const;
  int64_t ExpectedDataSize() const;

  PngError Reconstruct(RowFeed& feed, const PixelBuffer& target);
  PngError InflateOwnAndReconstruct(const PixelBuffer& target);
  PngError InflateAndReconstruct(const PixelBuffer& target);
  void PreparePalette();

  Header header_;
  bool haveHeader_ = false;
  int32_t transparencyKey_ = -1;
  std::vector<uint8_t> palette_;
  bool paletteRead_ = false;
  std::vector<uint8_t> paletteAlpha_;
  // The image data: where it lies in the input (OwnFirst over data read in place), or gathered.
  std::vector<std::span<const uint8_t>> imageDataPieces_;
  ImageDataBuffer imageData_;
  std::size_t imageDataSize_ = 0;
  int64_t expectedSize_ = 0;
  bool zlibFound_ = false;
  ZlibCaller* zlib_ = nullptr;
  PngInflateOrder order_;
  int64_t inputSize_ = 0;
};

int PngDecoder::Load::BitsPerPixel() const {
  const int d = header_.bitDepth;
  switch (header_.colourType) {
    case 6: return 4 * d;
    case 4: return 2 * d;
    case 2: return 3 * d;
    default: return d;  // grey, palette
  }
}

void PngDecoder::Load::PassSize(std::size_t pass, int64_t& columns, int64_t& rows) const {
  const PassGeometry& g = kPasses[pass];
  columns = header_.width / g.columnStep + (g.columnStart < header_.width % g.columnStep ? 1 : 0);
  rows = header_.height / g.rowStep + (g.rowStart < header_.height % g.rowStep ? 1 : 0);
}

int64_t PngDecoder::Load::ExpectedDataSize() const {
  if (header_.interlace == 0) return int64_t{header_.height} * (RowBytes(header_.width) + 1);
  // A pass without columns still counts its rows' filter bytes: an upper bound is all it is for.
  int64_t size = 0;
  for (std::size_t pass = 0; pass < 7; ++pass) {
    int64_t columns = 0, rows = 0;
    PassSize(pass, columns, rows);
    size += rows * (RowBytes(columns) + 1);
  }
  return size;
}

bool PngDecoder::Load::CrcMatches(const Chunk& chunk) {
  if (chunk.storedCrc == 0) return true;  // a stored CRC of 0 is never verified
  return zlib_->Crc32(0, chunk.typeAndData, std::size_t{chunk.length} + 4) == chunk.storedCrc;
}

PngError PngDecoder::Load::OnHeader(const Chunk& chunk) {
  if (!CrcMatches(chunk)) return PngError::BadCrc;
  if (chunk.length < 13) return PngError::BadHeader;
  const uint8_t* d = chunk.Data();
  Header h;
  const uint32_t width = LoadBigEndian32(d);
  const uint32_t height = LoadBigEndian32(d + 4);
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return PngError::BadHeader;
  h.width = static_cast<int32_t>(width);
  h.height = static_cast<int32_t>(height);
  h.bitDepth = d[8];
  h.colourType = d[9];
  h.interlace = d[12];
  if (d[10] != 0 || d[11] != 0) return PngError::BadHeader;  // compression and filter method
  // Only the depth and colour-type pairs that PNG (ISO/IEC 15948) allows.
  const uint8_t depth = h.bitDepth;
  bool pairAllowed = false;
  switch (h.colourType) {
    case 0: pairAllowed = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;
    case 3: pairAllowed = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
    case 2: case 4: case 6: pairAllowed = depth == 8 || depth == 16; break;
    default: break;
  }
  if (!pairAllowed || h.interlace > 1) return PngError::BadHeader;
  if (!FitsDecoder(uint64_t(h.width), uint64_t(h.height))) return PngError::BadHeader;
  header_ = h;
  haveHeader_ = true;
  expectedSize_ = ExpectedDataSize();
  return PngError::None;
}

PngError PngDecoder::Load::OnPalette(const Chunk& chunk) {
  if (header_.colourType == 0 || header_.colourType == 4) return PngError::None;
  if (!CrcMatches(chunk)) return PngError::BadCrc;
  if (chunk.length % 3 != 0) return PngError::BadHeader;
  palette_.assign(chunk.Data(), chunk.Data() + chunk.length);
  paletteRead_ = true;
  return PngError::None;
}

void PngDecoder::Load::OnTransparency(const Chunk& chunk) {
  if (header_.colourType == 4 || header_.colourType == 6) return;
  if (!CrcMatches(chunk)) return;  // a damaged tRNS is ignored, not an error
  const uint8_t* d = chunk.Data();
  const uint32_t n = chunk.length;
  paletteAlpha_.assign(d, d + n);
  switch (header_.colourType) {
    case 0:
      transparencyKey_ = n >= 2 ? d[1] : -1;
      break;
    case 2:
      transparencyKey_ = n >= 6 ? (int32_t{d[1]} << 16) | (int32_t{d[3]} << 8) | d[5] : -1;
      break;
    case 3:
      if (paletteAlpha_.size() < 256) paletteAlpha_.resize(256, 255);
      transparencyKey_ = 0;
      break;
    default:
      break;
  }
  if (transparencyKey_ == -1) paletteAlpha_.clear();  // too short for its colour type: dropped
}

template <class Chunks>
PngError PngDecoder::Load::Walk(Chunks& chunks) {
  inputSize_ = chunks.Size();
  int32_t position = 8;  // the running end position, a signed 32-bit number as stored
  for (;;) {
    uint32_t length = 0;
    if (!chunks.ReadLength(position, length)) return PngError::Truncated;  // no IEND
    if (length > 0x7FFFFFFFu) return PngError::ChunkTooLong;
    int32_t next = 0;
    if (__builtin_add_overflow(position, static_cast<int32_t>(length), &next) ||
        __builtin_add_overflow(next, 12, &next)) {
      return PngError::Overflow;
    }
    if (next > chunks.Size()) return PngError::Truncated;
    Chunk chunk;
    if (!chunks.Read(position, length, chunk)) return PngError::Truncated;
    if (!zlibFound_) chunk.storedCrc = 0;  // CRCs are checked only with a zlib library
    position = next;

    if (length < 1) {
      if (chunk.type == kIEND) return PngError::None;
      continue;
    }
    PngError error = PngError::None;
    switch (chunk.type) {
      case kIHDR: error = OnHeader(chunk); break;
      case kPLTE: error = OnPalette(chunk); break;
      case kTRNS: OnTransparency(chunk); break;
      case kIDAT:
        if (!CrcMatches(chunk)) return PngError::BadCrc;
        if (Chunks::kInPlace && order_ == PngInflateOrder::OwnFirst) {
          imageDataPieces_.emplace_back(chunk.Data(), length);
        } else if (!imageData_.Append(chunk.Data(), length, inputSize_)) {
          return PngError::OutOfMemory;
        }
        imageDataSize_ += length;
        break;
      case kIEND: return PngError::None;
      default: break;  // ancillary and unknown chunks have no effect
    }
    if (error != PngError::None) return error;
  }
}

void PngDecoder::Load::PreparePalette() {
  const uint8_t type = header_.colourType;
  if (paletteRead_ || (type != 0 && type != 3)) return;
  palette_.assign(768, 0);
  const int d = header_.bitDepth;
  if (type == 0 && d <= 8) {
    const int levels = (1 << d) - 1;
    const int step = 255 / levels;
    for (int i = 1; i <= levels; ++i) {
      std::memset(&palette_[static_cast<std::size_t>(i) * 3], i * step, 3);
    }
  } else if (type == 3 && d == 1) {
    std::memset(&palette_[3], 0xFF, 3);  // a 1-bit palette image without PLTE is black and white
  }
}

PngError PngDecoder::Load::Reconstruct(RowFeed& feed, const PixelBuffer& target) {
  png::PixelConverter converter(header_.colourType, header_.bitDepth, transparencyKey_, palette_,
                                paletteAlpha_);
  const std::size_t bpp = FilterDistance();
  const std::size_t maxRow = RowBytes(header_.width);
  std::vector<uint8_t> zeroRow(maxRow + 1, 0);
  std::vector<uint32_t> scratch;  // converted pixels of an interlaced pass row
  const bool interlaced = header_.interlace != 0;
  if (interlaced) scratch.resize(static_cast<std::size_t>(header_.width));

  const std::size_t firstPass = interlaced ? 0 : kWholeImage;
  const std::size_t lastPass = interlaced ? 6 : kWholeImage;
  for (std::size_t pass = firstPass; pass <= lastPass; ++pass) {
    int64_t columns = 0, rows = 0;
    PassSize(pass, columns, rows);
    if (columns == 0 || rows == 0) continue;  // an empty pass takes no bytes
    const PassGeometry& g = kPasses[pass];
    const std::size_t rowBytes = RowBytes(columns);
    const uint8_t* prior = zeroRow.data() + 1;
    for (int64_t r = 0; r < rows; ++r) {
      uint8_t* row = feed.Next(rowBytes + 1, prior);
      if (row == nullptr) return PngError::InflateFailed;
      // An unknown filter leaves the row as it is, but is fatal in an interlaced image.
      if (!png::Unfilter(row[0], row + 1, prior, rowBytes, bpp) && interlaced) return PngError::BadFilter;
      prior = row + 1;

      const int32_t y = static_cast<int32_t>(g.rowStart + r * g.rowStep);
      auto* out = reinterpret_cast<uint32_t*>(target.Row(y));
      if (!interlaced) {
        if (!converter.Convert(row + 1, out, static_cast<std::size_t>(columns))) {
          return PngError::PaletteIndexOutOfRange;
        }
        continue;
      }
      if (!converter.Convert(row + 1, scratch.data(), static_cast<std::size_t>(columns))) {
        return PngError::PaletteIndexOutOfRange;
      }
      for (int64_t c = 0; c < columns; ++c) {
        std::memcpy(out + g.columnStart + c * g.columnStep, &scratch[static_cast<std::size_t>(c)], 4);
      }
    }
  }
  return feed.Finish() ? PngError::None : PngError::InflateFailed;
}

PngError PngDecoder::Load::Prepare(PngInfo& info) {
  if (!haveHeader_ || imageDataSize_ == 0) return PngError::NoImageData;
  PreparePalette();
  info.width = header_.width;
  info.height = header_.height;
  info.bitDepth = header_.bitDepth;
  info.colourType = header_.colourType;
  info.interlaced = header_.interlace != 0;
  return PngError::None;
}

PngError PngDecoder::Load::Decode(const PixelBuffer& target) {
  if (target.bits == nullptr || target.width != header_.width || target.height != header_.height) {
    return PngError::BadHeader;
  }
  PngError error = PngError::InflateFailed;
  if (order_ == PngInflateOrder::OwnFirst) {
    error = InflateOwnAndReconstruct(target);
    if (error != PngError::None) {
      // Start again the library-first way, from a clean image, over the gathered data.
      target.Clear();
      for (const std::span<const uint8_t> piece : imageDataPieces_) {
        if (!imageData_.Append(piece.data(), piece.size(), inputSize_)) return PngError::OutOfMemory;
      }
      imageDataPieces_.clear();
      error = InflateAndReconstruct(target);
    }
  } else {
    error = InflateAndReconstruct(target);
  }
  imageData_.Free();
  return error;
}

PngError PngDecoder::Load::InflateOwnAndReconstruct(const PixelBuffer& target) {
  const std::span<const uint8_t> gathered(imageData_.Data(), imageData_.Size());
  using Pieces = std::span<const std::span<const uint8_t>>;
  const Pieces pieces = imageDataPieces_.empty() ? Pieces(&gathered, 1) : Pieces(imageDataPieces_);
  OwnStreamFeed feed(pieces, RowBytes(header_.width) + 1, static_cast<std::size_t>(expectedSize_));
  return Reconstruct(feed, target);
}

PngError PngDecoder::Load::InflateAndReconstruct(const PixelBuffer& target) {
  // With a library: inflate a row at a time straight into the image. A refusal by the library
  // (a damaged header or checksum, for instance) falls through to the engine's own inflate,
  // as a failed one-shot call would.
  if (zlibFound_) {
    // The Adler-32 value is not verified: a library that refused a wrong one would only send
    // the same bytes through the own inflate, which never reads it.
    if (auto inflater = zlib_->NewInflater();
        inflater && inflater->Begin(imageData_.Data(), imageData_.Size(), /*checkTrailer=*/false)) {
      ZlibStreamFeed feed(*inflater, RowBytes(header_.width) + 1, static_cast<std::size_t>(expectedSize_));
      const PngError error = Reconstruct(feed, target);
      if (error != PngError::InflateFailed) return error;
      target.Clear();
    }
  }

  const auto expected = static_cast<std::size_t>(expectedSize_);
  std::unique_ptr<uint8_t[]> filtered(new (std::nothrow) uint8_t[expected]);
  if (!filtered) return PngError::OutOfMemory;
  std::size_t produced = 0;
  bool inflated = false;
  if (zlibFound_) {
    // A library without streaming entry points: one call for the whole image.
    std::size_t length = expected;
    inflated = zlib_->Uncompress(filtered.get(), &length, imageData_.Data(), imageData_.Size()) == kZlibOk;
    produced = length;
  }
  if (!inflated) inflated = InflateData(filtered.get(), expected, imageData_.Data(), imageData_.Size(), &produced);
  if (!inflated) return PngError::InflateFailed;
  imageData_.Free();
  // Data that decompresses to fewer bytes than the header implies: the rest reads as zeros.
  std::memset(filtered.get() + produced, 0, expected - produced);
  BufferFeed feed(filtered.get(), expected);
  return Reconstruct(feed, target);
}

PngDecoder::PngDecoder(ZlibCaller* zlib, PngInflateOrder order) : zlib_(zlib), order_(order) {}
PngDecoder::~PngDecoder() = default;

bool PngDecoder::HasSignature(std::span<const uint8_t> data) {
  return data.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), data.begin());
}

template <class Chunks>
PngError PngDecoder::ReadChunks(Chunks& chunks, PngInfo& info) {
  load_ = std::make_unique<Load>(zlib_, order_);
  PngError error = load_->Walk(chunks);
  if (error == PngError::None) error = load_->Prepare(info);
  if (error != PngError::None) load_.reset();
  return error;
}

PngError PngDecoder::ReadHeader(std::span<const uint8_t> data, PngInfo& info) {
  if (!HasSignature(data)) return PngError::BadSignature;
  // Offsets are signed 32-bit numbers; larger inputs are read only up to that size.
  StreamChunks chunks(data.first(std::min<std::size_t>(data.size(), std::numeric_limits<int32_t>::max())));
  return ReadChunks(chunks, info);
}

PngError PngDecoder::ReadHeader(PngByteSource& source, PngInfo& info) {
  uint8_t signature[kSignature.size()];
  if (!source.ReadAt(0, signature, sizeof signature) || !HasSignature(signature)) return PngError::BadSignature;
  SourceChunks chunks(source);
  return ReadChunks(chunks, info);
}

PngError PngDecoder::Decode(const PixelBuffer& target) {
  if (!load_) return PngError::NoImageData;
  const PngError error = load_->Decode(target);
  hasAlpha_ = error == PngError::None && load_->HasAlpha();
  load_.reset();
  return error;
}

}  // namespace tarvix
