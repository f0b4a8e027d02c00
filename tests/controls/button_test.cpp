// The skinned button on the headless backend: its parts from the design, the layout on resizes
// and property changes, the visual states under the scripted mouse, and its persisted set.
#include "controls/button.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/form_test_support.h"

namespace tarvix {
namespace {

using form_test::Place;
using form_test::Px;

class ButtonTest : public form_test::FormTest {
 protected:
  ButtonTest() {
    RegisterPngImageClass();
    RegisterButtonClass();
    form = MakeForm(300, 200);
    form->EnsureWindow();
    button = &form->Add(std::make_unique<ucBtn>("btnUnl"));
    Place(*button, 40, 60, 120, 40);
    button->InitProperties();
  }
  ~ButtonTest() override {
    if (form != nullptr) form->Close();
  }

  // Horizontal and vertical centre of the caption, in the button's twips.
  double CaptionCentreX() const { return button->CaptionLabel()->Left() + button->CaptionLabel()->Width() / 2; }
  double CaptionCentreY() const { return button->CaptionLabel()->Top() + button->CaptionLabel()->Height() / 2; }

  std::unique_ptr<Form> form;
  ucBtn* button = nullptr;
};

TEST_F(ButtonTest, BuildsItsPartsFromTheDesignInTheirStackingOrder) {
  ASSERT_NE(button->Background(), nullptr);
  ASSERT_NE(button->Face(), nullptr);
  ASSERT_NE(button->Glow(), nullptr);
  ASSERT_NE(button->CaptionLabel(), nullptr);
  ASSERT_NE(button->Border(), nullptr);
  std::vector<std::string> order;
  for (const auto& child : button->Children()) order.push_back(child->Name());
  EXPECT_EQ(order, (std::vector<std::string>{"pngBg", "pngBtn", "pngMs", "shpBorder", "lblCap"}));
  // The stored display settings of the three images.
  EXPECT_EQ(button->Glow()->Opacity(), 0);
  EXPECT_EQ(button->Face()->Opacity(), 100);
  EXPECT_EQ(button->Face()->ScaleMethod(), 1);
  EXPECT_EQ(button->Face()->Props(), 4);
  EXPECT_EQ(button->Background()->Props(), 5);
  EXPECT_EQ(button->Face()->SourceImage().Width(), 139);
  EXPECT_EQ(button->CaptionLabel()->Caption(), "Caption");
  EXPECT_DOUBLE_EQ(button->FontSize(), 10.5);
}

TEST_F(ButtonTest, LaysTheFaceOutWiderAndCentresTheCaptionOnIt) {
  struct Step {
    const char* what;
    std::function<void()> change;
    bool newCaptionSize = true;
  };
  const std::vector<Step> steps = {
      {"initial", [] {}},
      {"longer caption", [this] { button->Caption("立即安装并打开 Tarvix"); }},
      {"font size 15", [this] { button->FontSize(15); }},
      {"resize", [this] { Place(*button, 40, 60, 200, 56); }, false},
  };
  double previousWidth = -1;
  for (const Step& step : steps) {
    step.change();
    SCOPED_TRACE(step.what);
    const double width = button->Width(), height = button->Height();
    // The face reaches 20 twips past the right edge; the images, sized to their drawn size
    // (AutoSize), keep it in whole pixels.
    const double faceWidth = PixelsToTwips(std::nearbyint((width + 20) / kTwipsPerPixel));
    for (PngImage* image : {button->Face(), button->Glow(), button->Background()}) {
      EXPECT_EQ(image->Left(), 0);
      EXPECT_EQ(image->Top(), 0);
      EXPECT_EQ(image->Width(), faceWidth);
      EXPECT_EQ(image->Height(), height);
    }
    EXPECT_EQ(button->Border()->Width(), width);
    EXPECT_EQ(button->Border()->Height(), height);
    // Centred on the face, so right of the button's centre.
    EXPECT_NEAR(CaptionCentreX(), faceWidth / 2, 0.5);
    EXPECT_NEAR(CaptionCentreY(), height / 2, 0.5);
    if (step.newCaptionSize) {
      EXPECT_NE(button->CaptionLabel()->Width(), previousWidth);
    }
    previousWidth = button->CaptionLabel()->Width();
  }
}

TEST_F(ButtonTest, FadesTheGlowAndTheFaceUnderTheMouse) {
  form->Show();
  ws.AdvanceTime(50);
  int clicks = 0;
  button->Click = [&] { ++clicks; };
  PngImage& face = *button->Face();
  PngImage& glow = *button->Glow();
  const Point over{40 + 10, 60 + 10};  // on the face, away from the caption

  ws.MoveMouse(over);
  EXPECT_EQ(glow.Opacity(), 15) << "the glow fades in by 15";
  ws.AdvanceTime(1000);
  EXPECT_EQ(glow.Opacity(), 100) << "hover: the glow fades in";
  EXPECT_EQ(face.Opacity(), 100);

  ws.PressButton(mouse_button::kLeft);
  EXPECT_EQ(glow.Opacity(), 70) << "both fade out by 30";
  EXPECT_EQ(face.Opacity(), 70);
  ws.AdvanceTime(1000);
  EXPECT_EQ(glow.Opacity(), 0) << "pressed: glow and face fade out";
  EXPECT_EQ(face.Opacity(), 0);

  ws.ReleaseButton(mouse_button::kLeft);
  EXPECT_EQ(face.Opacity(), 10) << "the face returns by the default step";
  ws.AdvanceTime(1000);
  EXPECT_EQ(face.Opacity(), 100) << "released: the face returns";
  EXPECT_EQ(glow.Opacity(), 0) << "the glow waits for the next enter";
  EXPECT_EQ(clicks, 1);

  // The caption hands its presses to the same handling and clicks the button too.
  const Rect caption = button->CaptionLabel()->FormPixelRect();
  ws.Click({(caption.left + caption.right) / 2, (caption.top + caption.bottom) / 2});
  ws.AdvanceTime(1000);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(face.Opacity(), 100);

  // The pointer stayed on the button throughout: the glow comes back only with the next enter.
  EXPECT_EQ(glow.Opacity(), 0);
  ws.MoveMouse({280, 180});  // off the button, then back over it
  ws.AdvanceTime(1000);
  EXPECT_FALSE(glow.isMouseOver());
  ws.MoveMouse(over);
  ws.AdvanceTime(1000);
  ASSERT_EQ(glow.Opacity(), 100);
  ws.MoveMouse({280, 180});  // off the button: the leave poll lets the glow fade out
  ws.AdvanceTime(1000);
  EXPECT_EQ(glow.Opacity(), 0);
  EXPECT_EQ(face.Opacity(), 100);
}

TEST_F(ButtonTest, DoubleClickOnTheFaceRaisesDblClick) {
  form->Show();
  ws.AdvanceTime(50);
  std::vector<std::string> events;
  button->Click = [&] { events.push_back("click"); };
  button->DblClick = [&] { events.push_back("dblclick"); };
  ws.DoubleClick({40 + 10, 60 + 10});
  ws.AdvanceTime(500);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "dblclick");
}

TEST_F(ButtonTest, StoresCaptionAndFontSizeAlwaysAndKeepsTheDesignSizeWhenNoneIsStored) {
  PropertyBag stored;
  stored.Write("Caption", std::string("下一步"));
  auto& restored = form->Add(std::make_unique<ucBtn>("btnSel"));
  Place(restored, 10, 10, 120, 40);
  restored.ReadProperties(stored);
  EXPECT_EQ(restored.Caption(), "下一步");
  EXPECT_DOUBLE_EQ(restored.FontSize(), 10.5);

  PropertyBag saved;
  restored.WriteProperties(saved);
  ASSERT_EQ(saved.Entries().size(), 2u);
  EXPECT_EQ(saved.Entries()[0].key, "Caption");
  EXPECT_EQ(saved.ReadText("Caption", ""), "下一步");
  EXPECT_EQ(saved.Entries()[1].key, "FontSize");
  EXPECT_FLOAT_EQ(saved.ReadFloat("FontSize", 0), 10.5f);

  stored.Write("FontSize", 15.0f);
  restored.ReadProperties(stored);
  EXPECT_DOUBLE_EQ(restored.FontSize(), 15);
}

TEST_F(ButtonTest, AFormSavesTheButtonWithoutItsParts) {
  ControlRecord record;
  record.type = "Form";
  record.name = "frmTest";
  record.properties.Write("Width", Px(300));
  record.properties.Write("Height", Px(200));
  ControlRecord stored;
  stored.type = "ucBtn";
  stored.name = "btnUnl";
  stored.properties.Write("Width", Px(120));
  stored.properties.Write("Height", Px(40));
  stored.persisted.Write("Caption", std::string("安装"));
  stored.persisted.Write("FontSize", 12.0f);
  record.children.push_back(stored);

  std::unique_ptr<Form> designed = Form::FromFormData(record, true);
  ASSERT_NE(designed, nullptr);
  auto* restored = designed->FindAs<ucBtn>("btnUnl");
  ASSERT_NE(restored, nullptr);
  ASSERT_NE(restored->Face(), nullptr);
  const ControlRecord saved = designed->SaveFormData();
  ASSERT_EQ(saved.children.size(), 1u);
  EXPECT_TRUE(saved.children[0].children.empty());
  EXPECT_EQ(saved.children[0].persisted, stored.persisted);
  designed->Close();
}

}  // namespace
}  // namespace tarvix
