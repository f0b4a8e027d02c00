// The engine's own DEFLATE decoder (RFC 1951) for the zlib streams (RFC 1950) of PNG image data.
//
// What it decodes: stored, fixed and dynamic blocks up to the final one, from input given in
// pieces, into the room its caller gives, stopping where the room ends and going on at the next
// call. The bytes before the room are the history: the one-shot InflateData gives the whole
// output (a distance may reach back to the output's start), a streaming caller at least 32 KiB.
// What it deliberately does not do: examine the two zlib header bytes, read the Adler-32 trailer,
// or limit distances to 32 KiB (distance codes 30 and 31 are decoded, continuing the table's
// pattern, and fail only where they reach before the history).
//
// How it is fast: a 64-bit bit buffer refilled a word at a time; decode tables whose 32-bit
// entries give symbol, base, extra-bit count and code length in one lookup (an 11-bit primary
// literal/length table with sub-tables for longer codes); several literals per refill; the next
// lookup made while a match is copied, 8 or 16 bytes at a time. The fast loop runs only while a
// margin of the current input piece and of the room remains, and a careful loop with a check on
// every byte handles the ends of both, reading across pieces. Matches write exactly their own
// bytes (a partial last word is merged with what the buffer held there), so bytes past the
// produced output keep the caller's contents, as the header promises.
#include "codecs/inflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvix {
namespace {

// ---------------------------------------------------------------------------------------------
// Constants (RFC 1951, sections 3.2.5 to 3.2.7)

constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kNumLitlenSymbols = 288;   // 286 and 287 take part in the code but may not occur
constexpr unsigned kNumDistSymbols = 32;      // 30 and 31 continue the table's pattern
constexpr unsigned kNumPrecodeSymbols = 19;   // the code-length alphabet
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kFirstLengthSymbol = 257;
constexpr unsigned kNumLengthSymbols = 29;    // 257..285

constexpr std::array<uint16_t, kNumLengthSymbols> kLengthBase = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, kNumLengthSymbols> kLengthExtra = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Codes 0..29 as in RFC 1951; 30 and 31 continue the pattern with 14 extra bits.
constexpr std::array<uint32_t, kNumDistSymbols> kDistBase = {
    1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577,
    32769, 49153};
constexpr std::array<uint8_t, kNumDistSymbols> kDistExtra = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<uint8_t, kNumPrecodeSymbols> kPrecodeOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// ---------------------------------------------------------------------------------------------
// Decode table entries. One 32-bit lookup tells everything about a symbol:
//   bits 0..7   bits to consume: code length plus extra bits (a sub-table pointer: primary bits)
//   bits 8..11  code length, where the extra bits start (a sub-table pointer: its index bits)
//   bit  13     end of block
//   bit  14     sub-table pointer
//   bit  15     exceptional: a pointer, the end of block, or a symbol that may not occur
//   bits 16..31 literal byte, length base, distance base, precode symbol or sub-table start
//   bit  31     (literal/length entries, whose values stay below 2^15) a literal
constexpr uint32_t kLiteralFlag = 0x80000000u;
constexpr uint32_t kExceptionalFlag = 0x8000u;
constexpr uint32_t kSubtableFlag = 0x4000u;
constexpr uint32_t kEndOfBlockFlag = 0x2000u;
// A symbol that may not occur: 286 or 287, or a hole in an allowed incomplete distance code.
constexpr uint32_t kInvalidEntry = kExceptionalFlag;

constexpr unsigned kLitlenPrimaryBits = 11;
constexpr unsigned kDistPrimaryBits = 8;
constexpr unsigned kPrecodePrimaryBits = 7;
// Largest tables with sub-tables, for the worst complete codes (zlib's "enough" program:
// 288 symbols, 11 primary bits, 15 bits at most; 32 symbols, 8 and 15).
constexpr std::size_t kLitlenTableSize = 2342;
constexpr std::size_t kDistTableSize = 402;
constexpr std::size_t kPrecodeTableSize = 1u << kPrecodePrimaryBits;

// The entry of each symbol, before its code length is added.
constexpr std::array<uint32_t, kNumLitlenSymbols> kLitlenTemplates = [] {
  std::array<uint32_t, kNumLitlenSymbols> t{};
  for (unsigned s = 0; s < 256; ++s) t[s] = kLiteralFlag | (s << 16);
  t[kEndOfBlock] = kExceptionalFlag | kEndOfBlockFlag;
  for (unsigned i = 0; i < kNumLengthSymbols; ++i) {
    t[kFirstLengthSymbol + i] = (uint32_t(kLengthBase[i]) << 16) | kLengthExtra[i];
  }
  t[286] = t[287] = kInvalidEntry;
  return t;
}();
constexpr std::array<uint32_t, kNumDistSymbols> kDistTemplates = [] {
  std::array<uint32_t, kNumDistSymbols> t{};
  for (unsigned s = 0; s < kNumDistSymbols; ++s) t[s] = (kDistBase[s] << 16) | kDistExtra[s];
  return t;
}();
constexpr std::array<uint32_t, kNumPrecodeSymbols> kPrecodeTemplates = [] {
  std::array<uint32_t, kNumPrecodeSymbols> t{};
  for (unsigned s = 0; s < kNumPrecodeSymbols; ++s) t[s] = s << 16;
  return t;
}();

constexpr std::array<uint8_t, 256> kReversedBytes = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned r = 0;
    for (unsigned i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
    t[b] = uint8_t(r);
  }
  return t;
}();

