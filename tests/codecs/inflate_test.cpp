// InflateData: hand-made streams for each rule, every cut of a valid stream, matches of
// every short distance and length against a plain expansion, long codes that need sub-tables,
// and (native build) zlib as the reference on generated data and on PngSuite's image data.
#include "codecs/inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#ifdef TARVIX_HAVE_REFERENCE_LIBS
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#endif

namespace tarvix {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<uint8_t> head, const std::string& tail = "") {
  Bytes b(head);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

uint32_t Adler32(const Bytes& data) {
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// A zlib stream (RFC 1950): header 78 01, the DEFLATE data, the Adler-32 of `content`.
Bytes ZlibStream(const Bytes& deflate, const Bytes& content) {
  Bytes s = {0x78, 0x01};
  s.insert(s.end(), deflate.begin(), deflate.end());
  const uint32_t adler = Adler32(content);
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(uint8_t(adler >> shift));
  return s;
}

// ---------------------------------------------------------------------------------------------
// Writing DEFLATE by hand (RFC 1951)

// Fields go out least significant bit first, Huffman codes most significant bit first (3.1.1).
class BitWriter {
 public:
  BitWriter& Bits(uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) PutBit((value >> i) & 1u);
    return *this;
  }
  BitWriter& Code(uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) PutBit((code >> i) & 1u);
    return *this;
  }
  BitWriter& Align() {
    used_ = 0;
    return *this;
  }
  BitWriter& Raw(const Bytes& bytes) {
    Align();
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  const Bytes& Data() const { return bytes_; }

 private:
  void PutBit(unsigned bit) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() = uint8_t(bytes_.back() | (bit << used_));
    used_ = (used_ + 1) & 7;
  }
  Bytes bytes_;
  unsigned used_ = 0;  // bits used in the last byte (0: start a new one)
};

// A canonical Huffman code (RFC 1951 3.2.2) from its code lengths.
struct HuffCode {
  std::vector<uint8_t> lengths;
  std::vector<uint32_t> codes;

  explicit HuffCode(std::vector<uint8_t> lens) : lengths(std::move(lens)), codes(lengths.size()) {
    unsigned count[16] = {};
    for (uint8_t l : lengths) {
      if (l != 0) ++count[l];
    }
    unsigned next[16] = {};
    for (unsigned len = 1, code = 0; len < 16; ++len) {
      code = (code + count[len - 1]) << 1;
      next[len] = code;
    }
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
    }
  }
  void Put(BitWriter& w, unsigned symbol) const { w.Code(codes[symbol], lengths[symbol]); }
};

// Lengths of a code where `symbols` get the given lengths and every other symbol none.
std::vector<uint8_t> Lengths(std::size_t count, std::initializer_list<std::pair<unsigned, uint8_t>> symbols) {
  std::vector<uint8_t> lengths(count, 0);
  for (const auto& [symbol, length] : symbols) lengths[symbol] = length;
  return lengths;
}

constexpr uint16_t kLengthBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint32_t kDistBase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097,
                                    6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

