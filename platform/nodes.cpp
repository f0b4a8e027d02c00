// The nodes of a form: the tree itself (z-order, geometry, visibility, notices), container
// timers, and the built-in kinds (panels, labels, plain images, shapes, timers), with the host
// that windowless controls see.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "imaging/dib_backend.h"
#include "platform/form.h"
#include "platform/form_internal.h"

namespace tarvix {

using form_detail::FillSurface;
using form_detail::FrameSurface;
using form_detail::SurfaceOf;

namespace {

// Both constants have the top bit set, so ResolveSystemColor treats them as system colour indices
// held in the low byte, not as literal colours.
constexpr int32_t kColorGrayText = static_cast<int32_t>(0x80000011);
constexpr int32_t kColorWindowFrame = static_cast<int32_t>(0x80000006);

// Colour references the runtime's own painting writes: system colours resolved, the unused top
// byte dropped.
uint32_t Resolved(int32_t colorRef) { return ResolveSystemColor(colorRef); }

}  // namespace

// A reference with its top bit set names a system colour: the low byte is the index asked of the
// window system, and the answer is cut to 24 bits. Any other value keeps only its low three bytes.
// Example: 0x80000005 asks SystemColor(5), while 0x12345678 becomes 0x345678.
uint32_t ResolveSystemColor(int32_t colorRef) {
  const auto value = static_cast<uint32_t>(colorRef);
  if ((value & 0x80000000u) != 0) return WindowSystem().SystemColor(static_cast<int32_t>(value & 0xFFu)) & 0xFFFFFFu;
  return value & 0xFFFFFFu;
}

// ---------------------------------------------------------------------------------------------
// Node

Node::Node(NodeKind kind, std::string name, int32_t index) : kind_(kind), name_(std::move(name)), index_(index) {}

Node::~Node() = default;

// Walks parent links to the root. Only a tree whose root is a form has an owner form, so a
// detached node, or one under a root of another kind, answers null. The const_cast is needed
// because the walk starts from a const this.
Form* Node::OwnerForm() const {
  const Node* node = this;
  while (node->parent_ != nullptr) node = node->parent_;
  if (node->kind_ != NodeKind::kForm) return nullptr;
  return static_cast<Form*>(const_cast<Node*>(node));
}

// Finds the nearest ancestor that is a form or user control, passing over panels. The node itself
// is never considered, so a root form answers null.
Container* Node::ParentWindow() const {
  for (Container* c = parent_; c != nullptr; c = c->parent_) {
    if (c->kind_ == NodeKind::kForm || c->kind_ == NodeKind::kUserControl) return c;
  }
  return nullptr;
}

void Node::Move(double left, double top, double width, double height) {
  // Values out of range (not numbers, beyond a million pixels, negative sizes) keep the old value.
  using form_detail::TwipsInRange;
  if (!TwipsInRange(left)) left = left_;
  if (!TwipsInRange(top)) top = top_;
  if (!TwipsInRange(width) || width < 0) width = width_;
  if (!TwipsInRange(height) || height < 0) height = height_;
  // Nothing changed, so there is no repaint and no OnMoved.
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  // The old area is queued while the fields still hold it, then the new area after they change.
  // Both the uncovered pixels and the newly covered ones repaint.
  Invalidate();
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Invalidate();
  // OnMoved runs after the geometry is stored, so it sees the new values.
  OnMoved();
}

// Left and top round on their own, and so do the right and bottom edges: nodes that touch in
// twips touch in pixels, whatever their fractions.
Rect Node::PixelRect() const {
  // Width and height therefore come from the difference of two rounded edges, not from a rounded
  // size. They can differ by a pixel from TwipsToPixels(width_).
  return {TwipsToPixels(left_), TwipsToPixels(top_), TwipsToPixels(left_ + width_), TwipsToPixels(top_ + height_)};
}

// A root form measures from its own client origin, so its Left and Top are ignored here. Any other
// root uses its own rectangle. A child is offset by its parent's client origin, which in turn
// comes from the parent's FormPixelRect, so every container's position and inset add up.
Rect Node::FormPixelRect() const {
  if (parent_ == nullptr) {
    if (kind_ == NodeKind::kForm) return {0, 0, TwipsToPixels(width_), TwipsToPixels(height_)};
    return PixelRect();
  }
  const Point origin = parent_->ClientOriginInForm();
  return PixelRect().Offset(origin.x, origin.y);
}

// wasShown is read before the flag changes because effective visibility also depends on ancestors.
// Under a hidden ancestor, toggling this flag sends no notice. Invalidate only acts on shown
// nodes, so it runs before hiding and after showing.
void Node::SetVisible(bool visible) {
  if (visible == visible_) return;
  const bool wasShown = ShownOnForm();
  if (!visible) Invalidate();
  visible_ = visible;
  if (visible) Invalidate();
  if (wasShown != ShownOnForm()) form_detail::NotifyShown(*this, !wasShown);
}

// Effective visibility requires the node and every ancestor up to the root to be visible. Whether
// the root is a form is not checked here.
bool Node::ShownOnForm() const {
  for (const Node* node = this; node != nullptr; node = node->parent_) {
    if (!node->visible_) return false;
  }
  return true;
}

// Only enabled_ and the repaint change here. Timer::SetEnabled calls this and then re-arms.
void Node::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Invalidate();  // labels draw their text greyed while disabled
}

