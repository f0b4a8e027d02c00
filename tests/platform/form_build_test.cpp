// Forms built from their stored data and saved back: the runtime's properties per kind,
// registered controls restoring their persisted sets, refusals, the design-mode round trip to
// the same bytes, and the demonstration form laid out on the headless backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "demo_form_data.h"
#include "form_test_support.h"
#include "platform/form.h"
#include "platform/form_data.h"

namespace tarvix {
namespace {

using form_test::ColorAt;
using form_test::FormTest;
using form_test::ProbeControl;

// The windowless control class the test forms use, registered for the length of a test.
class FormBuild : public FormTest {
 protected:
  // Registers a factory so records of type "TestImage" build a ProbeControl. Setting className
  // gives the built probe the class name of the record it came from.
  FormBuild() {
    RegisterControlClass("TestImage", [](const std::string& name, int32_t index) {
      auto control = std::make_unique<ProbeControl>(name, index);
      control->className = "TestImage";
      return control;
    });
  }
  // Registering nullptr is how the fixture ends the registration its constructor made.
  ~FormBuild() override { RegisterControlClass("TestImage", nullptr); }

  static ControlRecord Record(const char* type, const char* name, PropertyBag properties = {}) {
    ControlRecord record;
    record.type = type;
    record.name = name;
    record.properties = std::move(properties);
    return record;
  }

  // Decodes the compiled demonstration form. EXPECT_TRUE is used because gtest's ASSERT macros
  // only work in functions returning void. A refused decode leaves the target as it was, so a
  // default record is returned then.
  static ControlRecord DemoRecord() {
    const auto bytes = DemoFormData();
    ControlRecord record;
    std::string error;
    EXPECT_TRUE(DecodeFormData(bytes.data(), bytes.size(), record, &error)) << error;
    return record;
  }
};

TEST_F(FormBuild, NodesTakeTheirKindsPropertiesAndControlsRestoreTheirSets) {
  PropertyBag formBag;
  formBag.Write("Caption", std::string("安装"));
  formBag.Write("Width", 3000.0);
  formBag.Write("Height", 1500.0);
  ControlRecord form = Record("Form", "frmInstl", formBag);

  // The numbers are twips. At 15 twips per pixel, as the expected rectangle below assumes, Left
  // 150, Top 300, Width 1500 and Height 750 give the pixel rectangle {10, 20, 110, 70}.
  PropertyBag panelBag;
  panelBag.Write("Left", 150.0);
  panelBag.Write("Top", int32_t{300});  // integers serve as numbers
  panelBag.Write("Width", 1500.0);
  panelBag.Write("Height", 750.0);
  panelBag.Write("BackColor", int32_t{0x00112233});
  panelBag.Write("BorderStyle", int32_t{1});
  ControlRecord panel = Record("picFrm", "picFrm");
  panel.type = "Panel";
  panel.index = 2;
  panel.properties = panelBag;

  PropertyBag labelBag;
  labelBag.Write("Caption", std::string("下一步"));
  labelBag.Write("FontSize", 12.0);
  labelBag.Write("FontBold", true);
  labelBag.Write("AutoSize", true);
  labelBag.Write("Visible", false);
  labelBag.Write("ToolTipText", std::string("提示"));
  panel.children.push_back(Record("Label", "lblCap", labelBag));

  // pngLogo carries a persisted set, so it is restored from it and the probe logs "read". pngNew
  // has none, so it is initialised instead and logs "init".
  ControlRecord restored = Record("TestImage", "pngLogo");
  restored.persisted.Write("Opacity", int32_t{50});
  panel.children.push_back(restored);
  panel.children.push_back(Record("TestImage", "pngNew"));

  // Interval 1 and Enabled false must reach the Timer exactly as given.
  PropertyBag timerBag;
  timerBag.Write("Interval", int32_t{1});
  timerBag.Write("Enabled", false);
  form.children.push_back(panel);
  form.children.push_back(Record("Timer", "tmrSel", timerBag));

  auto built = Form::FromFormData(form);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->Caption(), "安装");
  EXPECT_EQ(built->Width(), 3000);
  auto* picFrm = built->FindAs<Panel>("picFrm", 2);
  ASSERT_NE(picFrm, nullptr);
  EXPECT_EQ(picFrm->PixelRect(), (Rect{10, 20, 110, 70}));
  EXPECT_EQ(picFrm->BackColor(), 0x00112233);
  EXPECT_EQ(picFrm->BorderStyle(), 1);
  auto* label = built->FindAs<Label>("lblCap");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Parent(), picFrm);
  EXPECT_TRUE(label->Font().bold);
  EXPECT_EQ(label->Font().size, 12.0);
  EXPECT_FALSE(label->Visible());
  EXPECT_EQ(label->ToolTipText(), "提示");
  // Width is kept in twips, so the pixel width that MeasureText gives for the caption, in the
  // label's 12-point bold font, is multiplied by 15.
  const Size text = ws.MeasureText(label->Font(), "下一步", text_format::kLeft, 0);
  EXPECT_EQ(label->Width(), text.width * 15.0);  // auto-sized after the font and caption
  auto* logo = built->FindAs<ProbeControl>("pngLogo");
  auto* fresh = built->FindAs<ProbeControl>("pngNew");
  ASSERT_NE(logo, nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(logo->log, (std::vector<std::string>{"read"}));
  // The key was written as "Opacity" and is read back as "opacity", so the restored set is
  // expected to match keys without regard to case.
  EXPECT_EQ(logo->stored.ReadInt32("opacity", 0), 50);
  EXPECT_EQ(fresh->log, (std::vector<std::string>{"init"}));
  // Children keep their stored order, back to front.
  ASSERT_EQ(picFrm->Children().size(), 3u);
  // The record's order is label, pngLogo, pngNew, so the restored logo sits at index 1.
  EXPECT_EQ(picFrm->Children()[1].get(), logo);
  auto* timer = built->FindAs<Timer>("tmrSel");
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->Interval(), 1u);
  EXPECT_FALSE(timer->Enabled());
}

