// Page calls and events: the part of the shell that pages reach.

#include <algorithm>
#include <cctype>
#include <map>

#include "shell/access.h"
#include "shell/app_core.h"
#include "shell/args.h"
#include "shell/json_text.h"
#include "shell/operations.h"

namespace nuve::shell {
namespace {

// Bodies are parsed only under this size, and nested only this deep: the
// JSON library recurses when it writes a value out again.
constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;
constexpr int kMaxDepth = 256;
// Each listener costs the page a handler call per event; a page that never
// removes its listeners must not make every event cost more and more.
constexpr long kMaxListenersPerDocument = 1000;

bool nesting_within(std::string_view json, int limit) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

std::string event_script(const std::string& doc, const std::string& message) {
  // Both arguments go in as JSON string literals written by the encoder, so
  // no page-supplied text is ever spliced into script by hand.
  const auto literal = [](const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false,
                                     nlohmann::json::error_handler_t::replace);
  };
  return "__nuveDeliver(" + literal(doc) + "," + literal(message) + ")";
}

bool valid_event_name(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '-' || c == '/' || c == ':' ||
                  c == '_';
         });
}

Error bad_event_name(std::string_view command) {
  return Error{"command " + std::string(command) +
               ": argument \"event\" may hold only letters, digits, '-', "
               "'/', ':' and '_'"};
}

}  // namespace

std::string AppCore::origin_of(const url::Url& address) const {
  // The local scheme's origins are opaque to the URL rules; the engine
  // treats the local origin as a tuple origin, and so do we.
  if (is_local_url(address, *local_origin)) return backend->local_origin();
  return address.origin();
}

void AppCore::on_page_message(PageMessage message) {
  Reply reply(shared_from_this(), std::move(message.reply));
  if (message.body.size() > kMaxBodyBytes ||
      !nesting_within(message.body, kMaxDepth)) {
    return reply.reject("the call is too large");
  }
  // A page's string may hold a lone surrogate, which JSON.stringify writes
  // as an escape the JSON library refuses; commands see U+FFFD instead,
  // event payloads go on as sent.
  const std::optional<std::string> readable =
      without_lone_surrogates(message.body);
  nlohmann::json body =
      nlohmann::json::parse(readable ? *readable : message.body, nullptr, false);
  const nlohmann::json* name_value = member_of(body, "cmd");
  if (name_value == nullptr || !name_value->is_string()) {
    return reply.reject("the call is malformed");
  }
  const std::string name = name_value->get<std::string>();
  // Arguments of any JSON type go through: commands read them checked.
  const nlohmann::json* args_value = member_of(body, "args");
  nlohmann::json args =
      args_value ? std::move(body["args"]) : nlohmann::json::object();
  const nlohmann::json* doc_value = member_of(body, "doc");
  const std::string doc = doc_value && doc_value->is_string()
                              ? doc_value->get<std::string>()
                              : std::string();

  auto webview = find_webview(message.webview);
  if (!webview) return reply.reject(refusal_text(name));
  const auto admitted = [&](const url::Url& address) {
    const bool local = is_local_url(address, *local_origin);
    return admits(context.access, name,
                  Caller{webview->label, webview->window_label, local,
                         &address});
  };
  auto document = url::parse(message.document_url);
  auto committed = url::parse(message.committed_url);
  if (!document || !committed) return reply.reject(refusal_text(name));
  // The origin the caller's own relay saw must be its address's: a
  // sandboxed document ("null") or one that inherits another's origin
  // (about:blank, srcdoc) is judged by nothing it could show for itself.
  const std::string origin = origin_of(document.value());
  if (origin == "null" || message.document_origin != origin) {
    return reply.reject(refusal_text(name));
  }
  // The top document in which the call was made must be the one the webview
  // last committed, or the call comes from a page on its way out. A top
  // frame is that document itself; a subframe names it as its last
  // ancestor, and every frame between must be admitted too, so no foreign
  // page can frame the site and call through it.
  bool placed = false;
  if (message.top_frame) {
    placed = message.ancestor_origins.empty() &&
             origin == origin_of(committed.value());
  } else if (!message.ancestor_origins.empty() &&
             message.ancestor_origins.back() == origin_of(committed.value())) {
    placed = admitted(committed.value());
    for (const std::string& ancestor : message.ancestor_origins) {
      auto address = url::parse(ancestor + "/");
      placed = placed && address && origin_of(address.value()) == ancestor &&
               admitted(address.value());
    }
  }
  if (!placed || !admitted(document.value())) {
    return reply.reject(refusal_text(name));
  }

  const bool local = is_local_url(document.value(), *local_origin);
  Call call{name, std::move(args),
            Webview(handle(), webview->label, webview->id), std::move(reply),
            AccessDecision{local, origin, message.top_frame}};
  bool handled = false;
  run_command_guarded(call, [&](Call& admitted) {
    handled = name.starts_with("shell.")
                  ? handle_shell_command(admitted, doc, message.body)
                  : (handler && handler(admitted));
  });
  if (!handled && call.reply.pending()) {
    call.reply.reject(not_found_text(name));
  }
}

