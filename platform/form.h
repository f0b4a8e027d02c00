// The form runtime: one top-level window per form, and inside it a tree of lightweight nodes of
// our own — panels, labels, plain images, outline shapes, timers, user controls and windowless
// controls — with z-order, geometry in twips, visibility and enabled state.
//
// Panels, user controls and the form itself are containers: "windows" of the runtime with their
// own client coordinates. Labels, shapes, plain images and windowless controls have no surface of
// their own; they draw on their container's part of the form's back buffer.
//
// Painting is a dirty-rectangle repaint into the back buffer (containers first, children back to
// front, each clipped to its container), then one Present of the dirty area to the OS window.
// Input comes from the OS window; the runtime finds the deepest container under the pointer, asks
// its windowless children top-down the hit-test question, and routes the event, keeping the
// pointer captured between a button's down and up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/c32bppDIB.h"
#include "platform/form_data.h"
#include "platform/geometry.h"
#include "platform/property_bag.h"
#include "platform/window_system.h"

namespace tarvix {

class Container;
class Form;

enum class NodeKind { kForm, kPanel, kUserControl, kLabel, kPlainImage, kShape, kTimer, kWindowless };

// Hit-test answers of a windowless control.
namespace hit_result {
constexpr int32_t kOutside = 0;
constexpr int32_t kTransparent = 1;
constexpr int32_t kClose = 2;
constexpr int32_t kHit = 3;
}  // namespace hit_result

// Coordinate units of a container (the parent scale unit of a windowless control).
namespace scale_mode {
constexpr int32_t kTwips = 1;
constexpr int32_t kPixels = 3;
}  // namespace scale_mode

// Mouse event arguments in the receiver's own coordinates and unit.
using MouseHandler = std::function<void(int32_t button, int32_t shift, double x, double y)>;
using KeyHandler = std::function<void(int32_t keyCode, int32_t shift)>;

class Node {
 public:
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  NodeKind Kind() const { return kind_; }
  const std::string& Name() const { return name_; }
  int32_t Index() const { return index_; }  // control-array index, -1 when not in an array
  Container* Parent() const { return parent_; }
  Form* OwnerForm() const;
  // The form or user control above this node: its parent in the platform's sense, where the
  // panels in between do not count. Null for a node on neither.
  Container* ParentWindow() const;

  // Geometry in twips, relative to the parent's client area.
  double Left() const { return left_; }
  double Top() const { return top_; }
  double Width() const { return width_; }
  double Height() const { return height_; }
  void SetLeft(double twips) { Move(twips, top_, width_, height_); }
  void SetTop(double twips) { Move(left_, twips, width_, height_); }
  void SetWidth(double twips) { Move(left_, top_, twips, height_); }
  void SetHeight(double twips) { Move(left_, top_, width_, twips); }
  virtual void Move(double left, double top, double width, double height);
  // In pixels: relative to the parent's client area, and relative to the form's client area.
  Rect PixelRect() const;
  Rect FormPixelRect() const;

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool visible);
  // Visible, and every container up to the form too.
  bool ShownOnForm() const;
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  const std::string& ToolTipText() const { return toolTip_; }
  void SetToolTipText(const std::string& text) { toolTip_ = text; }
  // 0 brings the node to the front of its siblings, 1 sends it to the back.
  void ZOrder(int32_t position = 0);
  // Marks the node's rectangle dirty; the form repaints it on its next paint.
  void Invalidate();
  // Expires when the node is destroyed. Code that calls out (handlers may pump events, close
  // the form or remove the node) checks it before touching the node again.
  std::weak_ptr<void> Liveness() const { return alive_; }

  // Events for the owner's logic (mouse coordinates in twips, in the node's own coordinates).
  MouseHandler MouseMove, MouseDown, MouseUp;
  std::function<void()> Click, DblClick;

 protected:
  Node(NodeKind kind, std::string name, int32_t index);
  // Draws the node; the dc's origin is its container's client top-left, its clip the dirty part.
  virtual void Paint(DeviceContext dc, const Rect& clip);
  virtual void OnMoved() {}

