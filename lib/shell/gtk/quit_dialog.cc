// Closing the configured window ends the program, and with it any download
// still running: the user is asked first.

#include <string>
#include <utility>

#include "shell/gtk/gtk_backend.h"
#include "shell/port/quit_question.h"

namespace nuve::shell::gtk {

namespace {

// However the cancelled downloads end, the window closes within this.
constexpr guint kLetGoSeconds = 3;

void on_response(GtkDialog* dialog, int response, void* data) noexcept {
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (response == GTK_RESPONSE_ACCEPT)
    static_cast<GtkBackend*>(data)->let_downloads_go();
}

}  // namespace

bool GtkBackend::hold_close_for_downloads(WindowRecord& window) {
  if (window.label != primary_label_ || !downloads_ || downloads_let_go_)
    return false;
  if (quit_dialog_) {
    gtk_window_present(GTK_WINDOW(quit_dialog_));
    return true;
  }
  auto question = quit_question(downloads_->running());
  if (!question) return false;
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(window.window.get()),
      GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question->text.c_str());
  const std::string title = "Quit " + product_name_ + "?";
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), question->keep.c_str(),
                         GTK_RESPONSE_CANCEL, question->quit.c_str(),
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  g_signal_connect(dialog, "response", G_CALLBACK(&on_response), this);
  quit_dialog_ = dialog;
  g_signal_connect(dialog, "destroy",
                   G_CALLBACK(+[](GtkWidget*, void* data) noexcept {
                     static_cast<GtkBackend*>(data)->quit_dialog_ = nullptr;
                   }),
                   this);
  gtk_widget_show(dialog);
  return true;
}

void GtkBackend::let_downloads_go() {
  if (downloads_let_go_) return;
  downloads_let_go_ = true;
  // As the user asked: the window's listeners hear the close as usual,
  // once the downloads have ended or the time is up, whichever is first
  // (closing a second time finds no window).
  let_go_timer_ = g_timeout_add_seconds(
      kLetGoSeconds,
      +[](void* data) noexcept -> gboolean {
        auto* self = static_cast<GtkBackend*>(data);
        self->let_go_timer_ = 0;
        self->close_primary_window();
        return G_SOURCE_REMOVE;
      },
      this);
  downloads_->cancel_all([this] {
    if (let_go_timer_ != 0) g_source_remove(std::exchange(let_go_timer_, 0));
    close_primary_window();
  });
}

}  // namespace nuve::shell::gtk