// Huffman codes are packed starting with their most significant bit (RFC 1951 3.1.1); the
// tables are indexed by the bits as they arrive, so by the code reversed.
inline unsigned ReverseCode(unsigned code, unsigned length) {
  const unsigned reversed16 = (unsigned(kReversedBytes[code & 0xFF]) << 8) | kReversedBytes[code >> 8];
  return reversed16 >> (16 - length);
}

inline uint64_t LowMask(unsigned bits) { return (uint64_t(1) << bits) - 1; }

// The value of an entry's extra bits, from the bit buffer as it was before the entry was consumed.
inline uint32_t ExtraBits(uint64_t bitsBefore, uint32_t entry) {
  return uint32_t((bitsBefore & LowMask(entry & 0xFF)) >> ((entry >> 8) & 0xF));
}

// ---------------------------------------------------------------------------------------------
// Table building (canonical Huffman codes, RFC 1951 3.2.2)

enum class Completeness {
  Required,               // the literal/length code and the code-length code
  LoneDistanceCodeAllowed // a single distance code of one bit, or none at all (zlib decodes both)
};

// Fills `table` for the code given by `lengths`. Returns the primary index bits, or 0 when the
// set is over-subscribed, or incomplete where that is not allowed.
unsigned BuildDecodeTable(uint32_t* table, std::size_t capacity, const uint8_t* lengths,
                          unsigned numSymbols, const uint32_t* templates, unsigned primaryBits,
                          Completeness completeness) {
  unsigned count[kMaxCodeLength + 1] = {};
  for (unsigned s = 0; s < numSymbols; ++s) ++count[lengths[s]];
  unsigned maxLength = kMaxCodeLength;
  while (maxLength > 0 && count[maxLength] == 0) --maxLength;

  int left = 1;  // code space still free, in units of the current length
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    left = 2 * left - int(count[len]);
    if (left < 0) return 0;  // over-subscribed
  }
  if (left > 0) {
    // Incomplete. RFC 1951 3.2.7 allows one distance code of one bit; zlib also decodes a block
    // with no distance code as long as it uses no distance. The other half of the one-bit table
    // (or all of it) may not occur.
    const unsigned used = numSymbols - count[0];
    if (completeness != Completeness::LoneDistanceCodeAllowed || used > 1 ||
        (used == 1 && count[1] != 1)) {
      return 0;
    }
    table[0] = table[1] = kInvalidEntry;
    for (unsigned s = 0; s < numSymbols; ++s) {
      if (lengths[s] == 1) table[0] = templates[s] + (1u << 8) + 1;
    }
    return 1;
  }

  // Complete. The symbols in canonical order: by code length, then by value.
  const unsigned bits = std::min(primaryBits, maxLength);
  unsigned offset[kMaxCodeLength + 2] = {};
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) offset[len + 1] = offset[len] + count[len];
  uint16_t sorted[kNumLitlenSymbols];
  for (unsigned s = 0; s < numSymbols; ++s) {
    if (lengths[s] != 0) sorted[offset[lengths[s]]++] = uint16_t(s);
  }
  const unsigned used = offset[kMaxCodeLength + 1];

  unsigned nextCode[kMaxCodeLength + 1] = {};
  for (unsigned len = 1, code = 0; len <= kMaxCodeLength; ++len) {
    code = (code + count[len - 1] * (len > 1)) << 1;
    nextCode[len] = code;
  }
  unsigned remaining[kMaxCodeLength + 1];
  std::copy(std::begin(count), std::end(count), std::begin(remaining));

  const unsigned primarySize = 1u << bits;
  std::size_t next = primarySize;  // where the next sub-table goes
  unsigned subPrefix = ~0u, subBits = 0;
  std::size_t subStart = 0;
  for (unsigned i = 0; i < used; ++i) {
    const unsigned symbol = sorted[i];
    const unsigned len = lengths[symbol];
    const unsigned reversed = ReverseCode(nextCode[len]++, len);
    if (len <= bits) {
      const uint32_t entry = templates[symbol] + (len << 8) + len;
      for (unsigned k = reversed; k < primarySize; k += 1u << len) table[k] = entry;
    } else {
      const unsigned prefix = reversed & (primarySize - 1);
      if (prefix != subPrefix) {
        // A new sub-table, as large as the codes still to come under this prefix need (the
        // codes sharing a prefix are consecutive in canonical order).
        subBits = len - bits;
        int room = 1 << subBits;
        while (subBits + bits < maxLength) {
          room -= int(remaining[subBits + bits]);
          if (room <= 0) break;
          ++subBits;
          room <<= 1;
        }
        subStart = next;
        next += std::size_t(1) << subBits;
        if (next > capacity) return 0;  // cannot happen for a complete code; kept as a guard
        table[prefix] = kExceptionalFlag | kSubtableFlag | uint32_t(subStart << 16) |
                        (subBits << 8) | bits;
        subPrefix = prefix;
      }
      const unsigned subLen = len - bits;
      const uint32_t entry = templates[symbol] + (subLen << 8) + subLen;
      for (unsigned k = reversed >> bits; k < (1u << subBits); k += 1u << subLen) {
        table[subStart + k] = entry;
      }
    }
    --remaining[len];
  }
  return bits;
}

