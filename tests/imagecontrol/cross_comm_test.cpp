// The shared service of an image control group: the registration list with its capacity rules,
// the mouse-over broker's callbacks, and how controls find their group's service and session.
#include "imagecontrol/cross_comm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "imaging/c32bppDIB.h"
#include "imaging/dib_backend.h"
#include "imaging/gdiplus_bridge.h"
#include "platform/form.h"
#include "platform/headless/headless_window_system.h"
#include "platform/window_system.h"

#if defined(_WIN32)
#include <windows.h>
// The window system's members of these names, not the system's macros.
#undef DrawText
#undef MessageBox
#undef ReportEvent

#include <chrono>

#include "platform/win32/dib_section_backend.h"
#include "platform/win32/gdiplus_bridge_win32.h"
#include "platform/win32/gdiplus_keeper.h"
#include "platform/win32/win32_window_system.h"
#endif

namespace tarvix {
namespace {

// ---- The registration list.

struct ListStep {
  // Which of the service's two calls the step makes: true for AddRef, false for RemoveRef.
  bool add;
  intptr_t id;
};

// Builds a run of additions in the given order, keeping duplicates and 0 as they are, so that the
// list's own rules decide what is stored.
std::vector<ListStep> AddAll(std::initializer_list<intptr_t> ids) {
  std::vector<ListStep> steps;
  for (const intptr_t id : ids) steps.push_back({true, id});
  return steps;
}

// Takes the prefix by value, so several rows can each extend their own copy of an AddAll result
// with removals or more additions.
std::vector<ListStep> Then(std::vector<ListStep> steps, std::initializer_list<ListStep> more) {
  steps.insert(steps.end(), more);
  return steps;
}

// Each row replays its steps on a fresh service and then checks order, count and capacity. The
// rows pin the capacity rule: slots grow six at a time (7 ids give 12, 13 give 18), six left of
// twelve shrink to 6, seven left of twelve stay at 12, and an emptied list drops to 0.
TEST(CrossCommList, KeepsSortedUniqueIdentitiesWithItsCapacityRules) {
  struct Row {
    const char* name;
    std::vector<ListStep> steps;
    std::vector<intptr_t> registered;
    // Expected slots after all steps; 0 means no list is held, either never made or freed by the
    // last removal.
    int32_t capacity;
  };
  const Row rows[] = {
      {"first registration makes six slots", AddAll({42}), {42}, 6},
      {"six fit in the first slots", AddAll({1, 2, 3, 4, 5, 6}), {1, 2, 3, 4, 5, 6}, 6},
      {"the seventh grows to twelve", AddAll({1, 2, 3, 4, 5, 6, 7}), {1, 2, 3, 4, 5, 6, 7}, 12},
      {"the thirteenth grows to eighteen", AddAll({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}),
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 18},
      {"removing one of seven shrinks to exactly six", Then(AddAll({1, 2, 3, 4, 5, 6, 7}), {{false, 3}}),
       {1, 2, 4, 5, 6, 7}, 6},
      {"four free slots are kept", Then(AddAll({1, 2, 3, 4, 5, 6, 7, 8}), {{false, 8}}), {1, 2, 3, 4, 5, 6, 7}, 12},
      {"a duplicate is kept once", AddAll({5, 9, 5, 9, 5}), {5, 9}, 6},
      {"0 is no identity", AddAll({0, 3, 0}), {3}, 6},
      {"only 0 leaves the list empty", AddAll({0}), {}, 0},
      {"an unknown identity changes nothing", Then(AddAll({1, 2, 3, 4, 5, 6, 7}), {{false, 99}, {false, -1}}),
       {1, 2, 3, 4, 5, 6, 7}, 12},
      {"removing from an empty list changes nothing", {{false, 7}}, {}, 0},
      {"the last removal frees the list", Then(AddAll({4}), {{false, 4}}), {}, 0},
      {"a freed list starts again with six", Then(AddAll({4}), {{false, 4}, {true, 8}}), {8}, 6},
      {"signed order, negatives first", AddAll({5, -3, 9, -20, 7, INTPTR_MIN, INTPTR_MAX}),
       {INTPTR_MIN, -20, -3, 5, 7, 9, INTPTR_MAX}, 12},
      {"descending registrations insert at the front", AddAll({9, 8, 7, 6, 5, 4, 3}), {3, 4, 5, 6, 7, 8, 9}, 12},
      {"removal of the first and the last", Then(AddAll({1, 2, 3, 4}), {{false, 1}, {false, 4}}), {2, 3}, 6},
  };
  // A new service per row, so no capacity or identity carries over from the previous row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    cCrossComm service;
    for (const ListStep& step : row.steps) {
      if (step.add) {
        service.AddRef(step.id);
      } else {
        service.RemoveRef(step.id);
      }
    }
    // Compared as a vector, so the order counts too: ascending by signed value, as the INTPTR_MIN
    // and negative rows show.
    EXPECT_EQ(service.Registered(), row.registered);
    EXPECT_EQ(service.Count(), static_cast<int32_t>(row.registered.size()));
    EXPECT_EQ(service.Capacity(), row.capacity);
  }
}

// The binary search's insertion point at every position, against an ordered set.
TEST(CrossCommList, RandomRegistrationsMatchAnOrderedSet) {
  // A fixed seed, so a failing round is the same on every run.
  std::mt19937 random(5);
  // A narrow range makes additions collide with stored ids, removals often hit, and 0 turn up now
  // and then.
  std::uniform_int_distribution<int> pick(-40, 40);
  for (int round = 0; round < 200; ++round) {
    cCrossComm service;
    std::set<intptr_t> expected;
    for (int step = 0; step < 60; ++step) {
      const intptr_t id = pick(random);
      // About two steps in three add, so the list grows past several capacity steps within a
      // round.
      if (random() % 3 != 0) {
        service.AddRef(id);
        // 0 stays out of the model because the service stores no 0, as the table's rows expect.
        if (id != 0) expected.insert(id);
      } else {
        service.RemoveRef(id);
        // Erasing an absent id leaves the set as it is, matching the expectation that RemoveRef of
        // an unknown identity changes nothing.
        expected.erase(id);
      }
      // Checked after every step, so the first step where the insertion point goes wrong stops the
      // round.
      ASSERT_EQ(service.Registered(), std::vector<intptr_t>(expected.begin(), expected.end()));
      ASSERT_GE(service.Capacity(), service.Count());
    }
  }
}

// ---- The mouse-over broker.

// A member of a group that records its callbacks; with `releaseAgain` it clears the holder from
// inside its own callback, as a control stopping its own poll may do.
class RecordingMember final : public ICrossComm {
 public:
  // Keeps a reference to the test's call list, which must outlive the member.
  RecordingMember(std::vector<intptr_t>& calls, intptr_t id) : calls_(calls), id_(id) {}
  // The broker tests never ask a member for its service, so none is given.
  std::shared_ptr<cCrossComm> CrossTalkClass() const override { return nullptr; }
  // Records its id first; with `service` set it then clears the holder from inside the callback,
  // so the test can see whether the broker survives a re-entrant call.
  void ReleaseMouseCapture() override {
    calls_.push_back(id_);
    if (service != nullptr) service->CapturedControl(0);
  }
  cCrossComm* service = nullptr;

