// The memory backend: pixel buffers are plain zero-filled memory and a device context is a
// record of the bitmap selected into it. It has no AlphaBlend and no GDI+, so every image made
// with it takes the engine's own paths.
#include "imaging/dib_backend.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace tarvix {
namespace {

// Every memory device context holds this stock bitmap until something else is selected.
constexpr BitmapHandle kStockBitmap = 1;

class MemoryDibBackend final : public IDibBackend {
 public:
  DibSection CreateDibSection(int32_t width, int32_t height) override {
    if (width <= 0 || height <= 0) return {};
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    // calloc: large buffers come straight from the system as zero pages, so a blank image
    // costs nothing until it is written.
    auto* bits = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (bits == nullptr) return {};
    std::lock_guard lock(mutex_);
    ++bitmaps_;
    return {reinterpret_cast<BitmapHandle>(bits), bits};
  }

  void DeleteDibSection(BitmapHandle handle) override {
    if (handle == 0 || handle == kStockBitmap) return;
    std::free(reinterpret_cast<void*>(handle));
    std::lock_guard lock(mutex_);
    --bitmaps_;
  }

  DeviceContext CreateScreenCompatibleDC() override {
    std::lock_guard lock(mutex_);
    const DeviceContext dc = nextDC_++;
    selected_[dc] = kStockBitmap;
    return dc;
  }

  void DeleteDC(DeviceContext dc) override {
    std::lock_guard lock(mutex_);
    selected_.erase(dc);
  }

  BitmapHandle SelectBitmap(DeviceContext dc, BitmapHandle bitmap) override {
    std::lock_guard lock(mutex_);
    auto it = selected_.find(dc);
    if (it == selected_.end()) return 0;
    const BitmapHandle previous = it->second;
    it->second = bitmap;
    return previous;
  }

  uint32_t InitialCapabilityFlags() override { return capability::kNoGdiPlus; }

  MemoryBackendCounts Counts() {
    std::lock_guard lock(mutex_);
    return {bitmaps_, static_cast<int>(selected_.size())};
  }

  BitmapHandle Selected(DeviceContext dc) {
    std::lock_guard lock(mutex_);
    auto it = selected_.find(dc);
    if (it == selected_.end() || it->second == kStockBitmap) return 0;
    return it->second;
  }

 private:
  std::mutex mutex_;
  int bitmaps_ = 0;
  DeviceContext nextDC_ = 0x1000;
  std::unordered_map<DeviceContext, BitmapHandle> selected_;
};

MemoryDibBackend& MemoryBackend() {
  static MemoryDibBackend backend;
  return backend;
}

IDibBackend* g_installed = nullptr;

}  // namespace

IDibBackend& DibBackend() { return g_installed != nullptr ? *g_installed : MemoryBackend(); }

void InstallDibBackend(IDibBackend* backend) { g_installed = backend; }

MemoryBackendCounts MemoryBackendLiveCounts() { return MemoryBackend().Counts(); }

BitmapHandle MemoryBackendSelectedBitmap(DeviceContext dc) { return MemoryBackend().Selected(dc); }

}  // namespace tarvix
