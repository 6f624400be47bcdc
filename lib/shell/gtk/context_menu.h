#ifndef NUVE_SHELL_GTK_CONTEXT_MENU_H_
#define NUVE_SHELL_GTK_CONTEXT_MENU_H_

// The webviews' context menus, as port/context_menu.h fits them.

namespace nuve::shell::gtk {

struct WebviewRecord;

// Fits every context menu `record`'s webview shows from now on.
void fit_context_menus(WebviewRecord& record);

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_CONTEXT_MENU_H_
