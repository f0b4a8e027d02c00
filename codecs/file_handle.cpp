// Files of the codecs and the engine: opening (shared for reading, or created unshared for
// writing), plain reads and writes in pieces the system calls accept, and forced deletion.
// POSIX descriptors natively; Win32 handles with UTF-16 names on Windows.
#include "codecs/file_handle.h"

#include <algorithm>
#include <limits>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tarvix {

namespace {

// The largest piece handed to one read or write call (fits a DWORD and a ssize_t).
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

#ifdef _WIN32
// Handles are stored as intptr_t so the same field can hold a POSIX descriptor; this turns the
// stored value back into a Win32 HANDLE.
HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Names for the wide functions; empty when the UTF-8 name cannot be one.
std::wstring WideName(const std::string& fileName) {
  std::wstring wide;
  // An empty result is the only failure signal callers check, so an empty UTF-8 name is refused
  // the same way as one that does not convert.
  if (!WideFromUtf8(fileName, wide)) wide.clear();
  return wide;
}
#else
bool IsUsableName(const std::string& fileName) {
  // A name with an embedded NUL is refused because c_str() would cut it at the NUL and the system
  // would open a shorter, different path.
  return !fileName.empty() && fileName.find('\0') == std::string::npos;
}
#endif

}  // namespace

#ifdef _WIN32
bool WideFromUtf8(const std::string& text, std::wstring& wide) {
  wide.clear();
  // The conversion functions take an int length, so longer text is refused before the cast.
  if (text.find('\0') != std::string::npos || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return false;
  }
  if (text.empty()) return true;
  const int length = static_cast<int>(text.size());
  // The first call, with no output buffer, only counts the UTF-16 units needed;
  // MB_ERR_INVALID_CHARS makes invalid UTF-8 fail instead of being replaced.
  const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (needed <= 0) return false;
  wide.resize(static_cast<std::size_t>(needed));
  // The second call fills the buffer, and any count other than the one just measured is treated as
  // failure with the output cleared.
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed) != needed) {
    wide.clear();
    return false;
  }
  return true;
}
#endif

// ---- FileHandle ---------------------------------------------------------------------------

FileHandle::~FileHandle() { Close(); }

// The source is left holding kInvalid, so its destructor does not close the handle that now
// belongs to this object.
FileHandle::FileHandle(FileHandle&& other) noexcept : handle_(std::exchange(other.handle_, kInvalid)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this check a self-move would close the handle and then take kInvalid back from itself,
  // losing the file.
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kInvalid);
  }
  return *this;
}

int64_t FileHandle::Size() const {
  // Callers must check for -1, which means either no open file or a failed query.
  if (!IsValid()) return -1;
#ifdef _WIN32
  LARGE_INTEGER size;
  if (!GetFileSizeEx(AsHandle(handle_), &size)) return -1;
  return size.QuadPart;
#else
  struct stat info;
  if (fstat(static_cast<int>(handle_), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
#endif
}

bool FileHandle::Seek(int64_t offset) {
  if (!IsValid() || offset < 0) return false;
#ifdef _WIN32
  LARGE_INTEGER position;
  position.QuadPart = offset;
  return SetFilePointerEx(AsHandle(handle_), position, nullptr, FILE_BEGIN) != 0;
#else
  // off_t may be narrower than 64 bits, so offsets it cannot hold are refused rather than
  // truncated.
  if (static_cast<uint64_t>(offset) > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
#endif
}

std::size_t FileHandle::Read(void* buffer, std::size_t count) {
  // The return value is the number of bytes read; a short count means end of file or an error, and
  // this function does not say which.
  if (!IsValid() || buffer == nullptr) return 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t piece = std::min(count - done, kMaxPiece);
#ifdef _WIN32
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), bytes + done, static_cast<DWORD>(piece), &got, nullptr) || got == 0) break;
#else
    const ssize_t got = read(static_cast<int>(handle_), bytes + done, piece);
    // A read interrupted by a signal is retried instead of ending the loop.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
#endif
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// Asking for 100 bytes when only 60 remain returns false, though the 60 bytes are already in the
// buffer and the position has moved past them.
bool FileHandle::ReadExact(void* buffer, std::size_t count) { return Read(buffer, count) == count; }

bool FileHandle::Write(const void* buffer, std::size_t count) {
  if (!IsValid() || (buffer == nullptr && count > 0)) return false;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t piece = std::min(count - done, kMaxPiece);
#ifdef _WIN32
    DWORD put = 0;
    // A write that reports zero bytes counts as failure, so the loop cannot spin without progress.
    if (!WriteFile(AsHandle(handle_), bytes + done, static_cast<DWORD>(piece), &put, nullptr) || put == 0) return false;
#else
    const ssize_t put = write(static_cast<int>(handle_), bytes + done, piece);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
#endif
    done += static_cast<std::size_t>(put);
  }
  return true;
}