 private:
  friend class Container;
  friend class Form;
  friend class FormBuilder;
  NodeKind kind_;
  std::string name_;
  int32_t index_;
  Container* parent_ = nullptr;
  double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true, enabled_ = true;
  std::string toolTip_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // The runtime properties as read from stored form data (null for nodes made in code); a
  // design-mode save writes them back unchanged.
  std::unique_ptr<PropertyBag> stored_;
};

class Container : public Node {
 public:
  // Adds a child at the front of the z-order and returns it.
  template <typename T>
  T& Add(std::unique_ptr<T> child) {
    T& ref = *child;
    AddChild(std::move(child));
    return ref;
  }
  void AddChild(std::unique_ptr<Node> child);
  // Removes and destroys a child (its destroy notice comes first).
  void RemoveChild(Node& child);
  // Back to front.
  const std::vector<std::unique_ptr<Node>>& Children() const { return children_; }
  // The child (searching the whole subtree) with this name and index, or null.
  Node* Find(const std::string& name, int32_t index = -1) const;
  template <typename T>
  T* FindAs(const std::string& name, int32_t index = -1) const {
    return dynamic_cast<T*>(Find(name, index));
  }
  // The controls of this form or user control in their stored order, each container before its
  // children; the parts of a user control below it are the user control's own and not listed.
  std::vector<Node*> Controls() const;
  // The control of Controls() with this name and index, or null: unlike Find, never a part of a
  // user control below (a switch's own "lblPro" is not the form's).
  Node* FindControl(const std::string& name, int32_t index = -1) const;
  template <typename T>
  T* FindControlAs(const std::string& name, int32_t index = -1) const {
    return dynamic_cast<T*>(FindControl(name, index));
  }

  // The unit of this container's coordinates (scale_mode); the form and panels use twips.
  virtual int32_t ScaleMode() const { return scale_mode::kTwips; }
  // This container's client top-left on the screen, in pixels.
  Point ClientOriginOnScreen() const;
  // This container's client top-left in the form's client area, in pixels (inside its border).
  Point ClientOriginInForm() const;
  // The width of the frame between the container's rectangle and its client area, in pixels.
  virtual int32_t ClientInset() const { return 0; }

  // Timers of the container, by id, as the system's window timers: setting an id again replaces
  // its timer; all of them end with the container.
  void SetTimer(int64_t id, uint32_t intervalMs, std::function<void()> callback);
  void KillTimer(int64_t id);
  bool HasTimer(int64_t id) const;

  int32_t BackColor() const { return backColor_; }
  void SetBackColor(int32_t colorRef);

 protected:
  Container(NodeKind kind, std::string name, int32_t index);
  ~Container() override;
  void Paint(DeviceContext dc, const Rect& clip) override;
  // Sends hide (when shown) and destroy notices to every node below, then destroys them.
  void DestroyChildren();

 private:
  friend class Node;
  friend class Form;
  std::vector<std::unique_ptr<Node>> children_;
  struct ContainerTimer;
  std::vector<std::unique_ptr<ContainerTimer>> timers_;
  int32_t backColor_ = 0x8000000F;  // the system's button face
};

class Panel : public Container {
 public:
  Panel(std::string name, int32_t index = -1);
  int32_t BorderStyle() const { return borderStyle_; }  // 0 none, 1 fixed single
  void SetBorderStyle(int32_t style);
  int32_t ClientInset() const override { return borderStyle_ == 1 ? 1 : 0; }

 protected:
  void Paint(DeviceContext dc, const Rect& clip) override;

 private:
  int32_t borderStyle_ = 0;
};

