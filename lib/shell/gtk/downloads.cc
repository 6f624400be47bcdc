#include "shell/gtk/downloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "shell/gtk/ui_queue.h"

namespace nuve::shell::gtk {

namespace {

constexpr size_t kMaxNameBytes = 200;
constexpr size_t kMaxExtensionBytes = 20;
constexpr int kMaxNumbered = 9999;
constexpr char kFallbackName[] = "download";
// Where the engine keeps a download until it is complete.
constexpr char kPartialSuffix[] = ".wkdownload";

// Characters that would make a name lie about itself, hide in it or break
// a line: controls (C0, C1, DEL), line and paragraph separators, format
// characters (the bidirectional embeddings, overrides and isolates:
// "report\u202Efdp.exe" shows as "reportexe.pdf"; zero-width spaces, soft
// hyphens, byte-order marks), the Hangul fillers, letters that draw
// nothing, and U+FFFD, which the engine puts where a suggested name had
// bytes that are not UTF-8. The joiner and non-joiner stay: emoji
// sequences and some scripts are spelt with them.
bool unwanted(gunichar c) {
  if (c == 0x200c || c == 0x200d) return false;
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return c == 0x115f || c == 0x1160 || c == 0x3164 || c == 0xffa0 ||
             c == 0xfffd;
  }
}

// Where the extension of `name` starts (at its dot, "archive.tar.gz" at
// ".tar"), or its size when it has none. A dot at the start counts for
// nothing: clean names never begin with one.
size_t extension_start(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name.size();
  const std::string_view stem = name.substr(0, dot);
  if (stem.size() > 4 && stem.substr(stem.size() - 4) == ".tar")
    return dot - 4;
  return dot;
}

// The longest prefix of `text` of at most `bytes` bytes that ends on a
// character boundary (`text` is valid UTF-8).
std::string_view utf8_prefix(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
    --end;
  return text.substr(0, end);
}

std::string text_or(const char* text, const char* fallback) {
  return text != nullptr ? text : fallback;
}

// Tells the desktop that a file is complete (the notification server of
// the session bus). Nothing comes of a session without one.
void notify_desktop(const std::string& name) {
  struct Note {
    std::string name;
  };
  auto* note = new Note{name};
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, void* data) noexcept {
        std::unique_ptr<Note> note(static_cast<Note*>(data));
        auto bus = GObjectPtr<GDBusConnection>::take(
            g_bus_get_finish(result, nullptr));
        if (!bus) return;
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        const std::string program = text_or(g_get_prgname(), "");
        if (!program.empty()) {
          g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                                g_variant_new_string(program.c_str()));
        }
        const std::string app = text_or(g_get_application_name(), "");
        // Markup in a body is the server's to interpret: the name is
        // escaped.
        std::unique_ptr<char, GFreeDeleter> body(
            g_markup_escape_text(note->name.c_str(), -1));
        g_dbus_connection_call(
            bus.get(), "org.freedesktop.Notifications",
            "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
            "Notify",
            g_variant_new("(susssasa{sv}i)", app.c_str(), 0u, program.c_str(),
                          "Download complete", body.get(), &actions, &hints,
                          -1),
            nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr,
            nullptr);
      },
      note);
}

}  // namespace

std::string clean_file_name(std::string_view suggested) {
  const size_t separator = suggested.find_last_of("/\\");
  if (separator != std::string_view::npos)
    suggested.remove_prefix(separator + 1);
  std::string name;
  const char* p = suggested.data();
  const char* const end = p + suggested.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    // Not UTF-8, or a NUL (which GLib reports as incomplete).
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      name += '_';
      ++p;
      continue;
    }
    const char* next = g_utf8_next_char(p);
    if (unwanted(c)) {
      name += '_';
    } else {
      name.append(p, next);
    }
    p = next;
  }
  const size_t first = name.find_first_not_of(". \t");
  name.erase(0, first == std::string::npos ? name.size() : first);
  const size_t last = name.find_last_not_of(" \t");
  name.erase(last == std::string::npos ? 0 : last + 1);
  if (name.size() > kMaxNameBytes) {
    size_t ext = extension_start(name);
    if (name.size() - ext > kMaxExtensionBytes) ext = name.size();
    const std::string extension = name.substr(ext);
    name = std::string(utf8_prefix(std::string_view(name).substr(0, ext),
                                   kMaxNameBytes - extension.size())) +
           extension;
  }
  if (name.empty()) name = kFallbackName;
  return name;
}

