// Text, layered popups, dialogs and tool tips of the Win32 window system.
#if defined(_WIN32)
#include "tests/platform/win32/window_system_test_support.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "imaging/c32bppDIB.h"
#include "platform/win32/win32_window_state.h"

namespace tarvix::win32 {
namespace {

const FontSpec kLabelFont{"微软雅黑", 12.0, 134, false, false, false};

// A white, opaque canvas in a DIB section, selected into its device context.
struct Canvas {
  c32bppDIB dib;
  DeviceContext dc = 0;
  Canvas(int32_t width, int32_t height) {
    dib.InitializeDIB(width, height);
    for (int32_t y = 0; y < height; ++y) std::memset(dib.Row(y), 0xFF, static_cast<std::size_t>(width) * 4);
    dc = dib.LoadDIBinDC(true);
  }
  ~Canvas() { dib.LoadDIBinDC(false); }
  bool White(int32_t x, int32_t y) const {
    const uint8_t* p = dib.Row(y) + x * 4;
    return p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
  }
  int32_t Changed(const Rect& area) const {
    int32_t n = 0;
    for (int32_t y = area.top; y < area.bottom; ++y) {
      for (int32_t x = area.left; x < area.right; ++x) n += White(x, y) ? 0 : 1;
    }
    return n;
  }
};

TEST_F(Win32Windows, MeasuredTextGrowsWithItsTextAndWrapsToTheWidth) {
  const Size one = system.MeasureText(kLabelFont, "安", text_format::kLeft, 0);
  const Size four = system.MeasureText(kLabelFont, "安装向导", text_format::kLeft, 0);
  EXPECT_GT(one.width, 8);
  EXPECT_GE(one.height, 14);  // 12 points at 96 dpi: 16 pixels of character height
  EXPECT_EQ(four.height, one.height);
  EXPECT_NEAR(four.width, 4 * one.width, 2);
  const Size wrapped = system.MeasureText(kLabelFont, "Install into the folder below", text_format::kWordWrap, 90);
  const Size line = system.MeasureText(kLabelFont, "Install into the folder below", text_format::kLeft, 0);
  EXPECT_LE(wrapped.width, 90);
  EXPECT_GE(wrapped.height, 2 * line.height);
  const Size bold = system.MeasureText(FontSpec{"微软雅黑", 12.0, 134, true, false, false}, "Setup", 0, 0);
  EXPECT_GE(bold.width, system.MeasureText(kLabelFont, "Setup", 0, 0).width);
}

// Chinese draws real glyphs (two characters differ, which boxes for missing glyphs would not),
// inside its box only: in GB2312, the labels' character set, and in the others too.
TEST_F(Win32Windows, ChineseTextDrawsGlyphsInsideTheBoxAndTheClip) {
  for (const int32_t charset : {134, 1, 0}) {
    SCOPED_TRACE(::testing::Message() << "character set " << charset);
    const FontSpec font{"微软雅黑", 12.0, charset, false, false, false};
    Canvas first(40, 30), second(40, 30);
    const Rect box = Rect::FromSize(4, 4, 32, 22);
    system.DrawText(first.dc, font, "安", box, 0x000000, text_format::kLeft);
    system.DrawText(second.dc, font, "装", box, 0x000000, text_format::kLeft);
    EXPECT_GT(first.Changed(box), 20);
    EXPECT_EQ(first.Changed(Rect::FromSize(0, 0, 40, 30)), first.Changed(box));
    int32_t differing = 0;
    for (int32_t y = 0; y < 30; ++y) {
      for (int32_t x = 0; x < 40; ++x) differing += first.White(x, y) != second.White(x, y) ? 1 : 0;
    }
    EXPECT_GT(differing, 20);
  }

  // With an origin and a clip on the context: the text lands shifted and cut to the clip.
  Canvas clipped(80, 40);
  DibBackend().SetDrawingOrigin(clipped.dc, 20, 5);
  DibBackend().SetClipRect(clipped.dc, 20, 5, 34, 40);  // surface pixels: the left of the box only
  system.DrawText(clipped.dc, kLabelFont, "安装向导", Rect::FromSize(0, 0, 60, 30), 0x0000FF, text_format::kLeft);
  const Rect clip{20, 5, 34, 40};
  EXPECT_GT(clipped.Changed(clip), 10);
  EXPECT_EQ(clipped.Changed(Rect::FromSize(0, 0, 80, 40)), clipped.Changed(clip));
  // The colour is the one asked for (red as 0x00BBGGRR), wherever a glyph is solid.
  bool sawRed = false;
  for (int32_t y = clip.top; y < clip.bottom; ++y) {
    for (int32_t x = clip.left; x < clip.right; ++x) {
      const uint8_t* p = clipped.dib.Row(y) + x * 4;
      sawRed = sawRed || (p[2] > 200 && p[1] < 60 && p[0] < 60);
    }
  }
  EXPECT_TRUE(sawRed);
}

TEST_F(Win32Windows, AlignedTextSitsAtTheLeftCentreOrRightOfItsBox) {
  struct Case {
    const char* name;
    uint32_t format;
    int32_t minLeft, maxLeft;  // where the first inked column may be
  } cases[] = {
      {"left", text_format::kLeft, 0, 6},
      {"centre", text_format::kCenter, 40, 60},
      {"right", text_format::kRight, 80, 120},
  };
  const Size size = system.MeasureText(kLabelFont, "安装", text_format::kLeft, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(150 + size.width, 30);
    system.DrawText(canvas.dc, kLabelFont, "安装", Rect::FromSize(0, 0, 100 + size.width, 30), 0, c.format);
    int32_t firstColumn = -1;
    for (int32_t x = 0; x < canvas.dib.Width() && firstColumn < 0; ++x) {
      if (canvas.Changed(Rect::FromSize(x, 0, 1, 30)) > 0) firstColumn = x;
    }
    EXPECT_GE(firstColumn, c.minLeft);
    EXPECT_LE(firstColumn, c.maxLeft);
  }
}

// The window shadow's popup: layered, click-through, of the dialog class, owned by the form and
// next to it in the z-order (the system keeps an owned window above its owner), at the image's
// place and size.
TEST_F(Win32Windows, LayeredPopupShowsItsImageBesideItsOwner) {
  ASSERT_TRUE(system.LayeredWindowsAvailable());
  RecordingEvents events;
  const WindowHandle form = system.CreateTopLevelWindow("owner", Rect::FromSize(200, 200, 100, 80), &events);
  system.ShowWindow(form, ShowCommand::kShow);
  KeepOnTop(form);
  const WindowHandle popup = system.CreateLayeredPopup(form);
  ASSERT_NE(popup, 0u);
  const HWND hwnd = reinterpret_cast<HWND>(popup);
  const LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  EXPECT_EQ(exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOPARENTNOTIFY),
            WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOPARENTNOTIFY);
  EXPECT_NE(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_POPUP, 0);
  wchar_t className[16] = {};
  GetClassNameW(hwnd, className, 16);
  EXPECT_EQ(std::wstring(className), L"#32770");
  EXPECT_EQ(GetWindow(hwnd, GW_OWNER), reinterpret_cast<HWND>(form));

