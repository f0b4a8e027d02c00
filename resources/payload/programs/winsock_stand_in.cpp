// The sample payload's stand-in for the Winsock ActiveX control, shipped as MSWINSCK.OCX: a minimal
// in-process COM server of our own. `regsvr32 /s MSWINSCK.OCX` registers the automation class
// "MSWinsock.Winsock" (versioned ProgID "MSWinsock.Winsock.1") under HKEY_CLASSES_ROOT with a class
// id of ours, served by this file (apartment threaded); `regsvr32 /u /s` removes it again. The
// object it creates answers IUnknown and IDispatch, and has no members, so creating it (what the
// installer's component probe does) works exactly while the class is registered.
#include <windows.h>
#include <objbase.h>
#include <olectl.h>

#include <new>

namespace {

// {E75B7393-BB15-43F9-9B67-1D57B97832FF}
constexpr CLSID kClassId = {0xe75b7393, 0xbb15, 0x43f9, {0x9b, 0x67, 0x1d, 0x57, 0xb9, 0x78, 0x32, 0xff}};
constexpr wchar_t kClassIdText[] = L"{E75B7393-BB15-43F9-9B67-1D57B97832FF}";
constexpr wchar_t kProgId[] = L"MSWinsock.Winsock";
constexpr wchar_t kVersionedProgId[] = L"MSWinsock.Winsock.1";
constexpr wchar_t kDescription[] = L"Winsock control (Tarvix sample stand-in)";

HMODULE g_module = nullptr;
LONG g_objects = 0;  // live objects and factory locks; the server may unload at zero

// ---- The object: IDispatch without members.

class WinsockObject final : public IDispatch {
 public:
  WinsockObject() { InterlockedIncrement(&g_objects); }
  WinsockObject(const WinsockObject&) = delete;
  WinsockObject& operator=(const WinsockObject&) = delete;
  // On the process heap, so that the control needs nothing of the C++ run-time library.
  static void* operator new(size_t size, const std::nothrow_t&) noexcept { return HeapAlloc(GetProcessHeap(), 0, size); }
  static void operator delete(void* memory) noexcept { HeapFree(GetProcessHeap(), 0, memory); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
    for (UINT i = 0; ids != nullptr && i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  ~WinsockObject() { InterlockedDecrement(&g_objects); }
  LONG references_ = 1;
};

// ---- The class factory: one static object for the life of the module.

class WinsockFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    WinsockObject* object = new (std::nothrow) WinsockObject();
    if (object == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = object->QueryInterface(iid, out);
    object->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      InterlockedIncrement(&g_objects);
    } else {
      InterlockedDecrement(&g_objects);
    }
    return S_OK;
  }
};

WinsockFactory g_factory;

// ---- Registration.

// Sets the value `name` (nullptr: the key's default value) of HKCR\`path` to `text`, creating the key.
bool SetClassesValue(const wchar_t* path, const wchar_t* name, const wchar_t* text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const DWORD bytes = static_cast<DWORD>((lstrlenW(text) + 1) * sizeof(wchar_t));
  const LONG result = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

// HKCR\`first``second` into `out` (capacity 160).
const wchar_t* Join(wchar_t* out, const wchar_t* first, const wchar_t* second) {
  lstrcpynW(out, first, 160);
  lstrcatW(out, second);
  return out;
}

// True when HKCR\`progId`\CLSID names our class, so that unregistering leaves another server's
// registration of the same name alone.
bool ProgIdIsOurs(const wchar_t* progId) {
  wchar_t path[160];
  wchar_t value[64] = {};
  DWORD bytes = sizeof(value);
  if (RegGetValueW(HKEY_CLASSES_ROOT, Join(path, progId, L"\\CLSID"), nullptr, RRF_RT_REG_SZ, nullptr, value,
                   &bytes) != ERROR_SUCCESS) {
    return false;
  }
  return lstrcmpiW(value, kClassIdText) == 0;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualCLSID(clsid, kClassId)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

STDAPI DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
  wchar_t module[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(g_module, module, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return SELFREG_E_CLASS;

  wchar_t classKey[160];
  wchar_t path[160];
  Join(classKey, L"CLSID\\", kClassIdText);
  const bool ok = SetClassesValue(classKey, nullptr, kDescription) &&
                  SetClassesValue(Join(path, classKey, L"\\InprocServer32"), nullptr, module) &&
                  SetClassesValue(path, L"ThreadingModel", L"Apartment") &&
                  SetClassesValue(Join(path, classKey, L"\\ProgID"), nullptr, kVersionedProgId) &&
                  SetClassesValue(Join(path, classKey, L"\\VersionIndependentProgID"), nullptr, kProgId) &&
                  SetClassesValue(kProgId, nullptr, kDescription) &&
                  SetClassesValue(Join(path, kProgId, L"\\CLSID"), nullptr, kClassIdText) &&
                  SetClassesValue(Join(path, kProgId, L"\\CurVer"), nullptr, kVersionedProgId) &&
                  SetClassesValue(kVersionedProgId, nullptr, kDescription) &&
                  SetClassesValue(Join(path, kVersionedProgId, L"\\CLSID"), nullptr, kClassIdText);
  return ok ? S_OK : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer() {
  if (ProgIdIsOurs(kProgId)) RegDeleteTreeW(HKEY_CLASSES_ROOT, kProgId);
  if (ProgIdIsOurs(kVersionedProgId)) RegDeleteTreeW(HKEY_CLASSES_ROOT, kVersionedProgId);
  wchar_t classKey[160];
  const LONG result = RegDeleteTreeW(HKEY_CLASSES_ROOT, Join(classKey, L"CLSID\\", kClassIdText));
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}