class Label : public Node {
 public:
  Label(std::string name, int32_t index = -1);
  const std::string& Caption() const { return caption_; }
  // An auto-sized label takes the size of its text at once.
  void SetCaption(const std::string& caption);
  const FontSpec& Font() const { return font_; }
  void SetFont(const FontSpec& font);
  int32_t ForeColor() const { return foreColor_; }
  void SetForeColor(int32_t colorRef);
  int32_t BackColor() const { return backColor_; }
  void SetBackColor(int32_t colorRef);
  int32_t BackStyle() const { return backStyle_; }  // 0 transparent, 1 opaque
  void SetBackStyle(int32_t style);
  int32_t Alignment() const { return alignment_; }  // 0 left, 1 right, 2 centre
  void SetAlignment(int32_t alignment);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool on);

 protected:
  void Paint(DeviceContext dc, const Rect& clip) override;

 private:
  void ApplyAutoSize();
  std::string caption_;
  FontSpec font_;
  int32_t foreColor_ = 0x80000012, backColor_ = 0x8000000F;
  int32_t backStyle_ = 1, alignment_ = 0;
  bool autoSize_ = false, wordWrap_ = false;
};

class PlainImage : public Node {
 public:
  PlainImage(std::string name, int32_t index = -1);
  // The picture from image file bytes (any format the engine reads); false when undecodable.
  bool SetPicture(std::vector<uint8_t> bytes);
  const c32bppDIB& Picture() const { return picture_; }
  bool Stretch() const { return stretch_; }
  void SetStretch(bool on);

 protected:
  void Paint(DeviceContext dc, const Rect& clip) override;

 private:
  c32bppDIB picture_;
  bool stretch_ = false;
};

class Shape : public Node {
 public:
  Shape(std::string name, int32_t index = -1);
  int32_t BorderColor() const { return borderColor_; }
  void SetBorderColor(int32_t colorRef);
  int32_t BorderWidth() const { return borderWidth_; }  // pixels
  void SetBorderWidth(int32_t width);

 protected:
  void Paint(DeviceContext dc, const Rect& clip) override;

 private:
  int32_t borderColor_ = 0x80000008, borderWidth_ = 1;
};

class Timer : public Node {
 public:
  Timer(std::string name, int32_t index = -1);
  ~Timer() override;
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t ms);
  // A tick follows every interval while enabled (and the interval is not 0).
  void SetEnabled(bool enabled) override;
  std::function<void()> Tick;

 private:
  void Rearm();
  uint32_t interval_ = 0;
  TimerHandle handle_ = 0;
};

// The persisted property set of a user control or windowless control.
class IPersistent {
 public:
  virtual ~IPersistent() = default;
  // A new control: the defaults.
  virtual void InitProperties() {}
  // A restored control: its stored set.
  virtual void ReadProperties(const PropertyBag& bag) { (void)bag; }
  // The design-mode save.
  virtual void WriteProperties(PropertyBag& bag) const { (void)bag; }
};

// What a windowless control's container gives it (the host of the control).
class IControlHost {
 public:
  virtual ~IControlHost() = default;
  // False while the form is designed.
  virtual bool UserMode() const = 0;
  // The container's coordinate unit, and conversions from pixels into it.
  virtual int32_t ParentScaleMode() const = 0;
  virtual double PixelsToParentUnits(double pixels) const = 0;
  // The control's inner size in pixels.
  virtual double ControlWidth() const = 0;
  virtual double ControlHeight() const = 0;
  // Resizes the control (pixels); a resize notice follows at once.
  virtual void ResizeControl(double widthPixels, double heightPixels) = 0;
  // Asks for a repaint of the control (or of `area`, in control pixels) soon, or at once.
  virtual void InvalidateControl(const Rect* area = nullptr) = 0;
  virtual void RefreshControl() = 0;
  // A persisted property changed (the design-mode form becomes "modified").
  virtual void PropertyChanged(const std::string& name) = 0;
  // The container the control lives on; its timers and window-from-point identity.
  virtual Container& ContainerWindow() const = 0;
  virtual void SetHostEnabled(bool enabled) = 0;
  virtual void SetHostBackColor(int32_t colorRef) = 0;
};

