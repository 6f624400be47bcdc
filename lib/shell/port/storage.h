#ifndef NUVE_SHELL_PORT_STORAGE_H_
#define NUVE_SHELL_PORT_STORAGE_H_

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What the program keeps in its data folder (the sign-in, the window's place,
// zoom levels) and the problems it meets there. Each problem is told once:
// one line on stderr when it arises, and in the state pages can read and
// listen for, so the site can say it in its own words.

namespace nuve::shell {

enum class StorageProblem {
  kReadOnly,     // the folder cannot be written: this session is not kept
  kSignInReset,  // the sign-in store was damaged, set aside, a fresh one begun
  kDiskFull,     // the disk is full: changes may not be kept until it has room
  kNotSaved,     // one of the shell's own files could not be written
};

// The name pages see: "read-only", "sign-in-reset", "disk-full", "not-saved".
const char* storage_problem_name(StorageProblem problem);

struct StorageState {
  // false: what the user does in this session is gone at the next start.
  bool kept = true;
  struct Entry {
    StorageProblem problem;
    std::string message;  // one sentence, for people
  };
  std::vector<Entry> problems;  // standing ones, oldest first
};

// The problems of one run. Not thread-safe: the UI thread's.
class StorageReport {
 public:
  // Told of every change of the state (after the stderr line).
  using Changed = std::function<void(const StorageState&)>;
  void on_change(Changed changed) { changed_ = std::move(changed); }

  // Records `problem`; when it does not stand already, writes `message` as
  // one line on stderr and tells the listener. A problem that came and went
  // is told again when it comes back.
  void raise(StorageProblem problem, std::string message);
  // The problem is over (the disk has room again).
  void clear(StorageProblem problem);
  bool stands(StorageProblem problem) const;
  const StorageState& state() const { return state_; }

 private:
  StorageState state_;
  Changed changed_;
};

// What the user is told, in one sentence each. `product` is the program's
// name ("NUVE"), `folder` the data folder's path; `kept_as` "": the damaged
// store could not be moved (the folder cannot be written).
std::string read_only_message(std::string_view product, std::string_view folder,
                              std::string_view reason);
std::string sign_in_reset_message(std::string_view product,
                                  std::string_view store,
                                  std::string_view kept_as,
                                  std::string_view damage);
std::string disk_full_message(std::string_view product,
                              std::string_view folder);
std::string not_saved_message(std::string_view what, std::string_view path,
                              std::string_view reason);

// The name a damaged file is set aside under: `name` with the local time it
// was found, e.g. "cookies.sqlite.damaged-20261218-073000"; `attempt` > 0
// adds "-<attempt>" for a second one within the same second.
std::string set_aside_name(std::string_view name, const std::tm& local,
                           int attempt);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_STORAGE_H_
