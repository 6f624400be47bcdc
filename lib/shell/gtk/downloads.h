#ifndef NUVE_SHELL_GTK_DOWNLOADS_H_
#define NUVE_SHELL_GTK_DOWNLOADS_H_

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/port/backend.h"
#include "shell/port/download_gate.h"
#include "shell/gtk/gobject_ptr.h"

// Downloads of every webview. A response the engine cannot show, an
// attachment and a link with a `download` attribute all become a file in
// the user's download folder, under a name of ours that never replaces
// anything there; the window the download started in hears of it, and the
// desktop is told when a file is complete.
//
// The engine writes a download to "<file>.wkdownload" beside the file and
// moves it into place at the end (WebKitGTK 2.50): both stay in the folder.
// When a write fails (a full disk: "Error writing to file: No space left on
// device") it stops, removes that file and reports "failed" once.

namespace nuve::shell::gtk {

// A file name made from `suggested` (what a server or page proposed, any
// bytes): its last path component only, with control characters, bytes
// that are not UTF-8 and bidirectional overrides replaced by '_', leading
// dots and spaces and trailing spaces removed, at most 200 bytes (the
// extension kept), and "download" when nothing is left. Pure.
std::string clean_file_name(std::string_view suggested);

// `name` (a clean name) numbered `n` for a folder that already holds it:
// "report (2).pdf"; "archive (1).tar.gz"; `n` 0 is `name` itself. Pure.
std::string numbered_file_name(std::string_view name, int n);

// The user's download folder: the desktop's download folder, else
// ~/Downloads. Not created here.
std::string download_folder();

// Creates a new empty file in `folder` (made first if missing) named
// `name`, or the first numbered name that is free, exclusively: a file
// that appears meanwhile is passed over, never replaced. A name whose
// ".wkdownload" companion exists is passed over too. Returns its path.
Result<std::string> reserve_file(const std::string& folder,
                                 std::string_view name);

// In a response policy decision: has a response the engine cannot show
// downloaded instead of dropped. False when it leaves the decision to the
// engine (which shows what it can and downloads attachments itself).
bool download_if_unshowable(WebKitPolicyDecision* decision);

// Takes every download of a web context: chooses its file and reports it.
// UI thread only.
class Downloads {
 public:
  // Which window a webview belongs to, if it is still there.
  using WindowOf = std::function<std::optional<WindowId>(WebKitWebView*)>;
  // Tells a window of a download (kDownload* events).
  using Emit = std::function<void(WindowId, const WindowEvent&)>;
  // Whether download `id` of `url`, started by the page in `view`, goes,
  // waits for the user's answer (release or refuse) or is refused.
  using Admit = std::function<DownloadGate::Start(
      WebKitWebView* view, uint64_t id, const std::string& url)>;

  Downloads(WebKitWebContext* context, WindowOf window_of, Emit emit,
            Admit admit = {});
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  struct Item;

  // Downloads started, not held and not yet ended.
  size_t running() const;
  // Cancels every running download; `ended` runs once all have ended
  // (their partial files removed), at once when none runs.
  void cancel_all(std::function<void()> ended);
  // A held download goes on, or is cancelled, unheard of. Unknown or
  // finished ids are passed over.
  void release(uint64_t id);
  void refuse(uint64_t id);

 private:
  static void on_started(WebKitWebContext*, WebKitDownload* download,
                         void* data) noexcept;
  static gboolean on_decide_destination(WebKitDownload* download,
                                        const char* suggested,
                                        void* data) noexcept;
  static void on_failed(WebKitDownload* download, GError* error,
                        void* data) noexcept;
  static void on_finished(WebKitDownload* download, void* data) noexcept;

  void emit(const Item& item, WindowEvent::Kind kind);
  // Gives the download its file, named after `suggested`, and lets it go.
  static void place(Item& item, const std::string& suggested);

  GObjectPtr<WebKitWebContext> context_;
  WindowOf window_of_;
  Emit emit_;
  Admit admit_;
  // Running downloads, by id; an item goes when its download finishes.
  std::map<uint64_t, std::unique_ptr<Item>> items_;
  uint64_t next_id_ = 1;
  std::function<void()> all_ended_;
};

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_DOWNLOADS_H_
