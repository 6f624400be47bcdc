#include "shell/gtk/data_folder.h"

#include <fcntl.h>
#include <glib.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

namespace nuve::shell::gtk {

namespace {

// The files SQLite keeps beside a database: they belong to it, and a
// journal left from the damaged one would be played into a fresh one.
constexpr const char* kStoreFiles[] = {"", "-journal", "-wal", "-shm"};

std::string errno_text(int error) { return std::strerror(error); }

// What the user can do about a data folder the program cannot use.
constexpr char kAdvice[] =
    " (the sign-in is kept there: make it a folder you can write to)";

// Closes a descriptor when it goes.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

std::string link_target(const std::string& path) {
  char target[4096];
  const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
  if (length < 0) return "?";
  return std::string(target, static_cast<size_t>(length));
}

Error planted_link(const std::string& path, const std::string& what) {
  return Error{what + " " + path + " is a symbolic link (to " +
               link_target(path) +
               "): the sign-in is kept only in a folder of the user's own. "
               "Remove the link and start again"};
}

// Moves the store and the files beside it aside under one dated name.
// The name it got, or the error that kept it where it is.
Result<std::string> set_aside(int dir, const std::string& name) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string aside = set_aside_name(name, local, attempt);
    if (renameat2(dir, name.c_str(), dir, aside.c_str(), RENAME_NOREPLACE) ==
        0) {
      for (const char* suffix : kStoreFiles) {
        if (*suffix == '\0') continue;
        // Best effort: a companion that cannot move is removed rather than
        // left to meet the fresh store.
        const std::string from = name + suffix;
        if (renameat2(dir, from.c_str(), dir, (aside + suffix).c_str(),
                      RENAME_NOREPLACE) != 0 &&
            errno != ENOENT) {
          unlinkat(dir, from.c_str(), 0);
        }
      }
      return aside;
    }
    if (errno != EEXIST) return Error{errno_text(errno)};
  }
  return Error{"too many damaged copies already"};
}

// Errors that say the folder cannot be written (rather than that something
// is wrong with it).
bool cannot_write(int error) {
  return error == EROFS || error == EACCES || error == EPERM ||
         error == ENOSPC || error == EDQUOT;
}

std::string base_name(const std::string& path) {
  std::unique_ptr<char, decltype(&g_free)> base(
      g_path_get_basename(path.c_str()), &g_free);
  return base.get();
}

// Where a folder with no lock file of its own, and no way to make one, is
// locked: a file in the runtime folder named after it.
LockAttempt lock_in_runtime(const std::string& runtime,
                            const std::string& folder) {
  if (g_mkdir_with_parents(runtime.c_str(), 0700) != 0)
    return {FolderLock(), errno};
  Fd dir{open(runtime.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return {FolderLock(), errno};
  const std::string name = base_name(folder) + "-" +
                           std::to_string(g_str_hash(folder.c_str())) + ".lock";
  return lock_file_at(dir.fd, name.c_str(), O_RDWR | O_CREAT);
}

// Copies the sign-in store into the scratch folder, for a session on a
// folder that cannot be written.
void copy_store(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    std::fprintf(stderr, "sign-in not read (%s): %s\n", from.c_str(),
                 error.message().c_str());
  }
}

// Judges the sign-in store of the folder open as `dir` and, when it is
// damaged, sets it aside (a folder that can be written) and says so. Whether
// the store left in place may be used; an error when a damaged one cannot
// be moved.
Result<bool> settle_store(int dir, const DataFolderSetup& setup, bool writable,
                          StorageReport& report) {
  const std::string store = setup.folder + "/" + kCookieFileName;
  const std::string damage = sign_in_store_damage(store, writable);
  if (damage.empty()) return true;
  std::string kept_as;
  if (writable) {
    auto aside = set_aside(dir, kCookieFileName);
    if (!aside) {
      return Error{"the sign-in store " + store + " is damaged (" + damage +
                   ") and cannot be set aside: " + aside.error().message +
                   kAdvice};
    }
    kept_as = setup.folder + "/" + aside.value();
  }
  report.raise(StorageProblem::kSignInReset,
               sign_in_reset_message(setup.product, store, kept_as, damage));
  return false;
}

// Points the engine at a scratch folder in the runtime folder, holding a
// copy of the sign-in store when `copy`, for a session on a folder that
// cannot be written; without one, the engine keeps nothing at all.
void start_scratch(DataFolder& data, const DataFolderSetup& setup, bool copy) {
  std::string pattern =
      setup.runtime + "/" + base_name(setup.folder) + "-session-XXXXXX";
  if (g_mkdir_with_parents(setup.runtime.c_str(), 0700) != 0 ||
      mkdtemp(pattern.data()) == nullptr) {
    data.engine_folder.clear();
    return;
  }
  data.scratch = pattern;
  data.engine_folder = pattern;
  if (copy) {
    copy_store(setup.folder + "/" + kCookieFileName,
               data.scratch + "/" + kCookieFileName);
  }
}

}  // namespace

