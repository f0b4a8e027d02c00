// The window shadow's hook on its form's messages: which windows it watches and, per window, the
// table of messages it wants to see before the window's own handling. It stands on the window
// system's message observation, which always passes the message on unchanged afterwards; there
// is no handling after the window's own, so there is one table per window.
//
// Faults are told to the owner's error report with the method name and message the shadow's
// error texts use; the call that failed then has no effect.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace tarvix {

class ShadowMessageHook {
 public:
  // Room per window's table.
  static constexpr std::size_t kMsgEntries = 32;
  // Stands for every message, in place of a table of single ones.
  static constexpr uint32_t kAllMessages = 0xFFFFFFFF;

  using ErrorReport = std::function<void(const std::string& method, const std::string& message)>;
  // A message of the window's table, before the window's own handling.
  using Handler = std::function<void(WindowHandle window, const WindowMessage& message)>;
  // The window was destroyed; it is no longer watched (its owned windows went before it).
  using Ended = std::function<void(WindowHandle window)>;

  ShadowMessageHook(IWindowSystem& system, ErrorReport report, Handler handler, Ended ended);
  // Removes the hook from every window.
  ~ShadowMessageHook();
  ShadowMessageHook(const ShadowMessageHook&) = delete;
  ShadowMessageHook& operator=(const ShadowMessageHook&) = delete;

  // Starts watching a window with an empty table.
  bool Subclass(WindowHandle window);
  // Stops watching a window.
  bool UnSubclass(WindowHandle window);
  bool AddMsg(WindowHandle window, uint32_t message);
  bool DelMsg(WindowHandle window, uint32_t message);
  // Stops watching every window; the tables are emptied.
  void Terminate();

  bool Subclassed(WindowHandle window) const;
  bool Watches(WindowHandle window, uint32_t message) const;

 private:
  struct Hooked {
    WindowHandle window = 0;
    ObserverHandle observer = 0;
    bool allMessages = false;
    std::vector<uint32_t> table;
  };
  // The window's entry, reporting why there is none.
  Hooked* Map(WindowHandle window);
  const Hooked* Find(WindowHandle window) const;
  void Deliver(WindowHandle window, const WindowMessage& message);

  IWindowSystem& system_;
  ErrorReport report_;
  Handler handler_;
  Ended ended_;
  std::vector<Hooked> hooked_;
  bool started_ = false;
  // Expires with the hook: a handler may end its owner, and the hook with it.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tarvix
