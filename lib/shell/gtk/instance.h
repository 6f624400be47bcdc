#ifndef NUVE_SHELL_GTK_INSTANCE_H_
#define NUVE_SHELL_GTK_INSTANCE_H_

// One running instance per data folder. The folder is guarded by a kernel
// lock on a file inside it (flock): the kernel lets go of it however the
// process ends, a crash and SIGKILL included, so a stale lock file never
// stops the next start.

namespace nuve::shell::gtk {

// The lock file's name inside the data folder. The file stays; only the
// lock on it comes and goes.
inline constexpr char kLockFileName[] = "instance.lock";

// Holds the lock of one data folder until destroyed (or the process ends).
class FolderLock {
 public:
  FolderLock() = default;
  explicit FolderLock(int fd) : fd_(fd) {}
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  ~FolderLock();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Locks the file `name` in the folder open as `dir` without waiting, opened
// with `flags` (O_RDWR | O_CREAT, or O_RDONLY for a file that cannot be
// written) and never through a symbolic link. `error` is the errno that
// stopped it (ELOOP for a link), 0 otherwise; the lock is unheld when
// another process holds it or on an error.
struct LockAttempt {
  FolderLock lock;
  int error = 0;
};
LockAttempt lock_file_at(int dir, const char* name, int flags);

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_INSTANCE_H_
