// Pointer and keyboard input of a form.
//
// A pointer event goes to the deepest visible, enabled container under the point. Its children
// are tried front to back: a windowless control whose rectangle holds the point is asked the
// hit-test question, proposing "transparent" (so a control that hit-tests by its image answers
// "hit" only over its image); the first "hit" takes the event. A label or plain image takes it
// outright. Failing both, a windowless control that answered "close", else one that answered
// "transparent", takes it; failing that, the container itself. Shapes and timers take no input.
//
// Between a button's down and the last up the receiver of the down keeps the pointer (moves and
// ups go to it wherever the pointer is); a click follows the last up when the pointer is still
// inside the receiver's rectangle. A double click raises the double-click event in place of the
// second down, and the up after it raises no click.
//
// Keys go to the windowless control that last took a button's down, while it is shown and
// enabled; before any, to the windowless control under the pointer.
//
// Handlers may pump events, close the form or remove nodes: after every call out the form and the
// receiver are checked for life before anything else is touched.
#include <memory>

#include "platform/form.h"
#include "platform/form_internal.h"

namespace tarvix {

namespace {

enum MouseEvent : int32_t { kMove, kDown, kUp, kClick, kDblClick };

constexpr uint32_t kToolTipDelayMs = 500;

bool TakesInput(const Node& node) {
  return node.Visible() && node.Enabled() && node.Kind() != NodeKind::kShape && node.Kind() != NodeKind::kTimer;
}

}  // namespace

Node* Form::Route(Container& container, Point formPixels) {
  const std::weak_ptr<void> formAlive = Liveness();
  const std::weak_ptr<void> containerAlive = container.Liveness();
  const Point origin = container.ClientOriginInForm();
  std::vector<std::pair<Node*, std::weak_ptr<void>>> children;
  for (const auto& child : container.children_) children.emplace_back(child.get(), child->Liveness());

  form_detail::NodeRef fallback;
  int32_t fallbackAnswer = hit_result::kOutside;
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    Node& child = *it->first;
    if (it->second.expired() || !TakesInput(child)) continue;
    const Rect box = child.PixelRect().Offset(origin.x, origin.y);
    if (!box.Contains(formPixels)) continue;
    switch (child.kind_) {
      case NodeKind::kPanel:
      case NodeKind::kUserControl:
        return Route(static_cast<Container&>(child), formPixels);
      case NodeKind::kLabel:
      case NodeKind::kPlainImage:
        return &child;
      case NodeKind::kWindowless: {
        auto& control = static_cast<WindowlessControl&>(child);
        const int32_t answer = control.OnHitTest(formPixels.x - box.left, formPixels.y - box.top,
                                                 hit_result::kTransparent);
        if (formAlive.expired() || containerAlive.expired()) return nullptr;
        if (it->second.expired()) continue;
        if (answer == hit_result::kHit) return &child;
        if (answer > fallbackAnswer && answer <= hit_result::kClose) {
          fallback.Set(&child);
          fallbackAnswer = answer;
        }
        break;
      }
      default:
        break;
    }
  }
  if (Node* node = fallback.Get()) return node;
  return &container;
}

// Windowless controls get their own pixels; every other receiver its own coordinates in twips
// (or in the unit of the container they are measured in).
void Form::Deliver(int32_t event, Node& receiver, int32_t button, int32_t shift, Point formPixels) {
  const Rect box = receiver.FormPixelRect();
  if (receiver.kind_ == NodeKind::kWindowless) {
    auto& control = static_cast<WindowlessControl&>(receiver);
    const double x = formPixels.x - box.left;
    const double y = formPixels.y - box.top;
    switch (event) {
      case kMove: control.OnMouseMove(button, shift, x, y); break;
      case kDown: control.OnMouseDown(button, shift, x, y); break;
      case kUp: control.OnMouseUp(button, shift, x, y); break;
      case kClick: control.OnClick(); break;
      case kDblClick: control.OnDblClick(); break;
      default: break;
    }
    return;
  }
  if (event == kClick || event == kDblClick) {
    const auto handler = event == kClick ? receiver.Click : receiver.DblClick;
    if (handler) handler();
    return;
  }
  Point origin{box.left, box.top};
  int32_t scaleMode = receiver.parent_ != nullptr ? receiver.parent_->ScaleMode() : scale_mode::kTwips;
  if (auto* container = dynamic_cast<Container*>(&receiver)) {
    origin = container->ClientOriginInForm();
    scaleMode = container->ScaleMode();
  }
  const double unit = form_detail::UnitsPerPixel(scaleMode);
  const double x = (formPixels.x - origin.x) * unit;
  const double y = (formPixels.y - origin.y) * unit;
  const MouseHandler handler = event == kMove ? receiver.MouseMove : event == kDown ? receiver.MouseDown : receiver.MouseUp;
  if (handler) handler(button, shift, x, y);
}

void Form::OnMouseMove(int32_t buttons, int32_t shift, Point p) {
  if (closing_) return;
  const std::weak_ptr<void> alive = Liveness();
  input_->lastPoint = p;
  Node* receiver = input_->capture.Get();
  if (receiver == nullptr) {
    if (!Enabled()) return;
    receiver = Route(*this, p);
    if (alive.expired() || receiver == nullptr) return;
    UpdateToolTip(receiver);
  }
  Deliver(kMove, *receiver, buttons, shift, p);
}

