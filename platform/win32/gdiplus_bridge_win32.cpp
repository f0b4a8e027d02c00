#include "platform/win32/gdiplus_bridge_win32.h"

#include <windows.h>
#include <objidl.h>
#include <ole2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <new>

#include "imaging/alpha_classification.h"
#include "imaging/c32bppDIB.h"
#include "imaging/gray_scale.h"
#include "os/file_handle.h"
#include "os/runtime_library.h"
#include "platform/win32/utf16.h"

namespace tarvix::win32 {
namespace {

// ---- The flat interface of gdiplus.dll: the records and codes it takes, by the values the
// library documents.

struct GpImage;
struct GpGraphics;
struct GpImageAttributes;
using GpStatus = int;
constexpr GpStatus kOk = 0;

struct StartupInput {
  UINT32 GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};

// Rows are the input red, green, blue, alpha and constant; columns the outputs.
struct ColorMatrix {
  float m[5][5];
};

struct RectF {
  float X, Y, Width, Height;
};

struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const WCHAR* CodecName;
  const WCHAR* DllName;
  const WCHAR* FormatDescription;
  const WCHAR* FilenameExtension;
  const WCHAR* MimeType;
  DWORD Flags;
  DWORD Version;
  DWORD SigCount;
  DWORD SigSize;
  const BYTE* SigPattern;
  const BYTE* SigMask;
};

constexpr int kPixelFormat32bppPARGB = 0xE200B;
constexpr int kUnitPixel = 2;
constexpr int kFlipNone = 0;       // RotateNoneFlipNone
constexpr int kFlipX = 4;          // RotateNoneFlipX
constexpr int kFlipY = 6;          // RotateNoneFlipY: the engine's bottom-up rows made upright
constexpr int kInterpolationNearest = 5;
constexpr int kInterpolationBicubicHq = 7;
constexpr int kColorAdjustTypeBitmap = 1;
constexpr int kColorMatrixFlagsDefault = 0;
constexpr int kMatrixOrderAppend = 1;

struct FlatApi {
  HMODULE module = nullptr;
  GpStatus(WINAPI* GdiplusStartup)(ULONG_PTR*, const StartupInput*, void*) = nullptr;
  void(WINAPI* GdiplusShutdown)(ULONG_PTR) = nullptr;
  GpStatus(WINAPI* GdipCreateBitmapFromScan0)(INT, INT, INT, INT, BYTE*, GpImage**) = nullptr;
  GpStatus(WINAPI* GdipImageRotateFlip)(GpImage*, INT) = nullptr;
  GpStatus(WINAPI* GdipDisposeImage)(GpImage*) = nullptr;
  GpStatus(WINAPI* GdipGetImageEncodersSize)(UINT*, UINT*) = nullptr;
  GpStatus(WINAPI* GdipGetImageEncoders)(UINT, UINT, ImageCodecInfo*) = nullptr;
  GpStatus(WINAPI* GdipSaveImageToFile)(GpImage*, const WCHAR*, const CLSID*, const void*) = nullptr;
  GpStatus(WINAPI* GdipSaveImageToStream)(GpImage*, IStream*, const CLSID*, const void*) = nullptr;
  GpStatus(WINAPI* GdipLoadImageFromFile)(const WCHAR*, GpImage**) = nullptr;
  GpStatus(WINAPI* GdipLoadImageFromStream)(IStream*, GpImage**) = nullptr;
  GpStatus(WINAPI* GdipGetImageBounds)(GpImage*, RectF*, INT*) = nullptr;
  GpStatus(WINAPI* GdipCreateFromHDC)(HDC, GpGraphics**) = nullptr;
  GpStatus(WINAPI* GdipDeleteGraphics)(GpGraphics*) = nullptr;
  GpStatus(WINAPI* GdipSetPageUnit)(GpGraphics*, INT) = nullptr;
  GpStatus(WINAPI* GdipSetInterpolationMode)(GpGraphics*, INT) = nullptr;
  GpStatus(WINAPI* GdipRotateWorldTransform)(GpGraphics*, float, INT) = nullptr;
  GpStatus(WINAPI* GdipTranslateWorldTransform)(GpGraphics*, float, float, INT) = nullptr;
  GpStatus(WINAPI* GdipDrawImageRectRectI)(GpGraphics*, GpImage*, INT, INT, INT, INT, INT, INT, INT, INT, INT,
                                           GpImageAttributes*, void*, void*) = nullptr;
  GpStatus(WINAPI* GdipCreateImageAttributes)(GpImageAttributes**) = nullptr;
  GpStatus(WINAPI* GdipDisposeImageAttributes)(GpImageAttributes*) = nullptr;
  GpStatus(WINAPI* GdipSetImageAttributesColorMatrix)(GpImageAttributes*, INT, BOOL, const ColorMatrix*,
                                                      const ColorMatrix*, INT) = nullptr;

