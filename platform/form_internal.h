// Helpers shared by the form runtime's own files (nodes, painting, input, stored data).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/c32bppDIB.h"
#include "platform/form.h"
#include "platform/geometry.h"

namespace tarvix::form_detail {

// Fills `area` (surface pixels, clipped to the surface) with an opaque colour (0x00BBGGRR).
void FillSurface(const c32bppDIB& surface, const Rect& area, uint32_t colorRef);
// A rectangle outline `width` pixels thick inside `box`, limited to `clip` (surface pixels).
void FrameSurface(const c32bppDIB& surface, const Rect& box, int32_t width, uint32_t colorRef, const Rect& clip);

// The back buffer of the node's form, or null when the node is on no form.
const c32bppDIB* SurfaceOf(const Node& node);

// Positions and sizes a node takes: finite and within a million pixels either way, so every
// pixel edge fits a 32-bit integer. Others are ignored and the old value kept.
constexpr double kMaxTwips = 15.0 * 1048576.0;
inline bool TwipsInRange(double twips) { return twips >= -kMaxTwips && twips <= kMaxTwips; }

// How many of a container's units make one pixel (15 for twips, 1 for pixels).
double UnitsPerPixel(int32_t scaleMode);

// Sends show or hide notices to `node` and every visible node below it.
void NotifyShown(Node& node, bool shown);
// Sends hide (when shown) and then destroy notices to `node` and every node below it.
void NotifyDestroy(Node& node);

// Creates a registered user or windowless control; null for an unknown class name.
std::unique_ptr<Node> CreateRegisteredControl(const std::string& className, const std::string& name, int32_t index);
// Forms with an OS window, for the window-from-point question.
std::vector<Form*>& OpenForms();

// A node held across calls out: null once the node is gone.
class NodeRef {
 public:
  Node* Get() const { return alive_.expired() ? nullptr : node_; }
  void Set(Node* node) {
    node_ = node;
    alive_ = node != nullptr ? node->Liveness() : std::weak_ptr<void>();
  }

 private:
  Node* node_ = nullptr;
  std::weak_ptr<void> alive_;
};

}  // namespace tarvix::form_detail

namespace tarvix {

// The pointer and keyboard state of a form.
struct Form::InputState {
  form_detail::NodeRef capture;  // the receiver of the first button's down, until the last up
  int32_t buttons = 0;           // buttons down since then
  bool suppressClick = false;    // the up after a double click raises no click
  form_detail::NodeRef focus;    // the last windowless control pressed: it receives the keys
  form_detail::NodeRef hover;    // the last receiver of a move (tool tips)
  Point lastPoint;
  TimerHandle toolTipTimer = 0;
  bool toolTipShown = false;
};

}  // namespace tarvix
