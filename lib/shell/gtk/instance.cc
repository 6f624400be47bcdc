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

Result<FolderLock> lock_folder(const std::string& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return Error{"cannot create the data folder " + folder + ": " +
                 std::strerror(errno) + kFolderAdvice};
  }
  const std::string path = folder + "/" + kLockFileName;
  // Close-on-exec: a lock inherited by the engine's helper processes would
  // outlive a crash of ours.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return Error{"cannot open " + path + ": " + std::strerror(errno) +
                 kFolderAdvice};
  }
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return FolderLock(fd);
  const int error = errno;
  close(fd);
  if (error == EWOULDBLOCK) return FolderLock();
  return Error{"cannot lock " + path + ": " + std::strerror(error) +
               kFolderAdvice};
}

}  // namespace nuve::shell::gtk