// A control that notes whether its form had a window when it restored its set.
class WindowWitness final : public WindowlessControl {
 public:
  WindowWitness(std::string name, int32_t index) : WindowlessControl(std::move(name), index) {}
  const char* ClassName() const override { return "WindowWitness"; }
  void OnPaint(DeviceContext, const Rect&) override {}
  void InitProperties() override { Note(); }
  void ReadProperties(const PropertyBag&) override { Note(); }
  WindowHandle seen = 0;
  bool visible = true;

 private:
  // Called from both restore paths. It walks from the host to the owner form and records that
  // form's window handle, or 0 when there is no form or no window yet. It also records whether
  // that window was visible at that moment.
  void Note() {
    const Form* form = Host().ContainerWindow().OwnerForm();
    seen = form != nullptr ? form->Window() : 0;
    visible = seen != 0 && WindowSystem().IsWindowVisible(seen);
  }
};

// Services kept per top-level window (the image controls' shared GDI+ session) are joined while
// a control restores its set, so a form built from data has its window, hidden, by then.
TEST_F(FormBuild, ControlsRestoreWithTheirFormsWindowAlreadyMadeButHidden) {
  // Registered and removed inside this test, since only this test builds WindowWitness records.
  // pngLogo has no persisted set, so the witness takes its note through InitProperties.
  RegisterControlClass("WindowWitness", [](const std::string& name, int32_t index) {
    return std::make_unique<WindowWitness>(name, index);
  });
  ControlRecord form = Record("Form", "frmDemo");
  ControlRecord panel = Record("Panel", "picFrm");
  panel.children.push_back(Record("WindowWitness", "pngLogo"));
  form.children.push_back(panel);
  // The same record is built once to run and once to be designed. A window exists during restore
  // only in the first case.
  for (bool designMode : {false, true}) {
    SCOPED_TRACE(designMode ? "design mode" : "run mode");
    std::unique_ptr<Form> built = Form::FromFormData(form, designMode);
    ASSERT_NE(built, nullptr);
    auto* witness = built->FindAs<WindowWitness>("pngLogo");
    ASSERT_NE(witness, nullptr);
    if (designMode) {
      EXPECT_EQ(witness->seen, 0u);  // a form being designed is never shown
    } else {
      EXPECT_NE(witness->seen, 0u);
      EXPECT_EQ(witness->seen, built->Window());
      EXPECT_FALSE(witness->visible);
    }
  }
  RegisterControlClass("WindowWitness", nullptr);
}

