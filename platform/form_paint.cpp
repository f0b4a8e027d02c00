// Painting a form: a dirty rectangle gathers what changed; a repaint draws only that rectangle
// into the back buffer — the form's background first, then every container's children back to
// front, each clipped to its container — and shows it with one Present. Nothing is drawn on the
// window itself, so nothing flickers.
#include <cstring>
#include <vector>

#include "imaging/dib_backend.h"
#include "platform/form.h"
#include "platform/form_internal.h"

namespace tarvix {

void Form::InvalidateArea(const Rect& formPixels) {
  const Rect area = formPixels.Intersect(ClientRect());
  if (area.Empty()) return;
  dirty_ = dirty_.Union(area);
  if (window_ != 0) WindowSystem().InvalidateWindow(window_, area);
}

void Form::PaintNow() {
  if (dirty_.Empty()) return;
  const Rect area = dirty_;
  Repaint(&area);
}

void Form::Repaint(const Rect* area) {
  const Rect part = area != nullptr ? area->Intersect(ClientRect()) : ClientRect();
  if (part.Empty()) return;
  RenderArea(part);
  // The dirty rectangle is one box: it is done only when the repaint covered all of it.
  if (part.Union(dirty_) == part) dirty_ = {};
  if (window_ != 0) WindowSystem().Present(window_, BackBufferDC(), part);
}

// The system asks for `area` (uncovered, say): what is dirty is drawn first, then the back
// buffer is shown there.
void Form::OnPaint(const Rect& area) {
  if (closing_) return;
  Rect shown = area.Intersect(ClientRect());
  if (!dirty_.Empty()) {
    const Rect dirty = dirty_;
    dirty_ = {};
    RenderArea(dirty);
    shown = shown.Union(dirty);
  }
  if (!shown.Empty() && window_ != 0) WindowSystem().Present(window_, BackBufferDC(), shown);
}

DeviceContext Form::BackBufferDC() {
  const Rect client = ClientRect();
  if (client.Empty()) return 0;
  if (backBuffer_.Width() != client.Width() || backBuffer_.Height() != client.Height()) {
    backBuffer_.DestroyDIB();
    if (!backBuffer_.InitializeDIB(client.Width(), client.Height())) return 0;
    backBuffer_.ManageOwnDC(true);
  }
  return backBuffer_.LoadDIBinDC(true);
}

void Form::RenderArea(const Rect& area) {
  const DeviceContext dc = BackBufferDC();
  if (dc == 0) return;
  const Rect clip = area.Intersect(ClientRect());
  if (clip.Empty()) return;
  IDibBackend& backend = DibBackend();
  backend.SetDrawingOrigin(dc, 0, 0);
  backend.SetClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
  Paint(dc, clip);
  PaintChildren(*this, {0, 0}, clip, dc);
  backend.ClearClipRect(dc);
  backend.SetDrawingOrigin(dc, 0, 0);
}

// `clientOrigin` is the container's client top-left and `clip` the part to draw, both in form
// pixels; `clip` lies inside the container's client area.
void Form::PaintChildren(Container& container, Point clientOrigin, const Rect& clip, DeviceContext dc) {
  IDibBackend& backend = DibBackend();
  // By index: a control's paint must not change the tree, but if it does nothing dangles.
  for (std::size_t i = 0; i < container.children_.size(); ++i) {
    Node& child = *container.children_[i];
    if (!child.visible_ || child.kind_ == NodeKind::kTimer) continue;
    const Rect box = child.PixelRect().Offset(clientOrigin.x, clientOrigin.y);
    const Rect part = box.Intersect(clip);
    if (part.Empty()) continue;
    backend.SetDrawingOrigin(dc, clientOrigin.x, clientOrigin.y);
    backend.SetClipRect(dc, part.left, part.top, part.right, part.bottom);
    child.Paint(dc, part.Offset(-clientOrigin.x, -clientOrigin.y));
    if (auto* inner = dynamic_cast<Container*>(&child)) {
      const int32_t inset = inner->ClientInset();
      const Rect client{box.left + inset, box.top + inset, box.right - inset, box.bottom - inset};
      const Rect innerClip = part.Intersect(client);
      if (!innerClip.Empty()) PaintChildren(*inner, {client.left, client.top}, innerClip, dc);
    }
  }
}

// GDI leaves the alpha bytes of what it draws at 0, so the copy is made opaque before encoding.
bool Form::Screenshot(std::vector<uint8_t>& png) const {
  if (backBuffer_.Handle() == 0 || backBuffer_.BitsPointer() == nullptr) return false;
  c32bppDIB copy;
  if (!copy.InitializeDIB(backBuffer_.Width(), backBuffer_.Height())) return false;
  std::memcpy(copy.BitsPointer(), backBuffer_.BitsPointer(), backBuffer_.ByteCount());
  uint8_t* bits = copy.BitsPointer();
  for (std::size_t i = 3; i < copy.ByteCount(); i += 4) bits[i] = 255;
  copy.SetAlpha(false);
  return copy.SaveToStream_PNG(png);
}

}  // namespace tarvix
