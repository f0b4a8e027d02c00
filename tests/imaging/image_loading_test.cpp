// Loading through the decoder chain: the minimum size, the order of the decoders, the early
// checks that keep the previous image, the kept original bytes and reloading from them, icon
// entry lists, and the one fault that is passed on to the caller.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "codecs/runtime_fault.h"
#include "imaging/c32bppDIB.h"
#include "tests/codecs/png_builder.h"
#include "tests/codecs/png_test_support.h"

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
