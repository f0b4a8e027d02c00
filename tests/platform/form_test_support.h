// Shared pieces of the form runtime's tests: a private headless window system per test, a form
// placed at the screen's top-left (so client and screen pixels agree), pixel reads of the back
// buffer, and a windowless probe control that records what its host asks of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/c32bppDIB.h"
#include "platform/form.h"
#include "platform/headless/headless_window_system.h"

namespace tarvix::form_test {

// The colour reference (0x00BBGGRR) of a pixel of an image; y = 0 is the top row.
inline uint32_t ColorAt(const c32bppDIB& image, int32_t x, int32_t y) {
  const uint8_t* p = image.Row(y) + static_cast<std::size_t>(x) * 4;
  return static_cast<uint32_t>(p[2]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[0]) << 16;
}

// Twips of a pixel count, for placing nodes in whole pixels.
constexpr double Px(int32_t pixels) { return pixels * 15.0; }

inline void Place(Node& node, int32_t x, int32_t y, int32_t width, int32_t height) {
  node.Move(Px(x), Px(y), Px(width), Px(height));
}

// A windowless control that answers the hit-test question as told, fills its rectangle with a
// colour through the device context it is given, and logs every callback.
class ProbeControl : public WindowlessControl {
 public:
  explicit ProbeControl(std::string name, int32_t index = -1) : WindowlessControl(std::move(name), index) {}
  const char* ClassName() const override { return className; }

  void OnPaint(DeviceContext dc, const Rect& clip) override {
    clips.push_back(clip);
    if (fill == kNoFill) return;
    const int32_t w = static_cast<int32_t>(Host().ControlWidth());
    const int32_t h = static_cast<int32_t>(Host().ControlHeight());
    c32bppDIB solid;
    if (!solid.InitializeDIB(w, h)) return;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* p = solid.Row(y);
      for (int32_t x = 0; x < w; ++x, p += 4) {
        p[0] = static_cast<uint8_t>(fill >> 16);
        p[1] = static_cast<uint8_t>(fill >> 8);
        p[2] = static_cast<uint8_t>(fill);
        p[3] = 255;
      }
    }
    solid.Render(dc, 0, 0);
  }
  int32_t OnHitTest(double x, double y, int32_t proposed) override {
    proposals.push_back(proposed);
    Log("hit", x, y);
    return answer < 0 ? proposed : answer;
  }
  void OnMouseDown(int32_t, int32_t, double x, double y) override { Log("down", x, y); }
  void OnMouseMove(int32_t, int32_t, double x, double y) override { Log("move", x, y); }
  void OnMouseUp(int32_t, int32_t, double x, double y) override { Log("up", x, y); }
  void OnClick() override {
    log.push_back("click");
    if (onClick) onClick();
  }
  void OnDblClick() override { log.push_back("dblclick"); }
  void OnKeyDown(int32_t keyCode, int32_t) override { log.push_back("keydown " + std::to_string(keyCode)); }
  void OnResize() override { log.push_back("resize"); }
  void OnShow() override { Notice("show"); }
  void OnHide() override { Notice("hide"); }
  void OnTerminate() override {
    Notice("terminate");
    if (terminated) terminated->push_back(Name());
  }
  void InitProperties() override { log.push_back("init"); }
  void ReadProperties(const PropertyBag& bag) override {
    log.push_back("read");
    stored = bag;
  }
  void WriteProperties(PropertyBag& bag) const override { bag = stored; }

  // The pointer and key callbacks of the log (no hit-test questions, no notices).
  std::vector<std::string> Input() const {
    std::vector<std::string> events;
    for (const auto& entry : log) {
      for (const char* kind : {"move", "down", "up", "click", "dblclick", "keydown"}) {
        if (entry == kind || entry.rfind(std::string(kind) + " ", 0) == 0) events.push_back(entry);
      }
    }
    return events;
  }

  static constexpr uint32_t kNoFill = 0xFFFFFFFF;
  const char* className = "ProbeControl";
  uint32_t fill = kNoFill;
  int32_t answer = -1;  // -1: the host's proposal
  std::vector<Rect> clips;
  std::vector<int32_t> proposals;
  std::vector<std::string> log;
  std::vector<std::string>* terminated = nullptr;
  std::vector<std::string>* notices = nullptr;  // "name notice", kept outside the control
  std::function<void()> onClick;
  PropertyBag stored;

 private:
  void Notice(const char* what) {
    log.push_back(what);
    if (notices) notices->push_back(Name() + " " + what);
  }
  void Log(const char* what, double x, double y) {
    log.push_back(std::string(what) + " " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
  }
};

// A user control with nothing of its own.
class PlainUserControl : public UserControl {
 public:
  PlainUserControl(std::string name, const char* className) : UserControl(std::move(name), -1), className_(className) {}
  const char* ClassName() const override { return className_; }

 private:
  const char* className_;
};

inline ProbeControl& AddProbe(Container& parent, const char* name, int32_t x, int32_t y, int32_t width,
                              int32_t height) {
  auto& probe = parent.Add(std::make_unique<ProbeControl>(name));
  Place(probe, x, y, width, height);
  return probe;
}

// Each test gets a window system of its own; the forms it makes must go before it does.
class FormTest : public ::testing::Test {
 protected:
  FormTest() { InstallWindowSystem(&ws); }
  ~FormTest() override { InstallWindowSystem(nullptr); }

  // A form of width x height pixels at the screen's top-left, white, not yet shown.
  std::unique_ptr<Form> MakeForm(int32_t width, int32_t height) {
    auto form = std::make_unique<Form>("frmTest");
    Place(*form, 0, 0, width, height);
    form->SetBackColor(0xFFFFFF);
    return form;
  }

  HeadlessWindowSystem ws;
};

}  // namespace tarvix::form_test
