#ifndef NUVE_SHELL_GTK_LAUNCHER_BADGE_H_
#define NUVE_SHELL_GTK_LAUNCHER_BADGE_H_

#include <gio/gio.h>

#include <optional>
#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/port/backend.h"

namespace nuve::shell::gtk {

// The badge on the application's launcher entry, as Linux docks and panels
// read it: com.canonical.Unity.LauncherEntry "Update" on the session bus.
// The bus is asked for with the first badge and kept for the rest of the
// run: docks drop a badge when its sender's connection closes. UI thread.
class LauncherBadge {
 public:
  explicit LauncherBadge(const std::string& identifier);
  ~LauncherBadge();
  LauncherBadge(const LauncherBadge&) = delete;
  LauncherBadge& operator=(const LauncherBadge&) = delete;

  void set(const AppBadge& badge);
  // The program ends: a badge shown is taken off, and the signal leaves
  // before the process does.
  void clear_at_exit();

  void bus_ready(GObjectPtr<GDBusConnection> bus);

 private:
  void emit(const AppBadge& badge);

  const std::string app_uri_;
  const std::string object_path_;
  GObjectPtr<GCancellable> cancel_;
  GObjectPtr<GDBusConnection> bus_;
  bool asked_for_bus_ = false;
  std::optional<AppBadge> wanted_;  // set before the bus came
  AppBadge shown_;                  // what the docks were told last
};

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_LAUNCHER_BADGE_H_
