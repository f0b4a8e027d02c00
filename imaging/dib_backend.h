// Where the pixels of a c32bppDIB live, and what a device context is. The engine sees both as
// opaque handles; the Win32 backend makes DIB sections and HDCs, the memory backend (the default,
// and what every native build uses) makes plain zero-filled memory and surface records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvix {

using BitmapHandle = std::uintptr_t;   // 0 = none
using DeviceContext = std::uintptr_t;  // 0 = none

struct DibSection {
  BitmapHandle handle = 0;
  uint8_t* bits = nullptr;  // Width x Height x 4 zero bytes, bottom-up rows
};

// A 24-bit copy of an area of a device context: bottom-up rows of `stride` bytes (B, G, R per
// pixel, padded to 4 bytes), and what the backend needs to write it back and release it.
struct Capture24 {
  uint8_t* bits = nullptr;
  std::size_t stride = 0;
  DeviceContext dc = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
  uintptr_t backendData = 0;
};

// A 32-bit surface behind a device context, for drawing on it straight: bottom-up rows of 4-byte
// pixels (B, G, R and a fourth byte). An area (x, y, width, height) of the context lands at
// (areaX, areaY) of the surface (pixels from its top-left), and only its part inside the rectangle
// left .. right, top .. bottom (surface pixels, right and bottom exclusive; empty when nothing
// shows) is kept: what a 24-bit capture of the area and its write-back would change. The
// write-back leaves the fourth bytes alone, or, with clearsFourthByte, sets that of every pixel
// it writes to 0 (GDI writing 24-bit colours into a 32-bit DIB section).
struct Surface32 {
  uint8_t* bits = nullptr;
  std::size_t stride = 0;
  int32_t height = 0;  // rows of the surface
  int64_t areaX = 0, areaY = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool clearsFourthByte = false;
};

// Capability flags of an image object (the bits its renderer consults).
namespace capability {
constexpr uint32_t kAlphaBlendFriendly = 1;  // the system AlphaBlend may be used
constexpr uint32_t kGdiPlusEnabled = 2;      // GDI+ was found working
constexpr uint32_t kHasAlphaBlend = 8;       // the system offers AlphaBlend
constexpr uint32_t kWin9x = 16;              // no half-tone stretching, no wide file functions
constexpr uint32_t kNoGdiPlus = 32;          // GDI+ must not be tried
}  // namespace capability

class IDibBackend {
 public:
  virtual ~IDibBackend() = default;
  // A zero-filled, bottom-up, 32-bit buffer with a stable address; {0, nullptr} on failure.
  virtual DibSection CreateDibSection(int32_t width, int32_t height) = 0;
  virtual void DeleteDibSection(BitmapHandle handle) = 0;
  virtual DeviceContext CreateScreenCompatibleDC() = 0;
  virtual void DeleteDC(DeviceContext dc) = 0;
  // Selects `bitmap` into `dc` and returns the object it held before (never 0 for a valid dc).
  virtual BitmapHandle SelectBitmap(DeviceContext dc, BitmapHandle bitmap) = 0;
  // The flags a new image object starts with (from the system's version record on Windows).
  virtual uint32_t InitialCapabilityFlags() = 0;

