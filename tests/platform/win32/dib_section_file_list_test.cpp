// File lists of the window system through the Win32 backend: the shell's CF_HDROP list from a
// drag-and-drop data object and from the clipboard, names handed out in UTF-8.
#if defined(_WIN32)
#include <windows.h>
#include <ole2.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imaging/c32bppDIB.h"
#include "platform/win32/dib_section_backend.h"
#include "tests/platform/win32/dib_section_test_support.h"

namespace tarvix::win32 {
namespace {

// Size in bytes of the DROPFILES header: the names offset (4), the drop point (two times 4), the
// client-area flag (4) and the wide flag (4).
constexpr std::size_t kDropFilesSize = 20;

// A CF_HDROP list: the DROPFILES header (names at offset 20, drop point 0, 0, client area,
// wide flag), then the names, each ending in a zero, then the empty name that ends the list.
std::vector<uint8_t> WideFileList(const std::vector<std::wstring>& names) {
  // The header starts zeroed, so the drop point and the client-area flag stay 0. The byte at
  // offset 16 is the low byte of the wide flag.
  std::vector<uint8_t> list(kDropFilesSize, 0);
  list[0] = kDropFilesSize;  // offset of the names
  list[16] = 1;              // wide-character names
  // Each name is copied as bytes together with its terminating zero. With 2-byte wchar_t,
  // "C:\in\first.png" (15 characters) takes exactly 32 bytes.
  auto append = [&list](const std::wstring& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
    list.insert(list.end(), bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
  };
  for (const std::wstring& name : names) append(name);
  append(std::wstring());  // the list's end (not L"": g++ 12 warns wrongly about its copy at -O2)
  return list;
}

// The 8-bit variant leaves the wide flag at zero; each name is stored with its zero byte, and one
// more zero byte ends the list.
std::vector<uint8_t> NarrowFileList(const std::vector<std::string>& names) {
  std::vector<uint8_t> list(kDropFilesSize, 0);
  list[0] = kDropFilesSize;
  for (const std::string& name : names) list.insert(list.end(), name.c_str(), name.c_str() + name.size() + 1);
  list.push_back(0);
  return list;
}

// Copies bytes into movable global memory, the form an HGLOBAL medium and the clipboard take.
// Returns nullptr if allocation fails; otherwise the caller owns the block.
HGLOBAL GlobalFromBytes(const std::vector<uint8_t>& bytes) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (memory == nullptr) return nullptr;
  std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
  GlobalUnlock(memory);
  return memory;
}

// The second name holds characters outside ASCII, so the conversion to UTF-8 is exercised.
// kWideNamesUtf8 holds the expected result.
const std::vector<std::wstring> kWideNames = {L"C:\\in\\first.png", L"C:\\测试\\测试.png"};
const std::vector<std::string> kWideNamesUtf8 = {"C:\\in\\first.png", "C:\\测试\\测试.png"};

// A drag-and-drop data object offering a CF_HDROP list (or nothing). It lends the list in a
// medium whose release comes back to it, so a test sees that the reader released the medium.
class FileListDataObject final : public IDataObject {
 public:
  // With offers false, QueryGetData refuses every format, so GetData never lends anything.
  explicit FileListDataObject(std::vector<uint8_t> list, bool offers = true) : list_(std::move(list)), offers_(offers) {}
  // Frees every block lent by GetData. Because the media name this object in pUnkForRelease,
  // releasing a medium only calls Release here and does not free the memory.
  ~FileListDataObject() {
    for (HGLOBAL memory : lent_) GlobalFree(memory);
  }
  FileListDataObject(const FileListDataObject&) = delete;
  FileListDataObject& operator=(const FileListDataObject&) = delete;

  // The count starts at 1 for the test's own hold; after the reader is done it must be back at 1.
  ULONG references() const { return references_; }
  // The interface pointer as the integer the backend takes as its handle.
  uintptr_t handle() { return reinterpret_cast<uintptr_t>(static_cast<IDataObject*>(this)); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
      *object = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // Release never deletes; it only counts, because the object is not heap-owned.
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }  // lives on the test's stack