 private:
  std::vector<intptr_t>& calls_;
  intptr_t id_;
};

TEST(CrossCommCapture, CallsThePreviousHolderOnlyWhenAnotherValueIsSet) {
  struct Row {
    const char* name;
    std::vector<intptr_t> sets;      // values given to CapturedControl, in order
    std::vector<intptr_t> callbacks;  // holders called back, in order
    // The value CapturedControl() reports after all the sets.
    intptr_t holder;
  };
  const Row rows[] = {
      {"the first holder calls nobody", {11}, {}, 11},
      {"the same holder again calls nobody", {11, 11, 11}, {}, 11},
      {"another holder calls the previous one once", {11, 22}, {11}, 22},
      {"0 calls the holder", {22, 0}, {22}, 0},
      {"0 without a holder calls nobody", {0, 0}, {}, 0},
      {"each take-over calls the one before", {11, 22, 11, 0}, {11, 22, 11}, 0},
      {"an unregistered holder is not called", {33, 11}, {}, 11},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<intptr_t> calls;
    // Only 11 and 22 are registered with a member to call back; 33 in the last row is never
    // registered, so taking over from it calls nobody.
    RecordingMember first(calls, 11), second(calls, 22);
    cCrossComm service;
    service.AddRef(11, &first);
    service.AddRef(22, &second);
    for (const intptr_t value : row.sets) service.CapturedControl(value);
    EXPECT_EQ(calls, row.callbacks);
    EXPECT_EQ(service.CapturedControl(), row.holder);
  }
}

TEST(CrossCommCapture, UnregisteringTheHolderClearsItWithoutACallback) {
  std::vector<intptr_t> calls;
  RecordingMember member(calls, -8);
  cCrossComm service;
  service.AddRef(-8, &member);

  // RemoveRef of the current holder clears the holder to 0 and, as the call list stays empty,
  // calls nothing.
  service.CapturedControl(-8);
  service.RemoveRef(-8);
  EXPECT_EQ(service.CapturedControl(), 0);

  // An identity never registered, holding the state, is cleared the same way.
  service.CapturedControl(77);
  // 77 was never registered, yet removing it still clears the holder because it is the held value.
  service.RemoveRef(77);
  EXPECT_EQ(service.CapturedControl(), 0);

  // Once unregistered, a control is not called back any more.
  service.CapturedControl(-8);
  // -8 is no longer registered, so being replaced by 5 calls nobody.
  service.CapturedControl(5);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(service.CapturedControl(), 5);
}

// During the switch to 4 the old holder sets 0 from its callback; it must be called once and the
// outer set must still leave 4 as holder.
TEST(CrossCommCapture, AHolderThatClearsItselfInItsCallbackIsCalledOnce) {
  std::vector<intptr_t> calls;
  cCrossComm service;
  RecordingMember member(calls, 3);
  member.service = &service;
  service.AddRef(3, &member);
  service.CapturedControl(3);
  service.CapturedControl(4);
  EXPECT_EQ(calls, std::vector<intptr_t>{3});
  EXPECT_EQ(service.CapturedControl(), 4);
}

// ---- Groups and their GDI+ session.

// The headless window system, except that it keeps GDI+ sessions per window like the real one:
// the first request of a window gets a token, later ones -1.
class SessionWindowSystem final : public IWindowSystem {
 public:
  // Keeps a reference to the wrapped system, which must outlive this one.
  explicit SessionWindowSystem(IWindowSystem& inner) : inner_(inner) {}
  // Requests per top-level window; an entry appears at the first request for that window.
  std::map<WindowHandle, int> sessionRequests;