struct HuffmanTables {
  const uint32_t* litlen;
  unsigned litlenBits;
  const uint32_t* dist;
  unsigned distBits;
};

// The fixed codes (RFC 1951 3.2.6), built at the first fixed block and kept for the process.
struct FixedTables {
  uint32_t litlen[kLitlenTableSize];
  uint32_t dist[kDistTableSize];
  HuffmanTables tables;
};

const HuffmanTables& GetFixedTables() {
  static const FixedTables fixed = [] {
    FixedTables f{};
    uint8_t lengths[kNumLitlenSymbols];
    std::fill(lengths, lengths + 144, uint8_t(8));
    std::fill(lengths + 144, lengths + 256, uint8_t(9));
    std::fill(lengths + 256, lengths + 280, uint8_t(7));
    std::fill(lengths + 280, lengths + 288, uint8_t(8));
    f.tables.litlen = f.litlen;
    f.tables.litlenBits = BuildDecodeTable(f.litlen, kLitlenTableSize, lengths, kNumLitlenSymbols,
                                           kLitlenTemplates.data(), kLitlenPrimaryBits,
                                           Completeness::Required);
    std::fill(lengths, lengths + kNumDistSymbols, uint8_t(5));
    f.tables.dist = f.dist;
    f.tables.distBits = BuildDecodeTable(f.dist, kDistTableSize, lengths, kNumDistSymbols,
                                         kDistTemplates.data(), kDistPrimaryBits,
                                         Completeness::Required);
    return f;
  }();
  return fixed.tables;
}

// ---------------------------------------------------------------------------------------------
// Word access (the bit buffer and the output are little-endian byte streams)

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline void Store64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}

inline void Copy64(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 8); }

// Writes the low `count` (1..7) bytes of `v` at `dst`, leaving the rest of the word as it was.
inline void StorePartial(uint8_t* dst, uint64_t v, std::size_t count) {
  const uint64_t mask = LowMask(unsigned(8 * count));
  Store64(dst, (v & mask) | (Load64(dst) & ~mask));
}

// Steps that keep a repeating pattern of period d (2..7) in phase: the largest multiple of d
// not above 8.
constexpr std::array<uint8_t, 8> kPatternStride = {0, 8, 8, 6, 8, 5, 6, 7};

inline void Copy128(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 16); }

// Writes the word `v` twice (16 bytes), in one store where the machine has 16-byte registers.
inline void StoreTwice(uint8_t* dst, uint64_t v) {
#if defined(__SSE2__)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_set1_epi64x(static_cast<long long>(v)));
#else
  Store64(dst, v);
  Store64(dst + 8, v);
#endif
}