// Only 0 and 1 are accepted, and root nodes are ignored. Position 0 moves the node to the end of
// its parent's children and 1 to the start, and the others keep their relative order.
void Node::ZOrder(int32_t position) {
  if (parent_ == nullptr || (position != 0 && position != 1)) return;
  auto& siblings = parent_->children_;
  const auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; });
  if (it == siblings.end()) return;
  if (position == 0) {
    // Example: siblings A,B,C with this = A. rotate(A, B, end) gives B,C,A.
    std::rotate(it, it + 1, siblings.end());
  } else {
    // Example: A,B,C with this = C. rotate(begin, C, C+1) gives C,A,B.
    std::rotate(siblings.begin(), it, it + 1);
  }
  Invalidate();
}

void Node::Invalidate() {
  Form* form = OwnerForm();
  if (form == nullptr || !ShownOnForm()) return;
  // Only the part inside every container above the node can show.
  Rect area = FormPixelRect();
  // The loop stops below the root. Each container that has a parent clips the area to its client
  // box, which is its form rectangle shrunk by its inset on every side. Example: a panel at
  // (10,10)-(110,60) with inset 1 clips a child to (11,11)-(109,59).
  for (const Container* c = parent_; c != nullptr && c->parent_ != nullptr; c = c->parent_) {
    const Point origin = c->parent_->ClientOriginInForm();
    const int32_t inset = c->ClientInset();
    const Rect box = c->PixelRect().Offset(origin.x, origin.y);
    area = area.Intersect({box.left + inset, box.top + inset, box.right - inset, box.bottom - inset});
  }
  // A node clipped away entirely queues nothing.
  if (!area.Empty()) form->InvalidateArea(area);
}

// Base nodes draw nothing. Kinds that show something override this.
void Node::Paint(DeviceContext dc, const Rect& clip) { (void)dc, (void)clip; }

// ---------------------------------------------------------------------------------------------
// Container

struct Container::ContainerTimer {
  // Unique among one container's timers, because SetTimer kills an existing timer with the same id
  // first.
  int64_t id = 0;
  // The window system's handle. It is killed when the id is set again, on KillTimer, or with the
  // container.
  TimerHandle handle = 0;
};

Container::Container(NodeKind kind, std::string name, int32_t index) : Node(kind, std::move(name), index) {}

// Kills every armed timer, so no window system timer outlives the container. The callbacks also
// check a weak liveness token before running.
Container::~Container() {
  for (const auto& timer : timers_) WindowSystem().KillTimer(timer->handle);
  timers_.clear();
}

// A null child, or one that already has a parent, is ignored, so a node is never in two lists. The
// reference is taken before the pointer moves into children_. The child's area is then queued, and
// a shown child gets show notices for itself and its visible descendants.
void Container::AddChild(std::unique_ptr<Node> child) {
  if (child == nullptr || child->parent_ != nullptr) return;
  child->parent_ = this;
  Node& node = *child;
  children_.push_back(std::move(child));
  node.Invalidate();
  if (node.ShownOnForm()) form_detail::NotifyShown(node, true);
}

