// The service shared by the image controls of one group (the controls with one parent: the
// installer window, one skinned button, one toggle switch). It owns the group's GDI+ session and
// brokers the mouse-over state, so that at most one control of the group is entered at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tarvix {

class c32bppDIB;
class Container;
class WindowlessControl;
class cCrossComm;

// What the service asks of a control of its group (the image control implements it).
class ICrossComm {
 public:
  virtual ~ICrossComm() = default;
  // The control's service; null until the control joined one.
  virtual std::shared_ptr<cCrossComm> CrossTalkClass() const = 0;
  // The control lost the mouse-over state to another control of its group, or gave it up.
  virtual void ReleaseMouseCapture() = 0;
};

class cCrossComm {
 public:
  cCrossComm() = default;
  cCrossComm(const cCrossComm&) = delete;
  cCrossComm& operator=(const cCrossComm&) = delete;

  // Registers a control by its identity (0 is ignored, a registered one kept once). `control`
  // is what CapturedControl calls back; it must unregister before it goes away.
  void AddRef(intptr_t id, ICrossComm* control = nullptr);
  // Unregisters a control; an identity that is not registered leaves the list alone. Either way,
  // when it holds the mouse-over state, the state is cleared without a callback.
  void RemoveRef(intptr_t id);

  // The holder of the mouse-over state, 0 for none. Setting another value first calls the
  // previous holder's ReleaseMouseCapture; setting the holder again calls nobody.
  intptr_t CapturedControl() const { return captured_; }
  void CapturedControl(intptr_t id);

  // 0: no GDI+ session; -1: another group of the top-level window started it; else the token of
  // the session this service started.
  int32_t gdiToken() const { return gdiToken_; }
  // The token as the images of the group take it.
  uint32_t ImageToken() const { return static_cast<uint32_t>(gdiToken_); }
  // Starts the group's GDI+ session for the top-level window `container` is on (a container not
  // on a window yet gets none).
  void ManageGDIToken(Container& container);

  // The registered identities in ascending order, and the slots held for them.
  std::vector<intptr_t> Registered() const;
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return static_cast<int32_t>(slots_.size()); }

 private:
  // The slot of `id` when found; otherwise the slot it would be inserted at.
  bool Find(intptr_t id, int32_t& slot) const;

  std::vector<intptr_t> slots_;  // sorted in [0, count_); the vector's size is the capacity
  int32_t count_ = 0;
  intptr_t captured_ = 0;
  int32_t gdiToken_ = 0;
  std::map<intptr_t, ICrossComm*> controls_;
};

// The control's side: `control` joins the service of its group. The first control of the same
// class in its parent's order (possibly `control` itself) names the service; when that one has
// none yet, a new one is made and, when `sourceImage` can use GDI+, it starts the group's GDI+
// session. The control is registered; the caller keeps the returned service and gives its images
// the service's ImageToken.
std::shared_ptr<cCrossComm> JoinSharedService(WindowlessControl& control, ICrossComm& self,
                                              const c32bppDIB& sourceImage);

}  // namespace tarvix