// Copies a match of `length` (3..258) bytes from `distance` back, writing exactly
// [dst, dst + length). Needs 8 readable and writable bytes from dst + length on (the fast
// loop's output margin).
inline void CopyMatchFast(uint8_t* dst, std::size_t distance, std::size_t length) {
  uint8_t* const end = dst + length;
  const uint8_t* src = dst - distance;
  if (distance >= 8) {
    // Every chunk read lies wholly before the bytes it is written to; the last chunk is placed
    // to end exactly at `end`, rewriting some bytes with the values they already have.
    if (length < 8) {
      StorePartial(dst, Load64(src), length);
    } else if (distance >= 16 && length >= 16) {
      uint8_t* const lastChunk = end - 16;
      while (dst < lastChunk) {
        Copy128(dst, src);
        dst += 16;
        src += 16;
      }
      Copy128(lastChunk, lastChunk - distance);
    } else {
      uint8_t* const lastWord = end - 8;
      while (dst < lastWord) {
        Copy64(dst, src);
        dst += 8;
        src += 8;
      }
      Copy64(lastWord, lastWord - distance);
    }
    return;
  }
  if (distance == 1) {
    // A run of one byte, the commonest match in image data.
    const uint64_t v = uint64_t(dst[-1]) * 0x0101010101010101ull;
    if (length >= 16) {
      uint8_t* const lastChunk = end - 16;
      while (dst < lastChunk) {
        StoreTwice(dst, v);
        dst += 16;
      }
      StoreTwice(lastChunk, v);
    } else if (length >= 8) {
      Store64(dst, v);
      Store64(end - 8, v);
    } else {
      StorePartial(dst, v, length);
    }
    return;
  }
  // A distance of 2..7 repeats a pattern of that many bytes: build one word of it, and store it
  // at steps that keep it in phase.
  uint64_t pattern = Load64(src) & LowMask(unsigned(8 * distance));
  pattern |= pattern << (8 * distance);
  if (distance < 4) pattern |= pattern << (16 * distance);
  if (distance == 2 || distance == 4) {
    while (end - dst >= 16) {
      StoreTwice(dst, pattern);
      dst += 16;
    }
  }
  const std::size_t stride = kPatternStride[distance];
  while (end - dst >= 8) {
    Store64(dst, pattern);
    dst += stride;
  }
  if (dst < end) StorePartial(dst, pattern, std::size_t(end - dst));
}

// ---------------------------------------------------------------------------------------------
// The decoder

enum class InflateError {
  None,
  Truncated,             // the input ended before the final block did
  BadBlockType,          // BTYPE 3
  StoredLengthMismatch,  // LEN is not the ones' complement of NLEN
  OutputFull,            // the output would run past the room the caller gave (streaming: for now)
  BadCodeLengths,        // an over-subscribed or incomplete code, or no end-of-block code
  RepeatWithoutPrevious, // code-length symbol 16 as the first length
  RepeatPastEnd,         // a code-length repeat running past HLIT + HDIST
  BadSymbol,             // literal/length symbol 286 or 287
  BadDistanceSymbol,     // a distance code that the block's distance code does not have
  DistanceTooFar,        // a distance reaching before the start of the output (or of its history)
};

// Input margin of the fast loop: two word refills, each reading 8 bytes and advancing up to 7.
constexpr std::ptrdiff_t kFastInputMargin = 16;
// Output margin of the fast loop: one round writes four literals, or two and a match of 258
// with a merged word after it.
constexpr std::ptrdiff_t kFastOutputMargin = 2 + 258 + 8;

}  // namespace

// The decoder's whole state, so that it can stop where the output room ends and go on later.
// The input is a list of pieces; the fast loop runs inside one piece while a margin of it
// remains, and the careful loop reads across piece boundaries byte by byte.
class InflateStream::Decoder {
 public:
  Decoder(const std::span<const uint8_t>* pieces, std::size_t count) : pieces_(pieces), pieceCount_(count) {
    for (std::size_t i = 0; i < count; ++i) totalSize_ += pieces[i].size();
    if (count != 0) {
      in_ = pieces[0].data();
      inEnd_ = in_ + pieces[0].size();
    }
  }

  // Inflates into [out, outEnd); bytes from `history` up to `out` are the output so far (or its
  // latest part). None: the final block has ended. OutputFull: the room ran out with more to
  // write; call again with more room. Any other value is final.
  InflateError Run(const uint8_t* history, uint8_t*& out, uint8_t* outEnd);

 private:
  enum class Stage { ZlibHeader, BlockHeader, Stored, Huffman, Ended, Failed };

  std::size_t ConsumedBytes() const {
    return consumedBefore_ + std::size_t(in_ - pieces_[piece_].data());
  }
  // Moves to the next piece that has bytes; false when there is none.
  bool NextPiece() {
    while (piece_ + 1 < pieceCount_) {
      consumedBefore_ += pieces_[piece_].size();
      ++piece_;
      in_ = pieces_[piece_].data();
      inEnd_ = in_ + pieces_[piece_].size();
      if (in_ != inEnd_) return true;
    }
    return false;
  }
  // Places the reader at byte `position` of the whole input (at most its size).
  void SeekTo(std::size_t position) {
    while (position < consumedBefore_) {
      --piece_;
      consumedBefore_ -= pieces_[piece_].size();
    }
    while (position > consumedBefore_ + pieces_[piece_].size() && piece_ + 1 < pieceCount_) {
      consumedBefore_ += pieces_[piece_].size();
      ++piece_;
    }
    in_ = pieces_[piece_].data() + (position - consumedBefore_);
    inEnd_ = pieces_[piece_].data() + pieces_[piece_].size();
  }
  uint8_t ReadByte() {  // the caller made sure the byte exists
    if (in_ == inEnd_) NextPiece();
    return *in_++;
  }

