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

namespace tarvix::demo_form {
namespace {

// The screen pixels of a window's client area, as the user sees them.
bool ReadWindowFromScreen(HWND window, c32bppDIB& picture) {
  RECT client{};
  if (!GetClientRect(window, &client)) return false;
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  if (!picture.InitializeDIB(client.right, client.bottom)) return false;
  const DeviceContext dc = picture.LoadDIBinDC(true);
  HDC screen = GetDC(nullptr);
  const BOOL copied = BitBlt(reinterpret_cast<HDC>(dc), 0, 0, client.right, client.bottom, screen, origin.x, origin.y,
                             SRCCOPY);
  ReleaseDC(nullptr, screen);
  GdiFlush();
  picture.LoadDIBinDC(false);
  return copied != FALSE;
}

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
  for (uint8_t* p = shown.BitsPointer(); p < shown.BitsPointer() + shown.ByteCount(); p += 4) p[3] = 255;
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