void Container::RemoveChild(Node& child) {
  if (child.parent_ != this) return;
  // Notices run while the child is still in the tree and may run code that destroys or reparents
  // it. So liveness and parent are checked again before the erase.
  const std::weak_ptr<void> alive = child.Liveness();
  form_detail::NotifyDestroy(child);
  if (alive.expired() || child.parent_ != this) return;  // a notice removed it already
  child.Invalidate();
  const auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == &child; });
  if (it == children_.end()) return;
  // The child is moved out and erased before the reset, so its destructor runs when it is no
  // longer in children_.
  std::unique_ptr<Node> doomed = std::move(*it);
  children_.erase(it);
  doomed.reset();
}

void Container::DestroyChildren() {
  // Pointers and liveness tokens are collected first, because a destroy notice may remove
  // siblings. A node whose token has expired is skipped rather than touched.
  std::vector<std::pair<Node*, std::weak_ptr<void>>> nodes;
  for (const auto& child : children_) nodes.emplace_back(child.get(), child->Liveness());
  for (const auto& [node, alive] : nodes) {
    if (!alive.expired()) form_detail::NotifyDestroy(*node);
  }
  // The container's whole area is queued, so the space the children covered repaints.
  Invalidate();
  // Moved out first: a destructor that looks at its container finds it empty, not half torn down.
  std::vector<std::unique_ptr<Node>> doomed = std::move(children_);
  // Clearing after the move leaves children_ empty whatever state the move left it in. The doomed
  // nodes are then popped from the back, so the last one added is destroyed first.
  children_.clear();
  while (!doomed.empty()) doomed.pop_back();
}

// Direct children are checked first, then each container child's subtree in order. So a direct
// child with the same name and index wins over a deeper node.
Node* Container::Find(const std::string& name, int32_t index) const {
  for (const auto& child : children_) {
    if (child->Name() == name && child->Index() == index) return child.get();
  }
  for (const auto& child : children_) {
    if (auto* container = dynamic_cast<const Container*>(child.get())) {
      if (Node* found = container->Find(name, index)) return found;
    }
  }
  return nullptr;
}

// Lists nodes depth-first, each before its contents. Only panels are entered: user controls and
// forms are listed without their children.
std::vector<Node*> Container::Controls() const {
  std::vector<Node*> controls;
  for (const auto& child : children_) {
    controls.push_back(child.get());
    if (child->Kind() == NodeKind::kPanel) {
      const auto inner = static_cast<const Container&>(*child).Controls();
      controls.insert(controls.end(), inner.begin(), inner.end());
    }
  }
  return controls;
}

// Unlike Find, this searches only Controls(), so nodes inside user controls are not found. The
// first match in that order wins.
Node* Container::FindControl(const std::string& name, int32_t index) const {
  for (Node* control : Controls()) {
    if (control->Name() == name && control->Index() == index) return control;
  }
  return nullptr;
}

// A root form's client area starts at (0,0) in form pixels. Any other container's client origin is
// the corner of its form rectangle moved in by its inset.
Point Container::ClientOriginInForm() const {
  if (Kind() == NodeKind::kForm && Parent() == nullptr) return {0, 0};
  const Rect box = FormPixelRect();
  return {box.left + ClientInset(), box.top + ClientInset()};
}

// Without a window, the corner comes from the form's Left and Top converted to pixels. With a
// window, the window system's rectangle gives it. The client origin in form pixels is added to
// that corner.
Point Container::ClientOriginOnScreen() const {
  const Point inForm = ClientOriginInForm();
  const Form* form = OwnerForm();
  if (form == nullptr) return inForm;
  Point corner{TwipsToPixels(form->Left()), TwipsToPixels(form->Top())};
  if (form->Window() != 0) {
    const Rect window = WindowSystem().WindowRect(form->Window());
    corner = {window.left, window.top};
  }
  return {corner.x + inForm.x, corner.y + inForm.y};
}