  // The count is read before it is incremented: two requests for one window give 7001 then -1, and
  // leave 2 in the map.
  int32_t StartWindowGdiPlusSession(WindowHandle topLevel) override {
    return sessionRequests[topLevel]++ == 0 ? 7001 : -1;
  }

  // Every other member is passed to the wrapped headless system unchanged.
  WindowHandle CreateTopLevelWindow(const std::string& title, const Rect& r, IWindowEvents* e) override {
    return inner_.CreateTopLevelWindow(title, r, e);
  }
  void DestroyWindow(WindowHandle w) override { inner_.DestroyWindow(w); }
  void ShowWindow(WindowHandle w, ShowCommand c) override { inner_.ShowWindow(w, c); }
  void MoveWindow(WindowHandle w, const Rect& r) override { inner_.MoveWindow(w, r); }
  Rect WindowRect(WindowHandle w) override { return inner_.WindowRect(w); }
  bool IsWindowVisible(WindowHandle w) override { return inner_.IsWindowVisible(w); }
  bool IsMinimised(WindowHandle w) override { return inner_.IsMinimised(w); }
  void SetWindowTitle(WindowHandle w, const std::string& t) override { inner_.SetWindowTitle(w, t); }
  Rect ScreenWorkArea(WindowHandle w) override { return inner_.ScreenWorkArea(w); }
  void Present(WindowHandle w, DeviceContext dc, const Rect& r) override { inner_.Present(w, dc, r); }
  void InvalidateWindow(WindowHandle w, const Rect& r) override { inner_.InvalidateWindow(w, r); }
  void SetMouseCapture(WindowHandle w) override { inner_.SetMouseCapture(w); }
  void ReleaseMouseCapture() override { inner_.ReleaseMouseCapture(); }
  uint32_t TickCount() override { return inner_.TickCount(); }
  TimerHandle SetTimer(uint32_t ms, std::function<void()> f) override { return inner_.SetTimer(ms, std::move(f)); }
  void KillTimer(TimerHandle t) override { inner_.KillTimer(t); }
  void PumpEvents() override { inner_.PumpEvents(); }
  int32_t RunMessageLoop() override { return inner_.RunMessageLoop(); }
  void QuitLoop(int32_t code) override { inner_.QuitLoop(code); }
  Point CursorPosition() override { return inner_.CursorPosition(); }
  WindowHandle WindowFromPoint(Point p) override { return inner_.WindowFromPoint(p); }
  Size MeasureText(const FontSpec& f, const std::string& s, uint32_t fmt, int32_t wrap) override {
    return inner_.MeasureText(f, s, fmt, wrap);
  }
  void DrawText(DeviceContext dc, const FontSpec& f, const std::string& s, const Rect& box, uint32_t color,
                uint32_t fmt) override {
    inner_.DrawText(dc, f, s, box, color, fmt);
  }
  uint32_t SystemColor(int32_t index) override { return inner_.SystemColor(index); }
  int32_t MessageBox(WindowHandle o, const std::string& t, const std::string& c, uint32_t s) override {
    return inner_.MessageBox(o, t, c, s);
  }
  void Beep(uint32_t type) override { inner_.Beep(type); }
  bool BrowseForFolder(WindowHandle o, const std::string& t, std::string& p) override {
    return inner_.BrowseForFolder(o, t, p);
  }
  void ShowToolTip(WindowHandle w, Point p, const std::string& t) override { inner_.ShowToolTip(w, p, t); }
  void HideToolTip() override { inner_.HideToolTip(); }
  void ReportEvent(uint32_t type, const std::string& t) override { inner_.ReportEvent(type, t); }
  WindowHandle CreateLayeredPopup(WindowHandle o) override { return inner_.CreateLayeredPopup(o); }
  bool UpdateLayeredPopup(WindowHandle p, const c32bppDIB& i, Point at, uint8_t a) override {
    return inner_.UpdateLayeredPopup(p, i, at, a);
  }
  bool LayeredWindowsAvailable() override { return inner_.LayeredWindowsAvailable(); }
  ObserverHandle ObserveMessages(WindowHandle w, std::function<void(const WindowMessage&)> f) override {
    return inner_.ObserveMessages(w, std::move(f));
  }
  void StopObserving(ObserverHandle o) override { inner_.StopObserving(o); }
  WindowOwner OwnerOfWindow(WindowHandle w) override { return inner_.OwnerOfWindow(w); }

