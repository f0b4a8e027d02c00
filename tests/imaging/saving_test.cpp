// Saving: bitmap files (24-bit with padded rows, 32-bit with the buffer's bytes) and their reload,
// PNG through GDI+ or the own encoder, the file lists of drops and of the clipboard, and round
// trips of every image of the test suites through the PNG encoder and back.
#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/c32bppDIB.h"
#include "imaging/gdiplus_bridge.h"
#include "imaging/png_writer.h"
#include "tests/imaging/png_encoder_support.h"
#include "tests/imaging/png_test_support.h"

namespace tarvix::testing {
namespace {

namespace fs = std::filesystem;

uint32_t LittleEndian(const std::vector<uint8_t>& bytes, std::size_t at, std::size_t size) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v |= uint32_t{bytes[at + i]} << (8 * i);
  return v;
}

// 3 x 2: top row red, green, blue; bottom row white, black, a partly transparent grey when
// `alpha` (else grey).
void ThreeByTwo(c32bppDIB& dib, bool alpha) {
  const uint32_t pixels[2][3] = {{Bgra(255, 0, 0), Bgra(0, 255, 0), Bgra(0, 0, 255)},
                                 {Bgra(255, 255, 255), Bgra(0, 0, 0), alpha ? Premultiplied(90, 90, 90, 100)
                                                                             : Bgra(90, 90, 90)}};
  FillImage(dib, 3, 2, alpha, [&](int32_t x, int32_t y) { return pixels[y][x]; });
}

TEST(SaveToStream, WritesTheBitmapFileOfTheBuffer) {
  struct Row {
    const char* name;
    bool alpha;
    uint32_t bits, imageSize;
  } rows[] = {
      {"opaque: 24-bit, rows of 9 bytes padded to 12", false, 24, 24},
      {"with Alpha: 32-bit, the buffer's bytes", true, 32, 24},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    c32bppDIB dib;
    ThreeByTwo(dib, row.alpha);
    std::vector<uint8_t> file;
    ASSERT_TRUE(dib.SaveToStream(file));
    ASSERT_EQ(file.size(), 78u);

    const struct {
      std::size_t offset, size;
      uint32_t value;
    } fields[] = {
        {0, 2, 19778},           // "BM"
        {2, 4, 78},              // file size
        {6, 4, 0},               // reserved
        {10, 4, 54},             // offset of the pixels
        {14, 4, 40},             // information header size
        {18, 4, 3},              // width
        {22, 4, 2},              // height, positive: bottom-up
        {26, 2, 1},              // planes
        {28, 2, row.bits},       // bits per pixel
        {30, 4, 0},              // no compression
        {34, 4, row.imageSize},  // image size
        {38, 4, 0}, {42, 4, 0}, {46, 4, 0}, {50, 4, 0},  // resolution and palette fields
    };
    for (const auto& field : fields) {
      EXPECT_EQ(LittleEndian(file, field.offset, field.size), field.value) << "offset " << field.offset;
    }

    const std::vector<uint8_t> buffer = BufferBytes(dib);
    std::vector<uint8_t> expected;
    if (row.alpha) {
      expected = buffer;
    } else {
      for (std::size_t y = 0; y < 2; ++y) {
        for (std::size_t x = 0; x < 3; ++x) {
          const std::size_t at = (y * 3 + x) * 4;
          expected.insert(expected.end(), {buffer[at], buffer[at + 1], buffer[at + 2]});
        }
        expected.insert(expected.end(), {0, 0, 0});
      }
    }
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.end()), expected);

    // The file loads back to the same pixels.
    c32bppDIB reloaded;
    ASSERT_TRUE(reloaded.LoadPicture_Stream(file));
    EXPECT_EQ(reloaded.Width(), 3);
    EXPECT_EQ(reloaded.Height(), 2);
    EXPECT_EQ(reloaded.Alpha(), row.alpha);
    ExpectDecodedPixels(dib, BufferBytes(reloaded));
  }
}

TEST(SaveToStream, RefusesAnEmptyImage) {
  c32bppDIB dib;
  dib.DestroyDIB();
  std::vector<uint8_t> out;
  EXPECT_FALSE(dib.SaveToStream(out));
  EXPECT_FALSE(dib.SaveToStream_PNG(out));
}

// A GDI+ stand-in whose PNG encoding answers as told.
class PngBridge final : public IGdiPlusBridge {
 public:
  explicit PngBridge(bool succeed) : succeed_(succeed) {}
  bool isGDIplusOk(uint32_t&, bool) override { return true; }
  bool LoadWithGdiPlus(const std::string&, c32bppDIB&, uint32_t) override { return false; }
  bool LoadWithGdiPlus(const uint8_t*, std::size_t, c32bppDIB&, uint32_t) override { return false; }
  bool SaveToPNG(std::vector<uint8_t>& png, const c32bppDIB& dib, uint32_t token) override {
    ++calls;
    seenWidth = dib.Width();
    seenToken = token;
    if (!succeed_) return false;
    png = {'f', 'a', 'k', 'e'};
    return true;
  }
  bool RenderWithGdiPlus(const c32bppDIB&, DeviceContext, float, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int32_t, int32_t, int32_t, bool, int32_t, uint32_t, float) override {
    return false;
  }
  int calls = 0;
  int32_t seenWidth = 0;
  uint32_t seenToken = 0;

 private:
  bool succeed_;
};

// Installs a bridge for one scope.
class BridgeInstalled {
 public:
  explicit BridgeInstalled(IGdiPlusBridge& bridge) { InstallGdiPlusBridge(&bridge); }
  ~BridgeInstalled() { InstallGdiPlusBridge(nullptr); }
};