// The receiver of a button's down or double click: the one holding the pointer, else the one
// under it, which then holds the pointer until the last button is up. Null when there is none
// or a handler closed the form.
Node* Form::PressReceiver(int32_t button, Point p) {
  if (closing_) return nullptr;
  const std::weak_ptr<void> alive = Liveness();
  input_->lastPoint = p;
  UpdateToolTip(nullptr);
  // A down for a button already held means the up was lost (the capture went elsewhere).
  if ((input_->buttons & button) != 0) {
    input_->capture.Set(nullptr);
    input_->buttons = 0;
  }
  Node* receiver = input_->capture.Get();
  if (receiver == nullptr) {
    if (!Enabled()) return nullptr;
    receiver = Route(*this, p);
    if (alive.expired() || receiver == nullptr) return nullptr;
    input_->capture.Set(receiver);
    input_->buttons = 0;
    input_->suppressClick = false;
    if (window_ != 0) WindowSystem().SetMouseCapture(window_);
  }
  input_->buttons |= button;
  if (receiver->kind_ == NodeKind::kWindowless) input_->focus.Set(receiver);
  return receiver;
}

void Form::OnMouseDown(int32_t button, int32_t shift, Point p) {
  if (Node* receiver = PressReceiver(button, p)) Deliver(kDown, *receiver, button, shift, p);
}

void Form::OnDoubleClick(int32_t button, int32_t shift, Point p) {
  Node* receiver = PressReceiver(button, p);
  if (receiver == nullptr) return;
  input_->suppressClick = true;
  Deliver(kDblClick, *receiver, button, shift, p);
}

void Form::OnMouseUp(int32_t button, int32_t shift, Point p) {
  if (closing_) return;
  const std::weak_ptr<void> alive = Liveness();
  input_->lastPoint = p;
  Node* receiver = input_->capture.Get();
  const bool captured = receiver != nullptr;
  if (!captured) {
    // An up whose down happened elsewhere: the event, but no click.
    if (!Enabled()) return;
    receiver = Route(*this, p);
    if (alive.expired() || receiver == nullptr) return;
  }
  input_->buttons &= ~button;
  const bool last = input_->buttons == 0;
  const bool click = captured && last && !input_->suppressClick;
  if (captured && last) {
    input_->capture.Set(nullptr);
    input_->suppressClick = false;
    if (window_ != 0) WindowSystem().ReleaseMouseCapture();
  }
  const std::weak_ptr<void> receiverAlive = receiver->Liveness();
  Deliver(kUp, *receiver, button, shift, p);
  if (alive.expired() || receiverAlive.expired() || !click) return;
  if (receiver->ShownOnForm() && receiver->FormPixelRect().Contains(p)) Deliver(kClick, *receiver, button, shift, p);
}

void Form::OnMouseLeave() {
  if (closing_) return;
  UpdateToolTip(nullptr);
}

namespace {

WindowlessControl* KeyReceiver(Node* focus) {
  if (focus == nullptr || focus->Kind() != NodeKind::kWindowless) return nullptr;
  if (!focus->ShownOnForm() || !focus->Enabled()) return nullptr;
  return static_cast<WindowlessControl*>(focus);
}

}  // namespace

WindowlessControl* Form::KeyTarget() {
  if (WindowlessControl* control = KeyReceiver(input_->focus.Get())) return control;
  const std::weak_ptr<void> alive = Liveness();
  Node* under = Route(*this, input_->lastPoint);
  if (alive.expired()) return nullptr;
  return KeyReceiver(under);
}

void Form::OnKeyDown(int32_t keyCode, int32_t shift) {
  if (closing_) return;
  if (WindowlessControl* control = KeyTarget()) control->OnKeyDown(keyCode, shift);
}

void Form::OnKeyUp(int32_t keyCode, int32_t shift) {
  if (closing_) return;
  if (WindowlessControl* control = KeyTarget()) control->OnKeyUp(keyCode, shift);
}

void Form::OnKeyPress(int32_t character) {
  if (closing_) return;
  if (WindowlessControl* control = KeyTarget()) control->OnKeyPress(character);
}

// A tool tip shows when the pointer rests on a node with a tip text, and goes when it moves to
// another receiver or a button goes down.
void Form::UpdateToolTip(Node* receiver) {
  InputState& input = *input_;
  if (receiver != nullptr && receiver == input.hover.Get()) return;
  input.hover.Set(receiver);
  if (input.toolTipTimer != 0) {
    WindowSystem().KillTimer(input.toolTipTimer);
    input.toolTipTimer = 0;
  }
  if (input.toolTipShown) {
    WindowSystem().HideToolTip();
    input.toolTipShown = false;
  }
  if (receiver == nullptr || receiver->ToolTipText().empty() || window_ == 0) return;
  const std::weak_ptr<void> alive = Liveness();
  input.toolTipTimer = WindowSystem().SetTimer(kToolTipDelayMs, [this, alive] {
    if (alive.expired()) return;
    WindowSystem().KillTimer(input_->toolTipTimer);
    input_->toolTipTimer = 0;
    Node* node = input_->hover.Get();
    if (node == nullptr || node->ToolTipText().empty() || !node->ShownOnForm() || window_ == 0) return;
    WindowSystem().ShowToolTip(window_, WindowSystem().CursorPosition(), node->ToolTipText());
    input_->toolTipShown = true;
  });
}

void Form::EndInput() {
  if (input_ == nullptr) return;
  UpdateToolTip(nullptr);
  if (input_->capture.Get() != nullptr && window_ != 0) WindowSystem().ReleaseMouseCapture();
  input_->capture.Set(nullptr);
  input_->buttons = 0;
  input_->suppressClick = false;
}

}  // namespace tarvix
