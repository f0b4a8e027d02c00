#include "controls/button.h"

#include <button_design.h>

#include <memory>

#include "controls/design.h"

namespace tarvix {

namespace {
const std::string kNoCaption;
}  // namespace

ucBtn::ucBtn(std::string name, int32_t index) : UserControl(std::move(name), index) {
  SetBackColor(0xFFFFFF);
}

void ucBtn::EnsureParts() {
  if (partsBuilt_) return;
  BuildDesignOnce(*this, ButtonDesign(), partsBuilt_);
  background_ = FindAs<PngImage>("pngBg");
  face_ = FindAs<PngImage>("pngBtn");
  glow_ = FindAs<PngImage>("pngMs");
  caption_ = FindAs<Label>("lblCap");
  border_ = FindAs<Shape>("shpBorder");
  if (glow_ != nullptr) {
    glow_->MouseEnter = [this] { glow_->FadeInOut(100, 15); };
    glow_->MouseExit = [this] { glow_->FadeInOut(0); };
    glow_->MouseDown = [this](int16_t, int16_t, float, float) { Pressed(); };
    glow_->MouseUp = [this](int16_t, int16_t, float, float) { Released(); };
    glow_->Click = [this](int16_t) {
      if (const auto click = Click) click();  // a copy: the handler may close the form
    };
    glow_->DblClick = [this](int16_t) {
      if (const auto doubleClick = DblClick) doubleClick();
    };
  }
  // The caption hands its mouse events to the same handling, so it never interrupts it.
  if (caption_ != nullptr) {
    caption_->MouseDown = [this](int32_t, int32_t, double, double) { Pressed(); };
    caption_->MouseUp = [this](int32_t, int32_t, double, double) { Released(); };
    caption_->Click = [this] {
      if (const auto click = Click) click();  // a copy: the handler may close the form
    };
    caption_->DblClick = [this] {
      if (const auto doubleClick = DblClick) doubleClick();
    };
  }
}

// Pressed: the glow and the face fade out, and the background shows through.
void ucBtn::Pressed() {
  if (glow_ != nullptr) glow_->FadeInOut(0, 30);
  if (face_ != nullptr) face_->FadeInOut(0, 30);
}

// Released: the face returns; the glow stays off until the pointer enters again.
void ucBtn::Released() {
  if (face_ != nullptr) face_->FadeInOut(100);
}

const std::string& ucBtn::Caption() const { return caption_ != nullptr ? caption_->Caption() : kNoCaption; }

void ucBtn::Caption(const std::string& text) {
  Changed("Caption");
  if (caption_ != nullptr) caption_->SetCaption(text);
  Layout();
}

float ucBtn::FontSize() const { return caption_ != nullptr ? static_cast<float>(caption_->Font().size) : 0.0f; }

void ucBtn::FontSize(float points) {
  Changed("FontSize");
  if (caption_ != nullptr) {
    FontSpec font = caption_->Font();
    font.size = points;
    caption_->SetFont(font);
  }
  Layout();
}

// A designed form that holds the button becomes modified.
void ucBtn::Changed(const char* property) {
  (void)property;
  Form* form = OwnerForm();
  if (form != nullptr && form->DesignMode()) form->SetModified(true);
}

// The face reaches 20 twips past the right edge; the caption is centred on the face, hence 10
// twips right of the control's centre.
void ucBtn::Layout() {
  if (face_ == nullptr) return;
  const double width = Width(), height = Height();
  face_->Move(0, 0, width + 20, height);
  if (glow_ != nullptr) glow_->Move(0, 0, face_->Width(), face_->Height());
  if (background_ != nullptr) background_->Move(0, 0, face_->Width(), face_->Height());
  if (border_ != nullptr) border_->Move(0, 0, width, height);
  if (caption_ != nullptr) {
    caption_->Move((face_->Width() - caption_->Width()) / 2, (face_->Height() - caption_->Height()) / 2,
                   caption_->Width(), caption_->Height());
  }
}

void ucBtn::InitProperties() {
  EnsureParts();
  Layout();
}

void ucBtn::ReadProperties(const PropertyBag& bag) {
  EnsureParts();
  if (caption_ != nullptr) {
    caption_->SetCaption(bag.ReadText("Caption", ""));
    FontSpec font = caption_->Font();
    font.size = bag.ReadFloat("FontSize", static_cast<float>(font.size));
    caption_->SetFont(font);
  }
  Layout();
}

void ucBtn::WriteProperties(PropertyBag& bag) const {
  bag.Write("Caption", Caption());
  bag.Write("FontSize", FontSize());
}

void RegisterButtonClass() {
  RegisterControlClass("ucBtn", [](const std::string& name, int32_t index) -> std::unique_ptr<Node> {
    return std::make_unique<ucBtn>(name, index);
  });
}

}  // namespace tarvix
