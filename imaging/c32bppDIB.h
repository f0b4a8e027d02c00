// c32bppDIB: the image object of the whole program. Width x Height pixels of 4 bytes, blue,
// green, red, alpha; rows bottom-up without padding; colours premultiplied by alpha. It also
// keeps where the image came from (ImageType), whether its alpha carries transparency (Alpha)
// and, on request, the undecoded bytes it was loaded from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codecs/image_kind.h"
#include "codecs/pixel_buffer.h"
#include "imaging/dib_backend.h"
#include "imaging/region.h"

namespace tarvix {

class FileHandle;

// A byte array as GetDIBbits hands it over: `rows` rows of `rowSize` bytes, one after the other.
// `twoDimensional` says whether the caller asked for it shaped as (0 .. rowSize - 1, 0 .. rows - 1);
// the bytes are the same either way.
struct ByteBlock {
  std::vector<uint8_t> bytes;
  int32_t rowSize = 0;
  int32_t rows = 0;
  bool twoDimensional = false;
};

// The files of a drag-and-drop: the platform's data object (an IDataObject* on Windows) and the
// names it offers, in UTF-8.
struct DroppedFiles {
  uintptr_t DataObject = 0;
  std::vector<std::string> Files;
};


class c32bppDIB {
 public:
  c32bppDIB();
  ~c32bppDIB();
  c32bppDIB(const c32bppDIB&) = delete;
  c32bppDIB& operator=(const c32bppDIB&) = delete;

  // ---- Loading: the decoders are tried in a fixed order (PNG, GIF, icon and cursor, bitmap,
  // then GDI+); sources of 56 bytes or fewer are refused before anything changes. With
  // SaveFormat the undecoded bytes are kept. iconCx, iconCy and iconBitDepth choose the entry of
  // an icon or cursor (0 lets the decoder choose; a depth outside 0..32 means 32).
  // A run-time fault a decoder passes on ends LoadPicture_Stream (and LoadPicture_FromOrignalFormat)
  // by propagating to the caller; LoadPicture_File absorbs it and answers false.
  bool LoadPicture_File(const std::string& FileName, int32_t iconCx = 0, int32_t iconCy = 0,
                        bool SaveFormat = false, int32_t iconBitDepth = 32);
  // streamLength 0 covers the array from streamStart to its end; a range past the array's end is
  // refused. The array is taken by reference: a GDI+ load kept as PNG replaces its contents.
  bool LoadPicture_Stream(std::vector<uint8_t>& inStream, int32_t iconCx = 0, int32_t iconCy = 0,
                          int64_t streamStart = 0, int64_t streamLength = 0, bool SaveFormat = false,
                          int32_t iconBitDepth = 32);
  // Platform sources (resources, picture objects, handles, the clipboard) come with the Win32
  // backend; without one they report false. A resource of a custom type (ResSection) loads
  // like a byte range.
  bool LoadPicture_Resource(int32_t ResIndex, const std::string& ResSection, int32_t iconCx = 0,
                            int32_t iconCy = 0, int64_t streamStart = 0, int64_t streamLength = 0,
                            int32_t iconBitDepth = 0);
  // A resource of a standard picture kind (resource_kind in imaging/picture_sources.h: bitmap,
  // icon, cursor), loaded as a picture object.
  bool LoadPicture_Resource(int32_t ResIndex, int32_t ResKind);
  // A picture object (PictureObject of imaging/picture_sources.h) and a bitmap, metafile, icon
  // or cursor handle; both empty the image first, even when there is nothing to load. A
  // metafile handle passes to the picture made from it, which destroys it.
  bool LoadPicture_StdPicture(uintptr_t Picture);
  bool LoadPicture_ByHandle(uintptr_t Handle);
  // The clipboard's bitmap, device-independent bitmap, enhanced metafile or metafile; false
  // with the image kept when it offers none.
  bool LoadPicture_ClipBoard();
  // Reloads from the kept bytes (for another icon entry, say); false with nothing kept, leaving
  // the image as it was.
  bool LoadPicture_FromOrignalFormat(int32_t iconCx = 0, int32_t iconCy = 0, int32_t iconBitDepth = 0);
  // A copy of the kept bytes; true when there are any.
  bool GetOrginalFormat(std::vector<uint8_t>& outStream) const;
  // The entries of the icon or cursor the image came from: width, height, bit depth, colour
  // count. 0 for images of other kinds.
  int32_t SourceIconSizes(std::vector<std::array<int32_t, 4>>& sizeArray) const;

  // ---- Drawing. Draws onto a device context or, with destHostDIB, into another image; see
  // render.cpp for the arguments' normalisation and the choice between the system's alpha
  // blending, GDI+ and the engine's own pixel code. Colours: 0x00BBGGRR throughout.
  bool Render(DeviceContext destinationDC, int32_t destX = 0, int32_t destY = 0, int32_t destWidth = 0,
              int32_t destHeight = 0, int32_t SrcX = 0, int32_t SrcY = 0, int32_t srcWidth = 0,
              int32_t srcHeight = 0, int32_t Opacity = 100, bool Blend = true, bool SetHalfTone = true,
              c32bppDIB* destHostDIB = nullptr, int32_t grayScale = -1, float LightAdjustment = 0,
              float Angle = 0, bool CenterOnDestXY = false);