// Base of controls without a surface of their own (the alpha image control). The container hosts
// it: paint requests with a dc whose origin is the control's top-left and a clip box in the
// control's pixels, hit-test questions, mouse and key callbacks, resize and show/hide/destroy
// notices. Mouse coordinates of the callbacks are control pixels.
class WindowlessControl : public Node, public IPersistent {
 public:
  // The class name the form data uses for this control.
  virtual const char* ClassName() const = 0;
  IControlHost& Host() const;
  // The control's identity: a unique non-zero number.
  uintptr_t Identity() const { return reinterpret_cast<uintptr_t>(this); }

  virtual void OnPaint(DeviceContext dc, const Rect& clip) = 0;
  // Whether (x, y) hits the control; `proposed` is the host's answer from the rectangle.
  virtual int32_t OnHitTest(double x, double y, int32_t proposed) { (void)x, (void)y; return proposed; }
  virtual void OnMouseDown(int32_t button, int32_t shift, double x, double y) { (void)button, (void)shift, (void)x, (void)y; }
  virtual void OnMouseMove(int32_t button, int32_t shift, double x, double y) { (void)button, (void)shift, (void)x, (void)y; }
  virtual void OnMouseUp(int32_t button, int32_t shift, double x, double y) { (void)button, (void)shift, (void)x, (void)y; }
  virtual void OnClick() {}
  virtual void OnDblClick() {}
  virtual void OnKeyDown(int32_t keyCode, int32_t shift) { (void)keyCode, (void)shift; }
  virtual void OnKeyUp(int32_t keyCode, int32_t shift) { (void)keyCode, (void)shift; }
  virtual void OnKeyPress(int32_t character) { (void)character; }
  virtual void OnResize() {}
  virtual void OnShow() {}
  virtual void OnHide() {}
  // The control is about to be destroyed (its container still exists).
  virtual void OnTerminate() {}

 protected:
  WindowlessControl(std::string name, int32_t index);
  void Paint(DeviceContext dc, const Rect& clip) final;
  void OnMoved() override { OnResize(); }

 private:
  friend class Container;
  std::unique_ptr<IControlHost> host_;
};

// Base of user controls: containers with their own children (images, labels) and a persisted set.
class UserControl : public Container, public IPersistent {
 public:
  virtual const char* ClassName() const = 0;
  virtual void OnResize() {}
  virtual void OnShow() {}
  virtual void OnHide() {}
  virtual void OnTerminate() {}
  int32_t ScaleMode() const override { return scaleMode_; }
  void SetScaleMode(int32_t mode) { scaleMode_ = mode; }
  // 0 transparent (what lies behind shows through; only the children draw), 1 opaque.
  int32_t BackStyle() const { return backStyle_; }
  void SetBackStyle(int32_t style);
  // Makes the control's own parts from its design: the children of `design`, built as a form's
  // controls are (each restored from its persisted set). Parts are not stored with the form that
  // holds the control. False when a part cannot be made.
  bool BuildParts(const ControlRecord& design);

 protected:
  UserControl(std::string name, int32_t index);
  void OnMoved() override { OnResize(); }
  void Paint(DeviceContext dc, const Rect& clip) override;

 private:
  int32_t scaleMode_ = scale_mode::kTwips;
  int32_t backStyle_ = 1;
};

// Creates user controls and windowless controls by class name when a form is built from its
// stored data.
using ControlCreator = std::function<std::unique_ptr<Node>(const std::string& name, int32_t index)>;
void RegisterControlClass(const std::string& className, ControlCreator creator);

class Form : public Container, private IWindowEvents {
 public:
  explicit Form(std::string name);
  ~Form() override;

