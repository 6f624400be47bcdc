#include "shell/gtk/keys.h"

#include <array>
#include <string_view>

#include "shell/gtk/gtk_backend.h"
#include "shell/port/zoom.h"

namespace nuve::shell::gtk {

namespace {

struct NamedKey {
  guint keyval;
  std::string_view name;
};

// Keys without a character, by their DOM names.
constexpr std::array kNamedKeys{
    NamedKey{GDK_KEY_F3, "F3"},
    NamedKey{GDK_KEY_F5, "F5"},
    NamedKey{GDK_KEY_Left, "ArrowLeft"},
    NamedKey{GDK_KEY_Right, "ArrowRight"},
    NamedKey{GDK_KEY_Back, "BrowserBack"},
    NamedKey{GDK_KEY_Forward, "BrowserForward"},
    NamedKey{GDK_KEY_Escape, "Escape"},
};

std::string character_of(guint keyval) {
  const gunichar c = gdk_keyval_to_unicode(gdk_keyval_to_lower(keyval));
  if (c == 0 || g_unichar_iscntrl(c)) return "";
  char utf8[8] = {};
  const int length = g_unichar_to_utf8(c, utf8);
  return std::string(utf8, static_cast<size_t>(length));
}

// With Ctrl held on a layout whose letters are not Latin (Cyrillic, Greek,
// ...), shortcuts go by the key's place on the first layout, as browsers
// do: Ctrl and the key that is R there reloads.
guint shortcut_keyval(const GdkEventKey* key, bool ctrl) {
  if (!ctrl || gdk_keyval_to_unicode(key->keyval) < 0x80) return key->keyval;
  guint latin = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(
      gdk_window_get_display(key->window));
  if (gdk_keymap_translate_keyboard_state(
          keymap, key->hardware_keycode, GdkModifierType(key->state), 0,
          &latin, nullptr, nullptr, nullptr) &&
      gdk_keyval_to_unicode(latin) != 0 && gdk_keyval_to_unicode(latin) < 0x80)
    return latin;
  return key->keyval;
}

// The webview the keys are for: the focused one, or the one whose find
// bar has the focus.
WebviewRecord* focused_webview(WindowRecord& window) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window.window.get()));
  if (!focus) return nullptr;
  if (window.find_bar) {
    if (WebviewId owner = window.find_bar->owner_of(focus))
      return window.backend->webview_by_id(owner);
  }
  return window.backend->webview_of(focus);
}

// After the engine: it runs only for keys the page left alone.
gboolean on_window_key_left_alone(GtkWidget*, GdkEventKey* key,
                                  void* data) noexcept {
  auto* window = static_cast<WindowRecord*>(data);
  auto press = key_press_of(key);
  if (!press) return FALSE;
  auto shortcut = shortcut_for(*press);
  if (!shortcut) return FALSE;
  run_shortcut(*window, focused_webview(*window), *shortcut);
  return TRUE;
}

bool step_history(WebKitWebView* view, bool forward) {
  if (forward ? !webkit_web_view_can_go_forward(view)
              : !webkit_web_view_can_go_back(view))
    return false;
  if (forward) {
    webkit_web_view_go_forward(view);
  } else {
    webkit_web_view_go_back(view);
  }
  return true;
}

// The mouse's back (8) and forward (9) buttons over a webview; the engine
// gives pages no event for them.
gboolean on_webview_button(GtkWidget* widget, GdkEventButton* button,
                           void*) noexcept {
  if (button->type != GDK_BUTTON_PRESS) return FALSE;
  if (button->button != 8 && button->button != 9) return FALSE;
  step_history(WEBKIT_WEB_VIEW(widget), button->button == 9);
  return TRUE;
}

// After the engine: the engine hands a wheel event back to the widget only
// when the page did not take it (no preventDefault, nothing scrolled).
gboolean on_webview_scroll_left_alone(GtkWidget*, GdkEventScroll* scroll,
                                      void* data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  const guint modifiers =
      scroll->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers != GDK_CONTROL_MASK) {
    record->wheel_zoom.reset();
    return FALSE;
  }
  double delta = 0.0;
  switch (scroll->direction) {
    case GDK_SCROLL_UP:
      delta = -1.0;
      break;
    case GDK_SCROLL_DOWN:
      delta = 1.0;
      break;
    case GDK_SCROLL_SMOOTH:
      delta = scroll->delta_y;
      break;
    default:
      return FALSE;
  }
  auto* view = WEBKIT_WEB_VIEW(record->view.get());
  double level = webkit_web_view_get_zoom_level(view);
  for (int steps = record->wheel_zoom.add(delta); steps != 0;
       steps += steps > 0 ? -1 : 1)
    level = zoom_step(level, steps);
  record->backend->zoom_store().set(*record, level);
  return TRUE;
}

}  // namespace