std::string numbered_file_name(std::string_view name, int n) {
  if (n == 0) return std::string(name);
  const size_t ext = extension_start(name);
  return std::string(name.substr(0, ext)) + " (" + std::to_string(n) + ")" +
         std::string(name.substr(ext));
}

std::string download_folder() {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (special != nullptr && *special != '\0') return special;
  std::unique_ptr<char, GFreeDeleter> folder(
      g_build_filename(g_get_home_dir(), "Downloads", nullptr));
  return folder.get();
}

Result<std::string> reserve_file(const std::string& folder,
                                 std::string_view name) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return Error{"the download folder " + folder +
                 " cannot be made: " + std::strerror(errno)};
  }
  for (int n = 0; n <= kMaxNumbered; ++n) {
    const std::string path = folder + "/" + numbered_file_name(name, n);
    struct stat partial;
    if (lstat((path + kPartialSuffix).c_str(), &partial) == 0) continue;
    // O_EXCL refuses an existing name, a symbolic link included.
    const int fd = open(path.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        0666);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST) {
      return Error{"cannot create " + path + ": " + std::strerror(errno)};
    }
  }
  return Error{"no free name for " + std::string(name) + " in " + folder};
}

bool download_if_unshowable(WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (webkit_response_policy_decision_is_mime_type_supported(response))
    return false;
  webkit_policy_decision_download(decision);
  return true;
}

struct Downloads::Item {
  Downloads* owner = nullptr;
  uint64_t id = 0;
  std::optional<WindowId> window;
  GObjectPtr<WebKitDownload> download;
  std::string url;
  std::string name;
  std::string path;
  // Why the shell itself stopped the download, if it did.
  std::string refusal;
  bool failed = false;
  // Waiting for the user's answer; its file is chosen once it goes.
  bool held = false;
  // Asked for its file while held: what the server suggested.
  bool awaiting_destination = false;
  std::string suggested;
  // Stopped before the user allowed it: the page's window hears nothing.
  bool silent = false;
};

Downloads::Downloads(WebKitWebContext* context, WindowOf window_of, Emit emit,
                     Admit admit)
    : context_(GObjectPtr<WebKitWebContext>::share(context)),
      window_of_(std::move(window_of)),
      emit_(std::move(emit)),
      admit_(std::move(admit)) {
  g_signal_connect(context, "download-started", G_CALLBACK(&on_started), this);
}

Downloads::~Downloads() {
  g_signal_handlers_disconnect_by_data(context_.get(), this);
  for (auto& [id, item] : items_)
    g_signal_handlers_disconnect_by_data(item->download.get(), item.get());
}

void Downloads::emit(const Item& item, WindowEvent::Kind kind) {
  if (!item.window || !emit_ || item.silent) return;
  WindowEvent event;
  event.kind = kind;
  event.download = {item.id, item.url, item.name, item.path, ""};
  if (kind == WindowEvent::Kind::kDownloadFailed) {
    event.download.error = item.refusal;
  }
  emit_(*item.window, event);
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download,
                           void* data) noexcept {
  auto* self = static_cast<Downloads*>(data);
  auto item = std::make_unique<Item>();
  item->owner = self;
  item->id = self->next_id_++;
  item->download = GObjectPtr<WebKitDownload>::share(download);
  if (WebKitURIRequest* request = webkit_download_get_request(download))
    item->url = text_or(webkit_uri_request_get_uri(request), "");
  DownloadGate::Start start = DownloadGate::Start::kGo;
  if (WebKitWebView* view = webkit_download_get_web_view(download)) {
    run_guarded("download window lookup", [&] {
      item->window = self->window_of_(view);
      if (self->admit_) start = self->admit_(view, item->id, item->url);
    });
  }
  Item* record = item.get();
  self->items_.emplace(item->id, std::move(item));
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(&on_decide_destination), record);
  g_signal_connect(download, "failed", G_CALLBACK(&on_failed), record);
  g_signal_connect(download, "finished", G_CALLBACK(&on_finished), record);
  if (start == DownloadGate::Start::kHold) record->held = true;
  if (start == DownloadGate::Start::kRefuse) self->refuse(record->id);
}

void Downloads::release(uint64_t id) {
  auto found = items_.find(id);
  if (found == items_.end()) return;
  Item& item = *found->second;
  if (!item.held) return;
  item.held = false;
  if (std::exchange(item.awaiting_destination, false))
    place(item, item.suggested);
}