 private:
  // Not owned; the fixture hands in the default headless system.
  IWindowSystem& inner_;
};

// Images that see GDI+ as working: the memory backend without its "no GDI+" flag, and a bridge
// that answers the probe.
class WorkingGdiPlus final : public IGdiPlusBridge {
 public:
  // The probe always reports success, while loading, saving and rendering all return false, so the
  // session logic runs without anything being drawn.
  bool isGDIplusOk(uint32_t&, bool) override { return true; }
  bool LoadWithGdiPlus(const std::string&, c32bppDIB&, uint32_t) override { return false; }
  bool LoadWithGdiPlus(const uint8_t*, std::size_t, c32bppDIB&, uint32_t) override { return false; }
  bool SaveToPNG(std::vector<uint8_t>&, const c32bppDIB&, uint32_t) override { return false; }
  bool RenderWithGdiPlus(const c32bppDIB&, DeviceContext, float, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int32_t, int32_t, int32_t, bool, int32_t, uint32_t, float) override {
    return false;
  }
};
class GdiPlusCapableBackend final : public ForwardingDibBackend {
 public:
  // The wrapped backend's flags with only the kNoGdiPlus bit cleared.
  uint32_t InitialCapabilityFlags() override { return inner_.InitialCapabilityFlags() & ~capability::kNoGdiPlus; }
};

// A windowless control of a group: it joins its group's service like the image control.
class GroupMember : public WindowlessControl, public ICrossComm {
 public:
  // -1 is passed to WindowlessControl as it stands; className defaults to "PngImage", and a
  // different class name ends up with a separate service, as the ToggleImage member shows.
  GroupMember(std::string name, const char* className = "PngImage")
      : WindowlessControl(std::move(name), -1), className_(className) {}
  // Unregisters its identity, since the shared service can outlive any one member.
  ~GroupMember() override {
    if (service_) service_->RemoveRef(static_cast<intptr_t>(Identity()));
  }
  const char* ClassName() const override { return className_; }
  void OnPaint(DeviceContext, const Rect&) override {}
  std::shared_ptr<cCrossComm> CrossTalkClass() const override { return service_; }
  // Counts the broker's callbacks instead of touching a real capture.
  void ReleaseMouseCapture() override { ++releases; }

