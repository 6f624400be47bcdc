// Closing the configured window ends the program, and with it any download
// still running: the user is asked first.

#include <string>

#include "shell/gtk/gtk_backend.h"
#include "shell/port/quit_question.h"

namespace nuve::shell::gtk {

namespace {

// However the cancelled downloads end, the window closes within this.
constexpr guint kLetGoSeconds = 3;

struct Closing {
  GtkBackend* backend;
  WindowId window;
};

void on_response(GtkDialog* dialog, int response, void* data) noexcept {
  auto closing = *static_cast<Closing*>(data);
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `data`
  if (response != GTK_RESPONSE_ACCEPT) return;
  closing.backend->let_downloads_go(closing.window);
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
  auto* closing = new Closing{this, window.id};
  g_signal_connect_data(dialog, "response", G_CALLBACK(&on_response), closing,
                        [](void* data, GClosure*) {
                          delete static_cast<Closing*>(data);
                        },
                        GConnectFlags(0));
  quit_dialog_ = dialog;
  g_signal_connect(dialog, "destroy",
                   G_CALLBACK(+[](GtkWidget*, void* data) noexcept {
                     static_cast<GtkBackend*>(data)->quit_dialog_ = nullptr;
                   }),
                   this);
  gtk_widget_show(dialog);
  return true;
}

void GtkBackend::let_downloads_go(WindowId window) {
  if (downloads_let_go_) return;
  downloads_let_go_ = true;
  // As the user asked: the window's listeners hear the close as usual.
  auto close = [this, window] {
    if (let_go_timer_ != 0) g_source_remove(let_go_timer_);
    let_go_timer_ = 0;
    if (WindowRecord* record = find_window(window))
      gtk_window_close(GTK_WINDOW(record->window.get()));
  };
  let_go_timer_ = g_timeout_add_seconds(
      kLetGoSeconds,
      +[](void* data) noexcept -> gboolean {
        auto* self = static_cast<GtkBackend*>(data);
        self->let_go_timer_ = 0;
        self->downloads_->cancel_all([] {});
        for (const auto& [id, record] : self->windows_) {
          if (record->label == self->primary_label_)
            gtk_window_close(GTK_WINDOW(record->window.get()));
        }
        return G_SOURCE_REMOVE;
      },
      this);
  downloads_->cancel_all(close);
}

}  // namespace nuve::shell::gtk