  // Careful bit reading, for block headers and the careful loop. Past the input's end, zero
  // bytes are added and counted; consuming any of their bits means the stream was cut short.
  bool VirtualBitsConsumed() const { return overread_ * 8 > bitsleft_; }
  void Refill() {
    while (bitsleft_ <= 56) {
      if (in_ != inEnd_ || NextPiece()) {
        bitbuf_ |= uint64_t(*in_++) << bitsleft_;
      } else {
        ++overread_;
      }
      bitsleft_ += 8;
    }
  }
  // Takes `count` (at most 32) bits; the caller made sure they are held.
  uint32_t TakeBits(unsigned count) {
    const uint32_t v = uint32_t(bitbuf_ & LowMask(count));
    bitbuf_ >>= count;
    bitsleft_ -= count;
    return v;
  }
  void Consume(uint32_t entry) {
    bitbuf_ >>= (entry & 0xFF);
    bitsleft_ -= (entry & 0xFF);
  }

  InflateError ReadBlockHeader();
  InflateError BeginStoredBlock();
  InflateError CopyStored(uint8_t*& out, uint8_t* outEnd);
  InflateError ReadDynamicTables();
  InflateError DecodeHuffman(const uint8_t* history, uint8_t*& out, uint8_t* outEnd);
  InflateError FastLoop(const uint8_t* history, uint8_t*& out, uint8_t* outEnd, bool& blockEnded);

  const std::span<const uint8_t>* pieces_;
  std::size_t pieceCount_;
  std::size_t piece_ = 0;
  std::size_t consumedBefore_ = 0;  // bytes of the pieces before the current one
  std::size_t totalSize_ = 0;
  const uint8_t* in_ = nullptr;
  const uint8_t* inEnd_ = nullptr;
  uint64_t bitbuf_ = 0;    // bits above bitsleft_: zero, or the input's next bits
  unsigned bitsleft_ = 0;  // at most 63
  std::size_t overread_ = 0;

  Stage stage_ = Stage::ZlibHeader;
  InflateError error_ = InflateError::None;
  bool finalBlock_ = false;
  std::size_t storedLeft_ = 0;   // bytes of a stored block still to copy
  std::size_t matchLeft_ = 0;    // bytes of a match cut short by the end of the room
  std::size_t matchDistance_ = 0;
  HuffmanTables tables_{};
  uint32_t litlenTable_[kLitlenTableSize];
  uint32_t distTable_[kDistTableSize];
};

InflateError InflateStream::Decoder::ReadBlockHeader() {
  if (VirtualBitsConsumed()) return InflateError::Truncated;
  Refill();
  const unsigned header = TakeBits(3);
  finalBlock_ = (header & 1) != 0;
  switch (header >> 1) {
    case 0:
      stage_ = Stage::Stored;
      return BeginStoredBlock();
    case 1:
      tables_ = GetFixedTables();
      stage_ = Stage::Huffman;
      return InflateError::None;
    case 2:
      stage_ = Stage::Huffman;
      return ReadDynamicTables();
    default:
      return InflateError::BadBlockType;
  }
}

// BTYPE 0 (RFC 1951 3.2.4), with this decoder's rule that LEN, NLEN and at least one more byte must
// follow the reader's position.
InflateError InflateStream::Decoder::BeginStoredBlock() {
  const std::size_t consumedBits = (ConsumedBytes() + overread_) * 8 - bitsleft_;
  const std::size_t position = (consumedBits + 7) / 8;  // the rest of the current byte is dropped
  if (position > totalSize_ || totalSize_ - position < 5) return InflateError::Truncated;
  SeekTo(position);
  bitbuf_ = 0;
  bitsleft_ = 0;
  overread_ = 0;
  uint8_t header[4];
  for (uint8_t& b : header) b = ReadByte();
  const unsigned len = header[0] | (unsigned(header[1]) << 8);
  const unsigned nlen = header[2] | (unsigned(header[3]) << 8);
  if (len != (~nlen & 0xFFFFu)) return InflateError::StoredLengthMismatch;
  if (len > totalSize_ - position - 4) return InflateError::Truncated;
  storedLeft_ = len;
  return InflateError::None;
}

