#ifndef NUVE_SHELL_GTK_DOWNLOAD_QUESTION_H_
#define NUVE_SHELL_GTK_DOWNLOAD_QUESTION_H_

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/port/backend.h"

namespace nuve::shell::gtk {

struct WindowRecord;
struct WebviewRecord;

// The shell's question over a webview whose page started downloads on its
// own: "<host> wants to download files", Allow or Block. A small bar of
// ours floating over the top left of the webview, never part of the
// layout, so the page cannot draw over it or answer it. UI thread.
class DownloadQuestion {
 public:
  // Told the user's answer for the page of `owner`.
  using Answered = std::function<void(WebviewId owner, bool allow)>;

  DownloadQuestion(WindowRecord& window, Answered answered);
  ~DownloadQuestion();
  DownloadQuestion(const DownloadQuestion&) = delete;
  DownloadQuestion& operator=(const DownloadQuestion&) = delete;

  // Shows the question for the page of `record`, from `host`.
  void ask(WebviewRecord& record, const std::string& host);
  // The page of `owner` is gone: its question goes unanswered.
  void dismiss(WebviewId owner);
  // A webview moved, was resized or hidden: the question follows its own.
  void owner_changed(WebviewRecord& record);

  // From the bar's buttons.
  void answer(bool allow);

 private:
  WindowRecord& window_;
  Answered answered_;
  GObjectPtr<GtkWidget> bar_;  // an event box with a window of its own
  GtkWidget* text_ = nullptr;
  WebviewId owner_ = 0;
};

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_DOWNLOAD_QUESTION_H_
