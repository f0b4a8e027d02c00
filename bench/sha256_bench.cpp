// SHA-256: the installer's payload check hashes its three resources (about 2.5 MB in all) before
// the installation's first step. Timed here on 2 MiB of bytes, whole and in the 64 KiB pieces the
// services hand on; bytes processed are input bytes. (Under Wine the installer's log tells the
// whole check's time, reading included: "payload check: intact (...; N ms)".)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "installer/sha256.h"

namespace tarvix::bench {
namespace {

std::vector<uint8_t> Payload() {
  std::vector<uint8_t> bytes(2u << 20);
  uint32_t state = 0x12345678;
  for (uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

void BM_Sha256_2MiB(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Payload();
  const std::size_t piece = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    Sha256 hash;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      hash.Update(std::span<const uint8_t>(bytes).subspan(at, std::min(piece, bytes.size() - at)));
    }
    benchmark::DoNotOptimize(hash.Finish());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Sha256_2MiB)->Arg(2 << 20)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvix::bench
