// ucBtn: the skinned push button. Three stacked alpha images give the pressed background, the
// face and the hover glow; a caption is centred on the face and a thin frame surrounds it.
// Hovering and pressing fade the images; a click on the glow or the caption is the button's click.
#pragma once

#include <string>

#include "imagecontrol/png_image.h"
#include "platform/form.h"

namespace tarvix {

class ucBtn final : public UserControl {
 public:
  explicit ucBtn(std::string name, int32_t index = -1);
  const char* ClassName() const override { return "ucBtn"; }

  // Events: Node::Click and Node::DblClick, raised for the glow and the caption.

  const std::string& Caption() const;
  void Caption(const std::string& text);
  float FontSize() const;
  void FontSize(float points);

  // The parts, for the window's logic and for tests; null until the host initialised or
  // restored the control.
  PngImage* Background() const { return background_; }
  PngImage* Face() const { return face_; }
  PngImage* Glow() const { return glow_; }
  Label* CaptionLabel() const { return caption_; }
  Shape* Border() const { return border_; }

  void InitProperties() override;
  void ReadProperties(const PropertyBag& bag) override;
  void WriteProperties(PropertyBag& bag) const override;
  void OnResize() override { Layout(); }

 private:
  void EnsureParts();
  void Layout();
  void Changed(const char* property);
  void Pressed();
  void Released();

  bool partsBuilt_ = false;
  PngImage* background_ = nullptr;
  PngImage* face_ = nullptr;
  PngImage* glow_ = nullptr;
  Label* caption_ = nullptr;
  Shape* border_ = nullptr;
};

// Registers the class with the form runtime, so that stored forms can hold it.
void RegisterButtonClass();

}  // namespace tarvix
