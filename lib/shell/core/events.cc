/*
 * Keeps the list of page listeners and carries events to them. Page calls come in through
 * handle(), which registers, removes or emits; emitted events and the shell's own announcements go
 * through deliver(), which groups the matching listeners by document and puts one message for each
 * document in an outbox. That outbox is sent at once, or held by a living Gathering and sent when
 * the Gathering ends. Standing payloads are stored beside the listeners and replayed to a listener
 * as it registers.
 */
#include "core/events.h"

#include <algorithm>
#include <cctype>

#include "shell/args.h"
#include "shell/json_text.h"

namespace nuve::shell {
namespace {

// Each listener costs the page a handler call per event; a page that never
// removes its listeners must not make every event cost more and more.
constexpr long kMaxListenersPerDocument = 1000;

// A name that passes needs no JSON escaping, which deliver() relies on. "theme-changed" passes; "a
// b", "a.b" and the empty string do not.
bool valid_event_name(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) {
           // isalnum() is defined for unsigned char values; the parameter type keeps bytes above
           // 127 from arriving as negative numbers.
           return std::isalnum(c) || c == '-' || c == '/' || c == ':' ||
                  c == '_';
         });
}

Error command_error(std::string_view command, std::string_view what) {
  return Error{"command " + std::string(command) + ": " + std::string(what)};
}

Error bad_event_name(std::string_view command) {
  return command_error(command,
                       "argument \"event\" may hold only letters, digits, "
                       "'-', '/', ':' and '_'");
}

// The shell's event for a download notification; null for other kinds.
const char* download_event_name(WindowEvent::Kind kind) {
  switch (kind) {
    case WindowEvent::Kind::kDownloadStarted:
      return kDownloadStartedEvent;
    case WindowEvent::Kind::kDownloadFinished:
      return kDownloadFinishedEvent;
    case WindowEvent::Kind::kDownloadFailed:
      return kDownloadFailedEvent;
    // The null also tells announce() that there is nothing to send.
    default:
      return nullptr;
  }
}

const char* theme_name(Theme theme) {
  return theme == Theme::kDark ? "dark" : "light";
}

}  // namespace

// ---- Page calls -------------------------------------------------------------

bool Events::handle(Call& call, const DocumentToken& doc,
                    std::string_view body) {
  const std::string& name = call.name;
  if (name == "shell.event.listen") {
    // A page may listen for any valid name, the shell's own events included; the ban on their
    // prefix below applies to emitting.
    auto id = listen(call, doc, ListenRule{{}, true});
    if (id) {
      call.reply.resolve(id.value());
    } else {
      call.reply.reject(id.error().message);
    }
    return true;
  }
  if (name == "shell.event.unlisten") {
    if (Status done = unlisten(call, doc); !done) {
      call.reply.reject(done.error().message);
    } else {
      call.reply.resolve(nullptr);
    }
    return true;
  }
  if (name != "shell.event.emit" && name != "shell.event.emit_to") {
    return false;
  }
  // Returns true because a refused call is still an answered one and must not reach the next
  // handler.
  const auto refuse = [&](const Error& error) {
    call.reply.reject(error.message);
    return true;
  };
  auto event = arg<std::string>(call, "event");
  if (!event) return refuse(event.error());
  if (!valid_event_name(event.value())) return refuse(bad_event_name(name));
  // Listeners trust the shell's own events to come from the shell.
  if (event.value().starts_with(kShellEventPrefix)) {
    return refuse(command_error(name, std::string("event names beginning with \"") +
                                          kShellEventPrefix +
                                          "\" are the shell's own"));
  }
  // Stays nullopt for "emit", which reaches every listener of the event; "emit_to" has to name its
  // target.
  std::optional<std::string> target;
  if (name == "shell.event.emit_to") {
    auto label = arg<std::string>(call, "target");
    if (!label) return refuse(label.error());
    target = label.value();
  }
  // The payload goes on as the page wrote it, members in its order.
  std::optional<std::string_view> payload;
  // Cut from the text rather than taken from call.args, because nlohmann::json sorts an object's
  // members by key. A call without a payload sends null.
  if (auto args_text = member_text(body, "args")) {
    payload = member_text(*args_text, "payload");
  }
  (void)emit(std::move(target), event.value(), payload.value_or("null"));
  // The status of emit() is dropped: the page's call succeeds even when a listening document could
  // not be reached.
  call.reply.resolve(nullptr);
  return true;
}

