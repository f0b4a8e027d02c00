// Shared pieces of the image control's tests: a private headless window system per test, a white
// form at the screen's top-left with PngImage controls placed on it in pixels (made new, as the
// host does for a control first put on a form, or restored from stored data in run or design
// mode), small pictures made in memory and written as PNG or bitmap files, back-buffer pixels,
// and a canvas on which a test draws, by calling the engine itself, what a paint should give.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "codecs/premultiply.h"
#include "imagecontrol/png_image.h"
#include "imaging/c32bppDIB.h"
#include "imaging/dib_backend.h"
#include "platform/form.h"
#include "platform/form_data.h"
#include "platform/form_test_support.h"
#include "tests/imaging/png_builder.h"
#include "tests/imaging/png_test_support.h"

namespace tarvix::png_image_test {

using Bytes = std::vector<uint8_t>;
using form_test::ColorAt;
using form_test::Place;
using form_test::Px;

// Colour references (0x00BBGGRR).
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kYellow = 0x00FFFF;

// ---------------------------------------------------------------------------------------------
// Pictures

// A straight (not premultiplied) pixel of a test picture.
struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

constexpr Rgba Opaque(uint32_t colorRef) {
  return {static_cast<uint8_t>(colorRef), static_cast<uint8_t>(colorRef >> 8), static_cast<uint8_t>(colorRef >> 16),
          255};
}
constexpr uint32_t ColorRefOf(Rgba p) { return uint32_t{p.r} | uint32_t{p.g} << 8 | uint32_t{p.b} << 16; }
constexpr Rgba kClear{};

// width x height pixels, row 0 at the top.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<Rgba> pixels;

  Picture(int32_t w, int32_t h, Rgba fill = kClear)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}
  Rgba& at(int32_t x, int32_t y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  const Rgba& at(int32_t x, int32_t y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, Rgba p) {
    for (int32_t y = top; y < bottom; ++y) {
      for (int32_t x = left; x < right; ++x) at(x, y) = p;
    }
  }
};

inline Picture SolidPicture(int32_t width, int32_t height, Rgba p) { return Picture(width, height, p); }

// An "F" in `ink` on a transparent field: no symmetry on either axis, so mirroring and rotation
// show; its middle bar is half transparent (alpha 128).
inline Picture LetterPicture(int32_t width, int32_t height, uint32_t ink = kBlue) {
  Picture picture(width, height);
  const Rgba solid = Opaque(ink);
  const Rgba soft{solid.r, solid.g, solid.b, 128};
  const int32_t left = width / 5, top = height / 6, bottom = height - height / 6;
  picture.Fill(left, top, left + std::max(1, width / 5), bottom, solid);                       // stem
  picture.Fill(left, top, width - width / 5, top + std::max(1, height / 6), solid);            // top bar
  picture.Fill(left + std::max(1, width / 5), height / 2, width * 3 / 5, height / 2 + std::max(1, height / 6),
               soft);                                                                          // middle bar
  return picture;
}

// An opaque picture without alpha for the colour-key mask: blue, with a red column in the middle
// and distinct corners: top-left red, top-right green, bottom-left yellow, bottom-right black.
// At least 4 x 4.
inline Picture CornerPicture(int32_t width, int32_t height) {
  Picture picture(width, height, Opaque(kBlue));
  picture.Fill(width / 2, 1, width / 2 + 1, height - 1, Opaque(kRed));
  picture.at(0, 0) = Opaque(kRed);
  picture.at(width - 1, 0) = Opaque(kGreen);
  picture.at(0, height - 1) = Opaque(kYellow);
  picture.at(width - 1, height - 1) = Opaque(kBlack);
  return picture;
}

// A PNG file of the picture: 8-bit RGBA (colour type 6), or without alpha 8-bit RGB (colour
// type 2, alpha dropped). Stored deflate blocks, so no compressor is involved.
inline Bytes PngBytes(const Picture& picture, bool withAlpha = true) {
  Bytes filtered;
  for (int32_t y = 0; y < picture.height; ++y) {
    filtered.push_back(0);  // filter type None
    for (int32_t x = 0; x < picture.width; ++x) {
      const Rgba& p = picture.at(x, y);
      filtered.insert(filtered.end(), {p.r, p.g, p.b});
      if (withAlpha) filtered.push_back(p.a);
    }
  }
  return testing::PngBuilder()
      .Header(static_cast<uint32_t>(picture.width), static_cast<uint32_t>(picture.height), 8, withAlpha ? 6 : 2)
      .Data(filtered)
      .End()
      .Build();
}

