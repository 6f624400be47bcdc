#ifndef NUVE_SHELL_GTK_DATA_FOLDER_H_
#define NUVE_SHELL_GTK_DATA_FOLDER_H_

#include <string>
#include <string_view>

#include "shell/gtk/instance.h"
#include "shell/port/storage.h"
#include "shell/types.h"

// The application's data folder, checked before anything is kept in it. It
// holds the sign-in (the engine's cookie store), the instance lock and the
// shell's own small files. It must be a folder of the user's own: a planted
// link would send the sign-in and the lock elsewhere. A sign-in store the
// engine could not read is set aside, never deleted. A folder that cannot be
// written still lets the program run, on a scratch copy of the sign-in that
// goes at the end of the run.

namespace nuve::shell::gtk {

// The engine's cookie store inside the data folder.
inline constexpr char kCookieFileName[] = "cookies.sqlite";

struct DataFolderSetup {
  std::string folder;
  std::string product;  // the program's name, for what the user is told
  // The user's runtime folder: the scratch copy's place, and that of the
  // lock when a read-only folder has no lock file.
  std::string runtime;
};

struct DataFolder {
  std::string folder;
  // Where the engine keeps the site's data: the folder, or the scratch copy.
  std::string engine_folder;
  std::string scratch;  // the scratch copy's folder; "" when there is none
  bool writable = true;
  FolderLock lock;  // unheld: another instance has the folder
};

// Errors (nothing changed in the folder): it cannot be made; it is a
// symbolic link, no folder, or another user's; its sign-in store or lock
// file is a symbolic link. An unheld lock: another instance runs on it
// (nothing was changed either). `report` hears a read-only folder and a
// sign-in store set aside.
Result<DataFolder> open_data_folder(const DataFolderSetup& setup,
                                    StorageReport& report);

// Removes the scratch copy, if there is one.
void remove_scratch(const DataFolder& data);

// Why the engine could not use the sign-in store at `path`, in SQLite's
// words; "" when it can, when there is none, or when it could not be read
// for another reason (the engine is left to meet that). `writable`: a hot
// journal may be rolled back while it is read.
std::string sign_in_store_damage(const std::string& path, bool writable);

// Below this much room, the disk holding the data folder counts as full;
// it counts as having room again from kRoomAgain on.
inline constexpr unsigned long long kFullBelow = 64 * 1024;
inline constexpr unsigned long long kRoomAgain = 256 * 1024;

// Looks at the room left on the data folder's disk and tells `report` when
// it ran full or has room again.
void check_room(const DataFolder& data, std::string_view product,
                StorageReport& report);

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_DATA_FOLDER_H_
