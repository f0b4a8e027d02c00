// SHA-256 against the standard test vectors (FIPS 180-4's examples and the one-million-'a'
// message), lengths on both sides of the padding's block boundary, and the same digests when the
// message arrives in pieces of any size.
#include "installer/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvix {
namespace {

TEST(Sha256Test, StandardVectors) {
  struct Row {
    std::string message;
    const char* digest;
  };
  const Row rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Two blocks: the padding does not fit after 56 bytes.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message.substr(0, 20) + " (" + std::to_string(row.message.size()) + " bytes)");
    EXPECT_EQ(HexOf(Sha256Of(row.message)), row.digest);
  }
}

// Messages of 'a's whose lengths put the length field in the same block, at its very end, or in
// a block of its own (digests from sha256sum).
TEST(Sha256Test, LengthsAroundTheBlockBoundary) {
  const std::pair<std::size_t, const char*> rows[] = {
      {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {119, "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {120, "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
  };
  for (const auto& [length, digest] : rows) {
    SCOPED_TRACE(length);
    EXPECT_EQ(HexOf(Sha256Of(std::string(length, 'a'))), digest);
  }
}

TEST(Sha256Test, PiecesOfAnySizeGiveTheWholeMessagesDigest) {
  const std::string million(1000000, 'a');
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{63}, std::size_t{64},
                                  std::size_t{65}, std::size_t{4096}, std::size_t{65536}}) {
    SCOPED_TRACE(piece);
    Sha256 hash;
    for (std::size_t at = 0; at < million.size(); at += piece) hash.Update(std::string_view(million).substr(at, piece));
    EXPECT_EQ(HexOf(hash.Finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  }
  // Empty pieces change nothing, and after Finish the object starts a new message.
  Sha256 hash;
  hash.Update(std::string_view());
  hash.Update("ab");
  hash.Update(std::span<const uint8_t>());
  hash.Update("c");
  EXPECT_EQ(HexOf(hash.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  hash.Update("abc");
  EXPECT_EQ(HexOf(hash.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Every byte value goes in unchanged (no sign extension of bytes above 0x7F).
TEST(Sha256Test, BytesAboveSevenBitsAreHashedAsTheyAre) {
  std::vector<uint8_t> bytes(256);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(HexOf(Sha256Of(bytes)), "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880");
}

}  // namespace
}  // namespace tarvix
