#include "shell/gtk/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <glib.h>

namespace nuve::shell::gtk {

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}

// What the user can do about a data folder the program cannot use.
constexpr char kFolderAdvice[] =
    " (the sign-in is kept there: make it a folder you can write to)";

LockAttempt lock_file_at(int dir, const char* name, int flags) {
  // Close-on-exec: a lock inherited by the engine's helper processes would
  // outlive a crash of ours.
  const int fd = openat(dir, name, flags | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {FolderLock(), errno};
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return {FolderLock(fd), 0};
  const int error = errno;
  close(fd);
  return {FolderLock(), error == EWOULDBLOCK ? 0 : error};
}

Result<FolderLock> lock_folder(const std::string& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return Error{"cannot create the data folder " + folder + ": " +
                 std::strerror(errno) + kFolderAdvice};
  }
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    return Error{"cannot open the data folder " + folder + ": " +
                 std::strerror(errno) + kFolderAdvice};
  }
  LockAttempt attempt = lock_file_at(dir, kLockFileName, O_RDWR | O_CREAT);
  close(dir);
  if (attempt.error != 0) {
    return Error{"cannot lock " + folder + "/" + kLockFileName + ": " +
                 std::strerror(attempt.error) + kFolderAdvice};
  }
  return std::move(attempt.lock);
}

}  // namespace nuve::shell::gtk
