// The POSIX side of FileHandle: descriptors, UTF-8 names as they are, forced deletion.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "os/file_handle.h"

namespace tarvix {

namespace {

bool IsUsableName(const std::string& fileName) {
  return !fileName.empty() && fileName.find('\0') == std::string::npos;
}

}  // namespace

namespace os_detail {

int64_t ReadSome(intptr_t handle, void* buffer, std::size_t count) {
  for (;;) {
    const ssize_t got = read(static_cast<int>(handle), buffer, count);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? -1 : static_cast<int64_t>(got);
  }
}

int64_t WriteSome(intptr_t handle, const void* buffer, std::size_t count) {
  for (;;) {
    const ssize_t put = write(static_cast<int>(handle), buffer, count);
    if (put < 0 && errno == EINTR) continue;
    return put < 0 ? -1 : static_cast<int64_t>(put);
  }
}

void CloseNative(intptr_t handle) { close(static_cast<int>(handle)); }

}  // namespace os_detail

int64_t FileHandle::Size() const {
  if (!IsValid()) return -1;
  struct stat info;
  if (fstat(static_cast<int>(handle_), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool FileHandle::Seek(int64_t offset) {
  if (!IsValid() || offset < 0) return false;
  if (static_cast<uint64_t>(offset) > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

FileHandle OpenFileHandle(const std::string& FileName, bool ReadOnly, bool ForceWide) {
  static_cast<void>(ForceWide);  // names are bytes here
  if (!IsUsableName(FileName)) return FileHandle();
  if (ReadOnly) {
    const int fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FileHandle();
    FileHandle file(fd);
    // Only a regular file is a file here (a folder opens for reading on POSIX systems).
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return FileHandle();
    return file;
  }
  // Replacing keeps the existing file's mode; a new file is readable by everyone.
  const int fd = open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd < 0 ? FileHandle() : FileHandle(fd);
}

bool DeleteFileForced(const std::string& FileName, bool ForceWide) {
  static_cast<void>(ForceWide);
  if (!IsUsableName(FileName)) return false;
  struct stat info;
  if (stat(FileName.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  if (chmod(FileName.c_str(), (info.st_mode & 07777) | S_IWUSR) != 0) return false;
  return unlink(FileName.c_str()) == 0;
}

}  // namespace tarvix
