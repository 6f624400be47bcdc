#ifndef NUVE_SHELL_GTK_APPEARANCE_H_
#define NUVE_SHELL_GTK_APPEARANCE_H_

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "shell/gtk/gobject_ptr.h"
#include "shell/port/appearance.h"

namespace nuve::shell::gtk {

// Follows the desktop's light/dark preference through the settings portal
// (org.freedesktop.appearance color-scheme) on the session bus. Asks
// without waiting, so start-up goes on meanwhile; hears later switches as
// they come. Without a bus or a portal it reports nothing and the toolkit's
// settings stand. UI thread only.
class DesktopAppearance {
 public:
  using Changed = std::function<void(ColorScheme)>;

  explicit DesktopAppearance(Changed changed);
  ~DesktopAppearance();
  DesktopAppearance(const DesktopAppearance&) = delete;
  DesktopAppearance& operator=(const DesktopAppearance&) = delete;

 private:
  static void on_read(GObject* source, GAsyncResult* result,
                      void* data) noexcept;
  static void on_setting_changed(GDBusConnection*, const char*, const char*,
                                 const char*, const char*,
                                 GVariant* parameters, void* data) noexcept;
  void connected(GObjectPtr<GDBusConnection> bus);
  void read(const char* method);
  void report(GVariant* value);

  Changed changed_;
  GObjectPtr<GCancellable> cancel_;
  GObjectPtr<GDBusConnection> bus_;
  unsigned subscription_ = 0;
  bool read_one_failed_ = false;
};

// The number inside a portal answer: a `u`, or one wrapped in variants
// (Read wraps its answer once more than ReadOne does). Null for any other
// type.
std::optional<uint32_t> portal_uint32(GVariant* value);

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_APPEARANCE_H_