// Nothing is stored until every check has passed, so a refused call leaves the list and the next
// id as they were.
Result<int64_t> Events::listen(const Call& call, const DocumentToken& doc,
                               const ListenRule& rule) {
  // Events are delivered into the top document only.
  if (!call.access.top_frame) {
    return command_error(call.name,
                         "only top-level documents can listen for events");
  }
  auto event = arg<std::string>(call, "event");
  if (!event) return event.error();
  if (!rule.only_events.empty()) {
    const auto& names = rule.only_events;
    if (std::find(names.begin(), names.end(), event.value()) == names.end()) {
      std::string listed;
      for (size_t i = 0; i < names.size(); ++i) {
        // Three names read "a", "b" or "c"; two read "a" or "b".
        if (i > 0) listed += i + 1 == names.size() ? " or " : ", ";
        listed += "\"" + std::string(names[i]) + "\"";
      }
      return command_error(call.name,
                           "argument \"event\" must be " + listed);
    }
  } else if (!valid_event_name(event.value())) {
    return bad_event_name(call.name);
  }
  std::optional<std::string> target;
  if (rule.takes_target) {
    auto read = optional_arg<std::string>(call, "target");
    if (!read) return read.error();
    target = std::move(read.value());
  }
  auto handler = arg<int64_t>(call, "handler");
  if (!handler) return handler.error();
  // Listeners are kept by webview id, so the caller's label is resolved here. A webview that
  // closed while its call was on the way is refused.
  auto webview = registry_.find_webview(call.webview.label());
  if (!webview) return command_error(call.name, "the calling webview is gone");

  // Counts this document's listeners alone, so a page at its limit does not stop another page.
  // With 1000 registered, the next call is refused.
  const auto listening = std::count_if(
      listeners_.begin(), listeners_.end(), [&](const Listener& l) {
        return l.webview == webview->id && l.doc == doc;
      });
  if (listening >= kMaxListenersPerDocument) {
    return command_error(call.name,
                         "a document may have at most " +
                             std::to_string(kMaxListenersPerDocument) +
                             " listeners");
  }
  // Ids count up from 1 and are not reused, so a late unlisten with an old id cannot remove a
  // newer listener.
  listeners_.push_back(Listener{next_listener_id_++, webview->id,
                                std::move(event.value()), std::move(target),
                                handler.value(), doc});
  // The page registered its handler before it called: it may hear the
  // event before the answer.
  (void)replay_sticky(listeners_.back());
  // The registration stands even if the replay failed, and the page still gets its id.
  return listeners_.back().id;
}

// An id that is unknown, already removed or another document's removes nothing and still succeeds,
// so a page may repeat the call.
Status Events::unlisten(const Call& call, const DocumentToken& doc) {
  auto id = arg<int64_t>(call, "id");
  if (!id) return id.error();
  std::erase_if(listeners_, [&](const Listener& listener) {
    return listener.id == id.value() && listener.doc == doc;
  });
  return {};
}

// Looks at the event name alone, whatever the target, so true means that some listener may hear
// it, not that a given emit reaches one.
bool Events::has_listeners(std::string_view event) const {
  return std::any_of(
      listeners_.begin(), listeners_.end(),
      [&](const Listener& listener) { return listener.event == event; });
}

// Compares the webview and not the token, so listeners of whichever document it showed are
// dropped. Standing payloads stay, as they belong to a target and not to a document.
void Events::forget_documents(WebviewId webview) {
  std::erase_if(listeners_, [&](const Listener& listener) {
    return listener.webview == webview;
  });
}

// ---- Delivery ---------------------------------------------------------------

Status Events::emit(std::optional<std::string> target,
                    const std::string& event, std::string_view payload_json) {
  // An emit to "main" reaches listeners for "main" and those without a target, but not one for
  // "side".
  return deliver(event, payload_json, [&](const Listener& listener) {
    return !target || !listener.target || *listener.target == *target;
  });
}