// The picture as an image of the engine (premultiplied), with its Alpha flag as given.
inline void ToImage(const Picture& picture, c32bppDIB& image, bool alpha) {
  ASSERT_TRUE(image.InitializeDIB(picture.width, picture.height));
  image.SetAlpha(alpha);
  for (int32_t y = 0; y < picture.height; ++y) {
    uint8_t* row = image.Row(y);
    for (int32_t x = 0; x < picture.width; ++x, row += 4) {
      const Rgba& p = picture.at(x, y);
      const uint8_t a = alpha ? p.a : 255;
      row[0] = premul(p.b, a);
      row[1] = premul(p.g, a);
      row[2] = premul(p.r, a);
      row[3] = a;
    }
  }
}

// A bitmap file of the picture, 24-bit (no alpha), as the engine writes one.
inline Bytes BmpBytes(const Picture& picture) {
  c32bppDIB image;
  Bytes bytes;
  ToImage(picture, image, false);
  EXPECT_TRUE(image.SaveToStream(bytes));
  return bytes;
}

// A file of the shared test corpora, read in place ("gifsuite/static_transparent.gif").
inline Bytes CorpusFile(const char* relative) {
  return testing::ReadFileBytes(std::filesystem::path(TARVIX_TESTDATA) / relative);
}

// ---------------------------------------------------------------------------------------------
// Pixels

// A white (or `colorRef`) opaque canvas with a device context, to draw on by calling the engine
// directly what a paint should give; compare it with the form's back buffer.
class Canvas {
 public:
  Canvas(int32_t width, int32_t height, uint32_t colorRef = kWhite) {
    Picture fill(width, height, Opaque(colorRef));
    ToImage(fill, image, false);
    image.ManageOwnDC(true);
    dc_ = image.LoadDIBinDC(true);
  }
  // The device context with its origin at (x, y): what a control placed there draws through.
  DeviceContext At(int32_t x, int32_t y) {
    DibBackend().SetDrawingOrigin(dc_, x, y);
    return dc_;
  }
  // The same, drawing only inside `clip` (canvas pixels), as a host clips a control to its box.
  DeviceContext At(int32_t x, int32_t y, const Rect& clip) {
    DibBackend().SetClipRect(dc_, clip.left, clip.top, clip.right, clip.bottom);
    return At(x, y);
  }

  c32bppDIB image;

 private:
  DeviceContext dc_ = 0;
};

