// cPNGwriter: the zlib library the probe finds, the encoder's core (codecs/png_encoder.h), and the
// file or byte array the bytes go to.
#include "imaging/png_writer.h"

#include <memory>
#include <new>
#include <stdexcept>

#include "codecs/png_encoder.h"
#include "imaging/c32bppDIB.h"
#include "os/file_handle.h"
#include "os/zlib_binding.h"

namespace tarvix {

bool cPNGwriter::Encode(const c32bppDIB& image, const std::string& FileName, std::vector<uint8_t>& out) {
  const bool toFile = !FileName.empty();
  // Emptied only for byte output, so a file write leaves the caller's vector as it was.
  if (!toFile) out.clear();
  if (image.Handle() == 0 || image.BitsPointer() == nullptr || image.Width() <= 0 || image.Height() <= 0) {
    return false;
  }

  std::string libraryName;
  int zlibKind = 0;
  bool cdeclFlag = false, compress2Flag = false;
  // The library name and calling convention found here are what Bind needs; without a library,
  // encoding fails before any file is opened.
  if (!FindZlib(libraryName, zlibKind, cdeclFlag, compress2Flag, false)) return false;
  const std::unique_ptr<ZlibCaller> zlib = ZlibCaller::Bind(libraryName, cdeclFlag);
  if (zlib == nullptr) return false;

  FileHandle file;
  if (toFile) {
    file = OpenFileHandle(FileName, false);
    if (!file.IsValid()) return false;
  }

  std::vector<uint8_t> local;
  // Byte output is encoded straight into the caller's vector; file output is encoded into a local
  // buffer first.
  std::vector<uint8_t>& png = toFile ? local : out;
  bool ok = false;
  try {
    // Only allocation and length errors are turned into a failed result; any other exception
    // propagates.
    ok = EncodePng(image.Pixels(), image.Alpha(), *zlib, png);
  } catch (const std::bad_alloc&) {
    ok = false;
  } catch (const std::length_error&) {
    ok = false;
  }
  if (ok && toFile) ok = file.Write(png.data(), png.size());

  // The buffer's memory is released, not just its contents. The file is closed before it is
  // deleted, so no partial file is left behind.
  if (!ok) {
    png.clear();
    png.shrink_to_fit();
    if (toFile) {
      file.Close();
      DeleteFileForced(FileName);
    }
  }
  return ok;
}

}  // namespace tarvix