  // ---- Drawing on device contexts.
  // A 24-bit, bottom-up copy of the area (x, y, width, height) of `dc`, rows padded to 4 bytes:
  // what the engine's own blender draws into before writing it back. bits null on failure.
  virtual Capture24 CaptureArea24(DeviceContext dc, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  // Writes a capture back to the area it came from (clipped to the surface).
  virtual void WriteBackArea24(const Capture24& capture) = 0;
  virtual void ReleaseCapture24(Capture24& capture) = 0;
  // The 32-bit surface of `dc` for drawing the area (x, y, width, height) on it straight, when the
  // backend can offer one whose bytes end as a capture, blend and write-back would leave them;
  // false (the default) sends the engine through the capture. A backend that offers it must
  // refuse exactly the areas its capture refuses.
  virtual bool DirectSurface32(DeviceContext /*dc*/, int32_t /*x*/, int32_t /*y*/, int32_t /*width*/,
                               int32_t /*height*/, Surface32& /*surface*/) {
    return false;
  }
  // The system's alpha blending (source over, constant alpha, per-pixel alpha when asked).
  // Backends without it answer false; images made with them never take that path.
  virtual bool AlphaBlend(DeviceContext dest, int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight,
                          DeviceContext source, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                          uint8_t constantAlpha, bool perPixelAlpha) = 0;
  // Sets the stretching mode of `dc` and returns the previous one (0 when not supported).
  virtual int32_t SetStretchBltMode(DeviceContext dc, int32_t mode) = 0;
  // Where drawing on `dc` lands: what is drawn at (x, y) goes to (x + originX, y + originY) of
  // the surface, and only inside the clip rectangle (surface pixels, right and bottom exclusive)
  // while one is set. A new device context has origin (0, 0) and no clip. Captures read the
  // shifted area; write-backs and AlphaBlend touch only the clip.
  virtual void SetDrawingOrigin(DeviceContext dc, int32_t originX, int32_t originY) = 0;
  virtual void SetClipRect(DeviceContext dc, int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
  virtual void ClearClipRect(DeviceContext dc) = 0;

  // ---- File lists of the window system, names in UTF-8.
  // The names a drag-and-drop data object offers; false when it offers no file list.
  virtual bool DroppedFileNames(uintptr_t dataObject, std::vector<std::string>& names) = 0;
  // The clipboard's file list; false when the clipboard is busy or holds none.
  virtual bool ClipboardFileNames(std::vector<std::string>& names) = 0;
};

constexpr int32_t kStretchHalftone = 4;

// Passes every call on to another backend (by default the one in use when it was made); tests
// and fuzz targets derive from it to watch or limit a few calls. It offers no direct surface
// (DirectSurface32), so that drawing on a device context goes through the captures it may watch.
class ForwardingDibBackend : public IDibBackend {
 public:
  ForwardingDibBackend();
  explicit ForwardingDibBackend(IDibBackend& inner) : inner_(inner) {}

  DibSection CreateDibSection(int32_t width, int32_t height) override { return inner_.CreateDibSection(width, height); }
  void DeleteDibSection(BitmapHandle handle) override { inner_.DeleteDibSection(handle); }
  DeviceContext CreateScreenCompatibleDC() override { return inner_.CreateScreenCompatibleDC(); }
  void DeleteDC(DeviceContext dc) override { inner_.DeleteDC(dc); }
  BitmapHandle SelectBitmap(DeviceContext dc, BitmapHandle bitmap) override { return inner_.SelectBitmap(dc, bitmap); }
  uint32_t InitialCapabilityFlags() override { return inner_.InitialCapabilityFlags(); }
  Capture24 CaptureArea24(DeviceContext dc, int32_t x, int32_t y, int32_t width, int32_t height) override {
    return inner_.CaptureArea24(dc, x, y, width, height);
  }
  void WriteBackArea24(const Capture24& capture) override { inner_.WriteBackArea24(capture); }
  void ReleaseCapture24(Capture24& capture) override { inner_.ReleaseCapture24(capture); }
  bool AlphaBlend(DeviceContext dest, int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight,
                  DeviceContext source, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                  uint8_t constantAlpha, bool perPixelAlpha) override {
    return inner_.AlphaBlend(dest, destX, destY, destWidth, destHeight, source, srcX, srcY, srcWidth, srcHeight,
                             constantAlpha, perPixelAlpha);
  }
  int32_t SetStretchBltMode(DeviceContext dc, int32_t mode) override { return inner_.SetStretchBltMode(dc, mode); }
  void SetDrawingOrigin(DeviceContext dc, int32_t originX, int32_t originY) override {
    inner_.SetDrawingOrigin(dc, originX, originY);
  }
  void SetClipRect(DeviceContext dc, int32_t left, int32_t top, int32_t right, int32_t bottom) override {
    inner_.SetClipRect(dc, left, top, right, bottom);
  }
  void ClearClipRect(DeviceContext dc) override { inner_.ClearClipRect(dc); }
  bool DroppedFileNames(uintptr_t dataObject, std::vector<std::string>& names) override {
    return inner_.DroppedFileNames(dataObject, names);
  }
  bool ClipboardFileNames(std::vector<std::string>& names) override { return inner_.ClipboardFileNames(names); }

 protected:
  IDibBackend& inner_;
};

// The backend in use. The memory backend unless one was installed.
IDibBackend& DibBackend();
inline ForwardingDibBackend::ForwardingDibBackend() : inner_(DibBackend()) {}

// Installs a backend for the process (nullptr restores the memory backend). The caller keeps
// ownership and must keep it alive while images made with it exist.
void InstallDibBackend(IDibBackend* backend);

// The memory backend's own accounting, for tests: live bitmaps and device contexts.
struct MemoryBackendCounts {
  int bitmaps = 0;
  int deviceContexts = 0;
};
MemoryBackendCounts MemoryBackendLiveCounts();
// The bitmap currently selected into a memory-backend device context (0 = its stock bitmap).
BitmapHandle MemoryBackendSelectedBitmap(DeviceContext dc);
// Memory-backend captures not yet released.
int MemoryBackendLiveCaptures();

}  // namespace tarvix