TEST_F(FormBuild, MalformedRecordsAreRefused) {
  struct Case {
    const char* name;
    ControlRecord record;
  };
  // Each of these must make the whole build return nullptr: an unregistered child class, a Label
  // holding a child, a Form nested in a Panel, and a root that is not a Form.
  ControlRecord unknown = Record("Form", "frmA");
  unknown.children.push_back(Record("ucNoSuchControl", "ucX"));
  ControlRecord childOfLabel = Record("Form", "frmB");
  childOfLabel.children.push_back(Record("Label", "lblA"));
  childOfLabel.children.back().children.push_back(Record("Panel", "picInLabel"));
  ControlRecord deepUnknown = Record("Form", "frmC");
  deepUnknown.children.push_back(Record("Panel", "picA"));
  deepUnknown.children.back().children.push_back(Record("Form", "frmNested"));
  const Case cases[] = {
      {"not a form at the root", Record("Panel", "picRoot")},
      {"unregistered class", unknown},
      {"child of a label", childOfLabel},
      {"form inside a panel", deepUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Form::FromFormData(c.record), nullptr);
  }
}

TEST_F(FormBuild, GeometryOutOfRangeKeepsTheOldValue) {
  // NaN, both infinities, values far beyond any pixel size, 16e6 and a negative size are all
  // refused. The form therefore keeps its default 4800 x 3600 twips.
  const double values[] = {std::nan(""), INFINITY, -INFINITY, 1e300, -1e300, 16e6, -1};
  for (double value : values) {
    SCOPED_TRACE(value);
    PropertyBag bag;
    bag.Write("Width", value);
    bag.Write("Height", value);
    ControlRecord record = Record("Form", "frmOdd", bag);
    PropertyBag panelBag;
    panelBag.Write("Left", value);
    panelBag.Write("Width", value);
    panelBag.Write("Height", 150.0);
    record.children.push_back(Record("Panel", "picOdd", panelBag));
    auto form = Form::FromFormData(record);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Width(), 4800);
    EXPECT_EQ(form->Height(), 3600);
    auto* panel = form->FindAs<Panel>("picOdd");
    // Left and Width stay at 0, while the valid Height of 150 twips still gives 10 pixels, so the
    // rectangle is {0, 0, 0, 10}.
    EXPECT_EQ(panel->PixelRect(), (Rect{0, 0, 0, 10}));
    form->Show();
    // 4800 twips at 15 per pixel gives the 320-pixel back buffer once the form is shown.
    EXPECT_EQ(form->BackBuffer().Width(), 320);
  }
}

TEST_F(FormBuild, DesignModeSaveGivesBackTheSameBytes) {
  const auto original = DemoFormData();
  const ControlRecord record = DemoRecord();
  // The second argument asks for design mode. No window is made, and controls see UserMode false.
  auto form = Form::FromFormData(record, true);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->DesignMode());
  auto* logo = form->FindAs<ProbeControl>("pngLogo");
  ASSERT_NE(logo, nullptr);
  EXPECT_FALSE(logo->Host().UserMode());
  EXPECT_EQ(form->Window(), 0u);

  const ControlRecord saved = form->SaveFormData();
  // The saved record must equal the decoded one field for field, and its encoding must equal the
  // compiled bytes. The four-iterator std::equal also fails on any difference in length.
  EXPECT_EQ(saved, record);
  const std::vector<uint8_t> bytes = EncodeFormData(saved);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), original.begin(), original.end()));

  // A control's notice marks the designed form modified.
  EXPECT_FALSE(form->Modified());
  // A notice from a control's host is what turns on Modified for a designed form.
  logo->Host().PropertyChanged("Opacity");
  EXPECT_TRUE(form->Modified());
}

