#ifndef NUVE_SHELL_GTK_SESSION_BUS_H_
#define NUVE_SHELL_GTK_SESSION_BUS_H_

#include <gio/gio.h>

#include <functional>
#include <string>

#include "shell/gtk/gobject_ptr.h"

namespace nuve::shell::gtk {

// Asks for the session bus without waiting (UI thread) and calls `done`
// with it, or with null and why not. Nothing is called once `cancel` is
// cancelled: its owner may be gone by then.
void get_session_bus(
    GCancellable* cancel,
    std::function<void(GObjectPtr<GDBusConnection> bus, std::string error)>
        done);

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_SESSION_BUS_H_