  // Whether every function the bridge calls was found.
  bool complete = false;
};

template <typename Fn>
bool Resolve(HMODULE module, Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return fn != nullptr;
}

// The library is loaded once and kept for the process: sessions may outlive any one call.
const FlatApi& Api() {
  static const FlatApi api = [] {
    FlatApi a;
    a.module = LoadLibraryW(L"gdiplus.dll");
    if (a.module == nullptr) return a;
    Resolve(a.module, a.GdiplusStartup, "GdiplusStartup");
    bool all = Resolve(a.module, a.GdiplusShutdown, "GdiplusShutdown");
    all &= Resolve(a.module, a.GdipCreateBitmapFromScan0, "GdipCreateBitmapFromScan0");
    all &= Resolve(a.module, a.GdipImageRotateFlip, "GdipImageRotateFlip");
    all &= Resolve(a.module, a.GdipDisposeImage, "GdipDisposeImage");
    all &= Resolve(a.module, a.GdipGetImageEncodersSize, "GdipGetImageEncodersSize");
    all &= Resolve(a.module, a.GdipGetImageEncoders, "GdipGetImageEncoders");
    all &= Resolve(a.module, a.GdipSaveImageToFile, "GdipSaveImageToFile");
    all &= Resolve(a.module, a.GdipSaveImageToStream, "GdipSaveImageToStream");
    all &= Resolve(a.module, a.GdipLoadImageFromFile, "GdipLoadImageFromFile");
    all &= Resolve(a.module, a.GdipLoadImageFromStream, "GdipLoadImageFromStream");
    all &= Resolve(a.module, a.GdipGetImageBounds, "GdipGetImageBounds");
    all &= Resolve(a.module, a.GdipCreateFromHDC, "GdipCreateFromHDC");
    all &= Resolve(a.module, a.GdipDeleteGraphics, "GdipDeleteGraphics");
    all &= Resolve(a.module, a.GdipSetPageUnit, "GdipSetPageUnit");
    all &= Resolve(a.module, a.GdipSetInterpolationMode, "GdipSetInterpolationMode");
    all &= Resolve(a.module, a.GdipRotateWorldTransform, "GdipRotateWorldTransform");
    all &= Resolve(a.module, a.GdipTranslateWorldTransform, "GdipTranslateWorldTransform");
    all &= Resolve(a.module, a.GdipDrawImageRectRectI, "GdipDrawImageRectRectI");
    all &= Resolve(a.module, a.GdipCreateImageAttributes, "GdipCreateImageAttributes");
    all &= Resolve(a.module, a.GdipDisposeImageAttributes, "GdipDisposeImageAttributes");
    all &= Resolve(a.module, a.GdipSetImageAttributesColorMatrix, "GdipSetImageAttributesColorMatrix");
    a.complete = all && a.GdiplusStartup != nullptr;
    return a;
  }();
  return api;
}

// ---- Sessions. The library's cookie is pointer-sized; the engine passes 32-bit tokens. Every
// session started here is kept under a token that is not 0 and not -1 (the group's "borrowed"
// mark), so it can be ended with the full cookie.

std::map<uint32_t, ULONG_PTR>& Sessions() {
  static std::map<uint32_t, ULONG_PTR> sessions;
  return sessions;
}

uint32_t TokenFor(ULONG_PTR cookie) {
  auto token = static_cast<uint32_t>(cookie);
  while (token == 0 || token == 0xFFFFFFFFu || Sessions().count(token) != 0) ++token;
  return token;
}

// The session a call runs in: the caller's, or one of its own for the length of the call.
class CallSession {
 public:
  explicit CallSession(uint32_t token) {
    if (token != 0) {
      ok_ = Api().complete;
    } else if (GdiPlusPresent() && Api().complete) {
      ok_ = StartOrStopGdiPlus(own_, false);
    }
  }
  ~CallSession() {
    if (own_ != 0) StartOrStopGdiPlus(own_, true);
  }
  CallSession(const CallSession&) = delete;
  CallSession& operator=(const CallSession&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  uint32_t own_ = 0;
};

// ---- Owners of the library's objects.

struct ImageDeleter {
  void operator()(GpImage* image) const { Api().GdipDisposeImage(image); }
};
struct GraphicsDeleter {
  void operator()(GpGraphics* graphics) const { Api().GdipDeleteGraphics(graphics); }
};
struct AttributesDeleter {
  void operator()(GpImageAttributes* attributes) const { Api().GdipDisposeImageAttributes(attributes); }
};
struct StreamReleaser {
  void operator()(IStream* stream) const { stream->Release(); }
};
using ImagePtr = std::unique_ptr<GpImage, ImageDeleter>;
using GraphicsPtr = std::unique_ptr<GpGraphics, GraphicsDeleter>;
using AttributesPtr = std::unique_ptr<GpImageAttributes, AttributesDeleter>;
using StreamPtr = std::unique_ptr<IStream, StreamReleaser>;

// The image's own pixels as a premultiplied bitmap, still upside down (the rows are bottom-up).
// GDI+ reads the memory in place; rotating or flipping the bitmap works on a copy of its own.
ImagePtr WrapPixels(const c32bppDIB& dib) {
  GpImage* bitmap = nullptr;
  if (dib.Handle() == 0 || dib.BitsPointer() == nullptr) return nullptr;
  if (Api().GdipCreateBitmapFromScan0(dib.Width(), dib.Height(), dib.scanWidth(), kPixelFormat32bppPARGB,
                                      dib.BitsPointer(), &bitmap) != kOk) {
    return nullptr;
  }
  return ImagePtr(bitmap);
}

// The same pixels upright: the first row GDI+ reads is the image's top row, and each next one lies
// a row lower in memory (a negative stride), so that drawing the image upright copies nothing.
ImagePtr WrapPixelsUpright(const c32bppDIB& dib) {
  GpImage* bitmap = nullptr;
  if (dib.Handle() == 0 || dib.BitsPointer() == nullptr || dib.Height() <= 0) return nullptr;
  const std::ptrdiff_t stride = dib.scanWidth();
  uint8_t* top = dib.BitsPointer() + stride * (dib.Height() - 1);
  if (Api().GdipCreateBitmapFromScan0(dib.Width(), dib.Height(), static_cast<INT>(-stride), kPixelFormat32bppPARGB,
                                      top, &bitmap) != kOk) {
    return nullptr;
  }
  return ImagePtr(bitmap);
}

GraphicsPtr GraphicsOn(DeviceContext dc) {
  GpGraphics* graphics = nullptr;
  if (dc == 0 || Api().GdipCreateFromHDC(reinterpret_cast<HDC>(dc), &graphics) != kOk) return nullptr;
  GraphicsPtr owned(graphics);
  if (Api().GdipSetPageUnit(graphics, kUnitPixel) != kOk) return nullptr;
  return owned;
}

// Bytes in movable global memory, as a memory stream that frees the memory when released.
// Nothing to copy gives an empty stream.
StreamPtr StreamFromBytes(const uint8_t* bytes, std::size_t length) {
  HGLOBAL memory = nullptr;
  if (bytes != nullptr && length != 0) {
    memory = GlobalAlloc(GMEM_MOVEABLE, length);
    if (memory == nullptr) return nullptr;
    void* target = GlobalLock(memory);
    if (target == nullptr) {
      GlobalFree(memory);
      return nullptr;
    }
    std::memcpy(target, bytes, length);
    GlobalUnlock(memory);
  }
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    if (memory != nullptr) GlobalFree(memory);
    return nullptr;
  }
  return StreamPtr(stream);
}

// The bytes written to a memory stream. The stream's own size is taken, not the size of the
// global memory behind it, which the system may have rounded up.
bool BytesFromStream(IStream* stream, std::vector<uint8_t>& bytes) {
  HGLOBAL memory = nullptr;
  STATSTG stat{};
  if (FAILED(GetHGlobalFromStream(stream, &memory)) || FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
  const SIZE_T available = GlobalSize(memory);
  const auto length = static_cast<std::size_t>(std::min<ULONGLONG>(stat.cbSize.QuadPart, available));
  const auto* source = static_cast<const uint8_t*>(GlobalLock(memory));
  if (source == nullptr && length != 0) return false;
  try {
    bytes.assign(source, source + length);
  } catch (const std::bad_alloc&) {
    if (source != nullptr) GlobalUnlock(memory);
    return false;
  }
  if (source != nullptr) GlobalUnlock(memory);
  return true;
}

bool SameTextIgnoringCase(const WCHAR* a, const WCHAR* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b))) return false;
  }
  return *a == *b;
}

