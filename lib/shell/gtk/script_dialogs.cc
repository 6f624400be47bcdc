// A page's alert, confirm, prompt and its question before it is left, in
// dialogs of the shell's own: the engine's return before the user answers,
// and a run of dialogs is told by when the last one was answered. In a run
// the dialog lets the user stop the page's dialogs (port/dialog_gate.h has
// the rule). A page that is not shown asks nobody, and a page the shell
// itself sends elsewhere is left without asking.

#include <string>

#include "shell/gtk/gtk_backend.h"
#include "shell/port/foreign_page.h"

namespace nuve::shell::gtk {

namespace {

using DialogPtr = BoxedPtr<WebKitScriptDialog, &webkit_script_dialog_ref,
                           &webkit_script_dialog_unref>;

// Alt+P chooses it from the keyboard.
constexpr char kStopLabel[] =
    "_Prevent this page from creating additional dialogs";

// Answers `dialog` unseen: alert returns, confirm is false, prompt null,
// and a page that asks to stay is left.
void answer_unseen(WebKitScriptDialog* dialog) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    default:
      break;
  }
}

// One dialog of ours, open until the user answers it or its window goes.
struct OpenDialog {
  GtkBackend* backend = nullptr;
  WebviewId owner = 0;
  DialogPtr dialog;
  GtkWidget* entry = nullptr;  // prompt only
  GtkWidget* stop = nullptr;
  bool answered = false;

  ~OpenDialog() {
    // Its window went first: the page is not left waiting.
    if (answered) return;
    answer_unseen(dialog.get());
    webkit_script_dialog_close(dialog.get());
  }
};

void free_open_dialog(void* data, GClosure*) noexcept {
  delete static_cast<OpenDialog*>(data);
}

void on_response(GtkDialog* widget, int response, void* data) noexcept {
  auto* open = static_cast<OpenDialog*>(data);
  if (open->answered) return;
  open->answered = true;
  WebKitScriptDialog* dialog = open->dialog.get();
  const bool ok = response == GTK_RESPONSE_OK;
  const bool stop =
      open->stop != nullptr &&
      gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(open->stop)) != FALSE;
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, ok ? TRUE : FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      if (ok) {
        webkit_script_dialog_prompt_set_text(
            dialog, gtk_entry_get_text(GTK_ENTRY(open->entry)));
      }
      break;
    default:
      break;
  }
  if (WebviewRecord* record = open->backend->webview_by_id(open->owner))
    record->dialogs.closed(g_get_monotonic_time(), stop);
  webkit_script_dialog_close(dialog);
  gtk_widget_destroy(GTK_WIDGET(widget));  // frees `open`
}

// Our dialog for `dialog`; with `offer_stop`, with the choice to stop the
// page's dialogs.
void show(WebviewRecord& record, WebKitScriptDialog* dialog, bool offer_stop) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(record.view.get());
  const WebKitScriptDialogType type =
      webkit_script_dialog_get_dialog_type(dialog);
  const bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  GtkWidget* widget = gtk_message_dialog_new(
      GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
      // Not modal: the site's own toolbar stays usable, and closing the
      // in-app browser or the window wins over a waiting page.
      GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_OTHER,
      GTK_BUTTONS_NONE, "%s", page_host(record.committed_url).c_str());
  const char* message = webkit_script_dialog_get_message(dialog);
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(widget), "%s",
      leaving ? "This page asks you to stay." : message ? message : "");
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
    gtk_dialog_add_button(GTK_DIALOG(widget), leaving ? "_Stay" : "_Cancel",
                          GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(widget), leaving ? "_Leave" : "_OK",
                        GTK_RESPONSE_OK);
  const std::string host = page_host(record.committed_url);
  gtk_window_set_title(GTK_WINDOW(widget), host.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
  auto open = std::make_unique<OpenDialog>();
  open->backend = record.backend;
  open->owner = record.id;
  open->dialog = DialogPtr::share(dialog);
  GtkWidget* area = gtk_message_dialog_get_message_area(
      GTK_MESSAGE_DIALOG(widget));
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    open->entry = gtk_entry_new();
    const char* text = webkit_script_dialog_prompt_get_default_text(dialog);
    gtk_entry_set_text(GTK_ENTRY(open->entry), text ? text : "");
    gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
    gtk_box_pack_start(GTK_BOX(area), open->entry, FALSE, FALSE, 0);
  }
  if (offer_stop) {
    open->stop = gtk_check_button_new_with_mnemonic(kStopLabel);
    gtk_box_pack_start(GTK_BOX(area), open->stop, FALSE, FALSE, 0);
  }
  gtk_widget_show_all(area);
  g_signal_connect_data(widget, "response", G_CALLBACK(&on_response),
                        open.release(), &free_open_dialog, GConnectFlags{});
  gtk_widget_show(widget);
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog,
                          void* data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  // Hidden (the in-app browser closed), its page asks nobody: nor can it
  // keep anything from going on.
  if (!gtk_widget_get_visible(GTK_WIDGET(view))) {
    answer_unseen(dialog);
    return TRUE;
  }
  // A load the shell asked for (browser_open re-pointing the in-app
  // browser) is not held up by the page's wish to stay.
  if (webkit_script_dialog_get_dialog_type(dialog) ==
          WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM &&
      !record->requested_uri.empty()) {
    answer_unseen(dialog);
    return TRUE;
  }
  const DialogGate::Show how = record->dialogs.open(g_get_monotonic_time());
  if (how == DialogGate::Show::kNone) {
    answer_unseen(dialog);
    return TRUE;
  }
  run_guarded("script dialog", [&] {
    show(*record, dialog, how == DialogGate::Show::kWithStop);
  });
  return TRUE;
}

}  // namespace

void watch_script_dialogs(WebviewRecord& record) {
  g_signal_connect(record.view.get(), "script-dialog",
                   G_CALLBACK(&on_script_dialog), &record);
}

}  // namespace nuve::shell::gtk
