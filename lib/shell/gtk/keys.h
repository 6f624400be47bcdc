#ifndef NUVE_SHELL_GTK_KEYS_H_
#define NUVE_SHELL_GTK_KEYS_H_

#include <gtk/gtk.h>

#include <optional>

#include "shell/port/shortcuts.h"

namespace nuve::shell::gtk {

struct WindowRecord;
struct WebviewRecord;

// `key` as the portable key table names it; nullopt for keys held with a
// modifier the table never uses (Super, Hyper, Meta) and keys with no name.
std::optional<KeyPress> key_press_of(const GdkEventKey* key);

// The window's own keys (port/shortcuts.h), asked only about the keys the
// page left alone: connected after the engine, which re-sends to the window
// what the page did not handle and nothing else.
void connect_window_keys(WindowRecord& window);

// A webview's mouse: its back and forward buttons step its history; a
// Ctrl+wheel the page did not take zooms it.
void connect_webview_input(WebviewRecord& record);

// Carries out `shortcut` for `record`, the webview with the focus (nullptr:
// none has it, and only what needs no webview is done).
void run_shortcut(WindowRecord& window, WebviewRecord* record,
                  Shortcut shortcut);

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_KEYS_H_