// Setting an existing id replaces its timer, and an empty callback only kills it. An interval of 0
// becomes 1 ms. The callback is shared so the copy taken inside the call keeps it alive on its
// own. A firing after the container is gone does nothing, and a zero handle is not recorded.
void Container::SetTimer(int64_t id, uint32_t intervalMs, std::function<void()> callback) {
  KillTimer(id);
  if (!callback) return;
  auto shared = std::make_shared<std::function<void()>>(std::move(callback));
  const std::weak_ptr<void> alive = Liveness();
  const TimerHandle handle = WindowSystem().SetTimer(std::max<uint32_t>(intervalMs, 1), [alive, shared] {
    if (alive.expired()) return;
    // Held here: the callback may set its own id again, which drops the timer's copy.
    const auto keep = shared;
    (*keep)();
  });
  if (handle == 0) return;
  timers_.push_back(std::make_unique<ContainerTimer>(ContainerTimer{id, handle}));
}

void Container::KillTimer(int64_t id) {
  const auto it = std::find_if(timers_.begin(), timers_.end(), [id](const auto& t) { return t->id == id; });
  if (it == timers_.end()) return;
  WindowSystem().KillTimer((*it)->handle);
  timers_.erase(it);
}

bool Container::HasTimer(int64_t id) const {
  return std::any_of(timers_.begin(), timers_.end(), [id](const auto& t) { return t->id == id; });
}

void Container::SetBackColor(int32_t colorRef) {
  if (colorRef == backColor_) return;
  backColor_ = colorRef;
  Invalidate();
}

// The clip is in the parent's client pixels. It is shifted by the parent's client origin into
// back-buffer pixels, and a root form uses (0,0). With no surface (no owner form or no back
// buffer), nothing is drawn.
void Container::Paint(DeviceContext dc, const Rect& clip) {
  (void)dc;
  const c32bppDIB* surface = SurfaceOf(*this);
  if (surface == nullptr) return;
  const Point origin = Parent() != nullptr ? Parent()->ClientOriginInForm() : Point{};
  FillSurface(*surface, clip.Offset(origin.x, origin.y), Resolved(backColor_));
}

// ---------------------------------------------------------------------------------------------
// Panel

Panel::Panel(std::string name, int32_t index) : Container(NodeKind::kPanel, std::move(name), index) {}

// Only 0 and 1 are accepted. The node is invalidated before and after the change, though its
// rectangle stays the same.
void Panel::SetBorderStyle(int32_t style) {
  if ((style != 0 && style != 1) || style == borderStyle_) return;
  Invalidate();
  borderStyle_ = style;
  Invalidate();
}

// The border is a one-pixel frame on the panel's outer rectangle, drawn over the background and
// cut to the same clip. A surface exists only under a form, so Parent() is not null here.
void Panel::Paint(DeviceContext dc, const Rect& clip) {
  Container::Paint(dc, clip);
  const c32bppDIB* surface = SurfaceOf(*this);
  if (surface == nullptr || borderStyle_ != 1) return;
  const Point origin = Parent()->ClientOriginInForm();
  FrameSurface(*surface, PixelRect().Offset(origin.x, origin.y), 1, Resolved(kColorWindowFrame),
               clip.Offset(origin.x, origin.y));
}

// ---------------------------------------------------------------------------------------------
// Label

namespace {

// Alignment 1 is right, 2 is centre, and anything else is left. Word wrap is added as an extra
// flag.
uint32_t LabelFormat(int32_t alignment, bool wordWrap) {
  uint32_t format = alignment == 1 ? text_format::kRight : alignment == 2 ? text_format::kCenter : text_format::kLeft;
  if (wordWrap) format |= text_format::kWordWrap;
  return format;
}

}  // namespace

Label::Label(std::string name, int32_t index) : Node(NodeKind::kLabel, std::move(name), index) {}

// ApplyAutoSize runs after the invalidation. Any size change then goes through Move, which
// repaints the old and new areas.
void Label::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  Invalidate();
  ApplyAutoSize();
}

void Label::SetFont(const FontSpec& font) {
  if (font == font_) return;
  font_ = font;
  Invalidate();
  ApplyAutoSize();
}

void Label::SetForeColor(int32_t colorRef) {
  if (colorRef == foreColor_) return;
  foreColor_ = colorRef;
  Invalidate();
}

void Label::SetBackColor(int32_t colorRef) {
  if (colorRef == backColor_) return;
  backColor_ = colorRef;
  Invalidate();
}

void Label::SetBackStyle(int32_t style) {
  if ((style != 0 && style != 1) || style == backStyle_) return;
  backStyle_ = style;
  Invalidate();
}