HuffCode FixedLitlen() {
  std::vector<uint8_t> lengths(288);
  for (unsigned s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  return HuffCode(lengths);
}
HuffCode FixedDist() { return HuffCode(std::vector<uint8_t>(32, 5)); }

// Writes the symbols of a block: literals, matches and the end of block.
class BlockWriter {
 public:
  BlockWriter(BitWriter& w, HuffCode litlen, HuffCode dist)
      : w_(w), litlen_(std::move(litlen)), dist_(std::move(dist)) {}
  BlockWriter& Literal(uint8_t b) {
    litlen_.Put(w_, b);
    return *this;
  }
  BlockWriter& Literals(const std::string& s) {
    for (char c : s) Literal(uint8_t(c));
    return *this;
  }
  BlockWriter& Match(unsigned length, unsigned distance) {
    unsigned li = 28;
    while (kLengthBase[li] > length) --li;
    litlen_.Put(w_, 257 + li);
    w_.Bits(length - kLengthBase[li], kLengthExtra[li]);
    unsigned di = 29;
    while (kDistBase[di] > distance) --di;
    dist_.Put(w_, di);
    w_.Bits(distance - kDistBase[di], kDistExtra[di]);
    return *this;
  }
  BlockWriter& Bits(uint32_t value, unsigned count) {
    w_.Bits(value, count);
    return *this;
  }
  BlockWriter& Symbol(unsigned litlenSymbol) {
    litlen_.Put(w_, litlenSymbol);
    return *this;
  }
  BlockWriter& DistanceSymbol(unsigned symbol, uint32_t extra, unsigned extraBits) {
    dist_.Put(w_, symbol);
    w_.Bits(extra, extraBits);
    return *this;
  }
  void End() { litlen_.Put(w_, 256); }

 private:
  BitWriter& w_;
  HuffCode litlen_, dist_;
};

BlockWriter FixedBlock(BitWriter& w, bool final) {
  w.Bits(final ? 1 : 0, 1).Bits(1, 2);  // BFINAL, BTYPE 01 (fixed codes)
  return BlockWriter(w, FixedLitlen(), FixedDist());
}

void StoredBlock(BitWriter& w, bool final, const Bytes& data) {
  w.Bits(final ? 1 : 0, 1).Bits(0, 2).Align();  // BFINAL, BTYPE 00, then to the byte boundary
  const unsigned len = unsigned(data.size());
  w.Raw({uint8_t(len), uint8_t(len >> 8), uint8_t(~len), uint8_t(~len >> 8)}).Raw(data);
}

struct CodeLengthSymbol {
  unsigned symbol;  // 0..18
  unsigned extra;   // the repeat count's extra bits for 16, 17 and 18
};

// The header of a dynamic block with a given code-length code (19 lengths, in symbol order)
// and the code-length symbols that follow it (RFC 1951 3.2.7).
void DynamicHeader(BitWriter& w, bool final, unsigned hlit, unsigned hdist,
                   const std::vector<uint8_t>& precodeLengths,
                   const std::vector<CodeLengthSymbol>& symbols) {
  static constexpr unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  w.Bits(final ? 1 : 0, 1).Bits(2, 2);  // BFINAL, BTYPE 10 (dynamic codes)
  w.Bits(hlit - 257, 5).Bits(hdist - 1, 5).Bits(19 - 4, 4);
  for (unsigned s : kOrder) w.Bits(precodeLengths[s], 3);
  const HuffCode precode(precodeLengths);
  for (const auto& [symbol, extra] : symbols) {
    precode.Put(w, symbol);
    if (symbol == 16) w.Bits(extra, 2);
    if (symbol == 17) w.Bits(extra, 3);
    if (symbol == 18) w.Bits(extra, 7);
  }
}

// A code-length code giving the lengths 0..15 four bits each and no repeats.
std::vector<uint8_t> PlainPrecode() {
  std::vector<uint8_t> lengths(19, 4);
  lengths[16] = lengths[17] = lengths[18] = 0;
  return lengths;
}

// A dynamic block header sending `litlen` and `dist` lengths one by one; returns its writer.
BlockWriter DynamicBlock(BitWriter& w, bool final, const std::vector<uint8_t>& litlen,
                         const std::vector<uint8_t>& dist) {
  std::vector<CodeLengthSymbol> symbols;
  for (uint8_t l : litlen) symbols.push_back({l, 0});
  for (uint8_t l : dist) symbols.push_back({l, 0});
  DynamicHeader(w, final, unsigned(litlen.size()), unsigned(dist.size()), PlainPrecode(), symbols);
  return BlockWriter(w, HuffCode(litlen), HuffCode(dist));
}

// A literal/length code where 'a', 'b', end of block and length symbol 257 have two bits each.
std::vector<uint8_t> FourSymbolLitlen() {
  return Lengths(258, {{'a', 2}, {'b', 2}, {256, 2}, {257, 2}});
}

// ---------------------------------------------------------------------------------------------
// Running the decoder

struct Decoded {
  bool ok = false;
  Bytes output;  // the produced bytes, on success
};

// Decodes into an exactly sized heap buffer (so a sanitizer sees any write past it) filled with
// 0xA5, and checks that the bytes past the produced output were left alone.
Decoded Inflate(const Bytes& stream, std::size_t expectedSize) {
  const Bytes input(stream);  // exactly sized too, for reads
  Bytes buffer(expectedSize, 0xA5);
  std::size_t produced = 12345;
  Decoded d;
  d.ok = InflateData(buffer.data(), expectedSize, input.data(), input.size(), &produced);
  if (d.ok) {
    EXPECT_LE(produced, expectedSize);
    produced = std::min(produced, expectedSize);
    d.output.assign(buffer.begin(), buffer.begin() + std::ptrdiff_t(produced));
    EXPECT_TRUE(std::all_of(buffer.begin() + std::ptrdiff_t(produced), buffer.end(),
                            [](uint8_t b) { return b == 0xA5; }))
        << "bytes past the produced output were changed";
  } else {
    EXPECT_EQ(produced, 12345u) << "produced is set on success only";
  }
  return d;
}

// ---------------------------------------------------------------------------------------------
// Hand-made streams

enum class ZlibVerdict { Same, Differs };

struct HandMadeCase {
  std::string name;
  Bytes stream;
  std::size_t expectedSize;
  bool ok;
  Bytes output;  // when ok
  // Same: zlib's uncompress, given the same buffer size, agrees (result and output). Differs:
  // zlib checks what InflateData leaves alone (header, Adler-32) or refuses distance code 30.
  ZlibVerdict zlib;
};

std::vector<HandMadeCase> HandMadeCases() {
  std::vector<HandMadeCase> cases;
  const auto add = [&](std::string name, Bytes deflate, std::size_t expectedSize, bool ok,
                       Bytes output, ZlibVerdict zlib = ZlibVerdict::Same) {
    Bytes stream = ZlibStream(deflate, output);
    cases.push_back({std::move(name), std::move(stream), expectedSize, ok, std::move(output), zlib});
  };
  const auto block = [](const std::function<void(BitWriter&)>& write) {
    BitWriter w;
    write(w);
    return w.Data();
  };

  // --- Stored blocks (RFC 1951 3.2.4)
  add("stored block only",
      Cat({0x01,         // BFINAL 1, BTYPE 00 (stored)
           0x05, 0x00,   // LEN 5
           0xFA, 0xFF},  // NLEN, its ones' complement
          "hello"),
      5, true, ToBytes("hello"));
  add("two stored blocks",
      Cat({0x00, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o',  // not final, LEN 5
           0x01, 0x01, 0x00, 0xFE, 0xFF},                          // final, LEN 1
          "!"),
      10, true, ToBytes("hello!"));
  add("empty final stored block", {0x01, 0x00, 0x00, 0xFF, 0xFF}, 0, true, {});
  add("stored block whose NLEN is not the complement of LEN",
      Cat({0x01, 0x05, 0x00, 0xFB, 0xFF}, "hello"),  // NLEN FFFB, should be FFFA
      5, false, ToBytes("hello"));
  add("stored block after a fixed block starts at the next byte",
      block([](BitWriter& w) {
        FixedBlock(w, false).Literals("ab").End();
        StoredBlock(w, true, ToBytes("cd"));
      }),
      4, true, ToBytes("abcd"));
  {
    // LEN 16 but only "hello" follows.
    Bytes stream = {0x78, 0x01, 0x01, 0x10, 0x00, 0xEF, 0xFF, 'h', 'e', 'l', 'l', 'o'};
    cases.push_back({"stored block whose LEN runs past the input", stream, 16, false, {}, ZlibVerdict::Same});
    // A final empty stored block at the very end: LEN and NLEN but not the one more byte that
    // the decoder asks for.
    stream = {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF};
    cases.push_back({"stored block with only LEN and NLEN left", stream, 0, false, {}, ZlibVerdict::Same});
    stream.push_back(0x00);
    cases.push_back({"stored block with LEN, NLEN and one more byte left", stream, 0, true, {}, ZlibVerdict::Differs});
  }

  // --- Block type 3
  add("block type 3", {0x07, 0x00, 0x00, 0x00},  // BFINAL 1, BTYPE 11
      0, false, {});

  // --- Fixed codes (RFC 1951 3.2.6)
  add("fixed block with an overlapping match",
      block([](BitWriter& w) { FixedBlock(w, true).Literals("ab").Match(7, 2).End(); }),
      9, true, ToBytes("ababababa"));
  add("fixed block with a match reaching before the output start",
      block([](BitWriter& w) { FixedBlock(w, true).Literal('a').Match(3, 2).End(); }),
      4, false, {});
  add("fixed block with length symbol 286",
      block([](BitWriter& w) { FixedBlock(w, true).Literal('a').Symbol(286).Bits(0, 16); }),
      100, false, {});
  add("fixed block with length symbol 287",
      block([](BitWriter& w) { FixedBlock(w, true).Literal('a').Symbol(287).Bits(0, 16); }),
      100, false, {});
  add("empty non-final fixed blocks then a stored block",
      block([](BitWriter& w) {
        FixedBlock(w, false).End();
        FixedBlock(w, false).End();
        StoredBlock(w, true, ToBytes("x"));
      }),
      1, true, ToBytes("x"));
  {
    // Distance code 30: base 32769 with 14 extra bits (zlib refuses the code).
    Bytes content(32769);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 7 + i / 251);
    Bytes stream = block([&](BitWriter& w) {
      StoredBlock(w, false, content);
      FixedBlock(w, true).Symbol(257).DistanceSymbol(30, 0, 14).End();  // length 3, distance 32769
    });
    Bytes output = content;
    output.insert(output.end(), content.begin(), content.begin() + 3);
    add("fixed block with distance code 30", stream, output.size(), true, output, ZlibVerdict::Differs);
  }

  // --- Dynamic codes (RFC 1951 3.2.7)
  add("dynamic block whose only distance code has one bit",
      block([](BitWriter& w) {
        DynamicBlock(w, true, FourSymbolLitlen(), Lengths(1, {{0, 1}}))  // distance 1: code 0
            .Literals("ab").Match(3, 1).Literal('a').End();
      }),
      6, true, ToBytes("abbbba"));
  add("dynamic block using the missing half of a one-bit distance code",
      block([](BitWriter& w) {
        DynamicBlock(w, true, FourSymbolLitlen(), Lengths(1, {{0, 1}}))
            .Literals("ab").Symbol(257).Bits(1, 1).End();  // code 1 belongs to no distance
      }),
      6, false, {});
  add("dynamic block without distance codes and without matches",
      block([](BitWriter& w) {
        DynamicBlock(w, true, Lengths(257, {{'a', 1}, {'b', 2}, {256, 2}}), Lengths(1, {}))
            .Literals("abba").End();
      }),
      4, true, ToBytes("abba"));
  add("dynamic block without distance codes that uses a match",
      block([](BitWriter& w) {
        DynamicBlock(w, true, FourSymbolLitlen(), Lengths(2, {})).Literal('a').Symbol(257).Bits(0, 8).End();
      }),
      8, false, {});
  add("dynamic block with an over-subscribed literal/length code",
      block([](BitWriter& w) {
        DynamicBlock(w, true, Lengths(257, {{'a', 1}, {'b', 1}, {256, 1}}), Lengths(1, {{0, 1}}));
        w.Bits(0, 16);
      }),
      4, false, {});
  add("dynamic block with an incomplete literal/length code",
      block([](BitWriter& w) {
        DynamicBlock(w, true, Lengths(257, {{'a', 2}, {'b', 2}, {256, 2}}), Lengths(1, {{0, 1}}));
        w.Bits(0, 16);
      }),
      4, false, {});
  add("dynamic block with a lone literal/length code of one bit",
      block([](BitWriter& w) {
        DynamicBlock(w, true, Lengths(257, {{256, 1}}), Lengths(1, {{0, 1}})).End();  // one bit
      }),
      4, false, {}, ZlibVerdict::Differs);  // zlib lets this one through; InflateData is strict
  add("dynamic block with an incomplete distance code of two codes",
      block([](BitWriter& w) {
        DynamicBlock(w, true, FourSymbolLitlen(), Lengths(2, {{0, 2}, {1, 2}})).Literal('a').End();
      }),
      4, false, {});
  add("dynamic block with an over-subscribed distance code",
      block([](BitWriter& w) {
        DynamicBlock(w, true, FourSymbolLitlen(), Lengths(3, {{0, 1}, {1, 1}, {2, 1}})).Literal('a').End();
      }),
      4, false, {});
  add("dynamic block without an end-of-block code",
      block([](BitWriter& w) {
        DynamicBlock(w, true, Lengths(257, {{'a', 1}, {'b', 1}}), Lengths(1, {{0, 1}}));
        w.Bits(0, 16);
      }),
      4, false, {});
  {
    // Code-length symbols: 'a' 1 bit, 'b' 2, end of block 2, written with repeats.
    std::vector<uint8_t> precode(19, 0);
    precode[0] = precode[1] = precode[2] = 2;  // lengths 0, 1, 2
    precode[16] = 3;
    precode[18] = 3;                           // 16 and 18 (the code is complete: 3/4 + 2/8)
    const auto withSymbols = [&](unsigned hlit, unsigned hdist, const std::vector<CodeLengthSymbol>& symbols) {
      BitWriter w;
      DynamicHeader(w, true, hlit, hdist, precode, symbols);
      BlockWriter(w, HuffCode(Lengths(257, {{'a', 1}, {'b', 2}, {256, 2}})), HuffCode(Lengths(1, {})))
          .Literals("ab")
          .End();
      return w.Data();
    };
    // 97 zeros, 'a' 1, 'b' 2, 157 zeros (18 twice), end of block 2, one distance length 0.
    const std::vector<CodeLengthSymbol> good = {{18, 86}, {1, 0}, {2, 0}, {18, 127}, {18, 8},
                                                {2, 0}, {0, 0}};
    add("dynamic block with zero runs", withSymbols(257, 1, good), 2, true, ToBytes("ab"));
    // Ten more literal/length lengths and two distance lengths, all zero, in one run of 12.
    const std::vector<CodeLengthSymbol> across = {{18, 86}, {1, 0}, {2, 0}, {18, 127}, {18, 8},
                                                  {2, 0}, {18, 1}};
    add("dynamic block whose zero run crosses into the distance lengths",
        withSymbols(267, 2, across), 2, true, ToBytes("ab"));
    const std::vector<CodeLengthSymbol> repeatFirst = {{16, 0}, {18, 83}, {1, 0}, {2, 0}, {18, 127},
                                                       {18, 8}, {2, 0}, {0, 0}};
    add("dynamic block whose first code length is a repeat (16)",
        withSymbols(257, 1, repeatFirst), 2, false, {});
    const std::vector<CodeLengthSymbol> pastEnd = {{18, 86}, {1, 0}, {2, 0}, {18, 127}, {18, 8},
                                                   {2, 0}, {16, 1}};  // 4 more where 1 is left
    add("dynamic block whose repeat runs past HLIT + HDIST",
        withSymbols(257, 1, pastEnd), 2, false, {});
  }
  {
    std::vector<uint8_t> precode = PlainPrecode();
    precode[15] = 0;  // 15 codes of 4 bits: incomplete
    BitWriter w;
    w.Bits(1, 1).Bits(2, 2).Bits(0, 5).Bits(0, 5).Bits(15, 4);
    for (unsigned s : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15}) w.Bits(precode[s], 3);
    w.Bits(0, 32);
    add("dynamic block with an incomplete code-length code", w.Data(), 4, false, {});
  }

  // --- The output's end (expectedSize)
  add("stored block longer than the output", Cat({0x01, 0x05, 0x00, 0xFA, 0xFF}, "hello"), 4, false,
      ToBytes("hello"));
  add("literal past the output's end",
      block([](BitWriter& w) { FixedBlock(w, true).Literals("abc").End(); }), 2, false, ToBytes("abc"));
  add("match past the output's end",
      block([](BitWriter& w) { FixedBlock(w, true).Literal('a').Match(10, 1).End(); }), 10, false,
      ToBytes("aaaaaaaaaaa"));
  add("match ending exactly at the output's end",
      block([](BitWriter& w) { FixedBlock(w, true).Literal('a').Match(10, 1).End(); }), 11, true,
      ToBytes("aaaaaaaaaaa"));
  add("stream shorter than the output",
      block([](BitWriter& w) { FixedBlock(w, true).Literals("xyz").End(); }), 50, true, ToBytes("xyz"));

  // --- What InflateData leaves alone, and input too short
  {
    Bytes stream = ZlibStream(Cat({0x01, 0x05, 0x00, 0xFA, 0xFF}, "hello"), ToBytes("hello"));
    stream[0] = 0x00;
    stream[1] = 0x00;  // not a zlib header at all
    cases.push_back({"corrupt header bytes are not noticed", stream, 5, true, ToBytes("hello"), ZlibVerdict::Differs});
    stream = ZlibStream(Cat({0x01, 0x05, 0x00, 0xFA, 0xFF}, "hello"), ToBytes("hello"));
    stream.back() ^= 0x40;
    cases.push_back({"a wrong Adler-32 is not noticed", stream, 5, true, ToBytes("hello"), ZlibVerdict::Differs});
    Bytes fixed = block([](BitWriter& w) { FixedBlock(w, true).Literals("hi").End(); });
    stream = {0x78, 0x01};
    stream.insert(stream.end(), fixed.begin(), fixed.end());
    cases.push_back({"no Adler-32 at all", stream, 2, true, ToBytes("hi"), ZlibVerdict::Differs});
    cases.push_back({"input of one byte", {0x78}, 0, false, {}, ZlibVerdict::Same});
    cases.push_back({"empty input", {}, 0, false, {}, ZlibVerdict::Same});
    fixed = block([](BitWriter& w) { FixedBlock(w, false).Literals("hi").End(); });
    stream = {0x78, 0x01};
    stream.insert(stream.end(), fixed.begin(), fixed.end());
    cases.push_back({"input ending after a non-final block", stream, 2, false, {}, ZlibVerdict::Same});
  }
  return cases;
}

