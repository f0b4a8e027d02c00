// The stored form data: the binary encoding's round trip over records of every kind, the reader's
// refusals (every cut of a valid encoding, hand-made faults), the readable description's grammar
// and its errors with their lines, and the demonstration form compiled at build time.
#include "platform/form_data.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "demo_form_data.h"

namespace tarvix {
namespace {

using Bytes = std::vector<uint8_t>;

// TARVIX_SOURCE_DIR comes from the build. The folder holds demo.form and logo.png, which the tests
// below use.
const std::string kDataFolder = TARVIX_SOURCE_DIR "/tests/platform/data";

Bytes ReadFile(const std::string& path) {
  // The path goes through std::u8string so std::filesystem reads its bytes as UTF-8. A file that
  // cannot be opened gives an empty vector, which the callers check.
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Index -1 is the default that records outside a control array carry. The binary reader refuses
// anything below it.
ControlRecord Record(std::string type, std::string name, int32_t index = -1) {
  ControlRecord record;
  record.type = std::move(type);
  record.name = std::move(name);
  record.index = index;
  return record;
}

// Every kind of value, a control array, a user control with both sets, an empty child.
ControlRecord EveryKindForm() {
  ControlRecord form = Record("Form", "frmKinds");
  // The caption mixes non-ASCII text with a tab and a control byte, so both the encoding and the
  // description's escapes are exercised.
  form.properties.Write("Caption", std::string("种类\t\x01"));
  form.properties.Write("Width", -0.5);
  ControlRecord button = Record("ucBtn", "btnOk", 3);
  button.properties.Write("Left", 1.25f);
  button.persisted.Write("Caption", std::string());
  button.persisted.Write("FontSize", 10.5f);
  // -32768 is the smallest 16-bit value, and 0x8000000F sets the 32-bit sign bit, so sign handling
  // at both limits is covered.
  button.persisted.Write("small", int16_t{-32768});
  button.persisted.Write("big", static_cast<int32_t>(0x8000000Fu));
  button.persisted.Write("Checked", true);
  button.persisted.Write("Off", false);
  button.persisted.Write("Image", Bytes{0x47, 0x49, 0x46, 0x38, 0x39, 0x61});
  // An empty byte array and, above, an empty text check that zero lengths survive.
  button.persisted.Write("Empty", Bytes{});
  button.children.push_back(Record("PngImage", "pngBg"));
  form.children.push_back(std::move(button));
  form.children.push_back(Record("Timer", "t", 0));
  return form;
}

// Builds a chain of depth Panels, each the only child of the one above it. Nested(64) gives 64
// levels.
ControlRecord Nested(int depth) {
  ControlRecord record = Record("Panel", "p");
  if (depth > 1) record.children.push_back(Nested(depth - 1));
  return record;
}

TEST(FormData, RoundTripsRecordsExactly) {
  ControlRecord wide = Record("Form", "frmWide");
  // 300 children need a count above the 127 that fits in one byte, so the multi-byte count is
  // round-tripped.
  for (int i = 0; i < 300; ++i) wide.children.push_back(Record("Label", "lbl", i));  // a count over 127
  ControlRecord bigValues = Record("Form", "f");
  // 70000 bytes of image, and a 255-character key, the longest that a one-byte length prefix can
  // hold.
  bigValues.persisted.Write("Image", Bytes(70000, 0xAB));
  bigValues.properties.Write(std::string(255, 'k'), std::string(200, 'v'));
  const struct {
    const char* name;
    ControlRecord form;
  } rows[] = {
      {"bare form", Record("Form", "f")},
      {"every kind, arrays, both sets", EveryKindForm()},
      {"many children", wide},
      {"long values and the longest key", bigValues},
      {"nested as deep as allowed", Nested(64)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes encoded = EncodeFormData(row.form);
    ControlRecord decoded;
    std::string error;
    ASSERT_TRUE(DecodeFormData(encoded.data(), encoded.size(), decoded, &error)) << error;
    EXPECT_EQ(decoded, row.form);
    // Re-encoding the decoded record must give the same bytes, so each record has one encoding.
    EXPECT_EQ(EncodeFormData(decoded), encoded);
  }
}

// NaN never compares equal, and -0.0 equals 0.0, so record equality cannot show that these bits
// survive. The test therefore compares re-encoded bytes and checks the sign of negative zero
// directly, using NaNs with payload bits in both double and float.
TEST(FormData, KeepsFloatingPointBitsThatCompareEqualOrNotAtAll) {
  ControlRecord form = Record("Form", "f");
  form.properties.Write("NegativeZero", -0.0);
  form.properties.Write("NaN", std::bit_cast<double>(0x7FF4000000000001ull));
  form.properties.Write("SingleNaN", std::bit_cast<float>(0xFFC00001u));
  const Bytes encoded = EncodeFormData(form);
  ControlRecord decoded;
  ASSERT_TRUE(DecodeFormData(encoded.data(), encoded.size(), decoded));
  EXPECT_EQ(EncodeFormData(decoded), encoded);
  EXPECT_TRUE(std::signbit(std::get<double>(*decoded.properties.Find("NegativeZero"))));
}

TEST(FormData, RefusesEveryCutAndAnyTrailingByte) {
  const Bytes encoded = EncodeFormData(EveryKindForm());
  // Every prefix, from 0 bytes to one short of the full encoding, must be refused with a message.
  // A refused decode must leave the target record untouched.
  for (std::size_t size = 0; size < encoded.size(); ++size) {
    ControlRecord form = Record("Form", "untouched");
    std::string error;
    ASSERT_FALSE(DecodeFormData(encoded.data(), size, form, &error)) << size;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(form.name, "untouched");  // a refused input leaves the target as it was
  }
  Bytes longer = encoded;
  // One extra byte after a complete form is refused with its own message.
  longer.push_back(0);
  ControlRecord form;
  std::string error;
  EXPECT_FALSE(DecodeFormData(longer.data(), longer.size(), form, &error));
  EXPECT_EQ(error, "bytes after the form");
  // A null pointer with size 0 is refused like any other empty input.
  EXPECT_FALSE(DecodeFormData(nullptr, 0, form));
}

// Hand-made encodings, one field at a time.
class Encoding {
 public:
  // Appends bytes as given, for fields the helpers below do not cover.
  Encoding& Raw(std::initializer_list<uint8_t> bytes) {
    out_.insert(out_.end(), bytes);
    return *this;
  }
  // The signature TVXF, then the bytes 1 and 0. The "version 2" case shows that the first of the
  // two is the version.
  Encoding& Header() { return Raw({'T', 'V', 'X', 'F', 1, 0}); }
  Encoding& Name(const std::string& text) {
    // A one-byte length prefix, then the bytes of the text.
    out_.push_back(static_cast<uint8_t>(text.size()));
    out_.insert(out_.end(), text.begin(), text.end());
    return *this;
  }
  Encoding& Index(int32_t index) {
    // Four bytes, lowest first, so -1 becomes FF FF FF FF.
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(static_cast<uint32_t>(index) >> (8 * i)));
    return *this;
  }
  // type, name and index of a record, up to its property set.
  Encoding& Control(const std::string& type = "Form", const std::string& name = "f", int32_t index = -1) {
    return Name(type).Name(name).Index(index);
  }
  // Zero properties, zero persisted entries and zero children, each count a single 0 byte.
  Encoding& EmptyBagsNoChildren() { return Raw({0, 0, 0}); }
  Bytes Get() const { return out_; }

 private:
  Bytes out_;
};

TEST(FormData, RefusesNonCanonicalAndMalformedEncodings) {
  Encoding tooDeep = Encoding().Header();
  // 65 Panels, each declaring one child except the last. The data thus nests one level beyond the
  // 64 that Nested(64) shows are allowed.
  for (int i = 0; i < 65; ++i) tooDeep.Control("Panel", "p").Raw({0, 0, uint8_t(i < 64 ? 1 : 0)});
  // After Control() come the property count, then per entry a name, a kind byte and a value, then
  // the persisted and child counts. Kind 3 takes one byte that must be 0 or 1, and kind 6 takes a
  // length and text. 80 00 writes 0 in two bytes, and FF FF FF FF 1F carries bits past 32, so both
  // are refused. FF FF FF FF 0F fits 32 bits but promises more entries than the data holds.
  const struct {
    const char* name;
    Bytes data;
    const char* error;
  } rows[] = {
      {"bad signature", Encoding().Raw({'T', 'V', 'X', 'G', 1, 0}).Control().EmptyBagsNoChildren().Get(), "bad signature"},
      {"version 2", Encoding().Raw({'T', 'V', 'X', 'F', 2, 0}).Control().EmptyBagsNoChildren().Get(), "version"},
      {"empty type", Encoding().Header().Control("").EmptyBagsNoChildren().Get(), "name is empty"},
      {"empty key", Encoding().Header().Control().Raw({1}).Name("").Raw({3, 1, 0, 0}).Get(), "name is empty"},
      {"index below -1", Encoding().Header().Control("Form", "f", -2).EmptyBagsNoChildren().Get(), "index"},
      {"count in a longer form", Encoding().Header().Control().Raw({0x80, 0x00, 0, 0}).Get(), "shortest form"},
      {"count beyond 32 bits", Encoding().Header().Control().Raw({0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0, 0}).Get(),
       "shortest form"},
      {"kind 0", Encoding().Header().Control().Raw({1}).Name("k").Raw({0, 0, 0, 0}).Get(), "unknown value kind"},
      {"kind 8", Encoding().Header().Control().Raw({1}).Name("k").Raw({8, 0, 0, 0}).Get(), "unknown value kind"},
      {"boolean 2", Encoding().Header().Control().Raw({1}).Name("k").Raw({3, 2, 0, 0}).Get(), "boolean"},
      {"a key twice, in other case",
       Encoding().Header().Control().Raw({2}).Name("Key").Raw({3, 1}).Name("KEY").Raw({3, 0, 0, 0}).Get(),
       "twice"},
      {"text longer than the data", Encoding().Header().Control().Raw({1}).Name("k").Raw({6, 0x7F, 'a', 0, 0}).Get(),
       "ends early"},
      {"absurd entry count", Encoding().Header().Control().Raw({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}).Get(), "entries"},
      {"absurd child count", Encoding().Header().Control().Raw({0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}).Get(),
       "child controls"},
      {"65 levels", tooDeep.Get(), "nested too deeply"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ControlRecord form;
    std::string error;
    EXPECT_FALSE(DecodeFormData(row.data.data(), row.data.size(), form, &error));
    // Each case is matched by a part of the message, not its whole text.
    EXPECT_NE(error.find(row.error), std::string::npos) << error;
  }
}

// Differs in form from EveryKindForm's source, yet must parse to exactly that record. It has a
// UTF-8 byte-order mark, both CRLF and LF line ends, keywords and kind names in mixed case, and
// spaces inside the index parentheses. It also uses &H hexadecimal, # comments, and hex bytes
// split by spaces.
constexpr const char* kEveryKindDescription =
    "\xEF\xBB\xBF# every kind of value\r\n"
    "begin Form frmKinds\r\n"
    "  Caption: text = \"种类\\t\\x01\"   # escapes\n"
    "  Width: F64 = -0.5\n"
    "\n"
    "  Begin ucBtn btnOk( 3 )\n"
    "    Left:f32=1.25\n"
    "    PERSISTED\n"
    "      Caption: text = \"\"\n"
    "      FontSize: f32 = 10.5\n"
    "      small: i16 = -32768\n"
    "      big: i32 = &H8000000F\n"
    "      Checked: bool = True\n"
    "      Off: bool = false\n"
    "      Image: bytes = hex \"4749 46 38 39 61\"\n"
    "      Empty: bytes = hex \"\"\n"
    "    end\n"
    "    Begin PngImage pngBg\n"
    "    End\n"
    "  End\n"
    "  Begin Timer t(0)\n"
    "  End\n"
    "End  # the form\n";

TEST(FormDescription, ParsesEveryKindOfValue) {
  ControlRecord form;
  std::string error;
  ASSERT_TRUE(ParseFormDescription(kEveryKindDescription, kDataFolder, form, &error)) << error;
  EXPECT_EQ(form, EveryKindForm());
}

TEST(FormDescription, ReadsByteArraysFromFilesBesideIt) {
  ControlRecord form;
  std::string error;
  std::vector<std::string> files;
  // file("logo.png") is resolved against kDataFolder. The list passed last receives the path of
  // each file that was read.
  ASSERT_TRUE(ParseFormDescription("Begin Form f\n Persisted\n  Image: bytes = file(\"logo.png\")\n End\nEnd\n",
                                   kDataFolder, form, &error, &files))
      << error;
  const Bytes logo = ReadFile(kDataFolder + "/logo.png");
  ASSERT_FALSE(logo.empty());
  EXPECT_EQ(form.persisted.ReadBytes("Image"), logo);
  ASSERT_EQ(files.size(), 1u);
  // The reported path must name a readable file holding the same bytes.
  EXPECT_EQ(ReadFile(files[0]), logo);
}

TEST(FormDescription, ReportsErrorsWithTheirLine) {
  const struct {
    const char* name;
    const char* text;
    const char* error;
  } rows[] = {
      {"empty", "", "line 1: no form"},
      {"only a comment", "# only a comment\n\n", "line 2: no form"},
      {"no End", "Begin Form f\n  Width: f64 = 1\n", "line 2: the description ends inside a control"},
      {"no Begin", "Form f\nEnd\n", "line 1: expected Begin"},
      {"no name", "Begin Form\nEnd\n", "line 1: expected a control name"},
      {"negative index", "Begin Form f\n Begin Label l(-1)\n End\nEnd\n", "line 2: a control-array index"},
      {"text after the form", "Begin Form f\nEnd\nBegin Form g\nEnd\n", "line 3: text after the form's End"},
      {"unknown kind", "Begin Form f\n\n  Width: f16 = 1\nEnd\n", "line 3: unknown kind \"f16\""},
      {"no colon", "Begin Form f\n  Width f64 = 1\nEnd\n", "line 2: expected ':'"},
      {"Int16 out of range", "Begin Form f\n  A: i16 = 32768\nEnd\n", "line 2: integer out of range"},
      {"hex too long for Int16", "Begin Form f\n  A: i16 = 0x10000\nEnd\n", "line 2: hexadecimal value too long"},
      {"bad integer", "Begin Form f\n  A: i32 = 12px\nEnd\n", "line 2: bad integer"},
      {"Single out of range", "Begin Form f\n  A: f32 = 1e39\nEnd\n", "line 2: number out of range"},
      {"not a boolean", "Begin Form f\n  A: bool = yes\nEnd\n", "line 2: expected True or False"},
      {"unterminated text", "Begin Form f\n  A: text = \"abc\nEnd\n", "line 2: unterminated string"},
      {"unknown escape", "Begin Form f\n  A: text = \"a\\q\"\nEnd\n", "line 2: unknown escape \\q"},
      {"odd hex digits", "Begin Form f\n  A: bytes = hex \"abc\"\nEnd\n", "line 2: hex bytes need pairs"},
      {"missing file", "Begin Form f\n  A: bytes = file(\"no-such.png\")\nEnd\n", "line 2: cannot read \"no-such.png\""},
      {"a folder is no file", "Begin Form f\n  A: bytes = file(\".\")\nEnd\n", "line 2: cannot read"},
      {"key twice", "Begin Form f\n  Width: f64 = 1\n  width: f64 = 2\nEnd\n", "line 3: the key \"width\" is given twice"},
      {"second Persisted", "Begin Form f\n Persisted\n End\n Persisted\n End\nEnd\n", "line 4: a second Persisted"},
      {"text after a value", "Begin Form f\n  A: bool = True False\nEnd\n", "line 2: unexpected text"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ControlRecord form;
    std::string error;
    EXPECT_FALSE(ParseFormDescription(row.text, kDataFolder, form, &error));
    // rfind(prefix, 0) == 0 checks only that the message starts with the expected text.
    EXPECT_EQ(error.rfind(row.error, 0), 0u) << error;
  }

  std::string deep;
  // 65 Begin lines and no End. The 65th breaks the nesting limit and is reported on its own line,
  // before the missing End is noticed.
  for (int i = 0; i < 65; ++i) deep += "Begin Panel p\n";
  ControlRecord form;
  std::string error;
  EXPECT_FALSE(ParseFormDescription(deep, kDataFolder, form, &error));
  EXPECT_EQ(error, "line 65: controls nested too deeply");
}

// The bytes the build compiled from demo.form are those of the description parsed now.
TEST(FormDescription, DemoFormCompiledAtBuildTimeMatchesTheDescription) {
  // demo.form is read from the source tree at test time and compared with the bytes built from it,
  // so the two must change together.
  const Bytes text = ReadFile(kDataFolder + "/demo.form");
  ControlRecord parsed;
  std::string error;
  ASSERT_TRUE(ParseFormDescription(std::string(text.begin(), text.end()), kDataFolder, parsed, &error)) << error;
  const std::span<const uint8_t> compiled = DemoFormData();
  EXPECT_EQ(Bytes(compiled.begin(), compiled.end()), EncodeFormData(parsed));

  ControlRecord form;
  ASSERT_TRUE(DecodeFormData(compiled.data(), compiled.size(), form, &error)) << error;
  // The form's size in twips, which the layout test sees as 489 x 361 pixels.
  EXPECT_EQ(form.properties.ReadDouble("Width", 0), 7335);
  EXPECT_EQ(form.properties.ReadDouble("Height", 0), 5415);
  ASSERT_EQ(form.children.size(), 3u);
  const ControlRecord& title = form.children[0];
  // Name and index joined as name(index), here index 0 of a control array.
  EXPECT_EQ(title.name + "(" + std::to_string(title.index) + ")", "picFrm(0)");
  ASSERT_EQ(title.children.size(), 2u);
  EXPECT_EQ(title.children[0].properties.ReadText("Caption", ""), "欢迎使用 Tarvix 安装向导");
  EXPECT_EQ(title.children[1].type, "TestImage");
  // The persisted image must hold the bytes of logo.png.
  EXPECT_EQ(title.children[1].persisted.ReadBytes("Image"), ReadFile(kDataFolder + "/logo.png"));
}

}  // namespace
}  // namespace tarvix
