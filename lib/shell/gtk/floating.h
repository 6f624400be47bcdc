#ifndef NUVE_SHELL_GTK_FLOATING_H_
#define NUVE_SHELL_GTK_FLOATING_H_

#include <gtk/gtk.h>

// Where the shell's own small widgets float over one webview: children of
// the window's layout with a window of their own, raised over the
// webviews' windows, never part of the layout. UI thread.

namespace nuve::shell::gtk {

enum class FloatAt { kTopLeft, kTopCentre, kTopRight };

// Moves `widget` (shown, a child of `layout`) to `at` inside `view`'s
// place in `layout`, a small margin from its edges, and raises it.
void place_floating(GtkWidget* layout, GtkWidget* view, GtkWidget* widget,
                    FloatAt at);

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_FLOATING_H_