TEST(Inflate, HandMadeStreamsDecodeOrFailAsSpecified) {
  for (const HandMadeCase& row : HandMadeCases()) {
    SCOPED_TRACE(row.name);
    const Decoded d = Inflate(row.stream, row.expectedSize);
    EXPECT_EQ(d.ok, row.ok);
    if (row.ok && d.ok) { EXPECT_EQ(d.output, row.output); }
  }
}

#ifdef TARVIX_HAVE_REFERENCE_LIBS
// The fixtures are what they claim: zlib reaches the same verdict wherever InflateData agrees with it.
TEST(Inflate, HandMadeStreamsGetZlibsVerdict) {
  for (const HandMadeCase& row : HandMadeCases()) {
    SCOPED_TRACE(row.name);
    Bytes buffer(row.expectedSize + 1);  // +1: uncompress wants a non-null destination
    uLongf destLen = uLongf(row.expectedSize);
    const int rc = uncompress(buffer.data(), &destLen, row.stream.data(), uLong(row.stream.size()));
    const bool zlibOk = rc == Z_OK;
    if (row.zlib == ZlibVerdict::Same) {
      EXPECT_EQ(zlibOk, row.ok) << "zlib status " << rc;
      if (zlibOk && row.ok) { EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + std::ptrdiff_t(destLen)), row.output); }
    } else {
      EXPECT_NE(zlibOk, row.ok) << "zlib status " << rc;
    }
  }
}
#endif

