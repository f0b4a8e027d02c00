/*
 * Watches the messages of windows owned by this process through the window system's observers and
 * passes the chosen ones to one handler. Subclass registers a window. AddMsg and DelMsg then edit
 * that window's message list, which holds up to kMsgEntries entries or is replaced by an
 * all-messages flag; both need Subclass to have succeeded first. Deliver filters each observed
 * message. On a window's destroy message it drops that window's entry and calls the ended
 * callback. Every fault goes to the report callback with the name of the method that met it.
 */
#include "controls/shadow_hook.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tarvix {
namespace {

// A message number as the error texts write it: upper-case hexadecimal, no leading zeros.
std::string Hex(uint32_t value) {
  // Sixteen bytes hold the at most eight hexadecimal digits of a 32-bit value plus the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

ShadowMessageHook::ShadowMessageHook(IWindowSystem& system, ErrorReport report, Handler handler, Ended ended)
    : system_(system), report_(std::move(report)), handler_(std::move(handler)), ended_(std::move(ended)) {}

ShadowMessageHook::~ShadowMessageHook() { Terminate(); }

// The checks in the order the shadow's error texts name them: a window at all, one of this
// process, then one not hooked yet.
bool ShadowMessageHook::Subclass(WindowHandle window) {
  switch (system_.OwnerOfWindow(window)) {
    case WindowOwner::kNone:
      report_("sc_Subclass", "Invalid window handle");
      return false;
    case WindowOwner::kOtherProcess:
      report_("sc_Subclass", "Window handle belongs to another process");
      return false;
    case WindowOwner::kThisProcess:
      break;
  }
  // A second registration of the same window is refused, so each window keeps a single entry and a
  // single observer.
  if (Find(window) != nullptr) {
    report_("sc_Subclass", "Window handle is already subclassed");
    return false;
  }
  // The observer holds only a weak reference, so a message arriving once alive_ has expired is
  // dropped instead of calling into this hook.
  const std::weak_ptr<int> alive = alive_;
  const ObserverHandle observer = system_.ObserveMessages(window, [this, alive, window](const WindowMessage& message) {
    if (!alive.expired()) Deliver(window, message);
  });
  // The observation refuses only windows that are no longer there, or of another thread.
  if (observer == 0) {
    report_("sc_Subclass", "Invalid window handle");
    return false;
  }
  // A new entry watches no message until AddMsg adds one; started_ lets Map accept lookups from
  // now on.
  hooked_.push_back({window, observer, false, {}});
  started_ = true;
  return true;
}

bool ShadowMessageHook::UnSubclass(WindowHandle window) {
  const auto found = std::find_if(hooked_.begin(), hooked_.end(), [window](const Hooked& h) { return h.window == window; });
  if (found == hooked_.end()) {
    report_("sc_UnSubclass", "Window handle isn't subclassed");
    return false;
  }
  system_.StopObserving(found->observer);
  hooked_.erase(found);
  return true;
}

bool ShadowMessageHook::AddMsg(WindowHandle window, uint32_t message) {
  Hooked* hooked = Map(window);
  if (hooked == nullptr) return false;
  // kAllMessages sets the flag and empties the list, whose entries the flag already covers.
  if (message == kAllMessages) {
    hooked->allMessages = true;
    hooked->table.clear();
    return true;
  }
  // A message already covered, singly or by the flag, is accepted again without growing the table.
  if (hooked->allMessages || std::find(hooked->table.begin(), hooked->table.end(), message) != hooked->table.end()) {
    return true;  // seen already
  }
  if (hooked->table.size() >= kMsgEntries) {
    report_("zAddMsg",
            "Message table overflow. Either increase the value of Const MSG_ENTRIES or use ALL_MESSAGES instead of "
            "specific message values");
    return false;
  }
  hooked->table.push_back(message);
  return true;
}

bool ShadowMessageHook::DelMsg(WindowHandle window, uint32_t message) {
  Hooked* hooked = Map(window);
  if (hooked == nullptr) return false;
  // Removing kAllMessages clears both the flag and the list, leaving the window watching nothing.
  if (message == kAllMessages) {
    hooked->allMessages = false;
    hooked->table.clear();
    return true;
  }
  const auto found = std::find(hooked->table.begin(), hooked->table.end(), message);
  if (found == hooked->table.end()) {
    report_("zDelMsg", "Message &H" + Hex(message) + " not found in table");
    return false;
  }
  hooked->table.erase(found);
  return true;
}

void ShadowMessageHook::Terminate() {
  // started_ falls back, so AddMsg and DelMsg report errors again until the next successful
  // Subclass.
  for (const Hooked& hooked : hooked_) system_.StopObserving(hooked.observer);
  hooked_.clear();
  started_ = false;
}

bool ShadowMessageHook::Subclassed(WindowHandle window) const { return Find(window) != nullptr; }

bool ShadowMessageHook::Watches(WindowHandle window, uint32_t message) const {
  const Hooked* hooked = Find(window);
  return hooked != nullptr &&
         (hooked->allMessages || std::find(hooked->table.begin(), hooked->table.end(), message) != hooked->table.end());
}

// Map reports both a hook never started and an unknown window; Find, used by the queries, stays
// silent.
ShadowMessageHook::Hooked* ShadowMessageHook::Map(WindowHandle window) {
  if (!started_) {
    report_("zMap_hWnd", "Subclassing hasn't been started");
    return nullptr;
  }
  for (Hooked& hooked : hooked_) {
    if (hooked.window == window) return &hooked;
  }
  report_("zMap_hWnd", "Window handle isn't subclassed");
  return nullptr;
}

const ShadowMessageHook::Hooked* ShadowMessageHook::Find(WindowHandle window) const {
  for (const Hooked& hooked : hooked_) {
    if (hooked.window == window) return &hooked;
  }
  return nullptr;
}

void ShadowMessageHook::Deliver(WindowHandle window, const WindowMessage& message) {
  // Taken before the handler runs: if the handler destroys the hook, the expired copy stops any
  // further use of its members.
  const std::weak_ptr<int> alive = alive_;
  if (Watches(window, message.message)) {
    const Handler handler = handler_;  // the handler may end the hook's owner
    handler(window, message);
    if (alive.expired()) return;
  }
  if (message.message != window_message::kDestroy) return;
  // The window's end ends its observation; nothing is left to stop.
  const auto gone = std::find_if(hooked_.begin(), hooked_.end(), [window](const Hooked& h) { return h.window == window; });
  // The handler may already have removed this entry, for example through UnSubclass; the ended
  // callback is then skipped.
  if (gone == hooked_.end()) return;
  hooked_.erase(gone);
  if (ended_) {
    // Called through a copy, as the callback may end the hook that holds it.
    const Ended ended = ended_;
    ended(window);
  }
}

}  // namespace tarvix
