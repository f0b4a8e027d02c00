// The demonstration form on either backend: its windowless test control, and the probes of its
// layout — pixels away from text whose colours both backends must give, so that the headless
// screenshot and the one from a real window agree in layout.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/c32bppDIB.h"
#include "platform/form.h"
#include "platform/form_data.h"
#include <demo_form_data.h>

namespace tarvix::demo_form {

// A windowless control that shows its stored image stretched to its size, at its opacity.
class TestImage final : public WindowlessControl {
 public:
  TestImage(std::string name, int32_t index) : WindowlessControl(std::move(name), index) {}
  const char* ClassName() const override { return "TestImage"; }

  void ReadProperties(const PropertyBag& bag) override {
    bytes_ = bag.ReadBytes("Image").value_or(std::vector<uint8_t>{});
    opacity_ = bag.ReadInt32("Opacity", 100);
    if (!bytes_.empty()) {
      std::vector<uint8_t> copy = bytes_;
      image_.LoadPicture_Stream(copy);
    }
  }
  void WriteProperties(PropertyBag& bag) const override {
    bag.Write("Image", bytes_);
    bag.Write("Opacity", opacity_);
  }
  void OnPaint(DeviceContext dc, const Rect&) override {
    if (image_.Handle() == 0) return;
    image_.Render(dc, 0, 0, static_cast<int32_t>(Host().ControlWidth()), static_cast<int32_t>(Host().ControlHeight()),
                  0, 0, 0, 0, opacity_, true, true);
  }

 private:
  std::vector<uint8_t> bytes_;
  int32_t opacity_ = 100;
  c32bppDIB image_;
};

// The form, built from its compiled data with the test control registered.
inline std::unique_ptr<Form> MakeDemoForm() {
  RegisterControlClass("TestImage", [](const std::string& name, int32_t index) -> std::unique_ptr<Node> {
    return std::make_unique<TestImage>(name, index);
  });
  ControlRecord record;
  const std::span<const uint8_t> data = DemoFormData();
  std::string error;
  if (!DecodeFormData(data.data(), data.size(), record, &error)) {
    ADD_FAILURE() << "the demonstration form data does not decode: " << error;
    return nullptr;
  }
  return Form::FromFormData(record);
}

struct Probe {
  const char* what;
  int32_t x, y;          // client pixels
  int32_t colorRef;      // 0x00BBGGRR, or a system colour (top bit set)
  int32_t tolerance;     // per channel
  bool equal = true;     // false: the pixel must differ from the colour by more than the tolerance
};

// Solid areas and edges of the form's layout: the title band (rows 0..39), the content panel
// below it with a frame, whose client area starts inside the frame, so that its banner sits at
// (17, 57) 144 x 48 and its outline box at (17, 193) 457 x 144.
inline const std::vector<Probe>& LayoutProbes() {
  static const std::vector<Probe> probes = {
      {"title band, left", 5, 5, 0x00A0522D, 0},
      {"title band, middle", 200, 34, 0x00A0522D, 0},
      {"content panel", 300, 60, 0x00F5F5F5, 0},
      {"content panel, bottom right", 470, 345, 0x00F5F5F5, 0},
      {"content panel frame, left edge", 0, 200, static_cast<int32_t>(0x80000006), 0},
      {"content panel frame, bottom edge", 250, 360, static_cast<int32_t>(0x80000006), 0},
      {"outline box, top edge", 100, 193, 0x00C0C0C0, 0},
      {"outline box, left edge", 17, 250, 0x00C0C0C0, 0},
      {"inside the outline box", 300, 300, 0x00F5F5F5, 0},
      {"right of the banner", 165, 80, 0x00F5F5F5, 0},
      {"below the banner", 80, 108, 0x00F5F5F5, 0},
      {"on the banner", 80, 80, 0x00F5F5F5, 8, false},
      {"on the half-transparent image", 408, 240, 0x00F5F5F5, 8, false},
      {"on the title-bar image", 457, 20, 0x00A0522D, 8, false},
  };
  return probes;
}

inline uint32_t ColorAt(const c32bppDIB& image, int32_t x, int32_t y) {
  const uint8_t* p = image.Row(y) + static_cast<std::size_t>(x) * 4;
  return static_cast<uint32_t>(p[2]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[0]) << 16;
}

inline bool Near(uint32_t a, uint32_t b, int32_t tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF)) > tolerance) {
      return false;
    }
  }
  return true;
}

// Checks every probe on a picture of the form's client area.
inline void ExpectLayout(const c32bppDIB& picture) {
  ASSERT_EQ(picture.Width(), 489);
  ASSERT_EQ(picture.Height(), 361);
  for (const Probe& probe : LayoutProbes()) {
    SCOPED_TRACE(probe.what);
    const uint32_t expected = ResolveSystemColor(probe.colorRef);
    const uint32_t got = ColorAt(picture, probe.x, probe.y);
    EXPECT_EQ(Near(got, expected, probe.tolerance), probe.equal)
        << std::hex << "got 0x" << got << ", colour 0x" << expected;
  }
}

// Keeps a screenshot beside the test program's working folder, under artifacts/.
inline void KeepScreenshot(const std::vector<uint8_t>& png, const std::string& name) {
  std::filesystem::create_directories("artifacts");
  std::ofstream out(std::filesystem::path("artifacts") / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

}  // namespace tarvix::demo_form
