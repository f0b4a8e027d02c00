// cPNGparser: a PNG offered to GDI+ first, then decoded by the pure decoder of
// codecs/png_decoder.h, with the zlib library the probe finds, into a c32bppDIB.
#include "imaging/png_parser.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <string>

#include "codecs/png_decoder.h"
#include "imaging/c32bppDIB.h"
#include "imaging/gdiplus_bridge.h"
#include "os/file_handle.h"
#include "os/runtime_fault.h"
#include "os/zlib_binding.h"

namespace tarvix {
namespace {

// The loader hands over only files of more than this many bytes.
constexpr int64_t kMinimumFileSize = 56;

// A file read a chunk at a time.
class FileSource final : public PngByteSource {
 public:
  FileSource(FileHandle& file, int64_t size) : file_(file), size_(size) {}
  int64_t Size() const override { return size_; }
  bool ReadAt(int64_t offset, void* buffer, std::size_t count) override {
    return file_.Seek(offset) && file_.ReadExact(buffer, count);
  }

 private:
  FileHandle& file_;
  int64_t size_;
};

// The zlib probe, with the convention check; its outcome decides CRC checks and inflating.
std::unique_ptr<ZlibCaller> ProbeZlib() {
  std::string name;
  int kind = 0;
  bool cdeclFlag = false;
  bool compress2 = false;
  if (!FindZlib(name, kind, cdeclFlag, compress2, false)) return nullptr;
  return ZlibCaller::Bind(name, cdeclFlag);
}

// Steps 3 to 8 of a load, after the signature matched: the walk, then the image made, then the
// pixels. A walk that fails leaves the target as it was; an overflow of the walk's running
// position is raised as OverflowFault.
template <class Input>
void LoadAfterSignature(Input& input, c32bppDIB& target) {
  const std::unique_ptr<ZlibCaller> zlib = ProbeZlib();
  PngDecoder decoder(zlib.get());
  PngInfo info;
  const PngError walk = decoder.ReadHeader(input, info);
  if (walk == PngError::Overflow) throw OverflowFault();
  if (walk != PngError::None) return;
  // The image is made first: when the system cannot hold it, nothing is inflated at all.
  if (!target.InitializeDIB(info.width, info.height)) return;
  if (decoder.Decode(target.Pixels()) != PngError::None) {
    target.DestroyDIB();
    return;
  }
  target.SetAlpha(decoder.HasAlpha());
  target.SetImageType(image_type::kPng);
}

}  // namespace

bool cPNGparser::LoadFile(FileHandle& fileHandle, const std::string& FileName, c32bppDIB& dibClass,
                          uint32_t GlobalToken) {
  const int64_t size = fileHandle.Size();
  if (size <= kMinimumFileSize) return false;
  std::array<uint8_t, 58> head{};
  if (!fileHandle.Seek(0) || fileHandle.Read(head.data(), head.size()) < 8) return false;
  if (!PngDecoder::HasSignature(head)) return false;

  if (GdiPlusBridge().LoadWithGdiPlus(FileName, dibClass, GlobalToken)) return true;
  try {
    FileSource source(fileHandle, size);
    LoadAfterSignature(source, dibClass);
  } catch (const OverflowFault&) {
    throw;
  } catch (const std::exception&) {
    dibClass.DestroyDIB();  // any other fault is absorbed: the image stays empty
  }
  return true;
}

bool cPNGparser::LoadStream(std::span<const uint8_t> Stream, c32bppDIB& dibClass, std::size_t streamOffset,
                            std::size_t streamLength, uint32_t GlobalToken) {
  if (streamOffset > Stream.size() || streamLength > Stream.size() - streamOffset) return false;
  const std::span<const uint8_t> view = Stream.subspan(streamOffset, streamLength);
  if (!PngDecoder::HasSignature(view)) return false;
  if (GdiPlusBridge().LoadWithGdiPlus(view.data(), view.size(), dibClass, GlobalToken)) return true;
  try {
    LoadAfterSignature(view, dibClass);
  } catch (const OverflowFault&) {
    throw;
  } catch (const std::exception&) {
    dibClass.DestroyDIB();
  }
  return true;
}

}  // namespace tarvix