  // Passes itself both as the control and as the callback target; the returned shared service is
  // kept, and so held alive, by this member.
  void Join(const c32bppDIB& source) { service_ = JoinSharedService(*this, *this, source); }
  int releases = 0;

 private:
  const char* className_;
  std::shared_ptr<cCrossComm> service_;
};

// A second parent inside the form: members added to it form a group separate from the form's own.
class ButtonControl final : public UserControl {
 public:
  ButtonControl() : UserControl("Button", -1) {}
  const char* ClassName() const override { return "SkinButton"; }
};

class SharedServiceTest : public ::testing::Test {
 protected:
  // The session-counting system is installed before the form exists, so the form's window comes
  // from it.
  void SetUp() override {
    InstallWindowSystem(&windows_);
    form_ = std::make_unique<Form>("Main");
    form_->Move(0, 0, 3000, 2000);
  }
  // The form is destroyed while the window system is still installed, so its windows are torn down
  // through it.
  void TearDown() override {
    form_.reset();
    InstallWindowSystem(nullptr);
  }
  // The backend and bridge are installed only while the source is made; the assertion after
  // uninstalling shows the image keeps the GDI+ state it saw when constructed.
  void UseWorkingGdiPlus() {
    InstallDibBackend(&backend_);
    InstallGdiPlusBridge(&bridge_);
    source_ = std::make_unique<c32bppDIB>();
    InstallGdiPlusBridge(nullptr);
    InstallDibBackend(nullptr);
    ASSERT_TRUE(source_->isGDIplusEnabled());
  }