// Values outside 0 to 2 are ignored.
void Label::SetAlignment(int32_t alignment) {
  if (alignment < 0 || alignment > 2 || alignment == alignment_) return;
  alignment_ = alignment;
  Invalidate();
}

// Turning auto-size on sizes the label at once. Turning it off keeps the current size.
void Label::SetAutoSize(bool on) {
  if (on == autoSize_) return;
  autoSize_ = on;
  ApplyAutoSize();
}

void Label::SetWordWrap(bool on) {
  if (on == wordWrap_) return;
  wordWrap_ = on;
  Invalidate();
  ApplyAutoSize();
}

// A wrapping label keeps its width and takes the height of its text; any other takes both.
void Label::ApplyAutoSize() {
  if (!autoSize_) return;
  // A wrapping label is measured against its current pixel width. 0 is passed when not wrapping.
  const int32_t wrapWidth = wordWrap_ ? PixelRect().Width() : 0;
  const Size size = WindowSystem().MeasureText(font_, caption_, LabelFormat(alignment_, wordWrap_), wrapWidth);
  // An unwrapped label takes the measured width. A measured size equal to the current one changes
  // nothing, because Move returns early.
  const double width = wordWrap_ ? Width() : PixelsToTwips(size.width);
  Node::Move(Left(), Top(), width, PixelsToTwips(size.height));
}

// FillSurface writes straight into the back buffer and so needs surface pixels. DrawText goes
// through dc and is given PixelRect in the parent's client pixels. A disabled label uses the
// grey-text system colour, and an empty caption draws only the background.
void Label::Paint(DeviceContext dc, const Rect& clip) {
  const c32bppDIB* surface = SurfaceOf(*this);
  if (surface == nullptr) return;
  const Point origin = Parent()->ClientOriginInForm();
  if (backStyle_ == 1) FillSurface(*surface, clip.Offset(origin.x, origin.y), Resolved(backColor_));
  if (caption_.empty()) return;
  const uint32_t color = Resolved(Enabled() ? foreColor_ : kColorGrayText);
  WindowSystem().DrawText(dc, font_, caption_, PixelRect(), color, LabelFormat(alignment_, wordWrap_));
}

// ---------------------------------------------------------------------------------------------
// PlainImage

PlainImage::PlainImage(std::string name, int32_t index) : Node(NodeKind::kPlainImage, std::move(name), index) {}

// Without stretching the image takes the picture's size, as the platform's image control does.
bool PlainImage::SetPicture(std::vector<uint8_t> bytes) {
  // Any exception from the loader counts as a failed load. The call then returns false with no
  // repaint and no resize.
  bool loaded = false;
  try {
    loaded = picture_.LoadPicture_Stream(bytes);
  } catch (...) {
    loaded = false;  // a fault a decoder passes on is a picture that cannot be read
  }
  if (!loaded) return false;
  Invalidate();
  // Only a node that is not stretching takes the picture's pixel size.
  if (!stretch_) Move(Left(), Top(), PixelsToTwips(picture_.Width()), PixelsToTwips(picture_.Height()));
  return true;
}

void PlainImage::SetStretch(bool on) {
  if (on == stretch_) return;
  stretch_ = on;
  Invalidate();
  // Turning stretch off snaps back to the picture's size only when a picture is loaded.
  if (!stretch_ && picture_.Handle() != 0) {
    Move(Left(), Top(), PixelsToTwips(picture_.Width()), PixelsToTwips(picture_.Height()));
  }
}

// A stretched picture is rendered over the whole box, whatever the clip. Otherwise the picture's
// own-size rectangle at the box corner is cut to the clip, and the source offset is where that
// part starts inside the picture. Example: box at (10,10), picture 50x40, clip (30,20)-(100,100).
// The part is (30,20)-(60,50), drawn 30x30 from source (20,10).
void PlainImage::Paint(DeviceContext dc, const Rect& clip) {
  if (picture_.Handle() == 0) return;
  const Rect box = PixelRect();
  if (stretch_) {
    picture_.Render(dc, box.left, box.top, box.Width(), box.Height());
    return;
  }
  // At its own size only the exposed part is drawn.
  const Rect part = Rect::FromSize(box.left, box.top, picture_.Width(), picture_.Height()).Intersect(clip);
  if (part.Empty()) return;
  picture_.Render(dc, part.left, part.top, part.Width(), part.Height(), part.left - box.left, part.top - box.top,
                  part.Width(), part.Height());
}

