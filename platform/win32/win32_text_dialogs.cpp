// Text, system colours, the system's dialogs, tool tips and the event log of the Win32 window
// system.
//
// Labels ask for "微软雅黑" in the GB2312 character set; where that face is missing, the system's
// font mapping (or a font substitute) picks a CJK face for the character set, so Chinese still
// renders.
#include "platform/win32/win32_window_system.h"

#include "platform/win32/win32_window_state.h"

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include "platform/win32/com_scope.h"
#include "platform/win32/shell_library.h"

namespace tarvix::win32 {
namespace {

UINT DrawTextFlags(uint32_t format) {
  UINT flags = DT_NOPREFIX | DT_TOP;
  if ((format & text_format::kWordWrap) != 0) flags |= DT_WORDBREAK;
  switch (format & 3u) {
    case text_format::kCenter: flags |= DT_CENTER; break;
    case text_format::kRight: flags |= DT_RIGHT; break;
    default: flags |= DT_LEFT; break;
  }
  return flags;
}

int Length(const std::wstring& text) { return static_cast<int>(std::min<std::size_t>(text.size(), 0x7FFFFFFF)); }

// The event source: the program's file name without its folder and extension.
std::wstring EventSourceName() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, std::min<DWORD>(length, MAX_PATH));
  if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) name.erase(0, slash + 1);
  if (const auto dot = name.find_last_of(L'.'); dot != std::wstring::npos && dot > 0) name.erase(dot);
  return name.empty() ? std::wstring(L"Application") : name;
}

// Starts the folder picker on the folder it was given.
int CALLBACK PreselectFolder(HWND dialog, UINT message, LPARAM /*lParam*/, LPARAM start) {
  if (message == BFFM_INITIALIZED && start != 0) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, start);
  return 0;
}

}  // namespace

HFONT Win32WindowSystem::State::Font(const FontSpec& wanted, HDC dc) {
  int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
  if (dpi <= 0) dpi = 96;
  // Points at the device's resolution, as a character height (negative: without the leading).
  const double points = std::isfinite(wanted.size) ? std::clamp(wanted.size, 1.0, 1000.0) : 9.0;
  const auto height = static_cast<int32_t>(-std::lround(points * dpi / 72.0));
  const int32_t charset = wanted.charset & 0xFF;
  const auto key = std::make_tuple(wanted.name, height, charset, wanted.bold, wanted.italic, wanted.underline);
  const auto found = fonts.find(key);
  if (found != fonts.end()) return found->second.get();
  std::wstring face = WideFromUtf8(wanted.name);
  face.resize(std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
  GdiObject<HFONT> font(CreateFontW(height, 0, 0, 0, wanted.bold ? FW_BOLD : FW_NORMAL, wanted.italic ? TRUE : FALSE,
                                    wanted.underline ? TRUE : FALSE, FALSE, static_cast<DWORD>(charset),
                                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                    DEFAULT_PITCH | FF_DONTCARE, face.c_str()));
  const HFONT made = font.get();
  if (made != nullptr) fonts.emplace(key, std::move(font));
  return made;
}

void Win32WindowSystem::State::DestroyToolTip() {
  if (toolTip != nullptr && IsWindow(toolTip)) ::DestroyWindow(toolTip);
  toolTip = nullptr;
}

// ---- Text.

Size Win32WindowSystem::MeasureText(const FontSpec& font, const std::string& utf8, uint32_t format,
                                    int32_t wrapWidth) {
  const MemoryDC dc(nullptr);
  if (dc.get() == nullptr) return {};
  const Selection selected(dc.get(), state_->Font(font, dc.get()));
  const std::wstring text = WideFromUtf8(utf8);
  const bool wrap = (format & text_format::kWordWrap) != 0;
  RECT box{0, 0, wrap ? std::max(1, wrapWidth) : 0, 0};
  DrawTextW(dc.get(), text.c_str(), Length(text), &box, DrawTextFlags(format) | DT_CALCRECT);
  return {box.right - box.left, box.bottom - box.top};
}

void Win32WindowSystem::DrawText(DeviceContext dc, const FontSpec& font, const std::string& utf8, const Rect& box,
                                 uint32_t colorRef, uint32_t format) {
  const HDC hdc = reinterpret_cast<HDC>(dc);
  if (hdc == nullptr || box.Empty() || utf8.empty()) return;
  const Selection selected(hdc, state_->Font(font, hdc));
  const int previousMode = SetBkMode(hdc, TRANSPARENT);
  const COLORREF previousColor = SetTextColor(hdc, colorRef & 0xFFFFFF);
  const std::wstring text = WideFromUtf8(utf8);
  RECT area = ToRECT(box);
  DrawTextW(hdc, text.c_str(), Length(text), &area, DrawTextFlags(format));
  SetTextColor(hdc, previousColor);
  SetBkMode(hdc, previousMode);
  GdiFlush();  // the engine reads the section's pixels directly next
}

uint32_t Win32WindowSystem::SystemColor(int32_t index) { return GetSysColor(index & 0xFF); }

// ---- Dialogs and sounds.

int32_t Win32WindowSystem::MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                                      uint32_t style) {
  return MessageBoxW(ToHwnd(owner), WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(), style);
}

