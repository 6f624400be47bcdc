// A test host, not the program: the program itself (its builder and the
// e2e build's context on the real shell and GTK backend), plus an observer
// that reads the context menus GTK shows, as a user sees them. Each menu,
// as it appears, is one JSON line on stdout:
//   {"event":"menu","items":["Open Link in Browser","-","Copy Link Address"]}
// ("-" for a separator). The program has no way to tell this of itself.

#include <gtk/gtk.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "generated_context.h"
#include "startup.h"

namespace {

void collect_text(GtkWidget* widget, gpointer text) {
  auto* out = static_cast<std::string*>(text);
  if (GTK_IS_LABEL(widget)) {
    if (!out->empty()) *out += " ";
    *out += gtk_label_get_text(GTK_LABEL(widget));
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), &collect_text, text);
  }
}

std::vector<std::string> menu_items(GtkWidget* menu) {
  std::vector<std::string> items;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* it = children; it; it = it->next) {
    auto* item = GTK_WIDGET(it->data);
    if (!gtk_widget_get_visible(item)) continue;
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      items.emplace_back("-");
      continue;
    }
    std::string text;
    collect_text(item, &text);
    items.push_back(text);
  }
  g_list_free(children);
  return items;
}

// Polls for a mapped menu; reports each showing once.
gboolean scan_menus(gpointer) {
  static GtkWidget* shown = nullptr;
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* it = toplevels; it && !found; it = it->next) {
    auto* window = GTK_WIDGET(it->data);
    if (!gtk_widget_get_mapped(window)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (child && GTK_IS_MENU(child)) found = child;
  }
  g_list_free(toplevels);
  if (found && found != shown) {
    nlohmann::json line = {{"event", "menu"}, {"items", menu_items(found)}};
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
  }
  shown = found;
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  g_timeout_add(50, &scan_menus, nullptr);
  nuve::shell::Builder builder = nuve::make_builder();
  const nuve::shell::Error error = std::move(builder).run(nuve::make_context());
  nuve::stop_on_build_failure(error);
}
