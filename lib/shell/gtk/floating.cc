/*
 * Makes the small bars that float over a webview and places them. A bar starts hidden; its user
 * puts it in the GtkLayout that holds the webview, shows it, then has it positioned, again
 * whenever the webview changes.
 */
#include "shell/gtk/floating.h"

#include <algorithm>

namespace nuve::shell::gtk {

namespace {

constexpr int kMargin = 8;  // from the webview's edges

}  // namespace

GObjectPtr<GtkWidget> make_floating_bar(const char* name, const char* css) {
  auto bar = GObjectPtr<GtkWidget>::share(gtk_event_box_new());
  // A window of its own lets the bar paint a background and be raised.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(bar.get()), TRUE);
  gtk_widget_set_name(bar.get(), name);
  style_like_bar(bar.get(), css);
  // A gtk_widget_show_all() on a parent passes the bar by.
  gtk_widget_set_no_show_all(bar.get(), TRUE);
  return bar;
}

// Styles this one widget, not its children.
void style_like_bar(GtkWidget* widget, const char* css) {
  auto provider = GObjectPtr<GtkCssProvider>::take(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                 GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void float_over(GtkWidget* view, GtkWidget* bar, FloatCorner corner) {
  GtkWidget* layout = gtk_widget_get_parent(view);
  // Coordinates are the layout's, so both must be its direct children; otherwise nothing moves.
  if (!GTK_IS_LAYOUT(layout) || gtk_widget_get_parent(bar) != layout) return;
  int x = 0;
  int y = 0;
  gtk_container_child_get(GTK_CONTAINER(layout), view, "x", &x, "y", &y,
                          nullptr);
  int width = 0;
  gtk_widget_get_size_request(view, &width, nullptr);
  int bar_width = 0;
  gtk_widget_get_preferred_width(bar, nullptr, &bar_width);
  int left = x + kMargin;
  if (corner == FloatCorner::kTopRight) {
    // With x 100, width 800 and a bar of 300, left is 592; a view narrower than the bar gives x
    // itself.
    left = std::max(x, x + width - bar_width - kMargin);
  } else if (corner == FloatCorner::kTopCentre) {
    left = std::max(x, x + (width - bar_width) / 2);
  }
  gtk_layout_move(GTK_LAYOUT(layout), bar, left, y + kMargin);
  // There is no window to raise until the bar is realized.
  if (GdkWindow* own = gtk_widget_get_window(bar)) gdk_window_raise(own);
}

}  // namespace nuve::shell::gtk