// ---------------------------------------------------------------------------------------------
// Streaming: the same stream in pieces, into the room a little at a time

Bytes MixedSampleStream();

// The stream in pieces of `pieceSize` bytes, each in an exactly sized buffer of its own (so a
// sanitizer sees a read past a piece), the room handed out `roomSize` bytes at a time, the whole
// output kept as history: what InflateData would decode, with the same check of the bytes after.
Decoded InflateInPieces(const Bytes& stream, std::size_t expectedSize, std::size_t pieceSize, std::size_t roomSize) {
  std::vector<Bytes> pieces;
  for (std::size_t at = 0; at < stream.size(); at += pieceSize) {
    pieces.emplace_back(stream.begin() + std::ptrdiff_t(at),
                        stream.begin() + std::ptrdiff_t(std::min(stream.size(), at + pieceSize)));
  }
  const std::vector<std::span<const uint8_t>> views(pieces.begin(), pieces.end());
  InflateStream inflater(views);
  Bytes buffer(expectedSize, 0xA5);
  uint8_t* out = buffer.data();
  uint8_t* const end = buffer.data() + expectedSize;
  InflateStream::Status status = InflateStream::Status::NeedOutput;
  for (bool lastRoom = false; status == InflateStream::Status::NeedOutput && !lastRoom;) {
    uint8_t* const roomEnd = out + std::min(roomSize, std::size_t(end - out));
    lastRoom = roomEnd == end;
    status = inflater.Inflate(buffer.data(), out, roomEnd);
    EXPECT_LE(out, roomEnd);
  }
  Decoded d;
  d.ok = status == InflateStream::Status::Ended;
  if (d.ok) {
    d.output.assign(buffer.data(), out);
    EXPECT_TRUE(std::all_of(buffer.begin() + std::ptrdiff_t(d.output.size()), buffer.end(),
                            [](uint8_t b) { return b == 0xA5; }))
        << "bytes past the produced output were changed";
    uint8_t* again = out;
    EXPECT_EQ(inflater.Inflate(buffer.data(), again, end), InflateStream::Status::Ended) << "the end is kept";
  }
  return d;
}

