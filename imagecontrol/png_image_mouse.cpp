// PngImage: the group's shared service, hit testing, mouse tracking with the leave poll, buttons
// and keys, fading, and the control's lifecycle (enabled, shown, hidden, destroyed).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

#include "imagecontrol/png_image.h"
#include "imagecontrol/png_image_geometry.h"

namespace tarvix {

namespace {

constexpr uint32_t kLeavePollMs = 100;

// Raises an event through a copy of its handler: the handler may close the form, and so destroy
// this control and the handler's own function object with it, and still go on.
template <typename Handler, typename... Args>
void Raise(const Handler& handler, Args... args) {
  if (!handler) return;
  const Handler copy = handler;
  copy(args...);
}

}  // namespace

// ---- The shared service.

void PngImage::JoinService() {
  if (service_ == nullptr) {
    service_ = JoinSharedService(*this, *this, source_);
  } else {
    service_->AddRef(static_cast<intptr_t>(Identity()), this);
  }
  const uint32_t token = service_->ImageToken();
  source_.gdiToken(token);
  if (renderBuffer_ != nullptr) renderBuffer_->gdiToken(token);
  if (shadowImage_ != nullptr) shadowImage_->gdiToken(token);
}

void PngImage::LeaveService() {
  if (service_ != nullptr) service_->RemoveRef(static_cast<intptr_t>(Identity()));
}

bool PngImage::isMouseOver() const {
  return Enabled() && service_ != nullptr && service_->CapturedControl() == static_cast<intptr_t>(Identity());
}

void PngImage::ReleaseMouseCapture() {
  if (pollRunning_) StopLeavePoll();
  Raise(MouseExit);
}

void PngImage::ReadParentScaleUnit() { parentScaleUnit_ = Host().ParentScaleMode(); }

double PngImage::ToParentUnits(double pixels) const {
  return parentScaleUnit_ == scale_mode::kPixels ? pixels : PixelsToTwips(pixels);
}

// ---- Hit area and hit testing.

void PngImage::RebuildHitArea() {
  const bool live = Enabled() && UserMode();
  if (live && source_.Handle() != 0 && hitTest_ != 0) {
    hitRegion_.reset();
    RegionHandle region;
    if (renderBuffer_ != nullptr) {
      region = renderBuffer_->CreateRegion(hitTest_ - 1);
    } else {
      // The region comes from the composed image: compose it in a buffer for the moment. A
      // control that keeps a buffer (AutoRedraw) keeps this one.
      // The moment's buffer goes again however the composing ends (an allocation refused).
      struct MomentsBuffer {
        PngImage& png;
        bool keep;
        ~MomentsBuffer() {
          if (keep) return;
          png.props_ &= ~png_props::kBufferActive;
          png.renderBuffer_.reset();
        }
      } moment{*this, (props_ & png_props::kBufferActive) != 0};
      props_ |= png_props::kBufferActive;
      RebuildRenderBuffer(true, false);
      if (renderBuffer_ != nullptr) region = renderBuffer_->CreateRegion(hitTest_ - 1);
    }
    if (region == nullptr) {
      hitRect_ = Rect{};  // nothing composed, nothing to hit
    } else if (hitTest_ == 1) {
      const RegionRect& box = region->Bounds();
      hitRect_ = Rect{box.left, box.top, box.right, box.bottom};
    } else {
      hitRegion_ = std::move(region);
    }
    return;
  }
  if (live) hitRegion_.reset();
  hitRect_ = Rect{0, 0, RoundHalfEven(InnerWidth()), RoundHalfEven(InnerHeight())};
}

int32_t PngImage::OnHitTest(double x, double y, int32_t proposed) {
  int32_t answer = proposed;
  const int32_t px = RoundHalfEven(x), py = RoundHalfEven(y);
  const bool inside = hitRegion_ != nullptr ? hitRegion_->Contains(px, py) : hitRect_.Contains(Point{px, py});
  if (inside) answer = hit_result::kHit;
  if (!UserMode() || service_ == nullptr) return answer;

  const intptr_t self = static_cast<intptr_t>(Identity());
  const std::weak_ptr<void> alive = Liveness();
  // An exit handler may remove controls of the group, this one too, and with them the last hold
  // on the service while it is still calling back.
  const std::shared_ptr<cCrossComm> service = service_;
  if (service->CapturedControl() == self) {
    if (answer != hit_result::kOutside) return answer;
    StopLeavePoll();
    service->CapturedControl(0);  // calls back ReleaseMouseCapture: MouseExit
    return answer;
  }
  if (service->CapturedControl() != 0) {
    service->CapturedControl(0);  // the holder leaves first
    if (alive.expired()) return hit_result::kOutside;
  }
  if (answer == hit_result::kHit) {
    Container& container = Host().ContainerWindow();
    const Point cursor = WindowSystem().CursorPosition();
    const Point client = container.ClientOriginOnScreen();
    controlOrigin_ = Point{cursor.x - client.x - RoundHalfEven(x), cursor.y - client.y - RoundHalfEven(y)};
    service_->CapturedControl(self);
    Raise(MouseEnter);
    if (alive.expired()) return answer;
    // The handler may have handed the state on already.
    if (service_ != nullptr && service_->CapturedControl() == self) {
      ArmLeavePoll(container);
      pollRunning_ = true;
    }
  }
  return answer;
}

// The next leave-poll tick, in 100 ms, on the container under the control's identity.
void PngImage::ArmLeavePoll(Container& container) {
  const std::weak_ptr<void> alive = Liveness();
  container.SetTimer(static_cast<int64_t>(Identity()), kLeavePollMs, [this, alive] {
    if (!alive.expired()) LeavePollTick();
  });
}

void PngImage::StopLeavePoll() {
  if (Parent() != nullptr) Parent()->KillTimer(static_cast<int64_t>(Identity()));
  pollRunning_ = false;
}

void PngImage::LeavePollTick() {
  Container& container = Host().ContainerWindow();
  const intptr_t self = static_cast<intptr_t>(Identity());
  container.KillTimer(static_cast<int64_t>(self));
  if (service_ == nullptr || service_->CapturedControl() != self) {
    pollRunning_ = false;
    return;
  }
  const Point cursor = WindowSystem().CursorPosition();
  bool over = false;
  if (Form::ContainerFromScreenPoint(cursor) == &container) {
    const Point client = container.ClientOriginOnScreen();
    const Point p{cursor.x - client.x - controlOrigin_.x, cursor.y - client.y - controlOrigin_.y};
    over = hitRegion_ != nullptr ? hitRegion_->Contains(p.x, p.y) : hitRect_.Contains(p);
  }
  if (over) {
    ArmLeavePoll(container);
    return;
  }
  // The exit handler may remove this control, and with it the group's last hold on the service.
  pollRunning_ = false;
  const std::shared_ptr<cCrossComm> service = service_;
  service->CapturedControl(0);  // calls back ReleaseMouseCapture: MouseExit
}

// ---- Buttons, keys.

void PngImage::RaiseMouse(const std::function<void(int16_t, int16_t, float, float)>& handler, int32_t button,
                          int32_t shift, double x, double y) {
  Raise(handler, static_cast<int16_t>(button), static_cast<int16_t>(shift), static_cast<float>(ToParentUnits(x)),
        static_cast<float>(ToParentUnits(y)));
}

void PngImage::OnMouseDown(int32_t button, int32_t shift, double x, double y) {
  buttonState_ = static_cast<uint16_t>(buttonState_ | (button & 0x0F));
  RaiseMouse(MouseDown, button, shift, x, y);
}

void PngImage::OnMouseUp(int32_t button, int32_t shift, double x, double y) {
  buttonState_ &= 0x0F;
  // The click that follows reports the button that was pressed and released over the control.
  if ((buttonState_ & button & 0x0F) != 0) buttonState_ = static_cast<uint16_t>(buttonState_ | ((button & 0x0F) << 4));
  RaiseMouse(MouseUp, button, shift, x, y);
}

void PngImage::OnMouseMove(int32_t button, int32_t shift, double x, double y) { RaiseMouse(MouseMove, button, shift, x, y); }

void PngImage::OnClick() {
  Raise(Click, static_cast<int16_t>(buttonState_ >> 4));
}

void PngImage::OnDblClick() {
  Raise(DblClick, static_cast<int16_t>(buttonState_ >> 4));
}

void PngImage::OnKeyDown(int32_t keyCode, int32_t shift) {
  Raise(KeyDown, static_cast<int16_t>(keyCode), static_cast<int16_t>(shift));
}

void PngImage::OnKeyUp(int32_t keyCode, int32_t shift) {
  Raise(KeyUp, static_cast<int16_t>(keyCode), static_cast<int16_t>(shift));
}

void PngImage::OnKeyPress(int32_t character) {
  Raise(KeyPress, static_cast<int16_t>(character));
}

void PngImage::OnOLEDragDrop(DroppedFiles& data, int32_t& effect, int32_t button, int32_t shift, double x,
                             double y) {
  source_.GetDroppedFileNames(data);  // the names as the system has them; the answer is not needed
  Raise(OLEDragDrop, std::ref(data), std::ref(effect), static_cast<int16_t>(button), static_cast<int16_t>(shift),
        static_cast<float>(ToParentUnits(x)), static_cast<float>(ToParentUnits(y)));
}

void PngImage::OnOLEDragOver(DroppedFiles& data, int32_t& effect, int32_t button, int32_t shift, double x, double y,
                             int32_t state) {
  Raise(OLEDragOver, std::ref(data), std::ref(effect), static_cast<int16_t>(button), static_cast<int16_t>(shift),
        static_cast<float>(ToParentUnits(x)), static_cast<float>(ToParentUnits(y)), static_cast<int16_t>(state));
}

// ---- Fading.

void PngImage::FadeInOut(int32_t FinalOpacity, int32_t FadeStepPercent, int32_t FadeDelayInterval) {
  StopFade();
  FinalOpacity = std::clamp(FinalOpacity, 0, 100);
  if (FadeStepPercent == 0 || FinalOpacity == opacity_) return;
  int32_t step = FadeStepPercent == INT32_MIN ? INT32_MAX : std::abs(FadeStepPercent);
  if (FinalOpacity < opacity_) step = -step;
  fadeStep_ = step;
  fadeTarget_ = FinalOpacity;
  fadeInterval_ = FadeDelayInterval > 9 ? FadeDelayInterval : 10;
  FadeTick();
}

void PngImage::StopFade() {
  if (Parent() != nullptr) Parent()->KillTimer(-static_cast<int64_t>(Identity()));
  fadeStep_ = 0;
}

void PngImage::FadeTick() {
  if (Parent() == nullptr) return;
  Container& container = *Parent();
  const int64_t timerId = -static_cast<int64_t>(Identity());
  container.KillTimer(timerId);
  const int64_t next = int64_t{opacity_} + fadeStep_;
  const bool finished = fadeStep_ >= 0 ? next >= fadeTarget_ : next <= fadeTarget_;
  if (!finished) {
    Opacity(static_cast<int32_t>(next));
    const std::weak_ptr<void> alive = Liveness();
    container.SetTimer(timerId, static_cast<uint32_t>(fadeInterval_), [this, alive] {
      if (!alive.expired() && fadeStep_ != 0) FadeTick();
    });
    return;
  }
  fadeStep_ = 0;
  Opacity(fadeTarget_);
  Raise(FadeTerminated, opacity_);
}

// ---- Lifecycle.

void PngImage::SetEnabled(bool enabled) {
  if (enabled == Enabled()) return;
  Host().SetHostEnabled(enabled);
  if (UserMode()) {
    if (enabled) {
      JoinService();
    } else {
      StopLeavePoll();
      LeaveService();
    }
    RebuildHitArea();
  }
  Notice("Enabled");
}

void PngImage::OnShow() {
  if (Enabled()) JoinService();
  if (drawnWidth_ == 0) UpdateLayout();
}

void PngImage::OnHide() {
  StopFade();
  StopLeavePoll();
  if (Enabled()) LeaveService();
}

void PngImage::OnTerminate() {
  if (terminated_) return;
  terminated_ = true;
  // Both timers die with the control: no callback reaches it afterwards.
  StopFade();
  StopLeavePoll();
  renderBuffer_.reset();
  shadowImage_.reset();
  hitRegion_.reset();
  LeaveService();
  service_.reset();
}

}  // namespace tarvix
