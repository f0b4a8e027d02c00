// The memory backend: pixel buffers are plain zero-filled memory and a device context is a
// record of the bitmap selected into it; drawing on a device context reads and writes the colour
// bytes of that bitmap (its alpha bytes are left as they are), shifted by the context's drawing
// origin and kept inside its clip rectangle. It has no AlphaBlend and no GDI+, so every image made
// with it takes the engine's own paths.
#include "imaging/dib_backend.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
    const auto handle = reinterpret_cast<BitmapHandle>(bits);
    sizes_[handle] = {width, height};
    return {handle, bits};
  }

  void DeleteDibSection(BitmapHandle handle) override {
    if (handle == 0 || handle == kStockBitmap) return;
    std::free(reinterpret_cast<void*>(handle));
    std::lock_guard lock(mutex_);
    sizes_.erase(handle);
  }

  DeviceContext CreateScreenCompatibleDC() override {
    std::lock_guard lock(mutex_);
    const DeviceContext dc = nextDC_++;
    selected_[dc] = {};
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
    const BitmapHandle previous = it->second.bitmap;
    it->second.bitmap = bitmap;
    return previous;
  }

  uint32_t InitialCapabilityFlags() override { return capability::kNoGdiPlus; }

  // The area is copied from the selected bitmap; parts outside it read as black. The clip does not
  // limit reading.
  Capture24 CaptureArea24(DeviceContext dc, int32_t x, int32_t y, int32_t width, int32_t height) override {
    if (width <= 0 || height <= 0 || width > (INT32_MAX - 31) / 24) return {};
    const std::size_t stride = (static_cast<std::size_t>(width) * 24 + 31) / 32 * 4;
    Surface surface;
    if (!SurfaceOf(dc, surface)) return {};
    auto* bits = static_cast<uint8_t*>(std::calloc(stride * static_cast<std::size_t>(height), 1));
    if (bits == nullptr) return {};
    Capture24 capture{bits, stride, dc, x, y, width, height, 0};
    ForEachOverlap(capture, surface, surface.Bounds(), [](uint8_t* area, uint8_t* pixel) { std::memcpy(area, pixel, 3); });
    std::lock_guard lock(mutex_);
    ++captures_;
    return capture;
  }

  void WriteBackArea24(const Capture24& capture) override {
    Surface surface;
    if (capture.bits == nullptr || !SurfaceOf(capture.dc, surface)) return;
    ForEachOverlap(capture, surface, surface.clip, [](uint8_t* area, uint8_t* pixel) { std::memcpy(pixel, area, 3); });
  }

  // The selected bitmap itself: a capture reads it (black outside it) and a write-back writes the
  // colour bytes inside the clip, so blending just the pixels inside the clip in place is the same.
  bool DirectSurface32(DeviceContext dc, int32_t x, int32_t y, int32_t width, int32_t height,
                       Surface32& direct) override {
    // The areas a capture refuses.
    if (width <= 0 || height <= 0 || width > (INT32_MAX - 31) / 24) return false;
    Surface surface;
    if (!SurfaceOf(dc, surface) || surface.bits == nullptr) return false;
    const int64_t areaX = int64_t{x} + surface.originX;
    const int64_t areaY = int64_t{y} + surface.originY;
    direct = {};
    direct.bits = surface.bits;
    direct.stride = static_cast<std::size_t>(surface.size.width) * 4;
    direct.height = surface.size.height;
    direct.areaX = areaX;
    direct.areaY = areaY;
    const int64_t left = std::max<int64_t>(areaX, surface.clip.left);
    const int64_t right = std::min<int64_t>(areaX + width, surface.clip.right);
    const int64_t top = std::max<int64_t>(areaY, surface.clip.top);
    const int64_t bottom = std::min<int64_t>(areaY + height, surface.clip.bottom);
    if (left < right && top < bottom) {  // inside the surface, so within 32 bits
      direct.left = static_cast<int32_t>(left);
      direct.right = static_cast<int32_t>(right);
      direct.top = static_cast<int32_t>(top);
      direct.bottom = static_cast<int32_t>(bottom);
    }
    return true;
  }

  void ReleaseCapture24(Capture24& capture) override {
    if (capture.bits == nullptr) return;
    std::free(capture.bits);
    capture.bits = nullptr;
    std::lock_guard lock(mutex_);
    --captures_;
  }

  bool AlphaBlend(DeviceContext, int32_t, int32_t, int32_t, int32_t, DeviceContext, int32_t, int32_t, int32_t,
                  int32_t, uint8_t, bool) override {
    return false;
  }
  int32_t SetStretchBltMode(DeviceContext, int32_t) override { return 0; }

  void SetDrawingOrigin(DeviceContext dc, int32_t originX, int32_t originY) override {
    std::lock_guard lock(mutex_);
    if (auto it = selected_.find(dc); it != selected_.end()) it->second.origin = {originX, originY};
  }

  void SetClipRect(DeviceContext dc, int32_t left, int32_t top, int32_t right, int32_t bottom) override {
    std::lock_guard lock(mutex_);
    if (auto it = selected_.find(dc); it != selected_.end()) {
      it->second.clipped = true;
      it->second.clip = {left, top, right, bottom};
    }
  }

  void ClearClipRect(DeviceContext dc) override {
    std::lock_guard lock(mutex_);
    if (auto it = selected_.find(dc); it != selected_.end()) it->second.clipped = false;
  }
  bool DroppedFileNames(uintptr_t, std::vector<std::string>&) override { return false; }
  bool ClipboardFileNames(std::vector<std::string>&) override { return false; }

  MemoryBackendCounts Counts() {
    std::lock_guard lock(mutex_);
    return {static_cast<int>(sizes_.size()), static_cast<int>(selected_.size())};
  }

  int LiveCaptures() {
    std::lock_guard lock(mutex_);
    return captures_;
  }

  BitmapHandle Selected(DeviceContext dc) {
    std::lock_guard lock(mutex_);
    auto it = selected_.find(dc);
    if (it == selected_.end() || it->second.bitmap == kStockBitmap) return 0;
    return it->second.bitmap;
  }

 private:
  struct Size {
    int32_t width = 0, height = 0;
  };
  struct Box {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
  };
  struct ContextState {
    BitmapHandle bitmap = kStockBitmap;
    struct {
      int32_t x = 0, y = 0;
    } origin;
    bool clipped = false;
    Box clip;
  };
  struct Surface {
    uint8_t* bits = nullptr;
    Size size;
    int32_t originX = 0, originY = 0;
    Box clip;  // surface pixels, already limited to the surface
    Box Bounds() const { return {0, 0, size.width, size.height}; }
  };

  bool SurfaceOf(DeviceContext dc, Surface& surface) {
    std::lock_guard lock(mutex_);
    auto selected = selected_.find(dc);
    if (selected == selected_.end()) return false;
    const ContextState& state = selected->second;
    auto size = sizes_.find(state.bitmap);
    if (size == sizes_.end()) {
      surface = {};  // the stock bitmap: nothing to read or write
      return true;
    }
    surface = {reinterpret_cast<uint8_t*>(size->first), size->second, state.origin.x, state.origin.y,
               {0, 0, size->second.width, size->second.height}};
    if (state.clipped) {
      surface.clip = {std::max(state.clip.left, 0), std::max(state.clip.top, 0),
                      std::min(state.clip.right, size->second.width), std::min(state.clip.bottom, size->second.height)};
    }
    return true;
  }

  // Calls visit(area pixel, surface pixel) for every pixel of the capture that lands inside
  // `limit` (surface pixels) once shifted by the surface's drawing origin.
  template <class Visit>
  static void ForEachOverlap(const Capture24& capture, const Surface& surface, const Box& limit, Visit visit) {
    const int64_t areaX = int64_t{capture.x} + surface.originX;
    const int64_t areaY = int64_t{capture.y} + surface.originY;
    const int64_t left = std::max<int64_t>(areaX, limit.left);
    const int64_t right = std::min<int64_t>(areaX + capture.width, limit.right);
    const int64_t top = std::max<int64_t>(areaY, limit.top);
    const int64_t bottom = std::min<int64_t>(areaY + capture.height, limit.bottom);
    for (int64_t y = top; y < bottom; ++y) {
      // Both are bottom-up: surface row y from the top is memory row height - 1 - y.
      uint8_t* surfaceRow = surface.bits + static_cast<std::size_t>(surface.size.height - 1 - y) *
                                               static_cast<std::size_t>(surface.size.width) * 4;
      uint8_t* areaRow = capture.bits + static_cast<std::size_t>(areaY + capture.height - 1 - y) * capture.stride;
      for (int64_t x = left; x < right; ++x) {
        visit(areaRow + static_cast<std::size_t>(x - areaX) * 3, surfaceRow + static_cast<std::size_t>(x) * 4);
      }
    }
  }

  std::mutex mutex_;
  std::unordered_map<BitmapHandle, Size> sizes_;
  int captures_ = 0;
  DeviceContext nextDC_ = 0x1000;
  std::unordered_map<DeviceContext, ContextState> selected_;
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

int MemoryBackendLiveCaptures() { return MemoryBackend().LiveCaptures(); }

}  // namespace tarvix