  c32bppDIB image;
  ASSERT_TRUE(image.InitializeDIB(120, 100));
  for (int32_t y = 0; y < 100; ++y) {
    for (int32_t x = 0; x < 120; ++x) {
      uint8_t* p = image.Row(y) + x * 4;
      const bool solid = x >= 10 && y >= 10;  // a transparent band on the top and the left
      p[0] = 0;
      p[1] = solid ? 200 : 0;
      p[2] = 0;
      p[3] = solid ? 255 : 0;
    }
  }
  ASSERT_TRUE(system.UpdateLayeredPopup(popup, image, {190, 190}, 255));
  system.ShowWindow(popup, ShowCommand::kShow);
  system.PumpEvents();
  EXPECT_EQ(system.WindowRect(popup), Rect::FromSize(190, 190, 120, 100));
  EXPECT_EQ(GetWindow(reinterpret_cast<HWND>(form), GW_HWNDPREV), hwnd);
  EXPECT_TRUE(system.IsWindowVisible(popup));
  EXPECT_NE(GetForegroundWindow(), hwnd);  // shown without taking the activation
  // Click-through: the point over the popup alone is not one of our windows; over the form it is.
  EXPECT_EQ(system.WindowFromPoint({300, 280}), 0u);
  EXPECT_EQ(system.WindowFromPoint({250, 250}), form);

