// Shared helpers of the PNG decoder tests: decoding with or without a zlib library, reading
// files, and reading pixels by image coordinates.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/c32bppDIB.h"
#include "imaging/png_parser.h"
#include "os/file_handle.h"
#include "os/zlib_binding.h"

namespace tarvix::testing {

// Makes the zlib probe find nothing for the lifetime of the object.
class WithoutZlib {
 public:
  WithoutZlib() { SetZlibCandidates({}); }
  ~WithoutZlib() { ResetZlibCandidates(); }
};

struct Decoded {
  bool claimed = false;
  bool hasImage = false;
  int32_t width = 0, height = 0;
  bool alpha = false;
  int32_t imageType = -1;
  std::vector<uint8_t> bits;  // the buffer as stored: B, G, R, A premultiplied, bottom-up

  // B, G, R, A of the pixel at image column x, row y (0 = top).
  std::array<uint8_t, 4> Pixel(int32_t x, int32_t y) const {
    const std::size_t at = (static_cast<std::size_t>(height - 1 - y) * width + x) * 4;
    return {bits[at], bits[at + 1], bits[at + 2], bits[at + 3]};
  }
};

// What a decode left in `dib`, with whether the decoder claimed the data.
inline Decoded Capture(const c32bppDIB& dib, bool claimed) {
  Decoded result;
  result.claimed = claimed;
  result.hasImage = dib.Handle() != 0;
  result.width = dib.Width();
  result.height = dib.Height();
  result.alpha = dib.Alpha();
  result.imageType = dib.ImageType();
  if (result.hasImage) result.bits.assign(dib.BitsPointer(), dib.BitsPointer() + dib.ByteCount());
  return result;
}

inline Decoded DecodePng(const std::vector<uint8_t>& bytes, bool useZlib = true, std::size_t offset = 0,
                         std::size_t length = SIZE_MAX) {
  if (length == SIZE_MAX) length = bytes.size() - offset;
  c32bppDIB dib;
  dib.DestroyDIB();  // the loader hands over an empty buffer
  std::unique_ptr<WithoutZlib> noZlib;
  if (!useZlib) noZlib = std::make_unique<WithoutZlib>();
  const bool claimed = cPNGparser().LoadStream(bytes, dib, offset, length, 0);
  return Capture(dib, claimed);
}

// Whether this machine has a zlib library for the decoder to find.
inline bool ZlibProbeFinds() {
  std::string name;
  int kind = 0;
  bool cdeclFlag = false, compress2 = false;
  return FindZlib(name, kind, cdeclFlag, compress2, true);
}

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::filesystem::path PngSuite() { return std::filesystem::path(TARVIX_TESTDATA) / "pngsuite"; }

inline std::vector<std::filesystem::path> PngSuiteFiles(bool corrupt) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(PngSuite())) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".png") continue;
    if ((name[0] == 'x') == corrupt) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace tarvix::testing