// ---------------------------------------------------------------------------------------------
// Shape

Shape::Shape(std::string name, int32_t index) : Node(NodeKind::kShape, std::move(name), index) {}

void Shape::SetBorderColor(int32_t colorRef) {
  if (colorRef == borderColor_) return;
  borderColor_ = colorRef;
  Invalidate();
}

// Negative widths are ignored. 0 is stored but draws no frame, since FrameSurface returns on
// widths of 0 or less.
void Shape::SetBorderWidth(int32_t width) {
  if (width < 0 || width == borderWidth_) return;
  borderWidth_ = width;
  Invalidate();
}

// Draws only the outline on the node's outer rectangle; the inside is never filled.
void Shape::Paint(DeviceContext dc, const Rect& clip) {
  (void)dc;
  const c32bppDIB* surface = SurfaceOf(*this);
  if (surface == nullptr) return;
  const Point origin = Parent()->ClientOriginInForm();
  FrameSurface(*surface, PixelRect().Offset(origin.x, origin.y), borderWidth_, Resolved(borderColor_),
               clip.Offset(origin.x, origin.y));
}

// ---------------------------------------------------------------------------------------------
// Timer

Timer::Timer(std::string name, int32_t index) : Node(NodeKind::kTimer, std::move(name), index) {}

// Kills the armed timer, so the window system keeps no callback for a destroyed node.
Timer::~Timer() {
  if (handle_ != 0) WindowSystem().KillTimer(handle_);
}

// A new interval re-arms the timer and restarts the count. An equal interval does nothing.
void Timer::SetInterval(uint32_t ms) {
  if (ms == interval_) return;
  interval_ = ms;
  Rearm();
}

// Node::SetEnabled also queues a repaint. Rearm then starts or stops the timer to match.
void Timer::SetEnabled(bool enabled) {
  if (enabled == Enabled()) return;
  Node::SetEnabled(enabled);
  Rearm();
}

// Changing the interval or the state starts the count again, as the platform's timer does.
void Timer::Rearm() {
  if (handle_ != 0) WindowSystem().KillTimer(handle_);
  handle_ = 0;
  // When disabled or with a zero interval, the timer stays stopped with handle 0.
  if (!Enabled() || interval_ == 0) return;
  const std::weak_ptr<void> alive = Liveness();
  // The lambda captures this raw and uses it only after the weak token shows the node is still
  // alive. A firing with no Tick handler does nothing.
  handle_ = WindowSystem().SetTimer(interval_, [this, alive] {
    if (alive.expired() || !Tick) return;
    const auto tick = Tick;  // the handler may replace itself
    tick();
  });
}

// ---------------------------------------------------------------------------------------------
// Windowless controls and their host

namespace {

// Adapts the node tree to IControlHost for one windowless control. The control owns its host, so
// the reference it keeps never outlives the control.
class WindowlessHost final : public IControlHost {
 public:
  explicit WindowlessHost(WindowlessControl& control) : control_(control) {}