InflateError InflateStream::Decoder::CopyStored(uint8_t*& out, uint8_t* outEnd) {
  while (storedLeft_ != 0) {
    if (out == outEnd) return InflateError::OutputFull;
    if (in_ == inEnd_ && !NextPiece()) return InflateError::Truncated;  // kept as a guard
    const std::size_t n = std::min({storedLeft_, std::size_t(outEnd - out), std::size_t(inEnd_ - in_)});
    std::memcpy(out, in_, n);
    out += n;
    in_ += n;
    storedLeft_ -= n;
  }
  return InflateError::None;
}

// BTYPE 2 (RFC 1951 3.2.7): the code-length code, then the literal/length and distance codes.
InflateError InflateStream::Decoder::ReadDynamicTables() {
  Refill();
  const unsigned hlit = TakeBits(5) + 257;
  const unsigned hdist = TakeBits(5) + 1;
  const unsigned hclen = TakeBits(4) + 4;
  uint8_t precodeLengths[kNumPrecodeSymbols] = {};
  Refill();  // 57 bits or more: the 19 lengths of 3 bits fit
  for (unsigned i = 0; i < hclen; ++i) precodeLengths[kPrecodeOrder[i]] = uint8_t(TakeBits(3));
  if (VirtualBitsConsumed()) return InflateError::Truncated;

  uint32_t precode[kPrecodeTableSize];
  const unsigned precodeBits = BuildDecodeTable(precode, kPrecodeTableSize, precodeLengths,
                                                kNumPrecodeSymbols, kPrecodeTemplates.data(),
                                                kPrecodePrimaryBits, Completeness::Required);
  if (precodeBits == 0) return InflateError::BadCodeLengths;

  uint8_t lengths[kNumLitlenSymbols + kNumDistSymbols] = {};
  const unsigned total = hlit + hdist;
  for (unsigned i = 0; i < total;) {
    if (bitsleft_ < 14) {  // a code-length code of up to 7 bits and up to 7 extra bits
      if (VirtualBitsConsumed()) return InflateError::Truncated;
      Refill();
    }
    const uint32_t entry = precode[bitbuf_ & LowMask(precodeBits)];
    TakeBits(entry & 0xFF);
    const unsigned symbol = entry >> 16;
    if (symbol < 16) {
      lengths[i++] = uint8_t(symbol);
      continue;
    }
    uint8_t value = 0;
    unsigned repeat;
    if (symbol == 16) {
      if (i == 0) return InflateError::RepeatWithoutPrevious;
      value = lengths[i - 1];
      repeat = 3 + TakeBits(2);
    } else if (symbol == 17) {
      repeat = 3 + TakeBits(3);
    } else {
      repeat = 11 + TakeBits(7);
    }
    if (repeat > total - i) return InflateError::RepeatPastEnd;
    std::memset(lengths + i, value, repeat);
    i += repeat;
  }
  if (VirtualBitsConsumed()) return InflateError::Truncated;

  uint8_t litlenLengths[kNumLitlenSymbols] = {};
  uint8_t distLengths[kNumDistSymbols] = {};
  std::memcpy(litlenLengths, lengths, hlit);
  std::memcpy(distLengths, lengths + hlit, hdist);
  // Without an end-of-block code the block could never end (zlib refuses it here as well).
  if (litlenLengths[kEndOfBlock] == 0) return InflateError::BadCodeLengths;

  tables_.litlen = litlenTable_;
  tables_.litlenBits = BuildDecodeTable(litlenTable_, kLitlenTableSize, litlenLengths,
                                        kNumLitlenSymbols, kLitlenTemplates.data(),
                                        kLitlenPrimaryBits, Completeness::Required);
  tables_.dist = distTable_;
  tables_.distBits = BuildDecodeTable(distTable_, kDistTableSize, distLengths, kNumDistSymbols,
                                      kDistTemplates.data(), kDistPrimaryBits,
                                      Completeness::LoneDistanceCodeAllowed);
  if (tables_.litlenBits == 0 || tables_.distBits == 0) return InflateError::BadCodeLengths;
  return InflateError::None;
}