// Whether two images have the same colours (alpha not compared) inside `area`; the message names
// the first pixel that differs and how many do.
inline ::testing::AssertionResult SameColors(const c32bppDIB& actual, const c32bppDIB& expected, const Rect& area) {
  int32_t differences = 0;
  std::ostringstream first;
  for (int32_t y = area.top; y < area.bottom; ++y) {
    for (int32_t x = area.left; x < area.right; ++x) {
      const uint32_t a = ColorAt(actual, x, y), e = ColorAt(expected, x, y);
      if (a == e) continue;
      if (differences++ == 0) first << "(" << x << ", " << y << ") is " << std::hex << a << ", expected " << e;
    }
  }
  if (differences == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences << " pixels differ; first " << first.str();
}

// Whether every pixel of `area` has the colour `colorRef`.
inline ::testing::AssertionResult AllColor(const c32bppDIB& image, const Rect& area, uint32_t colorRef) {
  for (int32_t y = area.top; y < area.bottom; ++y) {
    for (int32_t x = area.left; x < area.right; ++x) {
      if (ColorAt(image, x, y) != colorRef) {
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << std::hex << ColorAt(image, x, y)
                                             << ", expected " << colorRef;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Every pixel's colour, row by row: to compare a whole picture before and after.
inline std::vector<uint32_t> Colors(const c32bppDIB& image) {
  std::vector<uint32_t> colors;
  for (int32_t y = 0; y < image.Height(); ++y) {
    for (int32_t x = 0; x < image.Width(); ++x) colors.push_back(ColorAt(image, x, y));
  }
  return colors;
}

// The straight colour and alpha of a pixel of an image (y = 0 the top row).
inline Rgba PixelOf(const c32bppDIB& image, int32_t x, int32_t y) {
  const uint8_t* p = image.Row(y) + static_cast<std::size_t>(x) * 4;
  return {unpremul(p[2], p[3]), unpremul(p[1], p[3]), unpremul(p[0], p[3]), p[3]};
}

// Watches the engine's own blending: every area it reads from a device context to draw into
// (device-context coordinates, so control pixels while a control paints). Installed for its
// lifetime.
class CaptureRecorder final : public ForwardingDibBackend {
 public:
  CaptureRecorder() { InstallDibBackend(this); }
  ~CaptureRecorder() override { InstallDibBackend(&inner_); }
  CaptureRecorder(const CaptureRecorder&) = delete;
  CaptureRecorder& operator=(const CaptureRecorder&) = delete;

  Capture24 CaptureArea24(DeviceContext dc, int32_t x, int32_t y, int32_t width, int32_t height) override {
    areas.push_back({x, y, x + width, y + height});
    return inner_.CaptureArea24(dc, x, y, width, height);
  }

  std::vector<Rect> areas;
};

// ---------------------------------------------------------------------------------------------
// Forms and controls

// A form record for Form::FromFormData: at the screen's top-left, white, width x height pixels.
inline ControlRecord FormRecord(int32_t width, int32_t height) {
  ControlRecord form;
  form.type = "Form";
  form.name = "frmTest";
  form.properties.Write("Left", 0.0);
  form.properties.Write("Top", 0.0);
  form.properties.Write("Width", Px(width));
  form.properties.Write("Height", Px(height));
  form.properties.Write("BackColor", static_cast<int32_t>(kWhite));
  return form;
}

// A PngImage record at a pixel rectangle with its persisted set (empty: a new control).
inline ControlRecord ImageRecord(const std::string& name, int32_t x, int32_t y, int32_t width, int32_t height,
                                 PropertyBag persisted = {}, int32_t index = -1) {
  ControlRecord record;
  record.type = "PngImage";
  record.name = name;
  record.index = index;
  record.properties.Write("Left", Px(x));
  record.properties.Write("Top", Px(y));
  record.properties.Write("Width", Px(width));
  record.properties.Write("Height", Px(height));
  record.persisted = std::move(persisted);
  return record;
}

// Each test gets a window system of its own; `form` goes before it does.
class PngImageTest : public form_test::FormTest {
 protected:
  PngImageTest() { RegisterPngImageClass(); }

  // A new control on `parent` (the host's work for a control first put on a form): placed, then
  // initialised with the defaults.
  static PngImage& AddImage(Container& parent, const std::string& name, int32_t x, int32_t y, int32_t width,
                            int32_t height) {
    auto& png = parent.Add(std::make_unique<PngImage>(name));
    Place(png, x, y, width, height);
    png.InitProperties();
    return png;
  }

  // The usual scene: a white run-mode form of formWidth x formHeight pixels holding one new
  // control "pngTest" at (x, y, width, height) with AutoSize off, showing `file` (when given);
  // the form is shown and painted.
  PngImage& ShowImage(const Bytes& file, int32_t x, int32_t y, int32_t width, int32_t height,
                      int32_t formWidth = 200, int32_t formHeight = 200) {
    form = MakeForm(formWidth, formHeight);
    PngImage& png = AddImage(*form, "pngTest", x, y, width, height);
    png.AutoSize(false);
    if (!file.empty()) {
      Bytes bytes = file;
      EXPECT_TRUE(png.LoadImage_FromArray(bytes));
    }
    form->Show();
    form->PaintNow();
    return png;
  }

  // A form built from stored data holding `image`, in design mode (never shown, notices mark it
  // modified) or in run mode (its window made, not yet shown).
  std::unique_ptr<Form> StoredForm(const ControlRecord& image, bool designMode, int32_t formWidth = 200,
                                   int32_t formHeight = 200) {
    ControlRecord record = FormRecord(formWidth, formHeight);
    record.children.push_back(image);
    return Form::FromFormData(record, designMode);
  }

  // The back buffer as painted now.
  const c32bppDIB& Painted() {
    form->PaintNow();
    return form->BackBuffer();
  }
  uint32_t PixelAt(int32_t x, int32_t y) { return ColorAt(Painted(), x, y); }

  std::unique_ptr<Form> form;
};

// Whether `change` made a control on the designed form `designed` tell its host that a persisted
// property changed (every notice marks a designed form modified).
template <typename Change>
bool SendsNotice(Form& designed, Change&& change) {
  designed.SetModified(false);
  std::forward<Change>(change)();
  return designed.Modified();
}

}  // namespace tarvix::png_image_test
