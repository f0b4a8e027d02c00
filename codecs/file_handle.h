// Files opened by the codecs and the engine: a small owner of a platform file handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvix {

class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool IsValid() const { return handle_ != kInvalid; }
  // Size of the file in bytes, -1 when it cannot be told.
  int64_t Size() const;
  bool Seek(int64_t offset);
  // Reads up to `count` bytes; returns how many were read (0 at the end or on error).
  std::size_t Read(void* buffer, std::size_t count);
  // Reads exactly `count` bytes or fails.
  bool ReadExact(void* buffer, std::size_t count);
  bool Write(const void* buffer, std::size_t count);
  void Close();

  // Platform value: a POSIX descriptor, or a Win32 HANDLE stored as an integer.
  static constexpr intptr_t kInvalid = -1;
  explicit FileHandle(intptr_t handle) : handle_(handle) {}
  intptr_t Native() const { return handle_; }

 private:
  intptr_t handle_ = kInvalid;
};

// Read-only: opens an existing file for reading, shared for reading. Otherwise: creates the file
// (replacing an existing one) for reading and writing, unshared, keeping the replaced file's
// attributes. File names are UTF-8. `ForceWide` is accepted for the callers' sake: on every
// supported system the wide file functions are used.
FileHandle OpenFileHandle(const std::string& FileName, bool ReadOnly, bool ForceWide = false);

// Makes the file writable, then deletes it; false when either step fails.
bool DeleteFileForced(const std::string& FileName, bool ForceWide = false);

#ifdef _WIN32
// UTF-8 to UTF-16 for the wide Windows functions. False for text that is not valid UTF-8 or
// holds a NUL character (it could not be passed on as a name).
bool WideFromUtf8(const std::string& text, std::wstring& wide);
#endif

}  // namespace tarvix
