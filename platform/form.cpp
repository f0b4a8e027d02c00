// The form: its OS window (show, hide, minimise, restore, close, move), its caption, and the
// window-from-point question over every open form.
//
// The form's own geometry is its window's place on the screen, in twips; the window is
// borderless, so its client area is the whole window and the form's client coordinates start at
// the window's top-left. A form is shown where it was last moved to, or, never moved, centred on
// the work area of the screen.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "platform/form.h"
#include "platform/form_internal.h"

namespace tarvix {

namespace form_detail {

// The runtime keeps this list besides the class registry: a screen point can only be matched to
// a form through the forms that have a window.
std::vector<Form*>& OpenForms() {
  static std::vector<Form*> forms;
  return forms;
}

}  // namespace form_detail

namespace {

void ForgetWindow(Form* form) {
  auto& forms = form_detail::OpenForms();
  forms.erase(std::remove(forms.begin(), forms.end(), form), forms.end());
}

}  // namespace

Form::Form(std::string name) : Container(NodeKind::kForm, std::move(name), -1), input_(std::make_unique<InputState>()) {
  // A form is hidden until shown; its size is the platform's default for a new form.
  visible_ = false;
  width_ = 4800;
  height_ = 3600;
}

Form::~Form() {
  closing_ = true;
  EndInput();
  DestroyChildren();
  if (window_ != 0) {
    const WindowHandle window = window_;
    window_ = 0;
    WindowSystem().DestroyWindow(window);
  }
  ForgetWindow(this);
}

Rect Form::ClientRect() const { return {0, 0, TwipsToPixels(width_), TwipsToPixels(height_)}; }

void Form::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (window_ != 0) WindowSystem().SetWindowTitle(window_, caption_);
}

void Form::Show() {
  const std::weak_ptr<void> alive = Liveness();
  if (!loaded_) {
    loaded_ = true;
    if (Load) {
      const auto load = Load;
      load();
      if (alive.expired()) return;
    }
  }
  if (closing_ || EnsureWindow() == 0) return;
  dirty_ = ClientRect();
  WindowSystem().ShowWindow(window_, ShowCommand::kShow);
  if (alive.expired()) return;
  if (!visible_) {
    visible_ = true;
    form_detail::NotifyShown(*this, true);
    if (alive.expired()) return;
  }
  InvalidateArea(ClientRect());
  PaintNow();
}

WindowHandle Form::EnsureWindow() {
  if (window_ != 0 || closing_) return window_;
  const Rect client = ClientRect();
  Rect placed = client.Offset(TwipsToPixels(left_), TwipsToPixels(top_));
  if (!positioned_) {
    const Rect work = WindowSystem().ScreenWorkArea(0);
    placed = client.Offset(work.left + (work.Width() - client.Width()) / 2,
                           work.top + (work.Height() - client.Height()) / 2);
    left_ = PixelsToTwips(placed.left);
    top_ = PixelsToTwips(placed.top);
  }
  window_ = WindowSystem().CreateTopLevelWindow(caption_, placed, this);
  if (window_ != 0) form_detail::OpenForms().push_back(this);
  return window_;
}

void Form::Hide() {
  EndInput();
  if (window_ != 0) WindowSystem().ShowWindow(window_, ShowCommand::kHide);
  if (!visible_) return;
  visible_ = false;
  form_detail::NotifyShown(*this, false);
}

void Form::SetVisible(bool visible) { visible ? Show() : Hide(); }

void Form::Minimise() {
  if (window_ != 0) WindowSystem().ShowWindow(window_, ShowCommand::kMinimise);
}

void Form::Restore() {
  if (window_ != 0) WindowSystem().ShowWindow(window_, ShowCommand::kRestore);
}

// The unload handler first (the form still complete), then hide and destroy notices while the
// controls' containers still exist; the controls go with them.
void Form::BeginClose() {
  if (closing_) return;
  closing_ = true;
  const std::weak_ptr<void> alive = Liveness();
  if (Unload) {
    const auto unload = Unload;
    unload();
    if (alive.expired()) return;
  }
  EndInput();
  DestroyChildren();
  if (alive.expired()) return;
  visible_ = false;
}

void Form::Close() {
  const std::weak_ptr<void> alive = Liveness();
  BeginClose();
  if (alive.expired() || window_ == 0) return;
  const WindowHandle window = window_;
  window_ = 0;
  ForgetWindow(this);
  WindowSystem().DestroyWindow(window);
}

bool Form::OnCloseRequest() {
  if (QueryUnload) {
    const auto query = QueryUnload;
    if (!query()) return false;
  }
  Close();
  return false;  // gone already
}

// The window went without Close (the system ended it): the controls hear that they are hidden.
void Form::OnDestroyed() {
  EndInput();
  window_ = 0;
  ForgetWindow(this);
  if (!visible_) return;
  visible_ = false;
  form_detail::NotifyShown(*this, false);
}

void Form::Move(double left, double top, double width, double height) {
  using form_detail::TwipsInRange;
  if (!TwipsInRange(left)) left = left_;
  if (!TwipsInRange(top)) top = top_;
  if (!TwipsInRange(width) || width < 0) width = width_;
  if (!TwipsInRange(height) || height < 0) height = height_;
  positioned_ = true;
  const Rect oldClient = ClientRect();
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  const Rect client = ClientRect();
  if (window_ != 0) WindowSystem().MoveWindow(window_, client.Offset(TwipsToPixels(left_), TwipsToPixels(top_)));
  if (client != oldClient) {
    if (backBuffer_.Handle() != 0) backBuffer_.DestroyDIB();
    InvalidateArea(client);
  }
}

// The window's place is the form's place, also after the system moved the window (the system
// menu's Move, a key, a display change): a later move in twips starts from where the window is.
// A place that still rounds to the window's pixel keeps its fraction of a pixel.
void Form::OnWindowMoved(Point screen) {
  if (closing_) return;
  if (TwipsToPixels(left_) != screen.x) left_ = PixelsToTwips(screen.x);
  if (TwipsToPixels(top_) != screen.y) top_ = PixelsToTwips(screen.y);
  positioned_ = true;
}

void Form::CentreOnScreen() {
  const Rect work = WindowSystem().ScreenWorkArea(window_);
  const Rect client = ClientRect();
  Move(PixelsToTwips(work.left + (work.Width() - client.Width()) / 2),
       PixelsToTwips(work.top + (work.Height() - client.Height()) / 2), width_, height_);
}

Container& Form::ContainerAt(Point formPixels) {
  Container* container = this;
  for (;;) {
    const Point origin = container->ClientOriginInForm();
    Container* inner = nullptr;
    const auto& children = container->Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      auto* child = dynamic_cast<Container*>(it->get());
      if (child == nullptr || !child->Visible()) continue;
      if (child->PixelRect().Offset(origin.x, origin.y).Contains(formPixels)) {
        inner = child;
        break;
      }
    }
    if (inner == nullptr) return *container;
    container = inner;
  }
}

Container* Form::ContainerFromScreenPoint(Point screen) {
  const WindowHandle window = WindowSystem().WindowFromPoint(screen);
  if (window == 0) return nullptr;
  for (Form* form : form_detail::OpenForms()) {
    if (form->window_ != window) continue;
    const Rect placed = WindowSystem().WindowRect(window);
    return &form->ContainerAt({screen.x - placed.left, screen.y - placed.top});
  }
  return nullptr;
}

}  // namespace tarvix
