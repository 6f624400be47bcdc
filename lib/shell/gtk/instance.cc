/*
 * Takes an flock on a file without waiting and hands the descriptor to a move-only FolderLock,
 * which closes it, and so drops the lock, when destroyed or assigned over.
 */
#include "shell/gtk/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace nuve::shell::gtk {

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

// The -1 left in `other` keeps its destructor from closing the descriptor now owned here.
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
  // Saved first, because close may overwrite errno.
  const int error = errno;
  close(fd);
  return {FolderLock(), error == EWOULDBLOCK ? 0 : error};
}

}  // namespace nuve::shell::gtk
