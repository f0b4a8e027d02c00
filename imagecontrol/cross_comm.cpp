#include "imagecontrol/cross_comm.h"

#include <algorithm>
#include <cstring>

#include "imaging/c32bppDIB.h"
#include "platform/form.h"
#include "platform/window_system.h"

namespace tarvix {

// Binary search over the registered slots. When absent, the insertion point is the last slot
// looked at, or the one after it when that entry is below `id`.
bool cCrossComm::Find(intptr_t id, int32_t& slot) const {
  int32_t lo = 0, hi = count_ - 1, mid = 0;
  while (hi >= lo) {
    mid = lo + (hi - lo) / 2;
    const intptr_t entry = slots_[static_cast<std::size_t>(mid)];
    if (entry == id) {
      slot = mid;
      return true;
    }
    if (id < entry) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  slot = (count_ > 0 && slots_[static_cast<std::size_t>(mid)] < id) ? mid + 1 : mid;
  return false;
}

void cCrossComm::AddRef(intptr_t id, ICrossComm* control) {
  if (id == 0) return;
  if (count_ == 0) {
    slots_.assign(6, 0);
    slots_[0] = id;
    count_ = 1;
  } else {
    int32_t slot = 0;
    if (Find(id, slot)) return;
    ++count_;
    // Grows with room for five more.
    if (Capacity() < count_) slots_.resize(static_cast<std::size_t>(count_) + 5, 0);
    const auto at = slots_.begin() + slot;
    std::move_backward(at, slots_.begin() + (count_ - 1), slots_.begin() + count_);
    *at = id;
  }
  if (control != nullptr) controls_[id] = control;
}

void cCrossComm::RemoveRef(intptr_t id) {
  int32_t slot = 0;
  if (count_ > 0 && Find(id, slot)) {
    if (count_ == 1) {
      slots_.clear();
      slots_.shrink_to_fit();
      count_ = 0;
    } else {
      const int32_t oldCount = count_;
      std::move(slots_.begin() + slot + 1, slots_.begin() + count_, slots_.begin() + slot);
      --count_;
      slots_[static_cast<std::size_t>(count_)] = 0;
      // Gives back the room when more than four slots stand free.
      if (Capacity() - oldCount > 4) {
        slots_.resize(static_cast<std::size_t>(count_));
        slots_.shrink_to_fit();
      }
    }
    controls_.erase(id);
  }
  if (id == captured_) captured_ = 0;
}

void cCrossComm::CapturedControl(intptr_t id) {
  if (captured_ != 0 && captured_ != id) {
    const intptr_t previous = captured_;
    // The holder is told before the new one takes over; it may read the state, so it is cleared.
    captured_ = 0;
    if (const auto it = controls_.find(previous); it != controls_.end()) it->second->ReleaseMouseCapture();
  }
  captured_ = id;
}

void cCrossComm::ManageGDIToken(Container& container) {
  Form* form = dynamic_cast<Form*>(&container);
  if (form == nullptr) form = container.OwnerForm();
  if (form == nullptr || form->Window() == 0) return;
  gdiToken_ = WindowSystem().StartWindowGdiPlusSession(form->Window());
}

std::vector<intptr_t> cCrossComm::Registered() const {
  return std::vector<intptr_t>(slots_.begin(), slots_.begin() + count_);
}

std::shared_ptr<cCrossComm> JoinSharedService(WindowlessControl& control, ICrossComm& self,
                                              const c32bppDIB& sourceImage) {
  Container* parent = control.Parent();
  // 1. The first control of this class in the parent's order names the group.
  ICrossComm* first = &self;
  if (parent != nullptr) {
    for (const auto& child : parent->Children()) {
      const auto* sibling = dynamic_cast<const WindowlessControl*>(child.get());
      if (sibling == nullptr || std::strcmp(sibling->ClassName(), control.ClassName()) != 0) continue;
      if (auto* peer = dynamic_cast<ICrossComm*>(child.get())) {
        first = peer;
        break;
      }
    }
  }
  // 2. Its service, or a new one that starts the group's GDI+ session.
  std::shared_ptr<cCrossComm> service = first->CrossTalkClass();
  if (!service) {
    service = std::make_shared<cCrossComm>();
    if (parent != nullptr && sourceImage.isGDIplusEnabled()) service->ManageGDIToken(*parent);
  }
  // 3. Registered under the control's identity.
  service->AddRef(static_cast<intptr_t>(control.Identity()), &self);
  return service;
}

}  // namespace tarvix
