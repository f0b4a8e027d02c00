// The portable part of FileHandle: ownership, and reads and writes in pieces the system calls
// accept. The system's side is in os/posix/file_handle_posix.cpp and
// platform/win32/os/file_handle_win32.cpp.
#include "os/file_handle.h"

#include <algorithm>
#include <utility>

namespace tarvix {

namespace {

// The largest piece handed to one read or write call (fits a DWORD and a ssize_t).
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

}  // namespace

FileHandle::~FileHandle() { Close(); }

FileHandle::FileHandle(FileHandle&& other) noexcept : handle_(std::exchange(other.handle_, kInvalid)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kInvalid);
  }
  return *this;
}

std::size_t FileHandle::Read(void* buffer, std::size_t count) {
  if (!IsValid() || buffer == nullptr) return 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const int64_t got = os_detail::ReadSome(handle_, bytes + done, std::min(count - done, kMaxPiece));
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool FileHandle::ReadExact(void* buffer, std::size_t count) { return Read(buffer, count) == count; }

bool FileHandle::Write(const void* buffer, std::size_t count) {
  if (!IsValid() || (buffer == nullptr && count > 0)) return false;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const int64_t put = os_detail::WriteSome(handle_, bytes + done, std::min(count - done, kMaxPiece));
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

void FileHandle::Close() {
  if (!IsValid()) return;
  os_detail::CloseNative(handle_);
  handle_ = kInvalid;
}

}  // namespace tarvix
