#ifndef NUVE_SHELL_GTK_FOCUS_HANDOVER_H_
#define NUVE_SHELL_GTK_FOCUS_HANDOVER_H_

#include <gtk/gtk.h>

#include <array>

namespace nuve::shell::gtk {

struct WindowRecord;

// The last few key presses the window saw, to know the engine's second
// delivery of one (see focus_handover.cc). Modifiers pressed with a key
// come between a press and its second delivery, hence more than one.
struct KeysSeen {
  struct Press {
    guint32 time = 0;
    guint16 keycode = 0;
    guint keyval = 0;
    guint state = 0;
    // Compared, never followed: the widget may be gone.
    const GtkWidget* focus = nullptr;
  };
  std::array<Press, 4> presses{};
  size_t next = 0;
};

// Keeps Tab and Shift+Tab walking between the window's webviews: when a
// page hands the focus on, the webview it left is set back to deliver its
// next key to its page.
void connect_focus_handover(WindowRecord& window);

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_FOCUS_HANDOVER_H_