  // Wraps the default headless system, adding only the per-window session count.
  SessionWindowSystem windows_{DefaultHeadlessWindowSystem()};
  GdiPlusCapableBackend backend_;
  WorkingGdiPlus bridge_;
  // Made with the fixture, before any backend is installed here; tests that need GDI+ replace it
  // through UseWorkingGdiPlus.
  std::unique_ptr<c32bppDIB> source_ = std::make_unique<c32bppDIB>();
  std::unique_ptr<Form> form_;
};

TEST_F(SharedServiceTest, ControlsOfOneParentShareOneServiceAndEachParentHasItsOwn) {
  GroupMember& a = form_->Add(std::make_unique<GroupMember>("A"));
  GroupMember& b = form_->Add(std::make_unique<GroupMember>("B"));
  GroupMember& other = form_->Add(std::make_unique<GroupMember>("Other", "ToggleImage"));
  ButtonControl& button = form_->Add(std::make_unique<ButtonControl>());
  GroupMember& c = button.Add(std::make_unique<GroupMember>("C"));
  GroupMember& d = button.Add(std::make_unique<GroupMember>("D"));

  // All five join with the same source, so only their parents and class names decide which service
  // each gets.
  for (GroupMember* member : {&a, &b, &other, &c, &d}) member->Join(*source_);

  EXPECT_EQ(a.CrossTalkClass(), b.CrossTalkClass());
  EXPECT_EQ(c.CrossTalkClass(), d.CrossTalkClass());
  EXPECT_NE(a.CrossTalkClass(), c.CrossTalkClass());
  EXPECT_NE(a.CrossTalkClass(), other.CrossTalkClass());
  // A and B share the form's service; Other, of another class, has its own with one member.
  EXPECT_EQ(a.CrossTalkClass()->Count(), 2);
  EXPECT_EQ(c.CrossTalkClass()->Count(), 2);
  EXPECT_EQ(other.CrossTalkClass()->Count(), 1);

  // Without GDI+ nobody asks for a session.
  EXPECT_TRUE(windows_.sessionRequests.empty());
  // A service that never asked for a session holds token 0.
  EXPECT_EQ(a.CrossTalkClass()->gdiToken(), 0);

  // The broker works across the group: B taking over calls A back.
  a.CrossTalkClass()->CapturedControl(static_cast<intptr_t>(a.Identity()));
  b.CrossTalkClass()->CapturedControl(static_cast<intptr_t>(b.Identity()));
  EXPECT_EQ(a.releases, 1);
  EXPECT_EQ(b.releases, 0);

  // The service outlives the control that made it, for the rest of the group.
  const std::shared_ptr<cCrossComm> service = b.CrossTalkClass();
  // A's removal unregisters its identity, so only B's remains in the service.
  form_->RemoveChild(a);
  EXPECT_EQ(service->Registered(), std::vector<intptr_t>{static_cast<intptr_t>(b.Identity())});
}

TEST_F(SharedServiceTest, TheFirstGroupOfAWindowStartsTheSessionAndTheSecondBorrowsIt) {
  UseWorkingGdiPlus();
  GroupMember& a = form_->Add(std::make_unique<GroupMember>("A"));
  ButtonControl& button = form_->Add(std::make_unique<ButtonControl>());
  GroupMember& c = button.Add(std::make_unique<GroupMember>("C"));
  // Showing creates the top-level window that the groups ask for a session.
  form_->Show();
  ASSERT_NE(form_->Window(), 0u);

  a.Join(*source_);
  c.Join(*source_);
  // The form's group asks first and gets the token; the button's group asks the same window and
  // gets -1, so it borrows.
  EXPECT_EQ(a.CrossTalkClass()->gdiToken(), 7001);
  EXPECT_EQ(c.CrossTalkClass()->gdiToken(), -1);
  EXPECT_EQ(c.CrossTalkClass()->ImageToken(), 0xFFFFFFFFu);
  EXPECT_EQ(windows_.sessionRequests[form_->Window()], 2);

  // A later member of a group joins its service and asks for nothing.
  GroupMember& b = form_->Add(std::make_unique<GroupMember>("B"));
  b.Join(*source_);
  EXPECT_EQ(b.CrossTalkClass(), a.CrossTalkClass());
  // Joining an existing service makes no further request: the count stays at the two from before.
  EXPECT_EQ(windows_.sessionRequests[form_->Window()], 2);
}

// The form is never shown, so there is no window to ask: no request is made and the token stays 0.
TEST_F(SharedServiceTest, AContainerWithoutAWindowGetsNoSession) {
  UseWorkingGdiPlus();
  GroupMember& a = form_->Add(std::make_unique<GroupMember>("A"));
  a.Join(*source_);
  EXPECT_EQ(a.CrossTalkClass()->gdiToken(), 0);
  EXPECT_TRUE(windows_.sessionRequests.empty());
}

#if defined(_WIN32)
// The same on the real system: its window system, GDI+ and the keeper of a window's session.
class SharedServiceOnWin32 : public ::testing::Test {
 protected:
  // Real backend, bridge and window system, with a hook that records each GDI+ token the keeper
  // shuts down.
  void SetUp() override {
    win32::InstallDibSectionBackend();
    win32::InstallWin32GdiPlusBridge();
    InstallWindowSystem(&windows_);
    win32::SetGdiPlusShutdownHook([this](uint32_t token) { ended_.push_back(token); });
  }
  void TearDown() override {
    // The hook is cleared first, so a shutdown that arrives later cannot write into this fixture's
    // vector.
    win32::SetGdiPlusShutdownHook({});
    InstallWindowSystem(nullptr);
    InstallGdiPlusBridge(nullptr);
    InstallDibBackend(nullptr);
  }