bool AppCore::handle_shell_command(Call& call, const std::string& doc,
                                   std::string_view body) {
  const std::string& name = call.name;
  // Answers the call with an argument error; the call counts as handled.
  const auto refuse = [&](const Error& error) {
    call.reply.reject(error.message);
    return true;
  };
  if (name == "shell.event.listen") {
    // Events are delivered into the top document only.
    if (!call.access.top_frame) {
      return refuse(Error{"command shell.event.listen: only top-level "
                          "documents can listen for events"});
    }
    auto event = arg<std::string>(call, "event");
    if (!event) return refuse(event.error());
    if (!valid_event_name(event.value())) return refuse(bad_event_name(name));
    auto target = optional_arg<std::string>(call, "target");
    if (!target) return refuse(target.error());
    auto handler_id = arg<int64_t>(call, "handler");
    if (!handler_id) return refuse(handler_id.error());
    auto entry = find_webview(call.webview.label());
    if (!entry) return false;
    auto id = add_event_listener(name, entry->id, event.value(), target.value(),
                                 handler_id.value(), doc);
    if (!id) return refuse(id.error());
    call.reply.resolve(id.value());
    return true;
  }
  if (name == "shell.event.unlisten") {
    auto id = arg<int64_t>(call, "id");
    if (!id) return refuse(id.error());
    remove_event_listener(id.value(), doc);
    call.reply.resolve(nullptr);
    return true;
  }
  if (name == "shell.event.emit" || name == "shell.event.emit_to") {
    auto event = arg<std::string>(call, "event");
    if (!event) return refuse(event.error());
    if (!valid_event_name(event.value())) return refuse(bad_event_name(name));
    // Listeners trust the shell's own events to come from the shell.
    if (event.value().starts_with(kShellEventPrefix)) {
      return refuse(Error{"command " + name +
                          ": event names beginning with \"" +
                          kShellEventPrefix + "\" are the shell's own"});
    }
    std::optional<std::string> target;
    if (name == "shell.event.emit_to") {
      auto label = arg<std::string>(call, "target");
      if (!label) return refuse(label.error());
      target = label.value();
    }
    // The payload goes on as the page wrote it, members in its order.
    std::optional<std::string_view> payload;
    if (auto args_text = member_text(body, "args")) {
      payload = member_text(*args_text, "payload");
    }
    (void)emit(std::move(target), event.value(), payload.value_or("null"));
    call.reply.resolve(nullptr);
    return true;
  }
  return run_operation(*this, call, doc);
}

