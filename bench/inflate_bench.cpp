// Inflate: our DEFLATE decoder beside zlib's uncompress and libdeflate on the image data streams
// of the generated corpus. Each decoder inflates the same zlib stream into a buffer of exactly the
// inflated size, allocated once; bytes processed are output bytes. libdeflate's decompressor is
// allocated once too (it is reusable), while uncompress sets up its state on every call as our
// callers use it.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "bench/corpus.h"
#include "codecs/inflate.h"

namespace tarvix::bench {
namespace {

bool InflateOurs(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  std::size_t produced = 0;
  return InflateData(out.data(), out.size(), in.data(), in.size(), &produced) && produced == out.size();
}

bool InflateZlib(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  uLongf length = static_cast<uLongf>(out.size());
  return uncompress(out.data(), &length, in.data(), static_cast<uLong>(in.size())) == Z_OK &&
         length == out.size();
}

bool InflateLibdeflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  static libdeflate_decompressor* const decompressor = libdeflate_alloc_decompressor();
  std::size_t actual = 0;
  return libdeflate_zlib_decompress(decompressor, in.data(), in.size(), out.data(), out.size(),
                                    &actual) == LIBDEFLATE_SUCCESS &&
         actual == out.size();
}

using Inflater = bool (*)(const std::vector<uint8_t>&, std::vector<uint8_t>&);

void RunInflate(benchmark::State& state, const BenchImage& image, Inflater inflate) {
  std::vector<uint8_t> out(image.filteredSize), reference(image.filteredSize);
  // Every decoder must give zlib's bytes before it is timed.
  if (!InflateZlib(image.idat, reference) || !inflate(image.idat, out) || out != reference) {
    state.SkipWithError("inflate failed or differs from zlib");
    return;
  }
  for (auto _ : state) {
    inflate(image.idat, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(image.filteredSize));
  state.counters["ratio"] = static_cast<double>(image.filteredSize) / static_cast<double>(image.idat.size());
}

const int kRegistered = [] {
  const std::pair<const char*, Inflater> inflaters[] = {
      {"ours", InflateOurs}, {"zlib", InflateZlib}, {"libdeflate", InflateLibdeflate}};
  for (const BenchImage& image : BenchCorpus()) {
    for (const auto& [name, inflate] : inflaters) {
      benchmark::RegisterBenchmark(("Inflate/" + image.name + "/" + name).c_str(),
                                   [&image, inflate = inflate](benchmark::State& s) { RunInflate(s, image, inflate); })
          ->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}();

}  // namespace
}  // namespace tarvix::bench