std::optional<KeyPress> key_press_of(const GdkEventKey* key) {
  const guint modifiers = key->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers & ~(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK))
    return std::nullopt;
  KeyPress press;
  press.ctrl = (modifiers & GDK_CONTROL_MASK) != 0;
  press.shift = (modifiers & GDK_SHIFT_MASK) != 0;
  press.alt = (modifiers & GDK_MOD1_MASK) != 0;
  const guint keyval = shortcut_keyval(key, press.ctrl);
  for (const NamedKey& named : kNamedKeys) {
    if (named.keyval == keyval) {
      press.key = named.name;
      return press;
    }
  }
  press.key = character_of(keyval);
  if (press.key.empty()) return std::nullopt;
  return press;
}

void connect_window_keys(WindowRecord& window) {
  g_signal_connect_after(window.window.get(), "key-press-event",
                         G_CALLBACK(&on_window_key_left_alone), &window);
}

void connect_webview_input(WebviewRecord& record) {
  GtkWidget* view = record.view.get();
  gtk_widget_add_events(view, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect(view, "button-press-event", G_CALLBACK(&on_webview_button),
                   &record);
  g_signal_connect_after(view, "scroll-event",
                         G_CALLBACK(&on_webview_scroll_left_alone), &record);
}

void run_shortcut(WindowRecord& window, WebviewRecord* record,
                  Shortcut shortcut) {
  GtkBackend& backend = *window.backend;
  if (shortcut == Shortcut::kQuit) {
    backend.close_primary_window();
    return;
  }
  if (!record) return;
  auto* view = WEBKIT_WEB_VIEW(record->view.get());
  ZoomStore& zoom = backend.zoom_store();
  switch (shortcut) {
    case Shortcut::kReload:
    case Shortcut::kReloadBypassCache:
      backend.reload(*record, shortcut == Shortcut::kReloadBypassCache);
      break;
    case Shortcut::kZoomIn:
      zoom.set(*record, zoom_step(webkit_web_view_get_zoom_level(view), 1));
      break;
    case Shortcut::kZoomOut:
      zoom.set(*record, zoom_step(webkit_web_view_get_zoom_level(view), -1));
      break;
    case Shortcut::kZoomReset:
      zoom.set(*record, kZoomDefault);
      break;
    case Shortcut::kBack:
    case Shortcut::kForward:
      step_history(view, shortcut == Shortcut::kForward);
      break;
    case Shortcut::kFind:
    case Shortcut::kFindNext:
    case Shortcut::kFindPrevious:
      backend.find(*record, shortcut);
      break;
    case Shortcut::kPrint:
      backend.print(*record, PrintRequester::kUser);
      break;
    case Shortcut::kQuit:
      break;
  }
}

}  // namespace nuve::shell::gtk

namespace nuve::shell::gtk {

WebviewRecord* GtkBackend::webview_by_id(WebviewId id) {
  return find_webview(id);
}

WebviewRecord* GtkBackend::webview_of(GtkWidget* widget) {
  for (auto& [id, record] : webviews_) {
    if (record->view.get() == widget) return record.get();
  }
  return nullptr;
}

// As the window manager's close button does: listeners hear the request,
// then the window and what goes with it close.
void GtkBackend::close_primary_window() {
  for (const auto& [id, record] : windows_) {
    if (record->label != primary_label_) continue;
    gtk_window_close(GTK_WINDOW(record->window.get()));
    return;
  }
}

void GtkBackend::reload(WebviewRecord& record, bool bypass_cache) {
  // Our error page stands in for a load that failed: that load is what
  // the user means to try again.
  if (record.error_page_shown && !record.failed_uri.empty()) {
    (void)navigate(record.id, record.failed_uri);
    return;
  }
  auto* view = WEBKIT_WEB_VIEW(record.view.get());
  if (bypass_cache) {
    webkit_web_view_reload_bypass_cache(view);
  } else {
    webkit_web_view_reload(view);
  }
}

}  // namespace nuve::shell::gtk