TEST(SaveToStreamPng, AsksGdiPlusFirstAndOtherwiseUsesTheOwnEncoder) {
  c32bppDIB dib;
  ThreeByTwo(dib, true);
  dib.gdiToken(77);
  std::vector<uint8_t> own;
  ASSERT_TRUE(cPNGwriter().Encode(dib, "", own));

  std::vector<uint8_t> out;
  ASSERT_TRUE(dib.SaveToStream_PNG(out));  // no GDI+ here
  EXPECT_EQ(out, own);
  {
    PngBridge bridge(true);
    BridgeInstalled installed(bridge);
    ASSERT_TRUE(dib.SaveToStream_PNG(out));
    EXPECT_EQ(out, (std::vector<uint8_t>{'f', 'a', 'k', 'e'}));
    EXPECT_EQ(bridge.seenWidth, 3);
    EXPECT_EQ(bridge.seenToken, 77u);
  }
  {
    PngBridge bridge(false);
    BridgeInstalled installed(bridge);
    ASSERT_TRUE(dib.SaveToStream_PNG(out));
    EXPECT_EQ(out, own);
    EXPECT_EQ(bridge.calls, 1);
  }
  {
    // Neither GDI+ nor zlib: no PNG at all.
    WithoutZlib noZlib;
    out = {1};
    EXPECT_FALSE(dib.SaveToStream_PNG(out));
    EXPECT_TRUE(out.empty());
  }
}

// A window system whose drop and clipboard carry a file list.
class FileListBackend final : public ForwardingDibBackend {
 public:
  bool DroppedFileNames(uintptr_t dataObject, std::vector<std::string>& names) override {
    seenDataObject = dataObject;
    if (dataObject != 42) return false;
    names = {"C:\\图片\\a.png", "b.gif"};
    return true;
  }
  bool ClipboardFileNames(std::vector<std::string>& names) override {
    if (!clipboardHasFiles) return false;
    names = {"one.bmp", "two.png", "three.ico"};
    return true;
  }
  uintptr_t seenDataObject = 0;
  bool clipboardHasFiles = true;
};

TEST(FileNames, ComeFromTheWindowSystemAndNothingChangesWithoutAList) {
  c32bppDIB dib;
  DroppedFiles drop{42, {"before"}};
  std::vector<std::string> pasted = {"before"};
  // Natively there is neither a drop nor a clipboard file list.
  EXPECT_FALSE(dib.GetDroppedFileNames(drop));
  EXPECT_EQ(drop.Files, std::vector<std::string>{"before"});
  EXPECT_EQ(dib.GetPastedFileNames(pasted), 0);
  EXPECT_EQ(pasted, std::vector<std::string>{"before"});

  FileListBackend backend;
  InstallDibBackend(&backend);
  EXPECT_TRUE(dib.GetDroppedFileNames(drop));
  EXPECT_EQ(backend.seenDataObject, 42u);
  EXPECT_EQ(drop.Files, (std::vector<std::string>{"C:\\图片\\a.png", "b.gif"}));
  DroppedFiles other{7, {"kept"}};
  EXPECT_FALSE(dib.GetDroppedFileNames(other));
  EXPECT_EQ(other.Files, std::vector<std::string>{"kept"});

  EXPECT_EQ(dib.GetPastedFileNames(pasted), 3);
  EXPECT_EQ(pasted, (std::vector<std::string>{"one.bmp", "two.png", "three.ico"}));
  backend.clipboardHasFiles = false;
  std::vector<std::string> untouched = {"kept"};
  EXPECT_EQ(dib.GetPastedFileNames(untouched), 0);
  EXPECT_EQ(untouched, std::vector<std::string>{"kept"});
  InstallDibBackend(nullptr);
}

std::vector<fs::path> RoundTripFiles() {
  std::vector<fs::path> files = PngSuiteFiles(false);
  const fs::path root(TARVIX_TESTDATA);
  for (const char* folder : {"bmpsuite/g", "gifsuite"}) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(root / folder)) {
      const auto extension = entry.path().extension();
      if (entry.is_regular_file() && (extension == ".bmp" || extension == ".gif")) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

TEST(SaveToStreamPng, SuiteImagesComeBackThroughOurDecoderAndTheReference) {
  const std::vector<fs::path> files = RoundTripFiles();
  ASSERT_GT(files.size(), 150u);
  int colourTypes[7] = {};
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    c32bppDIB dib;
    ASSERT_TRUE(dib.LoadPicture_File(path.string()));
    std::vector<uint8_t> png;
    ASSERT_TRUE(dib.SaveToStream_PNG(png));
    std::vector<PngChunk> chunks;
    ASSERT_NO_FATAL_FAILURE(ParseChunks(png, chunks));
    ASSERT_FALSE(chunks.empty());
    ASSERT_EQ(chunks[0].type, "IHDR");
    const int colourType = chunks[0].data[9];
    EXPECT_EQ(colourType, ExpectedColourType(dib));
    ++colourTypes[colourType];

    Decoded ours;
    ASSERT_NO_FATAL_FAILURE(ExpectBothDecodersGiveBack(dib, png, ours));

    // The decoded image encodes to the same file again.
    c32bppDIB again;
    ImageFromDecoded(ours, dib.Alpha(), again);
    std::vector<uint8_t> second;
    ASSERT_TRUE(again.SaveToStream_PNG(second));
    EXPECT_EQ(second, png);
  }
  // The suites reach every colour type the encoder writes.
  EXPECT_GT(colourTypes[0], 0);
  EXPECT_GT(colourTypes[2], 0);
  EXPECT_GT(colourTypes[3], 0);
  EXPECT_GT(colourTypes[6], 0);
}

}  // namespace
}  // namespace tarvix::testing
