// Downloads a foreign page starts without the user: held until the user
// answers the window's question (port/download_gate.h has the rule).

#include "shell/gtk/download_question.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/port/foreign_page.h"

namespace nuve::shell::gtk {

DownloadGate::Start GtkBackend::admit_download(WebKitWebView* view,
                                               uint64_t id,
                                               const std::string& url) {
  WebviewRecord* record = webview_of(GTK_WIDGET(view));
  if (!record) return DownloadGate::Start::kGo;
  // The site's own pages, and a load the site asked for (browser_open
  // names a file), are not foreign starts.
  const bool trusted =
      record->error_page_shown ||
      page_of_site(record->committed_url, hooks_.site_origins) ||
      url == record->requested_uri;
  const DownloadGate::Verdict verdict =
      record->download_gate.admit(id, url, trusted);
  if (verdict.ask) {
    WindowRecord* window = find_window(record->window);
    if (!window) return DownloadGate::Start::kRefuse;
    if (!window->download_question) {
      window->download_question = std::make_unique<DownloadQuestion>(
          *window, [this](WebviewId owner, bool allow) {
            answer_downloads(owner, allow);
          });
    }
    window->download_question->ask(*record,
                                   page_host(record->committed_url));
  }
  return verdict.start;
}

void GtkBackend::answer_downloads(WebviewId owner, bool allow) {
  WebviewRecord* record = find_webview(owner);
  if (!record || !downloads_) return;
  for (uint64_t id : record->download_gate.answer(allow)) {
    if (allow) {
      downloads_->release(id);
    } else {
      downloads_->refuse(id);
    }
  }
}

void GtkBackend::downloads_page_gone(WebviewRecord& record) {
  const std::vector<uint64_t> held = record.download_gate.page_gone();
  if (WindowRecord* window = find_window(record.window);
      window && window->download_question)
    window->download_question->dismiss(record.id);
  if (!downloads_) return;
  for (uint64_t id : held) downloads_->refuse(id);
}

}  // namespace nuve::shell::gtk