void Win32WindowSystem::Beep(uint32_t type) { MessageBeep(type); }

bool Win32WindowSystem::BrowseForFolder(WindowHandle owner, const std::string& title, std::string& path) {
  const ShellFunctions& shell = ShellLibrary();
  if (shell.browseForFolder == nullptr || shell.getPathFromIDList == nullptr) return false;
  const ComScope com;
  const std::wstring heading = WideFromUtf8(title);
  const std::wstring start = WideFromUtf8(path);
  wchar_t displayName[MAX_PATH] = {};
  BROWSEINFOW info{};
  info.hwndOwner = ToHwnd(owner);
  info.pszDisplayName = displayName;
  info.lpszTitle = heading.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = PreselectFolder;
  info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE chosen = shell.browseForFolder(&info);
  if (chosen == nullptr) return false;
  wchar_t folder[MAX_PATH] = {};
  const bool found = shell.getPathFromIDList(chosen, folder) != FALSE;
  CoTaskMemFree(chosen);
  if (found) path = Utf8FromWide(folder);
  return found;
}

void Win32WindowSystem::ShowToolTip(WindowHandle window, Point screen, const std::string& text) {
  State& state = *state_;
  const HWND owner = ToHwnd(window);
  // One tracking tip, made again when its owner changed or went away.
  if (state.toolTip != nullptr && (!IsWindow(state.toolTip) || GetWindow(state.toolTip, GW_OWNER) != owner)) {
    state.DestroyToolTip();
  }
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V1_SIZE;
  tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
  tool.hwnd = owner;
  tool.uId = 1;
  std::wstring tip = WideFromUtf8(text);
  tool.lpszText = tip.data();
  if (state.toolTip == nullptr) {
    // The tip is the common controls' window: their library is loaded now, on the first tip.
    const CommonControls& library = CommonControlsLibrary();
    if (!library.complete) return;
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    library.initCommonControlsEx(&controls);
    state.toolTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
    if (state.toolTip == nullptr) return;
    SendMessageW(state.toolTip, TTM_SETMAXTIPWIDTH, 0, 600);  // line breaks in the text are kept
    SendMessageW(state.toolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  } else {
    SendMessageW(state.toolTip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  // Below the pointer, as the system shows its own tips: a tip under the pointer would take it
  // from the control it describes, which would see the pointer leave (a highlight fading out).
  const int32_t below = screen.y + GetSystemMetrics(SM_CYCURSOR) * 3 / 4;
  SendMessageW(state.toolTip, TTM_TRACKPOSITION, 0,
               MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(screen.x)), static_cast<WORD>(static_cast<int16_t>(below))));
  SendMessageW(state.toolTip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
}

void Win32WindowSystem::HideToolTip() {
  State& state = *state_;
  if (state.toolTip == nullptr || !IsWindow(state.toolTip)) return;
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V1_SIZE;
  tool.hwnd = GetWindow(state.toolTip, GW_OWNER);
  tool.uId = 1;
  SendMessageW(state.toolTip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
}

void Win32WindowSystem::ReportEvent(uint32_t type, const std::string& text) {
  const HANDLE source = RegisterEventSourceW(nullptr, EventSourceName().c_str());
  if (source == nullptr) return;
  const std::wstring message = WideFromUtf8(text);
  const wchar_t* strings[] = {message.c_str()};
  ReportEventW(source, static_cast<WORD>(type), 0, 0, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
}

}  // namespace tarvix::win32
