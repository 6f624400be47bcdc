#include "shell/gtk/floating.h"

#include <algorithm>

namespace nuve::shell::gtk {

namespace {

constexpr int kMargin = 8;  // from the webview's edges

}  // namespace

void place_floating(GtkWidget* layout, GtkWidget* view, GtkWidget* widget,
                    FloatAt at) {
  int x = 0;
  int y = 0;
  gtk_container_child_get(GTK_CONTAINER(layout), view, "x", &x, "y", &y,
                          nullptr);
  int width = 0;
  gtk_widget_get_size_request(view, &width, nullptr);
  int own_width = 0;
  gtk_widget_get_preferred_width(widget, nullptr, &own_width);
  int left = x + kMargin;
  if (at == FloatAt::kTopRight) {
    left = std::max(x, x + width - own_width - kMargin);
  } else if (at == FloatAt::kTopCentre) {
    left = std::max(x, x + (width - own_width) / 2);
  }
  gtk_layout_move(GTK_LAYOUT(layout), widget, left, y + kMargin);
  if (GdkWindow* own = gtk_widget_get_window(widget)) gdk_window_raise(own);
}

}  // namespace nuve::shell::gtk