void Downloads::refuse(uint64_t id) {
  auto found = items_.find(id);
  if (found == items_.end()) return;
  Item& item = *found->second;
  item.held = false;
  item.silent = true;
  item.refusal = "the download was blocked";
  // Nothing was written yet: a held download has no file.
  webkit_download_cancel(item.download.get());  // may end `item`
}

gboolean Downloads::on_decide_destination(WebKitDownload* download,
                                          const char* suggested,
                                          void* data) noexcept {
  auto* item = static_cast<Item*>(data);
  // The address may have changed on the way (redirects).
  if (WebKitURIRequest* request = webkit_download_get_request(download))
    item->url = text_or(webkit_uri_request_get_uri(request), item->url.c_str());
  if (item->held) {
    // The engine waits, writing nothing, until a destination is set
    // (WebKitGTK 2.40 and later).
    item->awaiting_destination = true;
    item->suggested = text_or(suggested, "");
    return TRUE;
  }
  place(*item, text_or(suggested, ""));
  return TRUE;
}

void Downloads::place(Item& item_ref, const std::string& suggested) {
  Item* item = &item_ref;
  WebKitDownload* download = item->download.get();
  const std::string name = clean_file_name(suggested);
  Result<std::string> path = reserve_file(download_folder(), name);
  if (!path) {
    item->refusal = path.error().message;
    webkit_download_cancel(download);
    return;
  }
  item->path = std::move(path).value();
  item->name = item->path.substr(item->path.rfind('/') + 1);
  std::unique_ptr<char, GFreeDeleter> uri(
      g_filename_to_uri(item->path.c_str(), nullptr, nullptr));
  if (!uri) {
    g_unlink(item->path.c_str());
    item->refusal = "cannot name " + item->path + " as a URI";
    item->path.clear();
    item->name.clear();
    webkit_download_cancel(download);
    return;
  }
  // The file is ours: we just made it, empty, for the engine to fill.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  item->owner->emit(*item, WindowEvent::Kind::kDownloadStarted);
}

void Downloads::on_failed(WebKitDownload*, GError* error, void* data) noexcept {
  auto* item = static_cast<Item*>(data);
  item->failed = true;
  // Cancelled by us on quit: no failure. Refused by us: the refusal says why.
  const bool cancelled =
      error != nullptr &&
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                      WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
  const bool worth_saying =
      !item->silent && (!item->refusal.empty() || !cancelled);
  if (item->refusal.empty())
    item->refusal = error != nullptr ? error->message : "the download failed";
  // The page hears of it; someone who started the program from a terminal
  // reads it here, once per download (the engine stops at the first write
  // that fails, a full disk say).
  if (worth_saying) {
    const std::string& what = item->name.empty() ? item->url : item->name;
    std::fprintf(stderr, "download of %s failed: %s\n", what.c_str(),
                 item->refusal.c_str());
  }
  // The engine removes what it wrote; an empty file it never got to is
  // still ours to take back.
  struct stat file;
  if (!item->path.empty() && lstat(item->path.c_str(), &file) == 0 &&
      S_ISREG(file.st_mode) && file.st_size == 0) {
    g_unlink(item->path.c_str());
  }
  item->owner->emit(*item, WindowEvent::Kind::kDownloadFailed);
}

// Comes after "failed" too: the end of every download.
void Downloads::on_finished(WebKitDownload* download, void* data) noexcept {
  auto* item = static_cast<Item*>(data);
  Downloads* self = item->owner;
  if (!item->failed) {
    self->emit(*item, WindowEvent::Kind::kDownloadFinished);
    notify_desktop(item->name);
  }
  g_signal_handlers_disconnect_by_data(download, item);
  self->items_.erase(item->id);  // `item` is gone from here on
  if (self->items_.empty() && self->all_ended_)
    std::exchange(self->all_ended_, nullptr)();
}

size_t Downloads::running() const {
  // A held download has written nothing yet: quitting loses nothing of it.
  size_t running = 0;
  for (const auto& [id, item] : items_) running += item->held ? 0 : 1;
  return running;
}

void Downloads::cancel_all(std::function<void()> ended) {
  if (items_.empty()) {
    ended();
    return;
  }
  all_ended_ = std::move(ended);
  // Cancelling may end a download at once and take it out of items_.
  std::vector<GObjectPtr<WebKitDownload>> running;
  for (const auto& [id, item] : items_) running.push_back(item->download);
  for (const auto& download : running) webkit_download_cancel(download.get());
}

}  // namespace nuve::shell::gtk
