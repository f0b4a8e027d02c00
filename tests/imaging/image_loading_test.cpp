// Loading through the decoder chain: the minimum size, the order of the decoders, the early
// checks that keep the previous image, the kept original bytes and reloading from them, icon
// entry lists, and the one fault that is passed on to the caller.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "imaging/c32bppDIB.h"
#include "imaging/dib_backend.h"
#include "imaging/gdiplus_bridge.h"
#include "os/runtime_fault.h"
#include "tests/imaging/png_builder.h"
#include "tests/imaging/png_test_support.h"

namespace tarvix::testing {
namespace {

std::filesystem::path Data(const char* relative) { return std::filesystem::path(TARVIX_TESTDATA) / relative; }

std::vector<uint8_t> Pixels(const c32bppDIB& dib) {
  return std::vector<uint8_t>(dib.BitsPointer(), dib.BitsPointer() + dib.ByteCount());
}

// An image to start from, so that the tests can tell whether a load touched it.
void LoadStartingImage(c32bppDIB& dib) {
  ASSERT_TRUE(dib.LoadPicture_File(Data("pngsuite/basn2c08.png").string()));
  ASSERT_EQ(dib.Width(), 32);
}

TEST(ImageLoading, EachFormatLoadsFromFilesAndStreams) {
  struct Row {
    const char* file;
    int32_t type;
    int32_t width, height;
  } rows[] = {
      {"pngsuite/basn6a08.png", image_type::kPng, 32, 32},
      {"extra/gif89a_transparent.gif", image_type::kGif, 0, 0},
      {"ico/go-ico/icon.ico", -2, 0, 0},  // an icon type; the entry depends on the request
      {"bmpsuite/g/rgb24.bmp", image_type::kBitmap, 127, 64},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    c32bppDIB fromFile, fromStream;
    ASSERT_TRUE(fromFile.LoadPicture_File(Data(row.file).string()));
    auto bytes = ReadFileBytes(Data(row.file));
    ASSERT_TRUE(fromStream.LoadPicture_Stream(bytes));
    if (row.type >= 0) {
      EXPECT_EQ(fromFile.ImageType(), row.type);
    }
    if (row.width > 0) {
      EXPECT_EQ(fromFile.Width(), row.width);
      EXPECT_EQ(fromFile.Height(), row.height);
    }
    EXPECT_EQ(fromStream.ImageType(), fromFile.ImageType());
    EXPECT_EQ(Pixels(fromStream), Pixels(fromFile));
  }
}

TEST(ImageLoading, SourcesOf56BytesAreRefusedBefore57AreTried) {
  // 57 bytes with the PNG signature: tried (the PNG decoder claims them and fails, so the old
  // image is gone); 56 bytes: refused before anything changes.
  std::vector<uint8_t> bytes = PngBuilder().Raw(std::vector<uint8_t>(49, 0)).Build();
  ASSERT_EQ(bytes.size(), 57u);
  c32bppDIB dib;
  LoadStartingImage(dib);
  EXPECT_FALSE(dib.LoadPicture_Stream(bytes, 0, 0, 0, 56));
  EXPECT_EQ(dib.Width(), 32) << "a 56-byte range keeps the previous image";
  EXPECT_FALSE(dib.LoadPicture_Stream(bytes));
  EXPECT_EQ(dib.ImageType(), image_type::kNone) << "57 bytes were handed to the decoders";

  const auto path = std::filesystem::temp_directory_path() / "tarvix_56_bytes.png";
  for (const std::size_t size : {std::size_t{56}, std::size_t{57}}) {
    SCOPED_TRACE(size);
    {
      FileHandle out = OpenFileHandle(path.string(), false);
      ASSERT_TRUE(out.Write(bytes.data(), size));
    }
    LoadStartingImage(dib);
    EXPECT_FALSE(dib.LoadPicture_File(path.string()));
    EXPECT_EQ(dib.Handle() != 0, size == 56);
  }
  DeleteFileForced(path.string());
}

TEST(ImageLoading, EarlyChecksKeepThePreviousImage) {
  c32bppDIB dib;
  LoadStartingImage(dib);
  const auto before = Pixels(dib);
  auto png = ReadFileBytes(Data("pngsuite/basn6a08.png"));
  std::vector<uint8_t> empty;
  struct Row {
    const char* name;
    std::function<bool()> load;
  } rows[] = {
      {"empty array", [&] { return dib.LoadPicture_Stream(empty); }},
      {"range past the array's end", [&] { return dib.LoadPicture_Stream(png, 0, 0, 100, static_cast<int64_t>(png.size())); }},
      {"range starting past the end", [&] { return dib.LoadPicture_Stream(png, 0, 0, static_cast<int64_t>(png.size()) + 1, 60); }},
      {"file that cannot be opened", [&] { return dib.LoadPicture_File(Data("no such file.png").string()); }},
      {"nothing kept to reload", [&] { return dib.LoadPicture_FromOrignalFormat(); }},
      {"empty clipboard", [&] { return dib.LoadPicture_ClipBoard(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(row.load());
    ASSERT_NE(dib.Handle(), 0u);
    EXPECT_EQ(Pixels(dib), before);
  }
  // Picture objects and handles empty the image first, even when there is nothing to load.
  EXPECT_FALSE(dib.LoadPicture_ByHandle(0));
  EXPECT_EQ(dib.ImageType(), image_type::kNone);
}

TEST(ImageLoading, ARangeStartsAnywhereAndLengthZeroRunsToTheEnd) {
  auto png = ReadFileBytes(Data("pngsuite/basn6a08.png"));
  std::vector<uint8_t> padded = {7, 7, 7};
  padded.insert(padded.end(), png.begin(), png.end());
  c32bppDIB whole, ranged;
  ASSERT_TRUE(whole.LoadPicture_Stream(png));
  ASSERT_TRUE(ranged.LoadPicture_Stream(padded, 0, 0, 3, 0));
  EXPECT_EQ(Pixels(ranged), Pixels(whole));
  // A negative start counts from the array's first element.
  EXPECT_TRUE(ranged.LoadPicture_Stream(png, 0, 0, -5, 0));
}

TEST(ImageLoading, DecoderThatClaimsTheDataEndsTheChain) {
  // A PNG signature or a GIF signature claims the data even when decoding then fails: no later
  // decoder is asked, and the load fails with the image emptied.
  auto bitmap = ReadFileBytes(Data("bmpsuite/g/rgb24.bmp"));
  for (const std::vector<uint8_t>& signature :
       {std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'}}) {
    std::vector<uint8_t> bytes = signature;
    bytes.insert(bytes.end(), bitmap.begin(), bitmap.end());
    c32bppDIB dib;
    LoadStartingImage(dib);
    EXPECT_FALSE(dib.LoadPicture_Stream(bytes));
    EXPECT_EQ(dib.ImageType(), image_type::kNone);
    // Offered from the bitmap's own first byte, the same bytes load.
    EXPECT_TRUE(dib.LoadPicture_Stream(bytes, 0, 0, static_cast<int64_t>(signature.size()), 0));
    EXPECT_EQ(dib.ImageType(), image_type::kBitmap);
  }
}

TEST(ImageLoading, KeptBytesAreTheWholeSourceAndReloadTheSameImage) {
  // A PNG from a file keeps exactly the file; bytes keep the whole array, not only the range.
  const auto path = Data("pngsuite/basi6a16.png");
  c32bppDIB dib;
  ASSERT_TRUE(dib.LoadPicture_File(path.string(), 0, 0, true));
  std::vector<uint8_t> kept;
  ASSERT_TRUE(dib.GetOrginalFormat(kept));
  EXPECT_EQ(kept, ReadFileBytes(path));
  const auto pixels = Pixels(dib);
  ASSERT_TRUE(dib.LoadPicture_FromOrignalFormat());
  EXPECT_EQ(Pixels(dib), pixels);
  EXPECT_TRUE(dib.GetOrginalFormat(kept)) << "a reload keeps the bytes again";

  auto gif = ReadFileBytes(Data("extra/gif89a_transparent.gif"));
  std::vector<uint8_t> padded = {1, 2, 3};
  padded.insert(padded.end(), gif.begin(), gif.end());
  ASSERT_TRUE(dib.LoadPicture_Stream(padded, 0, 0, 3, 0, true));
  EXPECT_EQ(dib.ImageType(), image_type::kGif);
  ASSERT_TRUE(dib.GetOrginalFormat(kept));
  EXPECT_EQ(kept, padded);

  ASSERT_TRUE(dib.LoadPicture_Stream(gif));
  EXPECT_FALSE(dib.GetOrginalFormat(kept)) << "a load without SaveFormat keeps nothing";
  EXPECT_TRUE(kept.empty());
}

// The memory backend with GDI+ allowed, and a GDI+ that reads a format of its own (bytes starting
// "FOREIGN") as a 4 x 3 image, with a PNG encoder that works or fails.
class GdiPlusAllowed final : public ForwardingDibBackend {
 public:
  uint32_t InitialCapabilityFlags() override { return 0; }
};
class ForeignFormatGdiPlus final : public IGdiPlusBridge {
 public:
  bool encoderWorks = true;
  static constexpr char kSignature[] = "FOREIGN";
  bool isGDIplusOk(uint32_t& token, bool) override {
    token = 1;
    return true;
  }
  bool LoadWithGdiPlus(const std::string& fileName, c32bppDIB& dib, uint32_t token) override {
    const std::vector<uint8_t> bytes = ReadFileBytes(fileName);
    return LoadWithGdiPlus(bytes.data(), bytes.size(), dib, token);
  }
  bool LoadWithGdiPlus(const uint8_t* bytes, std::size_t length, c32bppDIB& dib, uint32_t) override {
    if (length < sizeof kSignature - 1 || std::memcmp(bytes, kSignature, sizeof kSignature - 1) != 0) return false;
    if (!dib.InitializeDIB(4, 3)) return false;
    std::memset(dib.BitsPointer(), 0x80, dib.ByteCount());
    dib.SetAlpha(true);
    dib.SetImageType(image_type::kPng);
    return true;
  }
  bool SaveToPNG(std::vector<uint8_t>& png, const c32bppDIB&, uint32_t) override {
    if (!encoderWorks) return false;
    png = Encoding();
    return true;
  }
  bool RenderWithGdiPlus(const c32bppDIB&, DeviceContext, float, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int32_t, int32_t, int32_t, bool, int32_t, uint32_t, float) override {
    return false;
  }
  static std::vector<uint8_t> Encoding() { return {0x89, 'P', 'N', 'G', 1, 2, 3}; }
};

// An image only GDI+ reads keeps, when asked, GDI+'s PNG encoding of it as its original bytes.
// Without that encoding the load fails: it does not succeed keeping nothing, nor keep the foreign
// bytes as if they were the PNG. Loads that keep nothing do not need the encoder.
TEST(ImageLoading, AGdiPlusOnlyImageKeptAsPngFailsWhenItCannotBeEncoded) {
  GdiPlusAllowed backend;
  ForeignFormatGdiPlus gdiPlus;
  struct Installed {
    Installed(IDibBackend& b, IGdiPlusBridge& g) {
      InstallDibBackend(&b);
      InstallGdiPlusBridge(&g);
    }
    ~Installed() {
      InstallGdiPlusBridge(nullptr);
      InstallDibBackend(nullptr);
    }
  } installed(backend, gdiPlus);
  std::vector<uint8_t> foreign(ForeignFormatGdiPlus::kSignature, ForeignFormatGdiPlus::kSignature + 7);
  foreign.resize(100, 0x5A);
  const auto file = std::filesystem::path(::testing::TempDir()) / "tarvix-foreign.img";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(foreign.data()), static_cast<std::streamsize>(foreign.size()));
  }

  struct Row {
    const char* name;
    bool fromFile, keep, encoderWorks;
    bool loaded;
    std::vector<uint8_t> kept;
  };
  const Row rows[] = {
      {"bytes kept, encoded", false, true, true, true, ForeignFormatGdiPlus::Encoding()},
      {"file kept, encoded", true, true, true, true, ForeignFormatGdiPlus::Encoding()},
      {"bytes kept, encoder failing", false, true, false, false, {}},
      {"file kept, encoder failing", true, true, false, false, {}},
      {"bytes not kept, encoder failing", false, false, false, true, {}},
      {"file not kept, encoder failing", true, false, false, true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gdiPlus.encoderWorks = row.encoderWorks;
    c32bppDIB dib;
    ASSERT_TRUE(dib.isGDIplusEnabled());
    std::vector<uint8_t> stream = foreign;
    const bool loaded = row.fromFile ? dib.LoadPicture_File(file.string(), 0, 0, row.keep)
                                     : dib.LoadPicture_Stream(stream, 0, 0, 0, 0, row.keep);
    EXPECT_EQ(loaded, row.loaded);
    EXPECT_EQ(dib.ImageType(), row.loaded ? image_type::kPng : image_type::kNone);
    EXPECT_EQ(dib.Handle() != 0, row.loaded);
    std::vector<uint8_t> kept;
    EXPECT_EQ(dib.GetOrginalFormat(kept), !row.kept.empty());
    EXPECT_EQ(kept, row.kept);
    // The caller's array receives the encoding only when it is kept.
    EXPECT_EQ(stream, row.fromFile || !row.loaded || !row.keep ? foreign : row.kept);
  }
  std::filesystem::remove(file);
}

TEST(ImageLoading, IconEntriesAreListedAndChosenOnReload) {
  const auto path = Data("ico/go-ico/icon.ico");
  c32bppDIB dib;
  std::vector<std::array<int32_t, 4>> sizes;
  ASSERT_TRUE(dib.LoadPicture_File(path.string(), 16, 16, false, 32));
  EXPECT_EQ(dib.Width(), 16);
  // Without kept bytes, only the image itself is listed.
  ASSERT_EQ(dib.SourceIconSizes(sizes), 1);
  EXPECT_EQ(sizes[0], (std::array<int32_t, 4>{16, 16, 32, -1}));

  ASSERT_TRUE(dib.LoadPicture_File(path.string(), 16, 16, true, 32));
  const int32_t count = dib.SourceIconSizes(sizes);
  ASSERT_GT(count, 1);
  ASSERT_EQ(sizes.size(), static_cast<std::size_t>(count));
  for (const auto& entry : sizes) {
    SCOPED_TRACE(entry[2]);
    const int32_t expected = entry[2] == 1 ? 2 : entry[2] == 4 ? 16 : entry[2] == 8 ? 256 : entry[2] == 24 ? int32_t(0xFF000000u) : -1;
    EXPECT_EQ(entry[3], expected);
  }
  // The kept bytes reload at another size.
  ASSERT_TRUE(dib.LoadPicture_FromOrignalFormat(256, 256, 32));
  EXPECT_EQ(dib.Width(), 256);

  c32bppDIB png;
  ASSERT_TRUE(png.LoadPicture_File(Data("pngsuite/basn6a08.png").string(), 0, 0, true));
  EXPECT_EQ(png.SourceIconSizes(sizes), 0) << "a PNG has no icon entries";
}

TEST(ImageLoading, OutOfRangeIconDepthsMean32) {
  const auto bytes = ReadFileBytes(Data("ico/go-ico/icon.ico"));
  c32bppDIB reference;
  auto copy = bytes;
  ASSERT_TRUE(reference.LoadPicture_Stream(copy, 32, 32, 0, 0, false, 32));
  for (const int32_t depth : {40, -1}) {
    SCOPED_TRACE(depth);
    c32bppDIB dib;
    ASSERT_TRUE(dib.LoadPicture_Stream(copy, 32, 32, 0, 0, false, depth));
    EXPECT_EQ(Pixels(dib), Pixels(reference));
  }
}

TEST(ImageLoading, OverflowFaultPassesThroughStreamsAndIsAbsorbedForFiles) {
  // A chunk length that overflows the PNG decoder's running position, padded to 57 bytes.
  std::vector<uint8_t> bytes = PngBuilder().Raw({0x7F, 0xFF, 0xFF, 0xF0, 'I', 'D', 'A', 'T'}).Raw(std::vector<uint8_t>(41, 0)).Build();
  c32bppDIB dib;
  EXPECT_THROW(dib.LoadPicture_Stream(bytes), OverflowFault);

  const auto path = std::filesystem::temp_directory_path() / "tarvix_overflow.png";
  {
    FileHandle out = OpenFileHandle(path.string(), false);
    ASSERT_TRUE(out.Write(bytes.data(), bytes.size()));
  }
  EXPECT_FALSE(dib.LoadPicture_File(path.string()));
  DeleteFileForced(path.string());
}

}  // namespace
}  // namespace tarvix::testing