  // A control not on any form counts as in user mode.
  bool UserMode() const override {
    const Form* form = control_.OwnerForm();
    return form == nullptr || !form->DesignMode();
  }
  // A control without a parent reports twips.
  int32_t ParentScaleMode() const override {
    return control_.Parent() != nullptr ? control_.Parent()->ScaleMode() : scale_mode::kTwips;
  }
  // A pixel counts as 1 unit in pixel mode and as kTwipsPerPixel units in every other mode.
  double PixelsToParentUnits(double pixels) const override {
    return pixels * form_detail::UnitsPerPixel(ParentScaleMode());
  }
  // Sizes are stored in twips and reported here in pixels, unrounded.
  double ControlWidth() const override { return control_.Width() / kTwipsPerPixel; }
  double ControlHeight() const override { return control_.Height() / kTwipsPerPixel; }
  void ResizeControl(double widthPixels, double heightPixels) override {
    control_.Move(control_.Left(), control_.Top(), PixelsToTwips(widthPixels), PixelsToTwips(heightPixels));
  }
  // A null area queues the whole control through Node::Invalidate, which clips to every container.
  // A given area is in control pixels; it is shifted into form pixels and clipped only to the
  // control's own box.
  void InvalidateControl(const Rect* area) override {
    if (area == nullptr) {
      control_.Invalidate();
      return;
    }
    Form* form = control_.OwnerForm();
    if (form == nullptr || !control_.ShownOnForm()) return;
    const Rect box = control_.FormPixelRect();
    const Rect part = area->Offset(box.left, box.top).Intersect(box);
    if (!part.Empty()) form->InvalidateArea(part);
  }
  // Queues the control's area, then asks the form to paint at once.
  void RefreshControl() override {
    control_.Invalidate();
    if (Form* form = control_.OwnerForm()) form->PaintNow();
  }
  // In design mode any property change marks the form modified; the name is not used.
  void PropertyChanged(const std::string& name) override {
    (void)name;
    Form* form = control_.OwnerForm();
    if (form != nullptr && form->DesignMode()) form->SetModified(true);
  }
  // Only valid once the control was added to a container.
  Container& ContainerWindow() const override { return *control_.Parent(); }
  void SetHostEnabled(bool enabled) override { control_.Node::SetEnabled(enabled); }
  // Windowless controls here are transparent: the container's own colour shows behind them.
  void SetHostBackColor(int32_t colorRef) override { (void)colorRef; }

 private:
  WindowlessControl& control_;
};

}  // namespace

// The host is created together with the control and keeps a reference back to it.
WindowlessControl::WindowlessControl(std::string name, int32_t index)
    : Node(NodeKind::kWindowless, std::move(name), index), host_(std::make_unique<WindowlessHost>(*this)) {}

IControlHost& WindowlessControl::Host() const { return *host_; }

// The caller set the clip (surface pixels); the control draws in its own pixels.
void WindowlessControl::Paint(DeviceContext dc, const Rect& clip) {
  // The dc origin is moved to the control's corner so OnPaint draws from (0,0). The clip, given in
  // parent client pixels, is shifted into the same control pixels. Afterwards the origin is set
  // back to the parent's client origin.
  const Rect box = PixelRect();
  const Point origin = Parent()->ClientOriginInForm();
  DibBackend().SetDrawingOrigin(dc, origin.x + box.left, origin.y + box.top);
  OnPaint(dc, clip.Offset(-box.left, -box.top));
  DibBackend().SetDrawingOrigin(dc, origin.x, origin.y);
}

// ---------------------------------------------------------------------------------------------
// UserControl

UserControl::UserControl(std::string name, int32_t index)
    : Container(NodeKind::kUserControl, std::move(name), index) {}

// Only 0 and 1 are accepted. With 1 the container background is painted; with 0 nothing is, so
// what lies behind shows.
void UserControl::SetBackStyle(int32_t style) {
  if ((style != 0 && style != 1) || style == backStyle_) return;
  backStyle_ = style;
  Invalidate();
}

void UserControl::Paint(DeviceContext dc, const Rect& clip) {
  if (backStyle_ == 1) Container::Paint(dc, clip);
}

// ---------------------------------------------------------------------------------------------
// Helpers

namespace form_detail {

// The area is first clipped to the surface, so callers may pass any rectangle; without bits
// nothing is drawn. The reference keeps red in its low byte, so the bytes are reversed. Example: a
// 7-pixel row is 28 bytes, filled by one 16-byte copy and then one 12-byte copy.
void FillSurface(const c32bppDIB& surface, const Rect& area, uint32_t colorRef) {
  const Rect r = area.Intersect({0, 0, surface.Width(), surface.Height()});
  if (r.Empty() || surface.BitsPointer() == nullptr) return;
  // B, G, R, A in memory order.
  const uint8_t pixel[4] = {static_cast<uint8_t>(colorRef >> 16), static_cast<uint8_t>(colorRef >> 8),
                            static_cast<uint8_t>(colorRef), 255};
  // Sixteen bytes (four pixels) a store.
  uint8_t pattern[16];
  for (int i = 0; i < 16; ++i) pattern[i] = pixel[i % 4];
  const auto bytes = static_cast<std::size_t>(r.Width()) * 4;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint8_t* row = surface.Row(y) + static_cast<std::size_t>(r.left) * 4;
    std::size_t at = 0;
    for (; at + 16 <= bytes; at += 16) std::memcpy(row + at, pattern, 16);
    // The remainder is 0 to 12 bytes, always whole pixels, since both the row length and the
    // pattern are multiples of four.
    std::memcpy(row + at, pattern, bytes - at);
  }
}

