#ifndef NUVE_SHELL_GTK_FLOATING_H_
#define NUVE_SHELL_GTK_FLOATING_H_

#include <gtk/gtk.h>

#include "shell/gtk/gobject_ptr.h"

// The shell's own small bars that float over one webview of a window (the
// find bar, the "not responding" bar, the download question, the full
// screen notice): a window of their own, raised over
// the webviews' windows, and a child of the window's layout with no
// request of its own, so the layout and the page's size never change.

namespace nuve::shell::gtk {

enum class FloatCorner { kTopLeft, kTopCentre, kTopRight };

// An event box with a window of its own, named `name` for the `css` that
// styles it and `styled` widgets inside it. Hidden until shown; not shown
// by gtk_widget_show_all on its parent.
GObjectPtr<GtkWidget> make_floating_bar(const char* name, const char* css);

// Styles `widget` (a label inside a bar, say) by the bar's `css` too.
void style_like_bar(GtkWidget* widget, const char* css);

// Moves `bar`, a child of the layout that holds `view`, to `corner` of
// `view`, a few pixels in from its edges, and raises it over the webviews.
// `view`'s place and size are the ones last asked for.
void float_over(GtkWidget* view, GtkWidget* bar, FloatCorner corner);

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_FLOATING_H_
