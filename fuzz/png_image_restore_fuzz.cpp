// Any stored property set through the image control: a form holding one PngImage is built from
// form data (in run or design mode) whose persisted set takes its values, unchecked as stored
// data is, from the input, and the rest of the input as the image bytes. Every 32-bit value takes
// the whole range (and the lightness any float), as stored data may. The form is shown and
// painted, the control is asked hit-test questions, fades, and is saved again; nothing of it may
// crash, hang, overflow or read outside a buffer. Custom drawn sizes are kept below 1024 pixels a
// side, so that a run measures the control's logic rather than the time to scale a huge image.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "imagecontrol/png_image.h"
#include "platform/form.h"
#include "platform/headless/headless_window_system.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  template <typename T>
  T Take() {
    T value{};
    if (size_ - used_ >= sizeof(T)) {
      std::memcpy(&value, data_ + used_, sizeof(T));
      used_ += sizeof(T);
    }
    return value;
  }
  std::vector<uint8_t> Rest() const { return std::vector<uint8_t>(data_ + used_, data_ + size_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t used_ = 0;
};

double Px(int32_t pixels) { return pixels * 15.0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvix;
  if (size > (1 << 16)) return 0;
  Input in(data, size);
  const uint8_t mode = in.Take<uint8_t>();
  const int32_t width = 1 + in.Take<uint8_t>(), height = 1 + in.Take<uint8_t>();

  PropertyBag bag;
  // The fields in the order of the input's bytes (the seeds are laid out so).
  for (const char* name : {"BackColor", "Scaler", "Opacity", "Mirror", "Angle", "GrayScale", "HitTest", "Props"}) {
    bag.Write(name, in.Take<int32_t>());
  }
  bag.Write("MaskUsed", (in.Take<uint8_t>() & 1) != 0);
  for (const char* name : {"MaskColor", "MaskSource", "Mask", "ShadowColor", "ShadowDepth", "ShadowX", "ShadowY",
                           "ShadowOpacity"}) {
    bag.Write(name, in.Take<int32_t>());
  }
  bag.Write("Intensity", in.Take<float>());
  bag.Write("ScaleCx", static_cast<int32_t>(in.Take<int16_t>() % 1024));
  bag.Write("ScaleCy", static_cast<int32_t>(in.Take<int16_t>() % 1024));
  bag.Write("Image", in.Rest());

  HeadlessWindowSystem system;
  InstallWindowSystem(&system);
  RegisterPngImageClass();
  ControlRecord record;
  record.type = "Form";
  record.name = "frmFuzz";
  record.properties.Write("Width", Px(320));
  record.properties.Write("Height", Px(320));
  ControlRecord image;
  image.type = "PngImage";
  image.name = "pngFuzz";
  image.properties.Write("Left", Px(8));
  image.properties.Write("Top", Px(8));
  image.properties.Write("Width", Px(width));
  image.properties.Write("Height", Px(height));
  image.persisted = std::move(bag);
  record.children.push_back(std::move(image));

  const bool design = (mode & 1) != 0;
  {
    std::unique_ptr<Form> form = Form::FromFormData(record, design);
    if (form != nullptr) {
      auto* png = form->FindAs<PngImage>("pngFuzz");
      if (!design) form->Show();
      form->PaintNow();
      if (png != nullptr) {
        for (int32_t y = -2; y < height + 2; y += 7) {
          for (int32_t x = -2; x < width + 2; x += 7) png->OnHitTest(x, y, (mode >> 1) & 3);
        }
        if ((mode & 8) != 0) png->FadeInOut((mode >> 4) * 7, 13, 10);
        system.AdvanceTime(300);
        PropertyBag saved;
        png->WriteProperties(saved);
      }
      if (design) form->SaveFormData();
      form->Close();
    }
  }
  InstallWindowSystem(nullptr);
  return 0;
}