Status Events::emit_to_window(WindowId window, const std::string& event,
                              std::string_view payload_json) {
  // Fetched once, so that the filter need not ask the registry again for each listener.
  const std::vector<Registry::WebviewEntry> webviews =
      registry_.webviews_of(window);
  return deliver(event, payload_json, [&](const Listener& listener) {
    auto it = std::find_if(webviews.begin(), webviews.end(),
                           [&](const Registry::WebviewEntry& entry) {
                             return entry.id == listener.webview;
                           });
    // The window decides first: a listener in another window does not hear the event even if its
    // target is this window's label.
    if (it == webviews.end()) return false;
    return !listener.target || *listener.target == it->window_label ||
           *listener.target == it->label;
  });
}

Status Events::deliver(const std::string& event, std::string_view payload_json,
                       const std::function<bool(const Listener&)>& hears) {
  // One evaluation per listening document, however many of its listeners
  // match: the payload crosses to the page once.
  struct Delivery {
    WebviewId webview;
    // Points into listeners_, which must not change until the messages below are built.
    const DocumentToken* doc;
    std::string ids;  // JSON array text
  };
  std::vector<Delivery> deliveries;
  for (const Listener& listener : listeners_) {
    if (listener.event != event || !hears(listener)) continue;
    auto it = std::find_if(
        deliveries.begin(), deliveries.end(), [&](const Delivery& d) {
          return d.webview == listener.webview && *d.doc == listener.doc;
        });
    if (it == deliveries.end()) {
      // Inserting may move the vector's storage, so the iterator is taken from the result of
      // insert().
      it = deliveries.insert(deliveries.end(),
                             Delivery{listener.webview, &listener.doc, ""});
    }
    // Handlers 4 and 9 of one document grow from "[4" to "[4,9"; the bracket is closed below, once
    // all listeners have been seen.
    it->ids += (it->ids.empty() ? "[" : ",") + std::to_string(listener.handler);
  }
  // Outside a batch, sent at once.
  Deliveries now;
  for (Delivery& delivery : deliveries) {
    // Event names are checked words and ids integers; the payload is valid
    // JSON text (the bridge parsed the call it came in, or we wrote it).
    delivery.ids += ']';
    // While a Gathering lives the message goes into its batch and `now` stays empty. send() then
    // has nothing to do, and the ok returned says nothing yet about delivery.
    outbox(now).add(delivery.webview, *delivery.doc,
                    wire::event_message(event, delivery.ids, payload_json));
  }
  return send(now);
}

// Sends before it stores, because storing moves the payload away. The payload is stored even when
// sending failed, so later listeners still get it.
Status Events::emit_sticky(const std::string& target, const std::string& event,
                           std::string payload_json) {
  Status sent = emit(target, event, payload_json);
  // There is one entry for each pair of target and event: a newer payload replaces the older one.
  auto it = std::find_if(sticky_.begin(), sticky_.end(), [&](const Sticky& s) {
    return s.target == target && s.event == event;
  });
  if (it == sticky_.end()) {
    sticky_.push_back(Sticky{target, event, std::move(payload_json)});
  } else {
    it->payload_json = std::move(payload_json);
  }
  return sent;
}

// Stops later replays; listeners that already got the payload are not told.
void Events::forget_sticky(std::string_view target, std::string_view event) {
  std::erase_if(sticky_, [&](const Sticky& s) {
    return s.target == target && s.event == event;
  });
}

Status Events::replay_sticky(const Listener& listener) {
  Deliveries now;
  for (const Sticky& sticky : sticky_) {
    // Whom emit(sticky.target, ...) reaches.
    if (sticky.event != listener.event ||
        (listener.target && *listener.target != sticky.target)) {
      continue;
    }
    // Goes through the outbox as well, so within a batch the replay keeps its place among the
    // messages for the same document.
    outbox(now).add(listener.webview, listener.doc,
                    wire::event_message(
                        sticky.event,
                        "[" + std::to_string(listener.handler) + "]",
                        sticky.payload_json));
  }
  return send(now);
}