  // ---- Pixels, effects and regions (effects.cpp).
  // The colour at (x, y), y = 0 the top row; -1 outside the image (AlphaValue then 0).
  int32_t GetPixel(int32_t x, int32_t y, int32_t* AlphaValue = nullptr, bool asPreMultiplied = false) const;
  bool GetDIBbits(ByteBlock& outStream, bool as2dArray = true, bool asBGRformat = true, bool as32bpp = true,
                  bool asWordAligned = true, bool asBottomUp = true, int32_t x = 0, int32_t y = 0,
                  int32_t Width = 0, int32_t Height = 0, bool asPreMultiplied = true) const;
  bool SetDIBbits(std::span<const uint8_t> inStream, bool isBGRformat = true, bool is32bpp = true,
                  bool isWordAligned = true, bool isBottomUp = true, int32_t dstX = 0, int32_t dstY = 0,
                  int32_t dstWidth = 0, int32_t dstHeight = 0);
  // Null when there is no image or the style is outside 0 .. 2.
  RegionHandle CreateRegion(int32_t Style = 0, int32_t xOffset = 0, int32_t yOffset = 0) const;
  // A copy at a new size (0 = this size; negative sizes mirror) into cDIBclass, made when empty.
  void CopyImageTo(std::unique_ptr<c32bppDIB>& cDIBclass, int32_t newWidth = 0, int32_t newHeight = 0,
                   bool CopyOriginalFormat = false);
  bool CreateCheckerBoard(int32_t CheckerSize = 12, uint32_t FirstColor = 0xFFFFFF, uint32_t SecondColor = 0xC0C0C0);
  bool MakeImageInverse();
  bool MakeTransparent(uint32_t TransparentColor, bool Revert = false);
  bool MirrorImage(bool MirrorAxisX, bool MirrorAxisY);
  std::unique_ptr<c32bppDIB> CreateDropShadow(int32_t blurDepth = 4, uint32_t Color = 0xC0C0C0) const;
  bool RenderDropShadow_JIT(DeviceContext hDC, int32_t x, int32_t y, int32_t blurDepth = 4, uint32_t Color = 0xC0C0C0,
                            int32_t Opacity = 50) const;

  // ---- Saving (saving.cpp): a bitmap file (32-bit with Alpha, else 24-bit) or a PNG file.
  bool SaveToStream(std::vector<uint8_t>& outStream) const;
  bool SaveToStream_PNG(std::vector<uint8_t>& outStream) const;
  // File names of a drop or of the clipboard; platform facilities (false and 0 without one).
  bool GetDroppedFileNames(DroppedFiles& OLEDragDrop_DataObject) const;
  int32_t GetPastedFileNames(std::vector<std::string>& ListOfFiles) const;

  // A blank, fully transparent image. A negative Height is taken as its absolute value; a
  // negative Width, a zero Height or a byte count beyond a signed 32-bit number fails.
  bool InitializeDIB(int32_t Width, int32_t Height);
  // Releases everything and returns to the empty state (ImageType -1).
  void DestroyDIB();
  // Clears the pixels to transparent, keeping the size.
  void EraseDIB();
  // true: selects the image into the own device context (made when needed) and returns it;
  // false: takes it out again (dropping the context unless ManageOwnDC) and returns 0.
  DeviceContext LoadDIBinDC(bool bLoad);

  bool ManageOwnDC() const { return manageOwnDC_; }
  void ManageOwnDC(bool value);
  bool isAlphaBlendFriendly() const { return (flags_ & capability::kAlphaBlendFriendly) != 0; }
  void isAlphaBlendFriendly(bool value);
  bool isGDIplusEnabled() const { return (flags_ & capability::kGdiPlusEnabled) != 0; }
  void isGDIplusEnabled(bool value);
  bool HighQualityInterpolation() const { return highQuality_; }
  void HighQualityInterpolation(bool value) { highQuality_ = value; }
  uint32_t gdiToken() const { return gdiToken_; }
  void gdiToken(uint32_t value) { gdiToken_ = value; }
  // Whether a usable zlib library can be loaded (asked anew on every read).
  bool isZlibEnabled() const;

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t scanWidth() const { return width_ * 4; }
  BitmapHandle Handle() const { return handle_; }
  uint8_t* BitsPointer() const { return bits_; }
  bool Alpha() const { return alpha_; }
  int32_t ImageType() const { return imageType_; }
  uint32_t CapabilityFlags() const { return flags_; }
  std::size_t ByteCount() const { return static_cast<std::size_t>(width_) * height_ * 4; }

  // The pixels as the decoders write them (rows bottom-up, no padding).
  PixelBuffer Pixels() const { return {bits_, width_, height_, static_cast<std::size_t>(width_) * 4}; }
  // Image row y (0 = top); hides the bottom-up storage.
  uint8_t* Row(int32_t y) const { return bits_ + static_cast<std::size_t>(height_ - 1 - y) * width_ * 4; }

  // Project-internal setters: decoders, the bridge and the engine's own members use them.
  void SetAlpha(bool value) { alpha_ = value; }
  void SetImageType(int32_t value) { imageType_ = value; }
  void SetOriginalFormat(std::vector<uint8_t> bytes) { original_ = std::move(bytes); }
  const std::vector<uint8_t>& OriginalFormat() const { return original_; }

 private:
  void DeleteOwnDC();
  bool LoadPictureCore(FileHandle* file, const std::string& fileName, std::vector<uint8_t>& bytes, int32_t iconCx,
                       int32_t iconCy, std::size_t streamStart, std::size_t streamLength, bool SaveFormat,
                       int32_t iconBitDepth);

  BitmapHandle handle_ = 0;
  uint8_t* bits_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  DeviceContext ownDC_ = 0;
  BitmapHandle previousBitmap_ = 0;
  bool manageOwnDC_ = false;
  bool alpha_ = false;
  int32_t imageType_ = image_type::kBlank;
  uint32_t flags_ = 0;
  bool highQuality_ = false;
  uint32_t gdiToken_ = 0;
  std::vector<uint8_t> original_;
};

}  // namespace tarvix