// The fast loop, inside the current piece and the room while margins of both remain. A word
// refill fills all 64 bits of the buffer with input (56 to 63 of them counted; the rest belong to
// the next byte, which is loaded again later). So after a refill a length (up to 15 + 5 bits) and
// a distance (up to 15 + 14 bits) can be consumed and the next literal/length entry looked up
// (11 bits), as can four literals and the next lookup. Each round starts refilled, with its first
// entry already looked up: after a match that lookup is made before the copy, so the two overlap.
InflateError InflateStream::Decoder::FastLoop(const uint8_t* history, uint8_t*& outRef, uint8_t* outEnd,
                                              bool& blockEnded) {
  // The hot state lives in locals (registers) and goes back to the members on every exit.
  const uint8_t* in = in_;
  const uint8_t* const inEnd = inEnd_;
  uint64_t bitbuf = bitbuf_;
  unsigned bitsleft = bitsleft_;
  uint8_t* out = outRef;
  const uint32_t* const litlen = tables_.litlen;
  const uint32_t* const dist = tables_.dist;
  const uint64_t litlenMask = LowMask(tables_.litlenBits);
  const uint64_t distMask = LowMask(tables_.distBits);

  const auto finish = [&](InflateError error) {
    in_ = in;
    bitbuf_ = bitbuf;
    bitsleft_ = bitsleft;
    outRef = out;
    return error;
  };
  const auto consume = [&](uint32_t entry) {
    bitbuf >>= (entry & 0xFF);
    bitsleft -= (entry & 0xFF);
  };
  // At least 8 input bytes remain: load a word and keep whole bytes of it (56..63 bits held).
  const auto refillWord = [&] {
    bitbuf |= Load64(in) << bitsleft;
    in += (63 - bitsleft) >> 3;
    bitsleft |= 56;
  };

  refillWord();
  uint32_t entry = litlen[bitbuf & litlenMask];
  do {
    if (entry & kLiteralFlag) {
      consume(entry);
      *out++ = uint8_t(entry >> 16);
      entry = litlen[bitbuf & litlenMask];
      if (entry & kLiteralFlag) {
        consume(entry);
        *out++ = uint8_t(entry >> 16);
        entry = litlen[bitbuf & litlenMask];
        if (entry & kLiteralFlag) {
          consume(entry);
          *out++ = uint8_t(entry >> 16);
          entry = litlen[bitbuf & litlenMask];
          if (entry & kLiteralFlag) {
            consume(entry);
            *out++ = uint8_t(entry >> 16);
            entry = litlen[bitbuf & litlenMask];
          }
          refillWord();
          continue;
        }
      }
      refillWord();  // the entry's bits stay where they are
    }
    if (entry & kExceptionalFlag) {
      if (entry & kSubtableFlag) {
        consume(entry);
        entry = litlen[(entry >> 16) + (bitbuf & LowMask((entry >> 8) & 0xF))];
        if (entry & kLiteralFlag) {
          consume(entry);
          *out++ = uint8_t(entry >> 16);
          entry = litlen[bitbuf & litlenMask];
          if (entry & kLiteralFlag) {
            consume(entry);
            *out++ = uint8_t(entry >> 16);
            entry = litlen[bitbuf & litlenMask];
          }
          refillWord();
          continue;
        }
      }
      if (entry & kExceptionalFlag) {
        if (entry & kEndOfBlockFlag) {
          consume(entry);
          blockEnded = true;
          return finish(InflateError::None);
        }
        return finish(InflateError::BadSymbol);
      }
    }
    uint64_t before = bitbuf;
    consume(entry);
    const std::size_t length = (entry >> 16) + ExtraBits(before, entry);

    entry = dist[bitbuf & distMask];
    if (entry & kSubtableFlag) {
      consume(entry);
      entry = dist[(entry >> 16) + (bitbuf & LowMask((entry >> 8) & 0xF))];
    }
    if (entry & kExceptionalFlag) return finish(InflateError::BadDistanceSymbol);
    before = bitbuf;
    consume(entry);
    const std::size_t distance = (entry >> 16) + ExtraBits(before, entry);
    if (distance > std::size_t(out - history)) return finish(InflateError::DistanceTooFar);
    entry = litlen[bitbuf & litlenMask];
    refillWord();
    CopyMatchFast(out, distance, length);
    out += length;
  } while (inEnd - in >= kFastInputMargin && outEnd - out >= kFastOutputMargin);
  return finish(InflateError::None);
}