// The class id of the first installed encoder of a MIME type (compared without regard to case).
bool FindEncoderClsid(const WCHAR* mimeType, CLSID& clsid) {
  UINT count = 0, bytes = 0;
  if (Api().GdipGetImageEncodersSize(&count, &bytes) != kOk || count == 0 || bytes < count * sizeof(ImageCodecInfo)) {
    return false;
  }
  // The records come first; the texts they point at follow in the same block.
  std::vector<ImageCodecInfo> block((bytes + sizeof(ImageCodecInfo) - 1) / sizeof(ImageCodecInfo));
  if (Api().GdipGetImageEncoders(count, bytes, block.data()) != kOk) return false;
  for (UINT i = 0; i < count; ++i) {
    if (SameTextIgnoringCase(block[i].MimeType, mimeType)) {
      clsid = block[i].Clsid;
      return true;
    }
  }
  return false;
}

// The image encoded by the encoder of `mimeType` into a file (a name given) or into `out`.
bool Encode(const WCHAR* mimeType, const std::wstring* fileName, std::vector<uint8_t>* out, const c32bppDIB& dib,
            uint32_t token) {
  if (dib.Handle() == 0) return false;
  const CallSession session(token);
  if (!session.ok()) return false;
  const ImagePtr bitmap = WrapPixels(dib);
  if (!bitmap) return false;
  CLSID encoder{};
  if (!FindEncoderClsid(mimeType, encoder)) return false;
  if (Api().GdipImageRotateFlip(bitmap.get(), kFlipY) != kOk) return false;
  if (fileName != nullptr) return Api().GdipSaveImageToFile(bitmap.get(), fileName->c_str(), &encoder, nullptr) == kOk;
  out->clear();
  const StreamPtr stream = StreamFromBytes(nullptr, 0);
  if (!stream || Api().GdipSaveImageToStream(bitmap.get(), stream.get(), &encoder, nullptr) != kOk) return false;
  std::vector<uint8_t> bytes;
  if (!BytesFromStream(stream.get(), bytes)) return false;
  *out = std::move(bytes);
  return true;
}

