/*
 * Keeps the list of standing storage problems and builds the sentences that describe them. raise
 * and clear change the list, and the listener is called only when the list did change. The message
 * functions touch no report: they return text that can be handed to raise.
 */
#include "shell/port/storage.h"

#include <algorithm>
#include <cstdio>

namespace nuve::shell {

const char* storage_problem_name(StorageProblem problem) {
  switch (problem) {
    case StorageProblem::kReadOnly:
      return "read-only";
    case StorageProblem::kSignInReset:
      return "sign-in-reset";
    case StorageProblem::kDiskFull:
      return "disk-full";
    case StorageProblem::kNotSaved:
      return "not-saved";
  }
  return "not-saved";
}

void StorageReport::raise(StorageProblem problem, std::string message) {
  // A repeat is dropped whole: its message does not replace the one on record, even when the text
  // differs.
  if (stands(problem)) return;
  // One write: other threads may be printing too.
  const std::string line = message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // Set before the listener runs, so it sees the flag and the new entry together.
  if (problem == StorageProblem::kReadOnly) state_.kept = false;
  // The message is moved away here, which is why `line` is built from it earlier.
  state_.problems.push_back({problem, std::move(message)});
  if (changed_) changed_(state_);
}

void StorageReport::clear(StorageProblem problem) {
  auto& list = state_.problems;
  // remove_if moves the remaining entries forward in their order, so the list stays oldest first.
  // When nothing matched it returns the end, and the listener is not called.
  const auto gone = std::remove_if(list.begin(), list.end(), [&](auto& entry) {
    return entry.problem == problem;
  });
  if (gone == list.end()) return;
  list.erase(gone, list.end());
  if (changed_) changed_(state_);
}

bool StorageReport::stands(StorageProblem problem) const {
  return std::any_of(
      state_.problems.begin(), state_.problems.end(),
      [&](const auto& entry) { return entry.problem == problem; });
}

std::string read_only_message(std::string_view product, std::string_view folder,
                              std::string_view reason) {
  std::string text(product);
  text += " cannot write to its data folder ";
  text += folder;
  text += " (";
  text += reason;
  text +=
      "): it works for this session, but the sign-in and settings will "
      "not be kept. Make the folder writable to keep them.";
  return text;
}

std::string sign_in_reset_message(std::string_view product,
                                  std::string_view store,
                                  std::string_view kept_as,
                                  std::string_view damage) {
  std::string text(product);
  text += "'s sign-in store ";
  text += store;
  text += " was damaged (";
  text += damage;
  if (kept_as.empty()) {
    // A folder that cannot be written: it stays where it is.
    text +=
        "): it was left as it is and this session starts without it. "
        "Sign in again.";
    return text;
  }
  text += "): it was kept as ";
  text += kept_as;
  text += " and a new one started. Sign in again.";
  return text;
}

std::string disk_full_message(std::string_view product,
                              std::string_view folder) {
  std::string text("The disk that holds ");
  text += product;
  text += "'s data folder ";
  text += folder;
  text +=
      " is full: new sign-ins and settings are not kept until it has "
      "room again.";
  return text;
}

std::string not_saved_message(std::string_view what, std::string_view path,
                              std::string_view reason) {
  std::string text(what);
  text += " not saved (";
  text += path;
  text += "): ";
  text += reason;
  return text;
}

// The disk is not consulted: a caller that finds the name taken has to ask again with a higher
// `attempt`. Attempt 0 adds no suffix, attempt 1 adds "-1".
std::string set_aside_name(std::string_view name, const std::tm& local,
                           int attempt) {
  // The format takes 15 characters and a terminator for a four-digit year, so 32 leaves room.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string text(name);
  text += ".damaged-";
  text += stamp;
  if (attempt > 0) text += "-" + std::to_string(attempt);
  return text;
}

}  // namespace nuve::shell