// Decodes symbols up to and including the end-of-block code (RFC 1951 3.2.5), or until the room
// ends. OutputFull leaves the decoder ready to go on: nothing of a literal that did not fit is
// consumed, and the rest of a match that did not fit is kept.
InflateError InflateStream::Decoder::DecodeHuffman(const uint8_t* history, uint8_t*& out, uint8_t* outEnd) {
  const uint32_t* const litlen = tables_.litlen;
  const uint32_t* const dist = tables_.dist;
  const uint64_t litlenMask = LowMask(tables_.litlenBits);
  const uint64_t distMask = LowMask(tables_.distBits);
  for (;;) {
    if (matchLeft_ != 0) {
      // The history may have moved since the match was read.
      if (matchDistance_ > std::size_t(out - history)) return InflateError::DistanceTooFar;
      const std::size_t n = std::min(matchLeft_, std::size_t(outEnd - out));
      const uint8_t* src = out - matchDistance_;
      for (std::size_t k = 0; k < n; ++k) out[k] = src[k];
      out += n;
      matchLeft_ -= n;
      if (matchLeft_ != 0) return InflateError::OutputFull;
    }
    // (A careful refill may leave all 64 bits held; a word refill needs at most 63.)
    if (inEnd_ - in_ >= kFastInputMargin && outEnd - out >= kFastOutputMargin && bitsleft_ < 64) {
      bool blockEnded = false;
      const InflateError error = FastLoop(history, out, outEnd, blockEnded);
      if (error != InflateError::None || blockEnded) return error;
    }

    // Careful loop: one symbol, every bound checked. The bit buffer is topped up byte by byte,
    // across pieces, with zero bytes past the input's end that must never be consumed.
    if (VirtualBitsConsumed()) return InflateError::Truncated;
    Refill();
    uint32_t entry = litlen[bitbuf_ & litlenMask];
    uint32_t subtableBits = 0;
    if (entry & kSubtableFlag) {
      subtableBits = entry & 0xFF;
      entry = litlen[(entry >> 16) + ((bitbuf_ >> subtableBits) & LowMask((entry >> 8) & 0xF))];
    }
    if (entry & kLiteralFlag) {
      if (out == outEnd) return InflateError::OutputFull;  // nothing consumed yet
      Consume(subtableBits);
      Consume(entry);
      *out++ = uint8_t(entry >> 16);
      continue;
    }
    Consume(subtableBits);
    if (entry & kExceptionalFlag) {
      if (entry & kEndOfBlockFlag) {
        Consume(entry);
        return InflateError::None;
      }
      return InflateError::BadSymbol;
    }
    uint64_t before = bitbuf_;
    Consume(entry);
    const std::size_t length = (entry >> 16) + ExtraBits(before, entry);
    entry = dist[bitbuf_ & distMask];
    if (entry & kSubtableFlag) {
      Consume(entry);
      entry = dist[(entry >> 16) + (bitbuf_ & LowMask((entry >> 8) & 0xF))];
    }
    if (entry & kExceptionalFlag) return InflateError::BadDistanceSymbol;
    before = bitbuf_;
    Consume(entry);
    const std::size_t distance = (entry >> 16) + ExtraBits(before, entry);
    if (distance > std::size_t(out - history)) return InflateError::DistanceTooFar;
    matchLeft_ = length;
    matchDistance_ = distance;
  }
}

InflateError InflateStream::Decoder::Run(const uint8_t* history, uint8_t*& out, uint8_t* outEnd) {
  for (;;) {
    InflateError error = InflateError::None;
    switch (stage_) {
      case Stage::ZlibHeader:
        // The zlib header (RFC 1950), not examined.
        if (totalSize_ < 2) {
          error = InflateError::Truncated;
        } else {
          SeekTo(2);
          stage_ = Stage::BlockHeader;
        }
        break;
      case Stage::BlockHeader:
        error = ReadBlockHeader();
        break;
      case Stage::Stored:
        error = CopyStored(out, outEnd);
        if (error == InflateError::None) stage_ = finalBlock_ ? Stage::Ended : Stage::BlockHeader;
        break;
      case Stage::Huffman:
        error = DecodeHuffman(history, out, outEnd);
        if (error == InflateError::None) stage_ = finalBlock_ ? Stage::Ended : Stage::BlockHeader;
        break;
      case Stage::Ended:
        // The last block's end must lie within the real input.
        return VirtualBitsConsumed() ? InflateError::Truncated : InflateError::None;
      case Stage::Failed:
        return error_;
    }
    if (error == InflateError::OutputFull) return error;
    if (error != InflateError::None) {
      stage_ = Stage::Failed;
      error_ = error;
      return error;
    }
  }
}

InflateStream::InflateStream(std::span<const std::span<const uint8_t>> pieces)
    : decoder_(std::make_unique<Decoder>(pieces.data(), pieces.size())) {}

InflateStream::~InflateStream() = default;

InflateStream::Status InflateStream::Inflate(const uint8_t* history, uint8_t*& out, uint8_t* outEnd) {
  switch (decoder_->Run(history, out, outEnd)) {
    case InflateError::None: return Status::Ended;
    case InflateError::OutputFull: return Status::NeedOutput;
    default: return Status::Failed;
  }
}

bool InflateData(uint8_t* output, std::size_t expectedSize, const uint8_t* input,
                 std::size_t inputSize, std::size_t* produced) {
  if (input == nullptr || (output == nullptr && expectedSize != 0)) return false;
  // The whole output is the history, so distances may reach back to its start.
  const std::span<const uint8_t> piece(input, inputSize);
  InflateStream::Decoder decoder(&piece, 1);
  uint8_t* out = output;
  if (decoder.Run(output, out, output + expectedSize) != InflateError::None) return false;
  if (produced != nullptr) *produced = std::size_t(out - output);
  return true;
}

}  // namespace tarvix