// Every hand-made stream, and every cut of a stream with all kinds of blocks, in pieces as small
// as a byte and rooms as small as a byte (a stored block, a match and the bit buffer cut anywhere).
TEST(InflateStream, InPiecesAndSmallRoomsGivesInflateDatasVerdictAndBytes) {
  const struct {
    std::size_t piece, room;
  } splits[] = {{1, 1}, {2, 3}, {5, 64}, {1, 1 << 20}, {1 << 20, 1}, {17, 259}};
  std::vector<HandMadeCase> cases = HandMadeCases();
  const Bytes mixed = MixedSampleStream();
  for (std::size_t n = 0; n <= mixed.size(); ++n) {
    cases.push_back({"mixed sample cut at " + std::to_string(n), Bytes(mixed.begin(), mixed.begin() + std::ptrdiff_t(n)),
                     400, false, {}, ZlibVerdict::Same});
  }
  for (const HandMadeCase& row : cases) {
    const Decoded whole = Inflate(row.stream, row.expectedSize);
    for (const auto& split : splits) {
      SCOPED_TRACE(row.name + ", pieces of " + std::to_string(split.piece) + ", rooms of " + std::to_string(split.room));
      const Decoded streamed = InflateInPieces(row.stream, row.expectedSize, split.piece, split.room);
      EXPECT_EQ(streamed.ok, whole.ok);
      EXPECT_EQ(streamed.output, whole.output);
    }
  }
}

// A stream with every kind of block: stored, fixed and dynamic, with literals and matches.
struct SampleStream {
  Bytes stream;
  Bytes content;
  std::size_t deflateEnd;  // where the DEFLATE data ends (the Adler-32 follows)
};

