// Files opened by the engine: a small owner of the system's file handle. The portable part is
// os/file_handle.cpp; each system's side (os/posix/, platform/win32/os/) opens, reads, writes,
// seeks, closes and deletes.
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

namespace os_detail {
// The system side of FileHandle: one read or write call of at most `count` bytes (a count the
// call accepts); the bytes moved, 0 at the end of the file, -1 on an error.
int64_t ReadSome(intptr_t handle, void* buffer, std::size_t count);
int64_t WriteSome(intptr_t handle, const void* buffer, std::size_t count);
void CloseNative(intptr_t handle);
}  // namespace os_detail

}  // namespace tarvix