// The width is capped at half the box, rounded up, each way. Top and bottom strips span the full
// width, and the side strips run only between them. Example: a 5x3 box with width 4 gives w =
// min(4,3,2) = 2. The top and bottom strips share row 1, and the side strips are empty.
void FrameSurface(const c32bppDIB& surface, const Rect& box, int32_t width, uint32_t colorRef, const Rect& clip) {
  if (width <= 0 || box.Empty()) return;
  const int32_t w = std::min({width, (box.Width() + 1) / 2, (box.Height() + 1) / 2});
  const Rect edges[4] = {{box.left, box.top, box.right, box.top + w},
                         {box.left, box.bottom - w, box.right, box.bottom},
                         {box.left, box.top + w, box.left + w, box.bottom - w},
                         {box.right - w, box.top + w, box.right, box.bottom - w}};
  for (const Rect& edge : edges) FillSurface(surface, edge.Intersect(clip), colorRef);
}

// Every node draws into its owner form's back buffer. A node not on a form, or on a form whose
// back buffer handle is 0, gets null.
const c32bppDIB* SurfaceOf(const Node& node) {
  const Form* form = node.OwnerForm();
  if (form == nullptr || form->BackBuffer().Handle() == 0) return nullptr;
  return &form->BackBuffer();
}

double UnitsPerPixel(int32_t scaleMode) { return scaleMode == scale_mode::kPixels ? 1.0 : kTwipsPerPixel; }

// The node's own OnShow or OnHide runs first, and only windowless and user controls have one. If
// that destroyed the node, the walk stops. Each child that is itself visible then gets the same
// notice; children are collected with liveness tokens because a handler may remove siblings.
void NotifyShown(Node& node, bool shown) {
  const std::weak_ptr<void> alive = node.Liveness();
  if (node.Kind() == NodeKind::kWindowless) {
    auto& control = static_cast<WindowlessControl&>(node);
    shown ? control.OnShow() : control.OnHide();
  } else if (node.Kind() == NodeKind::kUserControl) {
    auto& control = static_cast<UserControl&>(node);
    shown ? control.OnShow() : control.OnHide();
  }
  if (alive.expired()) return;
  auto* container = dynamic_cast<Container*>(&node);
  if (container == nullptr) return;
  std::vector<std::pair<Node*, std::weak_ptr<void>>> children;
  for (const auto& child : container->Children()) children.emplace_back(child.get(), child->Liveness());
  for (const auto& [child, childAlive] : children) {
    if (!childAlive.expired() && child->Visible()) NotifyShown(*child, shown);
  }
}

namespace {

// Walks post-order, so children get OnTerminate before their container. Each child's token is
// checked because a handler may destroy its siblings.
void NotifyTerminate(Node& node) {
  if (auto* container = dynamic_cast<Container*>(&node)) {
    std::vector<std::pair<Node*, std::weak_ptr<void>>> children;
    for (const auto& child : container->Children()) children.emplace_back(child.get(), child->Liveness());
    for (const auto& [child, alive] : children) {
      if (!alive.expired()) NotifyTerminate(*child);
    }
  }
  if (node.Kind() == NodeKind::kWindowless) static_cast<WindowlessControl&>(node).OnTerminate();
  if (node.Kind() == NodeKind::kUserControl) static_cast<UserControl&>(node).OnTerminate();
}

}  // namespace

// Hide notices top-down first, so every control stops its timers while its container and
// group still exist; then destroy notices, children before their container.
void NotifyDestroy(Node& node) {
  // Only a node currently shown gets hide notices. If those destroyed it, the terminate notices
  // are skipped.
  const std::weak_ptr<void> alive = node.Liveness();
  if (node.ShownOnForm()) NotifyShown(node, false);
  if (!alive.expired()) NotifyTerminate(node);
}

}  // namespace form_detail

}  // namespace tarvix