std::string sign_in_store_damage(const std::string& path, bool writable) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "";
  if (!S_ISREG(info.st_mode)) return "it is not a file";
  sqlite3* db = nullptr;
  int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) |
              SQLITE_OPEN_NOFOLLOW;
  int result = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> owned(db, &sqlite3_close);
  auto damaged = [](int code) {
    code &= 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
  };
  if (result != SQLITE_OK) {
    return damaged(result) ? sqlite3_errstr(result) : "";
  }
  sqlite3_stmt* statement = nullptr;
  result =
      sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &statement, nullptr);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned_statement(
      statement, &sqlite3_finalize);
  if (result != SQLITE_OK)
    return damaged(result) ? sqlite3_errmsg(db) : std::string();
  result = sqlite3_step(statement);
  if (result != SQLITE_ROW)
    return damaged(result) ? sqlite3_errmsg(db) : std::string();
  const auto* text =
      reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  const std::string verdict = text ? text : "";
  return verdict == "ok" ? "" : verdict;
}

Result<DataFolder> open_data_folder(const DataFolderSetup& setup,
                                    StorageReport& report) {
  DataFolder data;
  data.folder = setup.folder;
  data.engine_folder = setup.folder;
  const std::string& folder = setup.folder;

  struct stat info {};
  if (lstat(folder.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) return planted_link(folder, "the data folder");
    if (!S_ISDIR(info.st_mode))
      return Error{"the data folder " + folder + " is not a folder" + kAdvice};
  }
  Fd dir;
  int write_error = 0;
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    // A folder that cannot be made where nothing may be written (a
    // read-only home): a session that keeps nothing, as below.
    write_error = errno;
    if (!cannot_write(write_error)) {
      return Error{"cannot create the data folder " + folder + ": " +
                   errno_text(write_error) + kAdvice};
    }
  } else {
    dir.fd =
        open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir.fd < 0) {
      if (errno == ELOOP) return planted_link(folder, "the data folder");
      if (errno == ENOTDIR)
        return Error{"the data folder " + folder + " is not a folder" +
                     kAdvice};
      return Error{"cannot open the data folder " + folder + ": " +
                   errno_text(errno) + kAdvice};
    }
    if (fstat(dir.fd, &info) != 0) {
      return Error{"cannot open the data folder " + folder + ": " +
                   errno_text(errno) + kAdvice};
    }
    if (info.st_uid != geteuid()) {
      return Error{"the data folder " + folder + " belongs to another user (" +
                   std::to_string(info.st_uid) +
                   "): the sign-in is kept only in a folder of the user's "
                   "own. Move it aside and start again"};
    }
  }
  if (dir.fd >= 0 &&
      fstatat(dir.fd, kCookieFileName, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode)) {
    return planted_link(folder + "/" + kCookieFileName, "the sign-in store");
  }

  // The lock first: the store must not be judged, let alone moved, while
  // another instance uses it.
  LockAttempt attempt;
  if (dir.fd >= 0) {
    attempt = lock_file_at(dir.fd, kLockFileName, O_RDWR | O_CREAT);
    write_error = attempt.error;
    if (cannot_write(attempt.error)) {
      // A lock file that is there but cannot be written still locks.
      attempt = lock_file_at(dir.fd, kLockFileName, O_RDONLY);
    }
  }
  if (dir.fd < 0 || attempt.error == ENOENT)
    attempt = lock_in_runtime(setup.runtime, folder);
  if (attempt.error == ELOOP) {
    return planted_link(folder + "/" + kLockFileName, "the lock file");
  }
  if (attempt.error != 0) {
    return Error{"cannot lock " + folder + "/" + kLockFileName + ": " +
                 errno_text(attempt.error) + kAdvice};
  }
  data.lock = std::move(attempt.lock);
  if (!data.lock.held()) return data;

  // A full disk is no reason to run without keeping: check_room says so.
  if (dir.fd >= 0 && (write_error == ENOSPC || write_error == EDQUOT))
    write_error = 0;
  if (write_error == 0 && faccessat(dir.fd, ".", W_OK, AT_EACCESS) != 0)
    write_error = errno;
  data.writable = write_error == 0;

  bool store_usable = dir.fd >= 0;
  if (store_usable) {
    auto usable = settle_store(dir.fd, setup, data.writable, report);
    if (!usable) return usable.error();
    store_usable = usable.value();
  }
  if (data.writable) return data;

  report.raise(
      StorageProblem::kReadOnly,
      read_only_message(setup.product, folder, errno_text(write_error)));
  start_scratch(data, setup, store_usable);
  return data;
}

void remove_scratch(const DataFolder& data) {
  if (data.scratch.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(data.scratch, ignored);
}

void check_room(const DataFolder& data, std::string_view product,
                StorageReport& report) {
  if (!data.writable) return;
  struct statvfs room {};
  if (statvfs(data.folder.c_str(), &room) != 0) return;
  const unsigned long long left =
      static_cast<unsigned long long>(room.f_bavail) * room.f_frsize;
  if (left < kFullBelow) {
    report.raise(StorageProblem::kDiskFull,
                 disk_full_message(product, data.folder));
  } else if (left >= kRoomAgain) {
    report.clear(StorageProblem::kDiskFull);
  }
}

}  // namespace nuve::shell::gtk
