#ifndef NUVE_SHELL_CORE_EVENTS_H_
#define NUVE_SHELL_CORE_EVENTS_H_

#include "private.h"  // first: only the shell library may include core/

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/registry.h"
#include "shell/app.h"
#include "shell/port/backend.h"
#include "shell/port/wire.h"

namespace nuve::shell {

// The application event that tells listeners a window's theme changed; its
// payload is "light" or "dark".
inline constexpr char kThemeChangedEvent[] = "theme-changed";
// The application event that tells listeners the data folder's state
// changed; its payload is shell.app.storage's answer.
inline constexpr char kStorageChangedEvent[] = "storage-changed";

// The data folder's state as pages see it: {"kept": bool, "problems":
// [{"kind": "disk-full", "message": "..."}]}.
nlohmann::json storage_json(const StorageState& state);

// Page listeners, and every event the shell delivers to them: those pages
// and the program emit, and those the shell makes of a window's
// notifications (theme, dropped files, downloads). UI thread only.
class Events {
 public:
  Events(Backend& backend, const Registry& registry)
      : backend_(backend), registry_(registry) {}

  // Answers the "shell.event.*" calls; false for other names. `body` is the
  // call's JSON text as the page wrote it (payloads go on as written).
  bool handle(Call& call, const DocumentToken& doc, std::string_view body);

  // What a listen call may ask for.
  struct ListenRule {
    // The events it may name; empty: any valid event name.
    std::vector<std::string_view> only_events;
    // Whether it reads the optional argument "target" (else: any target).
    bool takes_target = false;
  };
  // Registers a listener of the calling document from `call`'s arguments
  // "event", "target" and "handler": its id, or the argument error.
  Result<int64_t> listen(const Call& call, const DocumentToken& doc,
                         const ListenRule& rule);
  // Removes the listener the argument "id" names, if `doc` registered it.
  Status unlisten(const Call& call, const DocumentToken& doc);
  bool has_listeners(std::string_view event) const;

  // `payload_json` is JSON text, passed on to the pages as it is. A target
  // of nullopt reaches every listener; a label, the listeners of that
  // target and those of any target.
  Status emit(std::optional<std::string> target, const std::string& event,
              std::string_view payload_json);
  // emit() to `target`, and the payload stays as the event's standing
  // state there: a listener that registers for `event` later and hears
  // `target` gets the last such payload once, as it registers (listen),
  // until forget_sticky. Other listeners are not told it again.
  Status emit_sticky(const std::string& target, const std::string& event,
                     std::string payload_json);
  void forget_sticky(std::string_view target, std::string_view event);
  // Delivers `event` to the listeners in the webviews of `window` that
  // listen for any target, the window's label or their own webview's.
  Status emit_to_window(WindowId window, const std::string& event,
                        std::string_view payload_json);
  // The shell's own events for a notification of `window`, if it has any.
  void announce(WindowId window, const WindowEvent& event);
  // "storage-changed" to every listener.
  void announce_storage(const StorageState& state);

  // The documents of `webview` are gone: so are their listeners.
  void forget_documents(WebviewId webview);

  // While one lives, what is emitted is gathered per listening document
  // and then sent in one evaluation each (a batch of page calls).
  class Gathering;

 private:
  struct Listener {
    int64_t id = 0;
    WebviewId webview = 0;
    std::string event;
    std::optional<std::string> target;  // nullopt: any target
    int64_t handler = 0;
    DocumentToken doc;  // the document that listens
  };
  // Messages per document, in order: (webview, doc) and its "{...},{...}".
  struct Deliveries {
    std::vector<std::pair<std::pair<WebviewId, DocumentToken>, std::string>>
        documents;
    void add(WebviewId webview, const DocumentToken& doc,
             const std::string& message);
  };
  // Where a message for a document goes now: into the batch being
  // gathered, else into `now`, which the caller sends.
  Deliveries& outbox(Deliveries& now) { return gathering_ ? *gathering_ : now; }
  // The standing payloads `listener` hears, to it alone.
  Status replay_sticky(const Listener& listener);
  // Evaluates `event` in each document with a listener `hears` accepts.
  Status deliver(const std::string& event, std::string_view payload_json,
                 const std::function<bool(const Listener&)>& hears);
  // One evaluation per document; the first failure, if any.
  Status send(const Deliveries& deliveries);
  void announce_theme(WindowId window);

  Backend& backend_;
  const Registry& registry_;
  std::vector<Listener> listeners_;
  int64_t next_listener_id_ = 1;
  struct Sticky {
    std::string target;
    std::string event;
    std::string payload_json;
  };
  std::vector<Sticky> sticky_;
  Deliveries* gathering_ = nullptr;
};

class Events::Gathering {
 public:
  explicit Gathering(Events& events);
  ~Gathering();
  Gathering(const Gathering&) = delete;
  Gathering& operator=(const Gathering&) = delete;

 private:
  Events& events_;
  Deliveries gathered_;
};

}  // namespace nuve::shell

#endif  // NUVE_SHELL_CORE_EVENTS_H_
