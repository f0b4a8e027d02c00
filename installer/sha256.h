// SHA-256 (FIPS 180-4), portable: the digest the build records of each payload resource and the
// installer checks them against (payload_check.h). Bytes go in by pieces of any length, in order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvix {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256() { Reset(); }
  // Starts a new message.
  void Reset();
  // Appends bytes to the message.
  void Update(std::span<const uint8_t> bytes);
  void Update(std::string_view bytes);
  // The message's digest; the object then starts a new message.
  Sha256Digest Finish();

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> state_{};
  std::array<uint8_t, 64> pending_{};
  std::size_t pendingBytes_ = 0;
  uint64_t messageBytes_ = 0;
};

// The digest of one whole message.
Sha256Digest Sha256Of(std::span<const uint8_t> bytes);
Sha256Digest Sha256Of(std::string_view bytes);

// The digest as 64 lower-case hexadecimal digits.
std::string HexOf(const Sha256Digest& digest);

}  // namespace tarvix