// Decodes `image` into `dib` by drawing it on the image's own device context; `dib` is emptied
// when any step fails.
bool DrawDecoded(GpImage* image, c32bppDIB& dib) {
  RectF bounds{};
  INT unit = 0;
  if (Api().GdipGetImageBounds(image, &bounds, &unit) != kOk) return false;
  const auto width = static_cast<int32_t>(std::lround(bounds.Width));
  const auto height = static_cast<int32_t>(std::lround(bounds.Height));
  if (width <= 0 || height <= 0 || !dib.InitializeDIB(width, height)) return false;
  bool drawn = false;
  if (const GraphicsPtr graphics = GraphicsOn(dib.LoadDIBinDC(true))) {
    drawn = Api().GdipDrawImageRectRectI(graphics.get(), image, 0, 0, width, height,
                                         static_cast<INT>(std::lround(bounds.X)),
                                         static_cast<INT>(std::lround(bounds.Y)), width, height, kUnitPixel, nullptr,
                                         nullptr, nullptr) == kOk;
  }
  dib.LoadDIBinDC(false);
  return drawn;
}

bool LoadDecoded(const std::wstring* fileName, const uint8_t* bytes, std::size_t length, c32bppDIB& dib,
                 uint32_t token) {
  const CallSession session(token);
  if (!session.ok()) return false;
  // The stream stays alive as long as the image read from it.
  StreamPtr stream;
  GpImage* loaded = nullptr;
  if (fileName != nullptr) {
    if (Api().GdipLoadImageFromFile(fileName->c_str(), &loaded) != kOk) loaded = nullptr;
  } else {
    stream = StreamFromBytes(bytes, length);
    if (!stream || Api().GdipLoadImageFromStream(stream.get(), &loaded) != kOk) loaded = nullptr;
  }
  if (loaded == nullptr) return false;
  const ImagePtr image(loaded);
  if (!DrawDecoded(image.get(), dib)) {
    dib.DestroyDIB();
    return false;
  }
  // What GDI+ drew is premultiplied already: classified, never normalised.
  bool hasAlpha = false;
  int32_t code = 0;
  ClassifyAlpha(dib.BitsPointer(), dib.Width(), dib.Height(), false, hasAlpha, code);
  dib.SetAlpha(hasAlpha);
  dib.SetImageType(image_type::kPng);
  return true;
}