void FileHandle::Close() {
  if (!IsValid()) return;
#ifdef _WIN32
  CloseHandle(AsHandle(handle_));
#else
  close(static_cast<int>(handle_));
#endif
  // Resetting to kInvalid makes a second Close, and the destructor after it, do nothing.
  handle_ = kInvalid;
}

// ---- Opening and deleting ---------------------------------------------------------------------

FileHandle OpenFileHandle(const std::string& FileName, bool ReadOnly, bool ForceWide) {
  static_cast<void>(ForceWide);  // the wide functions are always used
#ifdef _WIN32
  const std::wstring name = WideName(FileName);
  if (name.empty()) return FileHandle();
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (ReadOnly) {
    constexpr DWORD kAccepted = FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY;
    // Other openers may read the file but not write to it while this handle is open.
    handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, kAccepted, nullptr);
  } else {
    // A hidden or system file can only be replaced by a file with the same attributes.
    constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD existing = GetFileAttributesW(name.c_str());
    // Example: an existing hidden archive file gives HIDDEN | ARCHIVE; a missing file gives 0,
    // which becomes FILE_ATTRIBUTE_NORMAL because that flag is valid only on its own.
    DWORD attributes = existing == INVALID_FILE_ATTRIBUTES ? 0 : (existing & kKept);
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) return FileHandle();
  return FileHandle(reinterpret_cast<intptr_t>(handle));
#else
  if (!IsUsableName(FileName)) return FileHandle();
  if (ReadOnly) {
    const int fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FileHandle();
    // The descriptor is wrapped before the check, so returning an empty handle closes it through
    // the destructor.
    FileHandle file(fd);
    // Only a regular file is a file here (a folder opens for reading on POSIX systems).
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return FileHandle();
    return file;
  }
  // Replacing keeps the existing file's mode; a new file is readable by everyone.
  const int fd = open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd < 0 ? FileHandle() : FileHandle(fd);
#endif
}

bool DeleteFileForced(const std::string& FileName, bool ForceWide) {
  static_cast<void>(ForceWide);
#ifdef _WIN32
  const std::wstring name = WideName(FileName);
  if (name.empty()) return false;
  const DWORD existing = GetFileAttributesW(name.c_str());
  if (existing == INVALID_FILE_ATTRIBUTES || (existing & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  // Clearing the read-only attribute first lets DeleteFileW remove a file it would otherwise
  // refuse.
  if (!SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL)) return false;
  return DeleteFileW(name.c_str()) != 0;
#else
  if (!IsUsableName(FileName)) return false;
  struct stat info;
  if (stat(FileName.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  // Masking with 07777 keeps only the permission bits of st_mode, and the owner's write bit is
  // added to them.
  if (chmod(FileName.c_str(), (info.st_mode & 07777) | S_IWUSR) != 0) return false;
  return unlink(FileName.c_str()) == 0;
#endif
}

}  // namespace tarvix
