// ucSwitch: the on/off switch of the installer's option pages. A grey track with a white knob
// that slides between the two ends; the track left of the knob is filled in light blue and two
// soft shadows lie beside the knob. The switch is on when the knob rests at the right end.
//
// Every request (a click on the track, the fill or a shadow, a release or a click of the knob, or
// Checked set in code) goes through Switcher, which starts the slide towards the requested end
// and raises Switched, also when the state does not change. The knob slides on the 1 ms timer
// tmrSwi, each tick covering a fifth of the remaining distance (EaseStep), and is put exactly at
// the end when less than a step is left. Positions are twips of the control.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "imagecontrol/png_image.h"
#include "platform/form.h"

namespace tarvix {

class ucSwitch final : public UserControl {
 public:
  explicit ucSwitch(std::string name, int32_t index = -1);
  const char* ClassName() const override { return "ucSwitch"; }

  // Raised after every request of a state, also when the state stays as it was.
  std::function<void()> Switched;

  // The state: true = on (the knob at the right end, or sliding there).
  bool Checked() const { return state_; }
  // A persisted property: notes the change, then requests the state.
  void Checked(bool value);
  // Requests a state: the knob slides to its end, the state is set and Switched raised.
  void Switcher(bool bSta);

  // Where the knob rests when on: the control's width less the knob's (480 twips for the standard
  // track), and 0 before the parts exist.
  double RightEnd() const;
  // The parts, for the window's logic and for tests; null until the host initialised or
  // restored the control (or when the design could not be built).
  Panel* Track() const { return track_; }
  Label* Fill() const { return fill_; }
  PngImage* RightShadow() const { return rightShadow_; }
  PngImage* LeftShadow() const { return leftShadow_; }
  Panel* Knob() const { return knob_; }
  Timer* SlideTimer() const { return slideTimer_; }

  void InitProperties() override;
  void ReadProperties(const PropertyBag& bag) override;
  void WriteProperties(PropertyBag& bag) const override;
  void OnResize() override;

 private:
  void EnsureParts();
  // Places the parts around the knob; on a failure puts the knob near the left end and requests
  // off, once: a layout that keeps failing does not fall back again. False when it failed.
  bool Layout();
  bool PlaceParts();
  void SlideTick();
  void KnobPressed();
  void KnobMoved(int32_t button, double x);
  void KnobReleased();
  void KnobClicked();

  bool partsBuilt_ = false;
  Panel* track_ = nullptr;
  Label* fill_ = nullptr;
  PngImage* rightShadow_ = nullptr;
  PngImage* leftShadow_ = nullptr;
  Panel* knob_ = nullptr;
  Timer* slideTimer_ = nullptr;

  bool state_ = false;
  bool slideRight_ = false;  // the slide target: the right end when the last request was on
  double dragAnchor_ = 0;    // twips of the knob, where the pointer last was without a drag
  bool dragged_ = false;     // the knob was dragged since the left button went down on it
  bool ignoreClick_ = false; // the release ended a drag at an end: its click is no toggle
  bool layingOut_ = false;
  bool fallingBack_ = false;
};

// Registers the class with the form runtime, so that stored forms can hold it.
void RegisterSwitchClass();

}  // namespace tarvix