  // Builds a form and its controls from stored form data. Design mode keeps the form unshown and
  // lets SaveFormData write it back.
  static std::unique_ptr<Form> FromFormData(const ControlRecord& record, bool designMode = false);
  // The stored form data of the form as it stands (every control's persisted set written anew).
  ControlRecord SaveFormData() const;
  bool DesignMode() const { return designMode_; }
  // Set when a control reports a changed persisted property while the form is designed.
  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  // Creates the OS window (centred on the screen unless a position was set) and shows it.
  void Show();
  // Creates the OS window, hidden, unless it exists: a form built from stored data has its window
  // before its controls restore their properties (they join services kept per top-level window),
  // as the system's forms do. 0 when the system refuses one.
  WindowHandle EnsureWindow();
  void Hide();
  void Minimise();
  void Restore();
  // Closes the window: unload, destroy notices, the OS window goes.
  void Close();
  WindowHandle Window() const { return window_; }
  // Position on the screen in twips (reads and moves the OS window).
  void Move(double left, double top, double width, double height) override;
  void CentreOnScreen();
  // Show and Hide.
  void SetVisible(bool visible) override;

  // Runs once after every control exists and restored its properties, before the first show.
  std::function<void()> Load;
  std::function<void()> Unload;
  // Asked when the user or the system asks the window to close (not for Close in code); false
  // keeps the window open.
  std::function<bool()> QueryUnload;

  // Paints every dirty area now (normally done when the system asks).
  void PaintNow();
  // Repaints `area` (form client pixels) now, whether dirty or not; the whole form without one.
  void Repaint(const Rect* area = nullptr);
  void InvalidateArea(const Rect& formPixels);
  // The back buffer: the form's client area as last painted.
  const c32bppDIB& BackBuffer() const { return backBuffer_; }
  // The back buffer as an opaque PNG, for screenshots.
  bool Screenshot(std::vector<uint8_t>& png) const;

  // The deepest visible container of this form under a point of its client area.
  Container& ContainerAt(Point formPixels);
  // The container under a screen point, over every form of the process, or null.
  static Container* ContainerFromScreenPoint(Point screen);

 private:
  // IWindowEvents
  void OnPaint(const Rect& area) override;
  void OnMouseMove(int32_t buttons, int32_t shift, Point p) override;
  void OnMouseDown(int32_t button, int32_t shift, Point p) override;
  void OnMouseUp(int32_t button, int32_t shift, Point p) override;
  void OnDoubleClick(int32_t button, int32_t shift, Point p) override;
  void OnMouseLeave() override;
  void OnKeyDown(int32_t keyCode, int32_t shift) override;
  void OnKeyUp(int32_t keyCode, int32_t shift) override;
  void OnKeyPress(int32_t character) override;
  void OnWindowMoved(Point screen) override;
  bool OnCloseRequest() override;
  void OnDestroyed() override;

  // Painting (form_paint.cpp).
  DeviceContext BackBufferDC();
  void RenderArea(const Rect& area);
  void PaintChildren(Container& container, Point clientOrigin, const Rect& clip, DeviceContext dc);
  // Closing: the unload handler and the notices, before the window goes.
  void BeginClose();
  Rect ClientRect() const;
  // Input (form_input.cpp).
  // The receiver of a pointer event at `formPixels`: a windowless control, a label or plain
  // image, or the container itself; null when a handler removed the container meanwhile.
  Node* Route(Container& container, Point formPixels);
  void Deliver(int32_t event, Node& receiver, int32_t button, int32_t shift, Point formPixels);
  Node* PressReceiver(int32_t button, Point formPixels);
  void UpdateToolTip(Node* receiver);
  // The windowless control that receives keys, or null.
  WindowlessControl* KeyTarget();
  void EndInput();

  std::string caption_;
  bool designMode_ = false;
  bool positioned_ = false;
  bool loaded_ = false;
  bool closing_ = false;
  bool modified_ = false;
  WindowHandle window_ = 0;
  c32bppDIB backBuffer_;
  Rect dirty_;
  struct InputState;
  std::unique_ptr<InputState> input_;
};

// Resolves a colour reference: a value with the top bit set names a system colour by its low byte.
uint32_t ResolveSystemColor(int32_t colorRef);

}  // namespace tarvix
