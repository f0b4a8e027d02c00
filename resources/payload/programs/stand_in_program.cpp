// The sample payload's stand-in programs: Tarvix.exe, Uninstall.exe and Update.exe are all built
// from this file. When started, a copy appends one line to "%TEMP%\tarvix-started.log" (UTF-8):
//   <its own full path> TAB <its command line> CR LF
// so that a test can tell which program ran and with what, then shows a small window titled
// with its own file name without extension ("Tarvix" for Tarvix.exe) for three seconds, or until
// it is closed, a key is pressed or it is clicked, and ends with exit code 0. The programs carry
// the padlock icon of stand_in_program.rc.
// Only the Win32 API is used, so the statically linked programs stay small.
#include <windows.h>

namespace {

constexpr UINT_PTR kCloseTimer = 1;
constexpr UINT kShownMs = 3000;

// The file name of this program without folder and extension, into `title`.
void ProgramTitle(const wchar_t* path, wchar_t* title, size_t capacity) {
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p != L'\0'; ++p) {
    if (*p == L'\\' || *p == L'/') name = p + 1;
  }
  size_t length = 0;
  while (name[length] != L'\0' && length + 1 < capacity) {
    title[length] = name[length];
    ++length;
  }
  title[length] = L'\0';
  for (size_t i = length; i > 0; --i) {
    if (title[i - 1] == L'.') {
      title[i - 1] = L'\0';
      break;
    }
  }
}

// Appends `text` as UTF-8 to the open file.
void WriteUtf8(HANDLE file, const wchar_t* text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return;
  char* buffer = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(bytes)));
  if (buffer == nullptr) return;
  WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, bytes, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(file, buffer, static_cast<DWORD>(bytes - 1), &written, nullptr);
  HeapFree(GetProcessHeap(), 0, buffer);
}

// One line per start. Opened for appending and shared, so that programs started together each
// add their line whole.
void LogStart(const wchar_t* self) {
  wchar_t log[MAX_PATH + 32] = {};
  const DWORD length = GetTempPathW(MAX_PATH, log);
  if (length == 0 || length > MAX_PATH) return;
  lstrcatW(log, L"tarvix-started.log");
  const HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  WriteUtf8(file, self);
  WriteUtf8(file, L"\t");
  WriteUtf8(file, GetCommandLineW());
  WriteUtf8(file, L"\r\n");
  CloseHandle(file);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      wchar_t title[128] = {};
      GetWindowTextW(window, title, 128);
      SetBkMode(dc, TRANSPARENT);
      DrawTextW(dc, title, -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_TIMER:
    case WM_LBUTTONUP:
    case WM_KEYDOWN:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  LogStart(self);

  wchar_t title[128] = {};
  ProgramTitle(self, title, 128);
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = L"TarvixStandInWindow";
  if (RegisterClassW(&windowClass) == 0) return 0;
  const HWND window = CreateWindowExW(0, windowClass.lpszClassName, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                      CW_USEDEFAULT, 320, 160, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 0;
  ShowWindow(window, show);
  UpdateWindow(window);
  SetTimer(window, kCloseTimer, kShownMs, nullptr);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