SampleStream MixedSample() {
  BitWriter w;
  StoredBlock(w, false, ToBytes("stored, "));
  FixedBlock(w, false).Literals("fixed ").Match(5, 6).Literal('!').Match(30, 1).End();
  DynamicBlock(w, true, Lengths(286, {{'d', 2}, {'y', 3}, {'n', 3}, {256, 3}, {257, 3}, {270, 3}, {285, 3}}),
               Lengths(30, {{0, 2}, {3, 2}, {9, 1}}))
      .Literals("dyn")
      .Match(3, 1)
      .Match(23, 4)
      .Match(258, 28)
      .Literal('d')
      .End();
  std::string text = "stored, fixed fixed!";
  text += std::string(30, '!');
  text += "dynnnn";
  for (int i = 0; i < 23; ++i) text += text[text.size() - 4];
  for (int i = 0; i < 258; ++i) text += text[text.size() - 28];
  text += "d";
  SampleStream s;
  s.content = ToBytes(text);
  s.stream = ZlibStream(w.Data(), s.content);
  s.deflateEnd = s.stream.size() - 4;
  return s;
}

Bytes MixedSampleStream() { return MixedSample().stream; }

// Every cut of a valid stream fails cleanly; once all DEFLATE data is there it decodes (the
// Adler-32 is never read); a success never comes with other data.
void CheckEveryCut(const SampleStream& s, std::size_t step) {
  for (std::size_t n = 0; n < s.stream.size(); n += (n + step < s.deflateEnd ? step : 1)) {
    SCOPED_TRACE("cut at " + std::to_string(n));
    const Decoded d = Inflate(Bytes(s.stream.begin(), s.stream.begin() + std::ptrdiff_t(n)), s.content.size());
    if (n >= s.deflateEnd) {
      EXPECT_TRUE(d.ok);
    } else {
      EXPECT_FALSE(d.ok);
    }
    if (d.ok) { EXPECT_EQ(d.output, s.content); }
  }
}

TEST(Inflate, InputCutAtEveryLengthFailsCleanly) {
  const SampleStream s = MixedSample();
  ASSERT_TRUE(Inflate(s.stream, s.content.size()).ok);
  CheckEveryCut(s, 1);
}

// Reference expansion of literals and matches, byte by byte.
struct Expansion {
  Bytes bytes;
  void Literal(uint8_t b) { bytes.push_back(b); }
  void Match(unsigned length, unsigned distance) {
    for (unsigned i = 0; i < length; ++i) bytes.push_back(bytes[bytes.size() - distance]);
  }
};

// The word-wise match copies (fast loop) and the byte-wise ones (careful loop near the output's
// end) both give the plain expansion, for every short distance and many lengths.
TEST(Inflate, MatchesOfEveryShortDistanceEqualPlainExpansion) {
  std::mt19937 rng(1234);
  BitWriter w;
  BlockWriter block = FixedBlock(w, true);
  Expansion expected;
  for (int i = 0; i < 64; ++i) {
    const uint8_t b = uint8_t(rng());
    block.Literal(b);
    expected.Literal(b);
  }
  const unsigned lengths[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 23, 24, 25, 31, 32, 33, 64, 100, 227, 257, 258};
  for (unsigned distance = 1; distance <= 48; ++distance) {
    for (unsigned length : lengths) {
      block.Match(length, distance);
      expected.Match(length, distance);
      const uint8_t b = uint8_t(rng());
      block.Literal(b);
      expected.Literal(b);
    }
  }
  block.End();
  const Bytes stream = ZlibStream(w.Data(), expected.bytes);
  const Decoded exact = Inflate(stream, expected.bytes.size());
  ASSERT_TRUE(exact.ok);
  EXPECT_EQ(exact.output, expected.bytes);
  const Decoded roomy = Inflate(stream, expected.bytes.size() + 1000);  // checks the bytes after
  ASSERT_TRUE(roomy.ok);
  EXPECT_EQ(roomy.output, expected.bytes);
}

// Codes of up to 15 bits need the sub-tables: literal/length codes from 1 to 15 bits (with the
// end of block and length symbols among the longest) and distance codes likewise.
TEST(Inflate, LongCodesDecodeThroughSubtables) {
  std::vector<uint8_t> litlen(286, 0);
  const unsigned chain[] = {'e', 't', 'a', 'o', 'i', 'n', 's', 'h', 'r', 'd', 'l', 'u', 'c'};
  for (unsigned i = 0; i < 13; ++i) litlen[chain[i]] = uint8_t(i + 1);  // 1..13 bits
  for (unsigned s : {256u, 257u, 270u, 285u}) litlen[s] = 15;          // 4 codes fill the rest
  std::vector<uint8_t> dist(30, 0);
  for (unsigned i = 0; i < 13; ++i) dist[i] = uint8_t(i + 1);
  for (unsigned s : {13u, 20u, 28u, 29u}) dist[s] = 15;

  std::mt19937 rng(99);
  Bytes prefix(30000);
  for (uint8_t& b : prefix) b = uint8_t(rng());
  BitWriter w;
  StoredBlock(w, false, prefix);
  BlockWriter block = DynamicBlock(w, true, litlen, dist);
  Expansion expected;
  expected.bytes = prefix;
  const unsigned distances[] = {1, 2, 3, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385,
                                513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  for (int round = 0; round < 400; ++round) {
    const unsigned c = chain[rng() % 13];
    block.Literal(uint8_t(c));
    expected.Literal(uint8_t(c));
    const unsigned length = (rng() % 2) ? 3 : (rng() % 2) ? 258 : 23 + rng() % 4;  // symbols 257, 285, 270
    unsigned distance = distances[rng() % 29];
    const auto di = std::find(std::begin(kDistBase), std::end(kDistBase), distance) - std::begin(kDistBase);
    if (dist[std::size_t(di)] == 0) distance = 1;
    block.Match(length, distance);
    expected.Match(length, distance);
  }
  block.End();
  const Decoded d = Inflate(ZlibStream(w.Data(), expected.bytes), expected.bytes.size());
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.output, expected.bytes);
}