// The colour part of the drawing: every output colour wR*R + wG*G + wB*B for a grey scale (-1 keeps
// the colours), plus the lightness in the 0..1 scale through the constant row.
ColorMatrix ColourMatrix(int32_t grayScale, float lightness) {
  ColorMatrix matrix{};
  for (int i = 0; i < 5; ++i) matrix.m[i][i] = 1.0f;
  if (grayScale != -1) {
    float weights[3] = {};
    GrayScaleWeights(grayScale, weights[0], weights[1], weights[2]);
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) matrix.m[row][column] = weights[row];
    }
  }
  if (lightness != 0) {
    for (int column = 0; column < 3; ++column) matrix.m[4][column] = lightness / 100.0f;
  }
  return matrix;
}

AttributesPtr AttributesWith(const ColorMatrix& matrix) {
  GpImageAttributes* attributes = nullptr;
  if (Api().GdipCreateImageAttributes(&attributes) != kOk) return nullptr;
  AttributesPtr owned(attributes);
  if (Api().GdipSetImageAttributesColorMatrix(owned.get(), kColorAdjustTypeBitmap, TRUE, &matrix, nullptr,
                                              kColorMatrixFlagsDefault) != kOk) {
    return nullptr;
  }
  return owned;
}

}  // namespace

bool GdiPlusPresent() {
  static const bool present = DllExportExists("gdiplus.dll", "GdiplusStartup");
  return present;
}

bool StartOrStopGdiPlus(uint32_t& token, bool stop) {
  const FlatApi& api = Api();
  if (api.GdiplusStartup == nullptr || api.GdiplusShutdown == nullptr) return false;
  if (stop) {
    if (token == 0) return false;
    const auto it = Sessions().find(token);
    if (it == Sessions().end()) return false;  // not a session of ours: nothing to end
    api.GdiplusShutdown(it->second);
    Sessions().erase(it);
    return true;
  }
  ULONG_PTR cookie = 0;
  const StartupInput input;
  if (api.GdiplusStartup(&cookie, &input, nullptr) != kOk) return false;
  try {
    token = TokenFor(cookie);
    Sessions()[token] = cookie;
  } catch (const std::bad_alloc&) {
    api.GdiplusShutdown(cookie);
    return false;
  }
  return true;
}

bool Win32GdiPlusBridge::isGDIplusOk(uint32_t& token, bool keepToken) {
  if (!GdiPlusPresent()) return false;
  // A probe that keeps no session only asks whether GDI+ starts. Once it has, the answer holds for
  // the process, and each new image is spared starting and ending a session of its own (some
  // 80 µs under Wine).
  static std::atomic<bool> startedOnce{false};
  if (!keepToken && startedOnce.load()) return true;
  uint32_t started = 0;
  if (!StartOrStopGdiPlus(started, false)) return false;
  startedOnce.store(true);
  if (keepToken) {
    token = started;
  } else {
    StartOrStopGdiPlus(started, true);
  }
  return true;
}

bool Win32GdiPlusBridge::LoadWithGdiPlus(const std::string& fileName, c32bppDIB& dib, uint32_t token) {
  std::wstring wide;
  if (!win32::WideNameFromUtf8(fileName, wide) || wide.empty()) return false;
  return LoadDecoded(&wide, nullptr, 0, dib, token);
}

bool Win32GdiPlusBridge::LoadWithGdiPlus(const uint8_t* bytes, std::size_t length, c32bppDIB& dib, uint32_t token) {
  return LoadDecoded(nullptr, bytes, length, dib, token);
}

bool Win32GdiPlusBridge::SaveToPNG(std::vector<uint8_t>& png, const c32bppDIB& dib, uint32_t token) {
  return Encode(L"image/png", nullptr, &png, dib, token);
}

bool Win32GdiPlusBridge::SaveToPNGFile(const std::string& fileName, const c32bppDIB& dib, uint32_t token) {
  std::wstring wide;
  if (!win32::WideNameFromUtf8(fileName, wide) || wide.empty()) return false;
  return Encode(L"image/png", &wide, nullptr, dib, token);
}