  win32::Win32WindowSystem windows_;
  std::vector<uint32_t> ended_;
};

TEST_F(SharedServiceOnWin32, GroupsOfAFormShareTheSessionItsKeeperEndsAfterTheForm) {
  auto form = std::make_unique<Form>("Main");
  form->Move(0, 0, 3000, 2000);
  GroupMember& a = form->Add(std::make_unique<GroupMember>("A"));
  ButtonControl& button = form->Add(std::make_unique<ButtonControl>());
  GroupMember& c = button.Add(std::make_unique<GroupMember>("C"));
  form->Show();
  ASSERT_NE(form->Window(), 0u);

  c32bppDIB source;
  // With the DIB-section backend and the system's GDI+ bridge installed, a fresh image sees GDI+
  // as usable.
  ASSERT_TRUE(source.isGDIplusEnabled());
  a.Join(source);
  c.Join(source);
  const int32_t token = a.CrossTalkClass()->gdiToken();
  // A real session token is neither 0 (none) nor -1 (borrowed).
  EXPECT_NE(token, 0);
  EXPECT_NE(token, -1);
  EXPECT_EQ(c.CrossTalkClass()->gdiToken(), -1);
  // The keeper of the session is a child window of the form, found by its class and title.
  EXPECT_NE(FindWindowExW(reinterpret_cast<HWND>(form->Window()), nullptr, win32::kGdiPlusKeeperClass,
                          win32::kGdiPlusKeeperTitle),
            nullptr);

  // An image of the group draws in the group's session.
  source.gdiToken(a.CrossTalkClass()->ImageToken());
  ASSERT_TRUE(source.InitializeDIB(4, 4));
  c32bppDIB canvas;
  ASSERT_TRUE(canvas.InitializeDIB(8, 8));
  EXPECT_TRUE(source.Render(canvas.LoadDIBinDC(true), 0, 0, 8, 8, 0, 0, 4, 4, 50, true, true, nullptr, 0));
  // Takes the canvas back out of the device context it was loaded into for drawing.
  canvas.LoadDIBinDC(false);

  form->Close();
  // Closing the form does not end the session at once; the keeper ends it later through the
  // message queue.
  EXPECT_TRUE(ended_.empty());
  // Pumps for up to two seconds, until the shutdown hook has recorded a token.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (ended_.empty() && std::chrono::steady_clock::now() < end) {
    windows_.PumpEvents();
    Sleep(1);
  }
  // Exactly one session ends, and it is the one the form's group started.
  EXPECT_EQ(ended_, std::vector<uint32_t>{static_cast<uint32_t>(token)});
}
#endif

}  // namespace
}  // namespace tarvix
