#include "shell/gtk/focus_handover.h"

#include "shell/gtk/gtk_backend.h"

namespace nuve::shell::gtk {

namespace {

bool same_press(const KeysSeen::Press& seen, const GdkEventKey* key) {
  return seen.time == key->time && seen.keycode == key->hardware_keycode &&
         seen.keyval == key->keyval && seen.state == key->state;
}

// Before the window's own handling. A key the page did not take comes back
// to the window a second time, from the webview that had it, which has
// marked itself to pass its next key on instead of giving it to its page.
// When the page moved the focus to another widget meanwhile (Tab past its
// last control), that second delivery goes to the new focus, and the mark
// stays on the webview left behind: the next key it gets, such as the
// Shift+Tab that should come back into it, would skip its page and move
// the focus straight out again. Handing it a copy of the key now uses the
// mark up: the copy goes no further than that webview's own handler.
gboolean on_window_key(GtkWidget* widget, GdkEventKey* key,
                       void* data) noexcept {
  auto* window = static_cast<WindowRecord*>(data);
  const GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
  KeysSeen& seen = window->keys_seen;
  for (KeysSeen::Press& press : seen.presses) {
    if (!same_press(press, key)) continue;
    const GtkWidget* had_it = press.focus;
    press = {};
    if (had_it == focus) return FALSE;
    WebviewRecord* left =
        window->backend->webview_of(const_cast<GtkWidget*>(had_it));
    if (!left || left->window != window->id) return FALSE;
    GdkEvent* copy = gdk_event_copy(reinterpret_cast<GdkEvent*>(key));
    gtk_widget_event(left->view.get(), copy);
    gdk_event_free(copy);
    return FALSE;
  }
  seen.presses[seen.next] = {key->time, key->hardware_keycode, key->keyval,
                             key->state, focus};
  seen.next = (seen.next + 1) % seen.presses.size();
  return FALSE;
}

}  // namespace

void connect_focus_handover(WindowRecord& window) {
  g_signal_connect(window.window.get(), "key-press-event",
                   G_CALLBACK(&on_window_key), &window);
}

}  // namespace nuve::shell::gtk