bool Win32GdiPlusBridge::SaveWithEncoder(const std::string& mimeType, std::vector<uint8_t>& out, const c32bppDIB& dib,
                                         uint32_t token) {
  std::wstring wide;
  if (!win32::WideNameFromUtf8(mimeType, wide) || wide.empty()) return false;
  return Encode(wide.c_str(), nullptr, &out, dib, token);
}

bool Win32GdiPlusBridge::RenderWithGdiPlus(const c32bppDIB& image, DeviceContext dc, float angle, int32_t opacity,
                                           int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight,
                                           int32_t SrcX, int32_t SrcY, int32_t srcWidth, int32_t srcHeight,
                                           bool highQuality, int32_t grayScale, uint32_t token, float lightness) {
  // 1. Fully transparent: done, nothing to draw.
  if (opacity == 0) return true;
  // 2. The session.
  const CallSession session(token);
  if (!session.ok()) return false;
  // 3. The source bitmap and the destination's graphics.
  const ImagePtr bitmap = WrapPixelsUpright(image);
  if (!bitmap) return false;
  const GraphicsPtr graphics = GraphicsOn(dc);
  if (!graphics) return false;
  const FlatApi& api = Api();
  // 4. Interpolation.
  api.GdipSetInterpolationMode(graphics.get(), highQuality ? kInterpolationBicubicHq : kInterpolationNearest);
  // 5. Mirroring through the flip that also makes the bottom-up rows upright.
  int32_t xDirection = 1, yDirection = 1;
  int flip = kFlipY;
  if (destHeight < 0) {
    yDirection = -1;
    flip = kFlipNone;
    destHeight = -destHeight;
  }
  if (destWidth < 0) {
    xDirection = -1;
    flip ^= kFlipX;
    destWidth = -destWidth;
  }
  // The bitmap is upright already: what remains of the flip is the mirroring (none, the usual case,
  // copies nothing).
  flip ^= kFlipY;
  if (flip != kFlipNone && api.GdipImageRotateFlip(bitmap.get(), flip) != kOk) return false;
  // 6. Grey scale and lightness as a colour matrix; refused, the colours stay as they are.
  AttributesPtr attributes;
  if (grayScale != -1 || lightness != 0) attributes = AttributesWith(ColourMatrix(grayScale, lightness));
  // 7. Opacity or rotation: the opacity goes into the alpha entry (over the grey scale only when
  // GDI+ took it above); refused, nothing is drawn.
  GpStatus drawn = -1;
  if (angle != 0 || opacity != 100) {
    ColorMatrix matrix = ColourMatrix(attributes ? grayScale : -1, lightness);
    matrix.m[3][3] = static_cast<float>(opacity) / 100.0f;
    attributes = AttributesWith(matrix);
    if (!attributes) return false;
    if (angle != 0) {
      // Drawn turned half round about the origin, then turned by the angle plus half a turn and
      // moved to the destination's centre: the image turns by the angle about its centre.
      if (api.GdipRotateWorldTransform(graphics.get(), angle + 180.0f, kMatrixOrderAppend) != kOk ||
          api.GdipTranslateWorldTransform(graphics.get(), static_cast<float>(destX + (destWidth / 2) * xDirection),
                                          static_cast<float>(destY + (destHeight / 2) * yDirection),
                                          kMatrixOrderAppend) != kOk) {
        return false;
      }
      drawn = api.GdipDrawImageRectRectI(graphics.get(), bitmap.get(), destWidth / 2, destHeight / 2, -destWidth,
                                         -destHeight, SrcX, SrcY, srcWidth, srcHeight, kUnitPixel, attributes.get(),
                                         nullptr, nullptr);
    } else {
      drawn = api.GdipDrawImageRectRectI(graphics.get(), bitmap.get(), destX, destY, destWidth, destHeight, SrcX, SrcY,
                                         srcWidth, srcHeight, kUnitPixel, attributes.get(), nullptr, nullptr);
    }
  } else {
    // 8. Upright at full opacity.
    drawn = api.GdipDrawImageRectRectI(graphics.get(), bitmap.get(), destX, destY, destWidth, destHeight, SrcX, SrcY,
                                       srcWidth, srcHeight, kUnitPixel, attributes.get(), nullptr, nullptr);
  }
  // 9. Attributes, graphics, bitmap and a session of the call's own are released on the way out.
  return drawn == kOk;
}

void InstallWin32GdiPlusBridge() {
  static Win32GdiPlusBridge bridge;
  InstallGdiPlusBridge(&bridge);
}

}  // namespace tarvix::win32