  EXPECT_FALSE(system.UpdateLayeredPopup(popup, c32bppDIB{}, {0, 0}, 255));  // no image
  system.DestroyWindow(form);
  EXPECT_FALSE(IsWindow(hwnd));  // owned: gone with its form
}

// The dialogs run their own modal loops; our timers still tick in them, which lets a test
// answer them from inside.
HWND FindDialog(const wchar_t* caption) {
  struct Search {
    const wchar_t* caption;
    HWND found;
  } search{caption, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<Search*>(context);
        wchar_t text[64] = {};
        GetWindowTextW(hwnd, text, 64);
        if (IsWindowVisible(hwnd) && std::wstring(text) == s->caption) {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST_F(Win32Windows, MessageBoxShowsTheTextAndReturnsTheButtonChosen) {
  struct Case {
    const char* name;
    uint32_t style;
    int button;  // pressed from a timer
    int32_t answer;
  } cases[] = {
      {"ok cancel, cancel", message_box::kOkCancel | message_box::kIconExclamation, IDCANCEL,
       message_box::kAnswerCancel},
      {"yes no, no", message_box::kYesNo | message_box::kIconQuestion, IDNO, message_box::kAnswerNo},
      {"ok", message_box::kOk | message_box::kIconInformation, IDOK, message_box::kAnswerOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring shownText;
    TimerHandle answer = 0;
    answer = system.SetTimer(20, [&] {
      const HWND box = FindDialog(L"安装提示");
      if (box == nullptr) return;
      system.KillTimer(answer);
      wchar_t text[64] = {};
      GetDlgItemTextW(box, 0xFFFF, text, 64);  // the message's static text
      shownText = text;
      PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(c.button), 0);
    });
    EXPECT_EQ(system.MessageBox(0, "确定要退出安装吗？", "安装提示", c.style), c.answer);
    EXPECT_EQ(shownText, L"确定要退出安装吗？");
    system.KillTimer(answer);
  }
}

TEST_F(Win32Windows, FolderPickerStartsAtTheGivenFolderAndReturnsTheChoice) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = temp;
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  const std::string start = Utf8FromWide(folder.c_str());
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "OK" : "Cancel");
    TimerHandle answer = 0;
    answer = system.SetTimer(50, [&] {
      const HWND dialog = FindDialog(L"Browse for Folder");
      if (dialog == nullptr) return;
      system.KillTimer(answer);
      PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(accept ? IDOK : IDCANCEL), 0);
    });
    std::string path = start;
    EXPECT_EQ(system.BrowseForFolder(0, "选择安装目录", path), accept);
    EXPECT_EQ(path, start);  // the folder it started on, or unchanged when cancelled
    system.KillTimer(answer);
  }
}

TEST_F(Win32Windows, ToolTipFollowsShowAndHide) {
  RecordingEvents events;
  const WindowHandle form = system.CreateTopLevelWindow("tips", Rect::FromSize(100, 100, 200, 100), &events);
  system.ShowWindow(form, ShowCommand::kShow);
  const auto tip = [&] { return FindWindowW(TOOLTIPS_CLASSW, nullptr); };
  system.ShowToolTip(form, {150, 150}, "最小化");
  system.PumpEvents();
  ASSERT_NE(tip(), nullptr);
  EXPECT_TRUE(IsWindowVisible(tip()));
  // Shown below the pointer's point, not over it: a tip under the pointer takes it from the
  // control it describes (which then sees the pointer leave) and catches its clicks.
  RECT shown{};
  GetWindowRect(tip(), &shown);
  EXPECT_FALSE(PtInRect(&shown, POINT{150, 150}));
  EXPECT_GT(shown.top, 150);
  system.ShowToolTip(form, {160, 150}, "关闭");
  EXPECT_TRUE(IsWindowVisible(tip()));
  system.HideToolTip();
  system.PumpEvents();
  EXPECT_FALSE(IsWindowVisible(tip()));
  system.DestroyWindow(form);
  system.HideToolTip();  // its owner gone with the form: nothing happens
  system.ShowToolTip(0, {10, 10}, "again");
  system.HideToolTip();
}

}  // namespace
}  // namespace tarvix::win32
#endif