#ifdef TARVIX_HAVE_REFERENCE_LIBS
// ---------------------------------------------------------------------------------------------
// zlib as the reference

Bytes TextLike(std::size_t size, std::mt19937& rng) {
  static const char* const kWords[] = {"the", "pixel", "alpha", "window", "install", "folder", "of",
                                       "a", "and", "settings", "PNG", "image", "deflate", "\n", "zlib"};
  std::string s;
  while (s.size() < size) {
    s += kWords[rng() % std::size(kWords)];
    s += (rng() % 9 == 0) ? ", " : " ";
  }
  s.resize(size);
  return ToBytes(s);
}

Bytes Runs(std::size_t size, std::mt19937& rng) {
  Bytes b;
  while (b.size() < size) b.insert(b.end(), 1 + rng() % 300, uint8_t(rng() % 4 == 0 ? rng() : 0));
  b.resize(size);
  return b;
}

Bytes Incompressible(std::size_t size, std::mt19937& rng) {
  Bytes b(size);
  for (uint8_t& x : b) x = uint8_t(rng());
  return b;
}

// A random block repeated with small changes at distances up to the 32 KiB window.
Bytes LongRange(std::size_t size, std::mt19937& rng) {
  Bytes block = Incompressible(std::min<std::size_t>(size, 1 + rng() % 32000), rng);
  Bytes b;
  while (b.size() < size) {
    b.insert(b.end(), block.begin(), block.end());
    if (!block.empty()) block[rng() % block.size()] = uint8_t(rng());
  }
  b.resize(size);
  return b;
}

// Filtered image rows: small differences with a period of 3 or 4 bytes and many zeros.
Bytes ImageLike(std::size_t size, std::mt19937& rng) {
  Bytes b(size);
  const unsigned bpp = 3 + rng() % 2;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned r = rng() % 16;
    b[i] = r < 9 ? 0 : r < 13 ? uint8_t(r - 10) : (i >= bpp ? b[i - bpp] : uint8_t(rng()));
  }
  return b;
}

struct Compressor {
  std::string name;
  int level, windowBits, memLevel, strategy;  // windowBits 0: compress2
};

