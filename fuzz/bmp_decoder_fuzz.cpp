// Any bytes through the bitmap decoder. Images the size of a small screen at most: larger ones
// are refused by the backend, as on a system short of memory, so the fuzzer spends its time on
// the parser rather than on filling huge images.
#include <cstdint>
#include <span>

#include "codecs/bmp_decoder.h"
#include "imaging/c32bppDIB.h"

namespace {
class SmallImagesOnly final : public tarvix::IDibBackend {
 public:
  tarvix::DibSection CreateDibSection(int32_t w, int32_t h) override {
    return int64_t{w} * h > (1 << 22) ? tarvix::DibSection{} : inner_.CreateDibSection(w, h);
  }
  void DeleteDibSection(tarvix::BitmapHandle b) override { inner_.DeleteDibSection(b); }
  tarvix::DeviceContext CreateScreenCompatibleDC() override { return inner_.CreateScreenCompatibleDC(); }
  void DeleteDC(tarvix::DeviceContext dc) override { inner_.DeleteDC(dc); }
  tarvix::BitmapHandle SelectBitmap(tarvix::DeviceContext dc, tarvix::BitmapHandle b) override {
    return inner_.SelectBitmap(dc, b);
  }
  uint32_t InitialCapabilityFlags() override { return inner_.InitialCapabilityFlags(); }

 private:
  tarvix::IDibBackend& inner_ = tarvix::DibBackend();
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SmallImagesOnly backend;
  static const bool installed = (tarvix::InstallDibBackend(&backend), true);
  (void)installed;
  if (size == 0 || size > (1 << 20)) return 0;
  tarvix::c32bppDIB dib;
  tarvix::cBMPparser().LoadStream(std::span<const uint8_t>(data, size), dib, 0, size);
  return 0;
}