void Events::Deliveries::add(WebviewId webview, const DocumentToken& doc,
                             const std::string& message) {
  // The token is part of the key, so messages for a replaced document are not mixed with those for
  // its successor in the same webview.
  auto it = std::find_if(documents.begin(), documents.end(),
                         [&](const auto& d) {
                           return d.first.first == webview &&
                                  d.first.second == doc;
                         });
  if (it == documents.end()) {
    documents.push_back({{webview, doc}, message});
  } else {
    it->second += ',';
    it->second += message;
  }
}

// Goes on after a failure, so one webview that cannot run the script does not keep the events from
// the others.
Status Events::send(const Deliveries& deliveries) {
  Status result;
  for (const auto& [document, messages] : deliveries.documents) {
    Status sent = backend_.evaluate_script(
        document.first,
        wire::delivery_script(document.second, "[" + messages + "]"),
        ScriptWorld::kBridge);
    if (!sent && result) result = sent;
  }
  return result;
}

// One Gathering may live at a time: a second would take over the pointer, and its end would clear
// it for both.
Events::Gathering::Gathering(Events& events) : events_(events) {
  events_.gathering_ = &gathered_;
}

// The pointer is cleared before sending, so outbox() no longer hands out a store that is about to
// go. Events must still be alive here.
Events::Gathering::~Gathering() {
  events_.gathering_ = nullptr;
  (void)events_.send(gathered_);
}

// ---- The shell's own events -------------------------------------------------

nlohmann::json storage_json(const StorageState& state) {
  // Made an array from the start, so that a state without problems gives [] and not null.
  nlohmann::json problems = nlohmann::json::array();
  for (const auto& entry : state.problems) {
    problems.push_back({{"kind", storage_problem_name(entry.problem)},
                        {"message", entry.message}});
  }
  return {{"kept", state.kept}, {"problems", std::move(problems)}};
}

void Events::announce(WindowId window, const WindowEvent& event) {
  if (event.kind == WindowEvent::Kind::kThemeChanged) {
    return announce_theme(window);
  }
  // A drop without paths falls through; it has no download name either, so nothing is sent.
  if (event.kind == WindowEvent::Kind::kDragDrop && !event.paths.empty()) {
    const nlohmann::json payload = {
        {"paths", event.paths},
        {"position", {{"x", event.position.x}, {"y", event.position.y}}}};
    // A path need not be UTF-8; JSON text must be.
    (void)emit_to_window(window, kDragDropEvent, to_json_text(payload));
    return;
  }
  if (const char* name = download_event_name(event.kind)) {
    const WindowEvent::Download& d = event.download;
    // A page gets null for a name or path that is empty here.
    auto text_or_null = [](const std::string& text) {
      return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
    };
    nlohmann::json payload = {{"id", d.id},
                              {"url", d.url},
                              {"name", text_or_null(d.name)},
                              {"path", text_or_null(d.path)}};
    if (event.kind == WindowEvent::Kind::kDownloadFailed)
      payload["error"] = d.error;
    (void)emit_to_window(window, name, to_json_text(payload));
  }
}

void Events::announce_storage(const StorageState& state) {
  // Checked first, so that no JSON is built when nobody listens.
  if (!has_listeners(kStorageChangedEvent)) return;
  (void)emit(std::nullopt, kStorageChangedEvent,
             to_json_text(storage_json(state)));
}

void Events::announce_theme(WindowId window) {
  // Nobody to tell: the toolkit need not be asked.
  if (!has_listeners(kThemeChangedEvent)) return;
  // The event is addressed by label, so the id is looked up among the listed windows. One that is
  // no longer listed is not announced.
  for (const auto& entry : registry_.list_windows()) {
    if (entry.id != window) continue;
    auto state = backend_.window_state(window);
    // Without a state there is no theme to report, so listeners are told nothing.
    if (!state) return;
    (void)emit(entry.label, kThemeChangedEvent,
               nlohmann::json(theme_name(state->theme)).dump());
    return;
  }
}

}  // namespace nuve::shell