Bytes Compress(const Bytes& data, const Compressor& c) {
  Bytes out(compressBound(uLong(data.size())) + 64);
  if (c.windowBits == 0) {
    uLongf len = uLongf(out.size());
    EXPECT_EQ(compress2(out.data(), &len, data.data(), uLong(data.size()), c.level), Z_OK);
    out.resize(len);
    return out;
  }
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, c.level, Z_DEFLATED, c.windowBits, c.memLevel, c.strategy), Z_OK);
  out.resize(deflateBound(&zs, uLong(data.size())));
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = uInt(data.size());
  zs.next_out = out.data();
  zs.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(Inflate, MatchesZlibOnGeneratedData) {
  const Compressor compressors[] = {
      {"level 0", 0, 0, 0, 0},
      {"level 1", 1, 0, 0, 0},
      {"level 6", 6, 0, 0, 0},
      {"level 9", 9, 0, 0, 0},
      {"fixed codes", 6, 15, 8, Z_FIXED},
      {"Huffman only", 6, 15, 8, Z_HUFFMAN_ONLY},
      {"run-length", 6, 15, 8, Z_RLE},
      {"filtered", 6, 15, 8, Z_FILTERED},
      {"window 9 bits", 9, 9, 8, Z_DEFAULT_STRATEGY},
      {"window 11 bits", 6, 11, 8, Z_DEFAULT_STRATEGY},
      {"memLevel 1 (small blocks)", 6, 15, 1, Z_DEFAULT_STRATEGY},
  };
  using Generator = Bytes (*)(std::size_t, std::mt19937&);
  const std::pair<const char*, Generator> generators[] = {
      {"text", TextLike}, {"runs", Runs}, {"incompressible", Incompressible},
      {"long-range", LongRange}, {"image-like", ImageLike}};
  const std::size_t sizes[] = {0, 1, 2, 7, 300, 4096, 65537, 1000003};
  std::mt19937 rng(2024);
  int checked = 0;
  for (const auto& [genName, generate] : generators) {
    for (std::size_t size : sizes) {
      const Bytes data = generate(size, rng);
      for (const Compressor& c : compressors) {
        if (size > 100000 && c.windowBits != 0 && (checked % 3) != 0) {
          ++checked;
          continue;  // the 1 MB inputs go through every compress2 level but a third of the rest
        }
        SCOPED_TRACE(std::string(genName) + ", " + std::to_string(size) + " bytes, " + c.name);
        const Bytes stream = Compress(data, c);
        Bytes out(data.size() + 1);
        std::size_t produced = 0;
        ASSERT_TRUE(InflateData(out.data(), data.size(), stream.data(), stream.size(), &produced));
        EXPECT_EQ(produced, data.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
        if (size <= 70000) {
          const Decoded roomy = Inflate(stream, size + 333);  // the bytes after stay untouched
          EXPECT_TRUE(roomy.ok);
          EXPECT_EQ(roomy.output, data);
          if (size > 0) { EXPECT_FALSE(Inflate(stream, size - 1).ok); }
        }
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 400);
}

// The way the PNG decoder reads a stream: random pieces, a window that keeps only the last 32 KiB
// of history when it slides. Large streams of every kind decode to zlib's bytes; a distance code
// 30 reaching past those 32 KiB fails, where InflateData, keeping the whole output, decodes it.
Bytes InflateThroughSlidingWindow(const Bytes& stream, std::size_t window, std::mt19937& rng, bool& ok) {
  std::vector<std::span<const uint8_t>> pieces;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t n = std::min<std::size_t>(1 + rng() % 9000, stream.size() - at);
    pieces.emplace_back(stream.data() + at, n);
    at += n;
  }
  InflateStream inflater(pieces);
  Bytes buffer(InflateStream::kHistoryBytes + window);
  Bytes output;
  std::size_t end = 0;
  InflateStream::Status status = InflateStream::Status::NeedOutput;
  while (status == InflateStream::Status::NeedOutput && output.size() < (1u << 24)) {
    if (end == buffer.size()) {
      std::memmove(buffer.data(), buffer.data() + end - InflateStream::kHistoryBytes, InflateStream::kHistoryBytes);
      end = InflateStream::kHistoryBytes;
    }
    uint8_t* out = buffer.data() + end;
    status = inflater.Inflate(buffer.data(), out, buffer.data() + std::min(buffer.size(), end + 1 + rng() % window));
    output.insert(output.end(), buffer.data() + end, out);
    end = std::size_t(out - buffer.data());
  }
  ok = status == InflateStream::Status::Ended;
  return output;
}

TEST(InflateStream, SlidingWindowKeepingOnlyTheHistoryDecodesLikeZlib) {
  std::mt19937 rng(99);
  using Generator = Bytes (*)(std::size_t, std::mt19937&);
  for (const auto& [name, generate] : {std::pair<const char*, Generator>{"long-range", LongRange},
                                       {"image-like", ImageLike}, {"runs", Runs}, {"text", TextLike}}) {
    for (const Compressor& c : {Compressor{"level 0", 0, 0, 0, 0}, Compressor{"level 9", 9, 0, 0, 0},
                                Compressor{"run-length", 6, 15, 8, Z_RLE}}) {
      SCOPED_TRACE(std::string(name) + ", " + c.name);
      const Bytes data = generate(700001, rng);
      const Bytes stream = Compress(data, c);
      for (std::size_t window : {std::size_t(300), std::size_t(128 * 1024)}) {
        bool ok = false;
        EXPECT_TRUE(InflateThroughSlidingWindow(stream, window, rng, ok) == data);
        EXPECT_TRUE(ok);
      }
    }
  }
  const HandMadeCase* far = nullptr;
  const std::vector<HandMadeCase> cases = HandMadeCases();
  for (const HandMadeCase& row : cases) {
    if (row.name == "fixed block with distance code 30") far = &row;
  }
  ASSERT_NE(far, nullptr);
  ASSERT_TRUE(far->ok);
  bool ok = true;
  InflateThroughSlidingWindow(far->stream, 1, rng, ok);  // the window slides before the match
  EXPECT_FALSE(ok);
}

TEST(Inflate, CutZlibStreamsFailCleanly) {
  std::mt19937 rng(7);
  for (std::size_t size : {3000u, 200000u}) {
    SampleStream s;
    s.content = TextLike(size, rng);
    s.stream = Compress(s.content, {"level 9", 9, 0, 0, 0});
    s.deflateEnd = s.stream.size() - 4;
    CheckEveryCut(s, size > 10000 ? 997 : 1);
  }
}

// The concatenated IDAT data of a PNG file (a zlib stream), or nothing for an unreadable file.
Bytes IdatStream(const Bytes& png) {
  Bytes idat;
  std::size_t pos = 8;  // the signature
  while (pos + 12 <= png.size()) {
    const std::size_t length = (std::size_t(png[pos]) << 24) | (std::size_t(png[pos + 1]) << 16) |
                               (std::size_t(png[pos + 2]) << 8) | png[pos + 3];
    if (length > png.size() - pos - 12) break;
    if (std::memcmp(&png[pos + 4], "IDAT", 4) == 0) {
      idat.insert(idat.end(), png.begin() + std::ptrdiff_t(pos + 8), png.begin() + std::ptrdiff_t(pos + 8 + length));
    }
    pos += 12 + length;
  }
  return idat;
}

TEST(Inflate, MatchesZlibOnPngSuiteImageData) {
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TARVIX_TESTDATA "/pngsuite")) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".png" || name[0] == 'x') continue;
    SCOPED_TRACE(name);
    std::ifstream file(entry.path(), std::ios::binary);
    const Bytes png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const Bytes idat = IdatStream(png);
    if (idat.empty()) continue;
    Bytes reference(1 << 20);
    uLongf refLen = uLongf(reference.size());
    ASSERT_EQ(uncompress(reference.data(), &refLen, idat.data(), uLong(idat.size())), Z_OK);
    reference.resize(refLen);
    const Decoded exact = Inflate(idat, refLen);
    ASSERT_TRUE(exact.ok);
    EXPECT_EQ(exact.output, reference);
    const Decoded roomy = Inflate(idat, refLen + 4096);
    ASSERT_TRUE(roomy.ok);
    EXPECT_EQ(roomy.output, reference);
    ++compared;
  }
  EXPECT_GT(compared, 140);
}
#endif  // TARVIX_HAVE_REFERENCE_LIBS

}  // namespace
}  // namespace tarvix
