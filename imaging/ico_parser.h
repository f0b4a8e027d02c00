// cICOparser: icon (.ico) and cursor (.cur) data into a c32bppDIB (premultiplied B, G, R, A,
// bottom-up). The directory and the bitmap entries come from the pure decoder of
// codecs/ico_decoder.h, whose entry properties it offers; PNG entries go to cPNGparser. The
// directory of the last load stays readable, so the engine can list an icon's sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/ico_decoder.h"

namespace tarvix {

class c32bppDIB;

class cICOparser : public IcoDecoder {
 public:
  // The icon data is streamLength bytes of inStream from streamOffset (0 = up to the end); it is
  // read in place and never changed. desiredWidth/desiredHeight below 1 mean 32; icoBitDepth is
  // the wanted bit depth (0 favours the lowest). With cHost null only the directory is read.
  // True when the data is an icon or cursor container (the chosen entry may still fail: then
  // cHost is left empty), except that a PNG entry returns cPNGparser's answer. False leaves
  // cHost untouched. An OverflowFault of cPNGparser is passed on.
  bool LoadStream(std::span<const uint8_t> inStream, int32_t desiredWidth, int32_t desiredHeight,
                  c32bppDIB* cHost, std::size_t streamOffset, std::size_t streamLength, int32_t icoBitDepth,
                  uint32_t GlobalToken);

  // An icon or cursor handle of the system into cHost, read through the installed picture
  // sources (without them the answer is false). Afterwards the directory holds one entry for the
  // handle: bit count 32 when its colour bitmap carries alpha (ImageType 8 or 12), else 1 (the
  // AND mask decides transparency: ImageType 3 or 5).
  bool ConvertstdPicTo32bpp(std::uintptr_t Handle, c32bppDIB& cHost);

};

}  // namespace tarvix