TEST_F(FormBuild, NodesMadeInCodeSaveTheirCurrentProperties) {
  Form form("frmCode");
  auto& label = form.Add(std::make_unique<Label>("lblMade", 3));
  // Move takes twips. The pixel rectangle these give is what the rebuilt copy must match.
  label.Move(150, 300, 1500, 450);
  label.SetCaption("完成");
  const ControlRecord saved = form.SaveFormData();
  ASSERT_EQ(saved.children.size(), 1u);
  const ControlRecord& child = saved.children[0];
  EXPECT_EQ(child.type, "Label");
  // The control-array index 3 given at construction is saved with the node.
  EXPECT_EQ(child.index, 3);
  auto rebuilt = Form::FromFormData(saved);
  ASSERT_NE(rebuilt, nullptr);
  auto* copy = rebuilt->FindAs<Label>("lblMade", 3);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Caption(), "完成");
  EXPECT_EQ(copy->PixelRect(), label.PixelRect());
  EXPECT_EQ(copy->Font(), label.Font());
}

TEST_F(FormBuild, DemonstrationFormIsLaidOutAndPaintedHeadless) {
  auto form = Form::FromFormData(DemoRecord());
  ASSERT_NE(form, nullptr);
  bool loaded = false;
  // Load is set before Show, so this check runs during Show. pngFade's log holding "read" shows
  // that restoring came first.
  form->Load = [&] {
    // Every control restored its set before the load handler runs.
    const auto& log = form->FindAs<ProbeControl>("pngFade")->log;
    loaded = std::find(log.begin(), log.end(), "read") != log.end();
  };
  form->Show();
  EXPECT_TRUE(loaded);
  // Stored without a position: centred on the work area.
  const Rect window = ws.WindowRect(form->Window());
  const Rect work = ws.ScreenWorkArea(0);
  // 7335 x 5415 twips at 15 per pixel give a 489 x 361 window. For example, a work area 1920 wide
  // starting at 0 puts its left edge at (1920 - 489) / 2 = 715.
  EXPECT_EQ(window.Width(), 489);
  EXPECT_EQ(window.Height(), 361);
  EXPECT_EQ(window.left, work.left + (work.Width() - 489) / 2);
  EXPECT_EQ(window.top, work.top + (work.Height() - 361) / 2);

  const c32bppDIB& buffer = form->BackBuffer();
  // The sample points lie inside the title panel, on the content panel's frame at x 0, and on the
  // background near the bottom right.
  EXPECT_EQ(ColorAt(buffer, 2, 2), 0xA0522Du);     // the title panel
  EXPECT_EQ(ColorAt(buffer, 0, 40), 0x000000u);    // the content panel's frame
  EXPECT_EQ(ColorAt(buffer, 480, 300), 0xF5F5F5u);
  // The stretched banner covers 144 x 48 pixels from (17, 57) (inside the frame).
  auto* banner = form->FindAs<PlainImage>("imgBanner");
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->FormPixelRect(), (Rect{17, 57, 161, 105}));
  // Points (20, 60) and (158, 102) lie inside the banner and must differ from the F5F5F5
  // background. (162, 60) lies just past the banner's right edge at 161, so it must be background.
  EXPECT_NE(ColorAt(buffer, 20, 60), 0xF5F5F5u);
  EXPECT_NE(ColorAt(buffer, 158, 102), 0xF5F5F5u);
  EXPECT_EQ(ColorAt(buffer, 162, 60), 0xF5F5F5u);
  // The windowless controls were asked to paint with their own clip boxes.
  auto* fade = form->FindAs<ProbeControl>("pngFade");
  ASSERT_EQ(fade->clips.size(), 1u);
  // The clip box is in the control's own coordinates: it starts at 0, 0 and spans its 64 x 64
  // pixels.
  EXPECT_EQ(fade->clips[0], (Rect{0, 0, 64, 64}));
  // The auto-sized title took its text's size.
  auto* title = form->FindAs<Label>("lblTitle");
  const Size text = ws.MeasureText(title->Font(), title->Caption(), text_format::kLeft, 0);
  // Compared in pixels here, unlike the twip comparison in the first test.
  EXPECT_EQ(title->PixelRect().Width(), text.width);
  std::vector<uint8_t> png;
  EXPECT_TRUE(form->Screenshot(png));
}

}  // namespace
}  // namespace tarvix
