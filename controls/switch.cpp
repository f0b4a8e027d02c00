#include "controls/switch.h"

#include <switch_design.h>

#include <memory>

#include "controls/design.h"
#include "controls/ease_step.h"

namespace tarvix {

namespace {

// The divisor of the slide: each tick covers a fifth of the remaining distance.
constexpr int32_t kSlideDivisor = 5;
// How far the right shadow starts inside the knob's right edge, and the blue fill under it.
constexpr double kShadowInsideKnob = 10;
constexpr double kFillUnderKnob = 120;
// Where a failed layout leaves the knob before it requests off.
constexpr double kFallbackKnobLeft = 10;

// Sets a part's left and tells whether it took the value (values out of range keep the old one).
bool PlaceLeft(Node& part, double left) {
  part.SetLeft(left);
  return part.Left() == left;
}

}  // namespace

ucSwitch::ucSwitch(std::string name, int32_t index) : UserControl(std::move(name), index) {
  SetBackColor(0xE0E0E0);
}

void ucSwitch::EnsureParts() {
  if (partsBuilt_) return;
  BuildDesignOnce(*this, SwitchDesign(), partsBuilt_);
  track_ = FindAs<Panel>("picPro");
  fill_ = FindAs<Label>("lblPro");
  rightShadow_ = FindAs<PngImage>("pngShdw", 0);
  leftShadow_ = FindAs<PngImage>("pngShdw", 1);
  knob_ = FindAs<Panel>("picSwi");
  slideTimer_ = FindAs<Timer>("tmrSwi");
  // A click beside the knob asks for the side it lands on: the track and the right shadow lie
  // right of the knob, the fill and the left shadow left of it.
  if (track_ != nullptr) track_->Click = [this] { Switcher(true); };
  if (fill_ != nullptr) fill_->Click = [this] { Switcher(false); };
  if (rightShadow_ != nullptr) rightShadow_->Click = [this](int16_t) { Switcher(true); };
  if (leftShadow_ != nullptr) leftShadow_->Click = [this](int16_t) { Switcher(false); };
  if (knob_ != nullptr) {
    knob_->MouseDown = [this](int32_t, int32_t, double, double) { KnobPressed(); };
    knob_->MouseMove = [this](int32_t button, int32_t, double x, double) { KnobMoved(button, x); };
    knob_->MouseUp = [this](int32_t, int32_t, double, double) { KnobReleased(); };
    knob_->Click = [this] { KnobClicked(); };
  }
  if (slideTimer_ != nullptr) slideTimer_->Tick = [this] { SlideTick(); };
}

double ucSwitch::RightEnd() const { return knob_ != nullptr ? Width() - knob_->Width() : 0.0; }

void ucSwitch::Checked(bool value) {
  // A designed form that holds the switch becomes modified.
  Form* form = OwnerForm();
  if (form != nullptr && form->DesignMode()) form->SetModified(true);
  Switcher(value);
}

void ucSwitch::Switcher(bool bSta) {
  const std::weak_ptr<void> alive = Liveness();
  // A request during a slide only changes its target; the slide goes on from where the knob is.
  slideRight_ = bSta;
  if (slideTimer_ != nullptr) slideTimer_->SetEnabled(true);
  Layout();
  if (alive.expired()) return;
  // A layout that failed has requested off on the way; the state follows the knob there.
  state_ = slideRight_;
  if (Switched) {
    const auto handler = Switched;  // the handler may replace itself
    handler();
  }
}

void ucSwitch::SlideTick() {
  if (knob_ == nullptr) return;
  const std::weak_ptr<void> alive = Liveness();
  const float target = static_cast<float>(slideRight_ ? RightEnd() : 0.0);
  const int32_t step = EaseStep(target, static_cast<float>(knob_->Left()), kSlideDivisor);
  knob_->SetLeft(knob_->Left() + step);
  Layout();
  if (alive.expired()) return;
  // Less than a step left: the knob goes exactly to the end; the parts stay where the last
  // layout put them, which is less than a pixel away.
  if (EaseStep(target, static_cast<float>(knob_->Left()), kSlideDivisor) == 0) {
    knob_->SetLeft(target);
    if (slideTimer_ != nullptr) slideTimer_->SetEnabled(false);
  }
}

bool ucSwitch::PlaceParts() {
  if (track_ == nullptr || fill_ == nullptr || rightShadow_ == nullptr || leftShadow_ == nullptr || knob_ == nullptr) {
    return false;
  }
  // The control always takes the track's size.
  Move(Left(), Top(), track_->Width(), track_->Height());
  if (Width() != track_->Width() || Height() != track_->Height()) return false;
  const double knobLeft = knob_->Left();
  if (!PlaceLeft(*rightShadow_, knobLeft + knob_->Width() - kShadowInsideKnob)) return false;
  if (!PlaceLeft(*leftShadow_, knobLeft - leftShadow_->Width())) return false;
  fill_->SetWidth(knobLeft + kFillUnderKnob);
  return fill_->Width() == knobLeft + kFillUnderKnob;
}

bool ucSwitch::Layout() {
  // Taking the track's size resizes the control, which asks for this layout again.
  if (layingOut_) return true;
  layingOut_ = true;
  const bool placed = PlaceParts();
  layingOut_ = false;
  if (placed) return true;
  // The fallback requests off, which lays out again: a layout that fails there as well is left
  // as it is rather than falling back without end.
  if (fallingBack_) return false;
  const std::weak_ptr<void> alive = Liveness();
  fallingBack_ = true;
  if (knob_ != nullptr) knob_->SetLeft(kFallbackKnobLeft);
  Switcher(false);
  if (!alive.expired()) fallingBack_ = false;
  return false;
}

void ucSwitch::OnResize() {
  // The form sizes the control before it is restored; its parts come with the restore.
  if (partsBuilt_) Layout();
}

void ucSwitch::KnobPressed() {
  dragged_ = false;
  ignoreClick_ = false;
}

// With the left button alone held the knob follows the pointer, keeping the point where it was
// grabbed under it, between the two ends; otherwise the pointer's place is only remembered.
void ucSwitch::KnobMoved(int32_t button, double x) {
  if (button != mouse_button::kLeft) {
    dragAnchor_ = x;
    return;
  }
  const double left = knob_->Left();
  double wanted = left - dragAnchor_ + x;
  if (wanted == left) return;
  bool clamped = false;
  if (wanted < 0) {
    wanted = 0;
    clamped = true;
  }
  if (wanted > RightEnd()) {
    wanted = RightEnd();
    clamped = true;
  }
  // Only a knob that moved makes a drag: pushing a knob outwards at its end leaves the press a
  // plain click.
  if (wanted != left) dragged_ = true;
  knob_->SetLeft(wanted);
  if (clamped && track_ != nullptr) track_->Invalidate();
  Layout();
}

// The release decides by where the knob is: past a quarter of the track means on.
void ucSwitch::KnobReleased() {
  const double left = knob_->Left();
  const double trackWidth = track_ != nullptr ? track_->Width() : Width();
  // The click that follows a release toggles a knob resting at an end; after a drag that ended
  // there it would undo what the user dragged to, so it is let pass once.
  ignoreClick_ = dragged_ && (left == 0 || left == RightEnd());
  dragged_ = false;
  Switcher(left > trackWidth / 4);
}

// A click on a knob resting at an end toggles the switch; the release before it has requested the
// current state again, so a plain click changes the state once and raises Switched twice.
void ucSwitch::KnobClicked() {
  if (ignoreClick_) {
    ignoreClick_ = false;
    return;
  }
  const double left = knob_->Left();
  if (left == 0 || left == RightEnd()) Switcher(!state_);
}

void ucSwitch::InitProperties() {
  EnsureParts();
  Layout();
}

void ucSwitch::ReadProperties(const PropertyBag& bag) {
  EnsureParts();
  // The knob starts at the left end of the design, so a switch stored as on slides to the right
  // end when the window first runs.
  Switcher(bag.ReadBool("Checked", false));
}

void ucSwitch::WriteProperties(PropertyBag& bag) const { bag.Write("Checked", state_); }

void RegisterSwitchClass() {
  RegisterControlClass("ucSwitch", [](const std::string& name, int32_t index) -> std::unique_ptr<Node> {
    return std::make_unique<ucSwitch>(name, index);
  });
}

}  // namespace tarvix