Result<int64_t> AppCore::add_event_listener(std::string_view command,
                                            WebviewId webview,
                                            std::string event,
                                            std::optional<std::string> target,
                                            int64_t handler, std::string doc) {
  const auto listening = std::count_if(
      event_listeners_.begin(), event_listeners_.end(),
      [&](const EventListener& l) {
        return l.webview == webview && l.doc == doc;
      });
  if (listening >= kMaxListenersPerDocument) {
    return Error{"command " + std::string(command) +
                 ": a document may have at most " +
                 std::to_string(kMaxListenersPerDocument) + " listeners"};
  }
  EventListener listener;
  listener.id = next_listener_id_++;
  listener.webview = webview;
  listener.event = std::move(event);
  listener.target = std::move(target);
  listener.handler = handler;
  listener.doc = std::move(doc);
  event_listeners_.push_back(std::move(listener));
  return event_listeners_.back().id;
}

void AppCore::remove_event_listener(int64_t id, const std::string& doc) {
  std::erase_if(event_listeners_, [&](const EventListener& listener) {
    return listener.id == id && listener.doc == doc;
  });
}

bool AppCore::has_event_listeners(std::string_view event) const {
  return std::any_of(
      event_listeners_.begin(), event_listeners_.end(),
      [&](const EventListener& listener) { return listener.event == event; });
}

void AppCore::on_document_committed(WebviewId webview) {
  // Listeners belong to the document that registered them.
  std::erase_if(event_listeners_, [&](const EventListener& listener) {
    return listener.webview == webview;
  });
}

Status AppCore::emit(std::optional<std::string> target, std::string event,
                     std::string_view payload_json) {
  return deliver(event, payload_json, [&](const EventListener& listener) {
    return !target || !listener.target || *listener.target == *target;
  });
}

Status AppCore::emit_to_window(WindowId window, const std::string& event,
                               std::string_view payload_json) {
  std::map<WebviewId, WebviewEntry> webviews;  // those of `window`
  std::string window_label;
  {
    std::lock_guard lock(mu_);
    for (const auto& [label, entry] : webviews_) {
      if (entry.window != window) continue;
      webviews.emplace(entry.id, entry);
      window_label = entry.window_label;
    }
  }
  return deliver(event, payload_json, [&](const EventListener& listener) {
    auto it = webviews.find(listener.webview);
    if (it == webviews.end()) return false;
    return !listener.target || *listener.target == window_label ||
           *listener.target == it->second.label;
  });
}

Status AppCore::deliver(
    const std::string& event, std::string_view payload_json,
    const std::function<bool(const EventListener&)>& hears) {
  // One evaluation per listening document, however many of its listeners
  // match: the payload crosses to the page once.
  struct Delivery {
    WebviewId webview;
    const std::string* doc;
    std::string ids;  // JSON array text
  };
  std::vector<Delivery> deliveries;
  for (const EventListener& listener : event_listeners_) {
    if (listener.event != event || !hears(listener)) continue;
    auto it = std::find_if(
        deliveries.begin(), deliveries.end(), [&](const Delivery& d) {
          return d.webview == listener.webview && *d.doc == listener.doc;
        });
    if (it == deliveries.end()) {
      it = deliveries.insert(deliveries.end(),
                             Delivery{listener.webview, &listener.doc, ""});
    }
    it->ids += (it->ids.empty() ? "[" : ",") + std::to_string(listener.handler);
  }
  Status result;
  const std::string head =
      "{\"event\":" + nlohmann::json(event).dump() + ",\"ids\":";
  for (const Delivery& delivery : deliveries) {
    // Event names are checked words and ids integers; the payload is valid
    // JSON text (the bridge parsed the call it came in, or we wrote it).
    const std::string message = head + delivery.ids + "],\"payload\":" +
                                std::string(payload_json) + "}";
    Status sent = backend->evaluate_script(
        delivery.webview, event_script(*delivery.doc, message),
        ScriptWorld::kBridge);
    if (!sent && result) result = sent;
  }
  return result;
}

}  // namespace nuve::shell
