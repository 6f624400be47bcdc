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

// What a relay gets back for a document: [late, answer, ...], `answers`
// being the "[id,ok,value]" texts, comma-separated.
std::string answers_text(size_t late, std::string_view answers) {
  std::string text = "[" + std::to_string(late);
  if (!answers.empty()) {
    text += ',';
    text += answers;
  }
  text += ']';
  return text;
}

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

std::string event_script(const std::string& doc, const std::string& message) {
  // Both arguments go in as JSON string literals written by the encoder, so
  // no page-supplied text is ever spliced into script by hand.
  return "__nuveDeliver(" + to_json_text(doc) + "," + to_json_text(message) +
         ")";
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

// What a message's stamps say of where its calls come from, judged once
// for all of them.
struct AppCore::Placement {
  std::optional<WebviewEntry> webview;
  std::optional<url::Url> document;
  std::optional<url::Url> committed;
  std::string origin;  // the calling document's
  // Whether the document is the committed one (a top frame) or sits in it
  // (a subframe): what the policy must still admit for each command.
  bool placed = false;
  std::vector<url::Url> ancestors;
};

namespace {

// The id the relay read from the front of a call: {"id":N, first, digits
// only, as the page API writes it. The same reading on both sides, so a
// call answered by the shell is the call the relay took.
std::optional<int64_t> leading_id(std::string_view text) {
  constexpr std::string_view kStart = "{\"id\":";
  if (!text.starts_with(kStart)) return std::nullopt;
  int64_t id = 0;
  size_t i = kStart.size();
  for (; i < text.size() && i < kStart.size() + 15 && text[i] >= '0' &&
         text[i] <= '9';
       ++i) {
    id = id * 10 + (text[i] - '0');
  }
  if (i == kStart.size() || i >= text.size() || text[i] != ',') {
    return std::nullopt;
  }
  return id;
}

// The answers of one posted batch. Calls answered while the batch runs go
// into the message's one reply; those still running then answer later,
// through the document's mailbox.
class Batch {
 public:
  Batch(std::weak_ptr<AppCore> core, WebviewId webview, std::string doc)
      : core_(std::move(core)), webview_(webview), doc_(std::move(doc)) {}

  void opened() { ++open_; }
  void answer(int64_t id, bool ok, std::string_view value) {
    std::string text = "[" + std::to_string(id) + (ok ? ",1," : ",0,");
    text += value;
    text += ']';
    if (!sealed_) {
      --open_;
      if (!answers_.empty()) answers_ += ',';
      answers_ += text;
      return;
    }
    if (auto core = core_.lock()) {
      core->on_late_answer(webview_, doc_, std::move(text));
    }
  }
  // From now on answers are late; how many calls are still running.
  size_t seal() {
    sealed_ = true;
    return open_;
  }
  const std::string& answers() const { return answers_; }

 private:
  std::weak_ptr<AppCore> core_;
  WebviewId webview_;
  std::string doc_;
  std::string answers_;
  size_t open_ = 0;
  bool sealed_ = false;
};

// One call's way back into its batch. Sinks are answered on the UI thread
// only, as is the batch.
class BatchSink final : public ReplySink {
 public:
  BatchSink(std::shared_ptr<Batch> batch, int64_t id)
      : batch_(std::move(batch)), id_(id) {
    batch_->opened();
  }
  void resolve(std::string json) override { batch_->answer(id_, true, json); }
  void reject(std::string message) override {
    batch_->answer(id_, false, to_json_text(message));
  }

 private:
  std::shared_ptr<Batch> batch_;
  int64_t id_;
};

}  // namespace

void AppCore::on_page_message(PageMessage message) {
  std::unique_ptr<ReplySink> sink = std::move(message.reply);
  if (message.body.empty()) {
    return on_wait(message.webview, message.doc, std::move(sink));
  }
  if (message.body.size() > kMaxBodyBytes ||
      !nesting_within(message.body, kMaxDepth)) {
    return sink->reject("the call is too large");
  }
  std::vector<std::string_view> calls;
  if (message.body.front() == '[') {
    auto elements = array_elements(message.body);
    if (elements) calls = std::move(*elements);
  } else {
    calls.push_back(message.body);
  }
  // Every call must carry the id its relay read, or none can be answered.
  std::vector<int64_t> ids;
  for (std::string_view call : calls) {
    const std::optional<int64_t> id = leading_id(call);
    if (!id) break;
    ids.push_back(*id);
  }
  if (calls.empty() || ids.size() != calls.size()) {
    return sink->reject("the call is malformed");
  }

  Placement placement;
  placement.webview = find_webview(message.webview);
  if (auto parsed = url::parse(message.document_url)) {
    placement.document = std::move(parsed).value();
  }
  if (auto parsed = url::parse(message.committed_url)) {
    placement.committed = std::move(parsed).value();
  }
  if (placement.webview && placement.document && placement.committed) {
    // The origin the caller's own relay saw must be its address's: a
    // sandboxed document ("null") or one that inherits another's origin
    // (about:blank, srcdoc) is judged by nothing it could show for itself.
    placement.origin = origin_of(placement.document.value());
    const std::string committed_origin = origin_of(placement.committed.value());
    const bool own_origin = placement.origin != "null" &&
                            message.document_origin == placement.origin;
    // The top document in which the call was made must be the one the
    // webview last committed, or the call comes from a page on its way out.
    // A top frame is that document itself; a subframe names it as its last
    // ancestor (each ancestor is judged by the policy per command).
    if (own_origin && message.top_frame) {
      placement.placed = message.ancestor_origins.empty() &&
                         placement.origin == committed_origin;
    } else if (own_origin && !message.ancestor_origins.empty() &&
               message.ancestor_origins.back() == committed_origin) {
      placement.placed = true;
      for (const std::string& ancestor : message.ancestor_origins) {
        auto address = url::parse(ancestor + "/");
        if (!address || origin_of(address.value()) != ancestor) {
          placement.placed = false;
          break;
        }
        placement.ancestors.push_back(std::move(address.value()));
      }
    }
  }

  auto batch = std::make_shared<Batch>(weak_from_this(), message.webview,
                                       message.doc);
  // What the calls emit reaches each listening document in one evaluation,
  // before the answers.
  Deliveries deliveries;
  gathering_ = &deliveries;
  for (size_t i = 0; i < calls.size(); ++i) {
    run_page_call(message, placement, calls[i],
                  Reply(shared_from_this(),
                        std::make_unique<BatchSink>(batch, ids[i])));
  }
  gathering_ = nullptr;
  (void)send_deliveries(deliveries);

  size_t late = batch->seal();
  if (late > 0) {
    late = mailboxes_[{message.webview, message.doc}].late += late;
  } else if (auto box = mailboxes_.find({message.webview, message.doc});
             box != mailboxes_.end()) {
    late = box->second.late;
  }
  sink->resolve(answers_text(late, batch->answers()));
}

void AppCore::run_page_call(const PageMessage& message,
                            const Placement& placement, std::string_view text,
                            Reply reply) {
  // A page's string may hold a lone surrogate, which JSON.stringify writes
  // as an escape the JSON library refuses; commands see U+FFFD instead,
  // event payloads go on as sent.
  const std::optional<std::string> readable = without_lone_surrogates(text);
  nlohmann::json body = nlohmann::json::parse(
      readable ? std::string_view(*readable) : text, nullptr, false);
  const nlohmann::json* name_value = member_of(body, "cmd");
  if (name_value == nullptr || !name_value->is_string()) {
    return reply.reject("the call is malformed");
  }
  const std::string name = name_value->get<std::string>();
  // Arguments of any JSON type go through: commands read them checked.
  const nlohmann::json* args_value = member_of(body, "args");
  nlohmann::json args =
      args_value ? std::move(body["args"]) : nlohmann::json::object();

  if (!placement.placed) return reply.reject(refusal_text(name));
  const WebviewEntry& webview = placement.webview.value();
  const auto admitted = [&](const url::Url& address) {
    const bool local = is_local_url(address, *local_origin);
    return admits(context.access, name,
                  Caller{webview.label, webview.window_label, local, &address});
  };
  // Every frame between the caller and the top must be admitted too, so no
  // foreign page can frame the site and call through it.
  bool allowed = admitted(placement.document.value());
  if (!message.top_frame) {
    allowed = allowed && admitted(placement.committed.value()) &&
              std::all_of(placement.ancestors.begin(),
                          placement.ancestors.end(), admitted);
  }
  if (!allowed) return reply.reject(refusal_text(name));

  const bool local = is_local_url(placement.document.value(), *local_origin);
  Call call{name, std::move(args),
            Webview(handle(), webview.label, webview.id), std::move(reply),
            AccessDecision{local, placement.origin, message.top_frame}};
  bool handled = false;
  run_command_guarded(call, [&](Call& admitted_call) {
    handled = name.starts_with("shell.")
                  ? handle_shell_command(admitted_call, message.doc, text)
                  : (handler && handler(admitted_call));
  });
  if (!handled && call.reply.pending()) {
    call.reply.reject(not_found_text(name));
  }
}

void AppCore::on_wait(WebviewId webview, const std::string& doc,
                      std::unique_ptr<ReplySink> sink) {
  auto found = mailboxes_.find({webview, doc});
  if (found == mailboxes_.end()) return sink->resolve("[0]");
  Mailbox& box = found->second;
  // One wait per document; its relay sends no second, but a stale one is
  // answered rather than kept.
  if (box.waiting) box.waiting->resolve(answers_text(box.late, ""));
  box.waiting = std::move(sink);
  if (!box.answers.empty() || box.late == 0) send_mail(box);
  if (box.late == 0 && !box.waiting) mailboxes_.erase(found);
}

void AppCore::on_late_answer(WebviewId webview, const std::string& doc,
                             std::string answer) {
  auto found = mailboxes_.find({webview, doc});
  // Gone with its document.
  if (found == mailboxes_.end()) return;
  Mailbox& box = found->second;
  if (box.late > 0) --box.late;
  if (!box.answers.empty()) box.answers += ',';
  box.answers += answer;
  if (box.waiting) send_mail(box);
  if (box.late == 0 && !box.waiting && box.answers.empty()) {
    mailboxes_.erase(found);
  }
}

void AppCore::send_mail(Mailbox& box) {
  std::string text = answers_text(box.late, box.answers);
  box.answers.clear();
  std::unique_ptr<ReplySink> waiting = std::move(box.waiting);
  waiting->resolve(std::move(text));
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
  // Listeners and late answers belong to the documents of the page that
  // went; a held wait goes unanswered, to a document that is gone.
  std::erase_if(event_listeners_, [&](const EventListener& listener) {
    return listener.webview == webview;
  });
  std::erase_if(mailboxes_,
                [&](const auto& item) { return item.first.first == webview; });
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
  // Outside a batch, sent at once.
  Deliveries now;
  const std::string head =
      "{\"event\":" + nlohmann::json(event).dump() + ",\"ids\":";
  for (const Delivery& delivery : deliveries) {
    // Event names are checked words and ids integers; the payload is valid
    // JSON text (the bridge parsed the call it came in, or we wrote it).
    (gathering_ ? *gathering_ : now)
        .add(delivery.webview, *delivery.doc,
             head + delivery.ids + "],\"payload\":" +
                 std::string(payload_json) + "}");
  }
  return send_deliveries(now);
}

void AppCore::Deliveries::add(WebviewId webview, const std::string& doc,
                              const std::string& message) {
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

Status AppCore::send_deliveries(const Deliveries& deliveries) {
  Status result;
  for (const auto& [document, messages] : deliveries.documents) {
    Status sent = backend->evaluate_script(
        document.first, event_script(document.second, "[" + messages + "]"),
        ScriptWorld::kBridge);
    if (!sent && result) result = sent;
  }
  return result;
}

}  // namespace nuve::shell