  // Each call lends a fresh copy of the list. The AddRef here is balanced when the reader releases
  // the medium, which returns the count to 1.
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    HGLOBAL memory = GlobalFromBytes(list_);
    if (memory == nullptr) return E_OUTOFMEMORY;
    lent_.push_back(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    medium->pUnkForRelease = static_cast<IDataObject*>(this);
    AddRef();
    return S_OK;
  }
  // Only CF_HDROP in an HGLOBAL with the content aspect is offered; a null format is refused.
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    const bool offered = offers_ && format != nullptr && format->cfFormat == CF_HDROP &&
                         (format->tymed & TYMED_HGLOBAL) != 0 && format->dwAspect == DVASPECT_CONTENT;
    return offered ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  // Clears ptd before reporting the call unsupported, so the output never holds junk.
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out != nullptr) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  // Clears the enumerator pointer before reporting the call unsupported.
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  std::vector<uint8_t> list_;
  bool offers_;
  ULONG references_ = 1;
  // Every block lent out, kept until the destructor frees it.
  std::vector<HGLOBAL> lent_;
};

// Truncates a copy of the list to size bytes, making a list that ends early.
std::vector<uint8_t> Cut(std::vector<uint8_t> list, std::size_t size) {
  list.resize(size);
  return list;
}

// Overwrites the low byte of the header's names offset.
std::vector<uint8_t> WithNamesOffset(std::vector<uint8_t> list, uint8_t offset) {
  list[0] = offset;
  return list;
}

// The cut rows measure from the wide list: 12 bytes is less than the 20-byte header. At 20 + 32
// the first name is whole but the ending empty name is missing; 6 bytes more hold three characters
// of the second name with no zero.
TEST_F(DibSections, DroppedFileNamesReadTheDataObjectsFileList) {
  const std::vector<uint8_t> wide = WideFileList(kWideNames);
  // Each row gives the list, whether it is offered, whether reading must succeed, and the expected
  // names. On failure the names must still read "untouched".
  struct Row {
    const char* name;
    std::vector<uint8_t> list;
    bool offers;
    bool read;
    std::vector<std::string> names;
  } rows[] = {
      {"wide names", wide, true, true, kWideNamesUtf8},
      {"8-bit names", NarrowFileList({"C:\\in\\a.gif", "D:\\b c\\d.ico"}), true, true, {"C:\\in\\a.gif", "D:\\b c\\d.ico"}},
      {"an empty list", WideFileList({}), true, true, {}},
      {"offers no file list", wide, false, false, {"untouched"}},
      {"header cut short", Cut(wide, 12), true, false, {"untouched"}},
      {"names beyond the block", WithNamesOffset(wide, 200), true, false, {"untouched"}},
      {"names inside the header", WithNamesOffset(wide, 8), true, false, {"untouched"}},
      {"list cut inside a name", Cut(wide, kDropFilesSize + 32 + 6), true, false, {"untouched"}},
      {"list without its end", Cut(wide, kDropFilesSize + 32), true, false, {"untouched"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FileListDataObject object(row.list, row.offers);
    std::vector<std::string> names = {"untouched"};
    EXPECT_EQ(DibBackend().DroppedFileNames(object.handle(), names), row.read);
    EXPECT_EQ(names, row.names);
    // The reader must release the medium even when it refuses the list, or the count stays above
    // 1.
    EXPECT_EQ(object.references(), 1u) << "the medium was not released";
  }
  std::vector<std::string> names;
  // A zero handle must fail.
  EXPECT_FALSE(DibBackend().DroppedFileNames(0, names));
}

// GetDroppedFileNames must replace Files with the names on success and leave Files as it was on
// failure.
TEST_F(DibSections, ImageHandsOnTheDroppedFileNames) {
  c32bppDIB image;
  FileListDataObject offering(WideFileList(kWideNames));
  DroppedFiles drop{offering.handle(), {"as the 8-bit collection had it"}};
  ASSERT_TRUE(image.GetDroppedFileNames(drop));
  EXPECT_EQ(drop.Files, kWideNamesUtf8);

  // An empty, unoffered list, so the call fails and Files keeps its content.
  FileListDataObject empty({}, false);
  DroppedFiles none{empty.handle(), {"kept"}};
  EXPECT_FALSE(image.GetDroppedFileNames(none));
  EXPECT_EQ(none.Files, std::vector<std::string>{"kept"});
}

// Owns the clipboard for a test through a message-only window.
class ClipboardFiles : public DibSections {
 protected:
  // A message-only window (HWND_MESSAGE) gives the clipboard an owner without showing anything.
  void SetUp() override {
    DibSections::SetUp();
    owner_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(owner_);
    DibSections::TearDown();
  }

  // Replaces the clipboard's contents with one item; the clipboard takes the memory.
  bool Put(UINT format, HGLOBAL memory) {
    // Null memory from a failed GlobalFromBytes counts as failure.
    if (memory == nullptr) return false;
    bool opened = false;
    // Up to 50 attempts, 10 ms apart: about half a second in all.
    for (int attempt = 0; attempt < 50 && !opened; ++attempt) {
      opened = OpenClipboard(owner_) != FALSE;
      if (!opened) Sleep(10);  // another program of this Wine prefix may hold it a moment
    }
    // On every failure path the memory is freed here. The clipboard owns it only once
    // SetClipboardData succeeds.
    if (!opened) {
      GlobalFree(memory);
      return false;
    }
    // EmptyClipboard drops the earlier contents, so only the one new item remains.
    EmptyClipboard();
    const bool put = SetClipboardData(format, memory) != nullptr;
    if (!put) GlobalFree(memory);
    CloseClipboard();
    return put;
  }

  HWND owner_ = nullptr;
};

// The same names vector is reused, so a read must replace its contents rather than append to them:
// the second read must give just one name.
TEST_F(ClipboardFiles, NamesOfTheClipboardsFileList) {
  ASSERT_TRUE(Put(CF_HDROP, GlobalFromBytes(WideFileList(kWideNames))));
  std::vector<std::string> names;
  ASSERT_TRUE(DibBackend().ClipboardFileNames(names));
  EXPECT_EQ(names, kWideNamesUtf8);

  ASSERT_TRUE(Put(CF_HDROP, GlobalFromBytes(NarrowFileList({"C:\\x\\plain.png"}))));
  ASSERT_TRUE(DibBackend().ClipboardFileNames(names));
  EXPECT_EQ(names, std::vector<std::string>{"C:\\x\\plain.png"});

  // 8-bit names come from the ANSI code page.
  if (GetACP() == 1252) {
    // Only on code page 1252 does the test expect the byte \xE9 to read as é.
    ASSERT_TRUE(Put(CF_HDROP, GlobalFromBytes(NarrowFileList({"C:\\x\\caf\xE9.png"}))));
    ASSERT_TRUE(DibBackend().ClipboardFileNames(names));
    EXPECT_EQ(names, std::vector<std::string>{"C:\\x\\café.png"});
  }
}

TEST_F(ClipboardFiles, NoReadableFileListOrABusyClipboardGivesNoNames) {
  // Text only: with CF_UNICODETEXT alone on the clipboard there is no CF_HDROP to read.
  const std::wstring text = L"not a file list";
  std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.c_str()),
                             reinterpret_cast<const uint8_t*>(text.c_str() + text.size() + 1));
  ASSERT_TRUE(Put(CF_UNICODETEXT, GlobalFromBytes(bytes)));
  std::vector<std::string> names = {"untouched"};
  EXPECT_FALSE(DibBackend().ClipboardFileNames(names));
  EXPECT_EQ(names, std::vector<std::string>{"untouched"});

  // A list that another program cut short is read within its memory, and refused.
  ASSERT_TRUE(Put(CF_HDROP, GlobalFromBytes(Cut(WideFileList(kWideNames), kDropFilesSize + 32 + 6))));
  // The first name is whole, but the second breaks off after three characters with no zero. The
  // reader must refuse the list without reading past its block.
  EXPECT_FALSE(DibBackend().ClipboardFileNames(names));
  EXPECT_EQ(names, std::vector<std::string>{"untouched"});

  // Held open by another thread: busy. The reader must not wait for it.
  ASSERT_TRUE(Put(CF_HDROP, GlobalFromBytes(WideFileList(kWideNames))));
  // Manual-reset events that start unset: opened tells the test that the holder has tried to open
  // the clipboard, and done lets the holder close it.
  HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The holder opens the clipboard from its own thread and window; while it holds the clipboard,
  // OpenClipboard fails for everyone else.
  std::thread holder([&] {
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    const bool held = OpenClipboard(window) != FALSE;
    SetEvent(opened);
    // The 10-second waits bound the test if the other side never signals.
    WaitForSingleObject(done, 10000);
    if (held) CloseClipboard();
    DestroyWindow(window);
  });
  WaitForSingleObject(opened, 10000);
  // The read must fail while the clipboard is held, leaving names untouched, instead of waiting
  // for the holder.
  EXPECT_FALSE(DibBackend().ClipboardFileNames(names));
  EXPECT_EQ(names, std::vector<std::string>{"untouched"});
  SetEvent(done);
  holder.join();
  CloseHandle(opened);
  CloseHandle(done);

  // Once the holder has closed the clipboard, reading must work again, which shows the refused
  // reads did not leave it open.
  ASSERT_TRUE(DibBackend().ClipboardFileNames(names)) << "the clipboard was left open";
  EXPECT_EQ(names, kWideNamesUtf8);
}

// GetPastedFileNames returns the count of names read: 2 for the two names.
TEST_F(ClipboardFiles, ImageCountsThePastedFileNames) {
  c32bppDIB image;
  ASSERT_TRUE(Put(CF_HDROP, GlobalFromBytes(WideFileList(kWideNames))));
  std::vector<std::string> names;
  EXPECT_EQ(image.GetPastedFileNames(names), 2);
  EXPECT_EQ(names, kWideNamesUtf8);

  // Two zero bytes form empty wide text. With no CF_HDROP present, the count must be 0 and names
  // must keep their content.
  ASSERT_TRUE(Put(CF_UNICODETEXT, GlobalFromBytes(std::vector<uint8_t>(2, 0))));
  names = {"kept"};
  EXPECT_EQ(image.GetPastedFileNames(names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace tarvix::win32
#endif
