// The Windows side of the end-to-end checks: what only the system's own interfaces can tell.
//   e2e_probe shortcut <file.lnk>   the shell link's fields, one "name=value" line each:
//                                   target, arguments, workdir, description, icon
//   e2e_probe class <ProgID>        "clsid={...}" and "create=ok" (or the failing HRESULT) when an
//                                   object of the class can be made in this process
//   e2e_probe window <title>        "visible=0|1" and "iconic=0|1" of the top-level window
//   e2e_probe restore <title>       restores a minimised top-level window, as a click on its
//                                   taskbar button would (there is no taskbar here)
//   e2e_probe resource <file> <id>  "offset=N" and "size=M": where the bytes of the program's
//                                   resource "CUSTOM" <id> lie in its file
//   e2e_probe sleep <seconds>       runs that long doing nothing: a copy named Tarvix.exe stands
//                                   for a running application
// Lines are UTF-8, written as bytes to the standard output, so a redirected file reads the same
// whatever the console's code page. Exit code 0 when the question could be answered, 1 when not
// (the reason on the standard error), 2 on a wrong command line.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/win32/utf16.h"

namespace {

std::string Utf8(const wchar_t* wide) { return tarvix::win32::Utf8FromWide(wide); }

void WriteLine(const std::string& name, const std::string& value) {
  const std::string line = name + "=" + value + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

int Fail(const char* what, HRESULT result) {
  std::fprintf(stderr, "e2e_probe: %s failed (0x%08lX)\n", what, static_cast<unsigned long>(result));
  return 1;
}

// Releases a COM interface pointer when it goes out of scope.
template <typename T>
struct Held {
  T* p = nullptr;
  ~Held() {
    if (p != nullptr) p->Release();
  }
};

int DescribeShortcut(const wchar_t* file) {
  Held<IShellLinkW> link;
  HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    reinterpret_cast<void**>(&link.p));
  if (FAILED(result)) return Fail("CoCreateInstance(ShellLink)", result);
  Held<IPersistFile> persist;
  result = link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist.p));
  if (FAILED(result)) return Fail("QueryInterface(IPersistFile)", result);
  result = persist.p->Load(file, STGM_READ);
  if (FAILED(result)) return Fail("IPersistFile::Load", result);

  wchar_t text[MAX_PATH * 2] = {};
  WIN32_FIND_DATAW found{};
  // SLGP_RAWPATH: the path as stored, not resolved against the files present now.
  if (FAILED(link.p->GetPath(text, MAX_PATH * 2, &found, SLGP_RAWPATH))) text[0] = L'\0';
  WriteLine("target", Utf8(text));
  text[0] = L'\0';
  if (FAILED(link.p->GetArguments(text, MAX_PATH * 2))) text[0] = L'\0';
  WriteLine("arguments", Utf8(text));
  text[0] = L'\0';
  if (FAILED(link.p->GetWorkingDirectory(text, MAX_PATH * 2))) text[0] = L'\0';
  WriteLine("workdir", Utf8(text));
  text[0] = L'\0';
  if (FAILED(link.p->GetDescription(text, MAX_PATH * 2))) text[0] = L'\0';
  WriteLine("description", Utf8(text));
  text[0] = L'\0';
  int icon = 0;
  if (FAILED(link.p->GetIconLocation(text, MAX_PATH * 2, &icon))) text[0] = L'\0';
  WriteLine("icon", Utf8(text));
  return 0;
}

int DescribeClass(const wchar_t* progId) {
  CLSID clsid{};
  HRESULT result = CLSIDFromProgID(progId, &clsid);
  if (FAILED(result)) return Fail("CLSIDFromProgID", result);
  wchar_t text[64] = {};
  StringFromGUID2(clsid, text, 64);
  WriteLine("clsid", Utf8(text));
  Held<IUnknown> object;
  result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object.p));
  char code[16] = {};
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  WriteLine("create", SUCCEEDED(result) ? std::string("ok") : std::string(code));
  return 0;
}

int DescribeWindow(const wchar_t* title, bool restore) {
  const HWND window = FindWindowW(nullptr, title);
  if (window == nullptr) {
    std::fprintf(stderr, "e2e_probe: no window with that title\n");
    return 1;
  }
  if (restore) {
    ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
  }
  WriteLine("visible", IsWindowVisible(window) ? "1" : "0");
  WriteLine("iconic", IsIconic(window) ? "1" : "0");
  return 0;
}

// Loaded as a data file, the program lies in memory as in its file: a resource's place there is
// its offset in the file.
int DescribeResource(const wchar_t* file, const wchar_t* id) {
  const HMODULE module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return Fail("LoadLibraryExW", HRESULT_FROM_WIN32(GetLastError()));
  int status = 1;
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(std::wcstol(id, nullptr, 10)), L"CUSTOM");
  const HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const auto* bytes = static_cast<const BYTE*>(loaded != nullptr ? LockResource(loaded) : nullptr);
  if (bytes == nullptr) {
    std::fprintf(stderr, "e2e_probe: no such resource\n");
  } else {
    const auto* base = reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(module) & ~ULONG_PTR{3});
    WriteLine("offset", std::to_string(bytes - base));
    WriteLine("size", std::to_string(SizeofResource(module, found)));
    status = 0;
  }
  FreeLibrary(module);
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool resource = argc == 4 && std::wstring(argv[1]) == L"resource";
  if (argc != 3 && !resource) {
    std::fprintf(stderr,
                 "usage: e2e_probe shortcut FILE.lnk | class PROGID | window TITLE | restore TITLE | resource FILE ID"
                 " | sleep SECONDS\n");
    return 2;
  }
  if (resource) return DescribeResource(argv[2], argv[3]);
  if (std::wstring(argv[1]) == L"sleep") {
    Sleep(static_cast<DWORD>(std::wcstol(argv[2], nullptr, 10)) * 1000);
    return 0;
  }
  const std::wstring command = argv[1];
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  int status = 2;
  if (command == L"shortcut") {
    status = DescribeShortcut(argv[2]);
  } else if (command == L"class") {
    status = DescribeClass(argv[2]);
  } else if (command == L"window" || command == L"restore") {
    status = DescribeWindow(argv[2], command == L"restore");
  } else {
    std::fprintf(stderr, "e2e_probe: unknown command\n");
  }
  CoUninitialize();
  return status;
}
