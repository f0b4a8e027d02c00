// The demonstration form on a real window (the build's Xvfb under Wine): the pixels the window
// shows on the screen are read back, kept as a screenshot (artifacts/demo-form-win32.png) and
// checked against the same layout probes as the headless run.
#if defined(_WIN32)
#include <windows.h>
#include <gtest/gtest.h>

#include <vector>

#include "imaging/gdiplus_bridge.h"
#include "platform/win32/win32_platform.h"
#include "tests/platform/demo_form_support.h"
#include "tests/platform/win32/screen_reading.h"

namespace tarvix::demo_form {
namespace {

using testing::ReadWindowFromScreen;

TEST(DemoFormWin32, ShowsTheSameLayoutOnARealWindow) {
  win32::InstallWin32Platform();
  std::unique_ptr<Form> form = MakeDemoForm();
  ASSERT_NE(form, nullptr);
  form->Show();
  const HWND window = reinterpret_cast<HWND>(form->Window());
  ASSERT_NE(window, nullptr);
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // Let the system deliver the first paints.
  for (int round = 0; round < 20; ++round) {
    WindowSystem().PumpEvents();
    Sleep(10);
  }
  ExpectLayout(form->BackBuffer());

  c32bppDIB shown;
  ASSERT_TRUE(ReadWindowFromScreen(window, shown));
  ExpectLayout(shown);
  std::vector<uint8_t> png;
  ASSERT_TRUE(shown.SaveToStream_PNG(png));
  KeepScreenshot(png, "demo-form-win32.png");
  form->Close();
  form.reset();
  shown.DestroyDIB();
  InstallWindowSystem(nullptr);
  InstallGdiPlusBridge(nullptr);
  InstallDibBackend(nullptr);
}

}  // namespace
}  // namespace tarvix::demo_form
#endif
