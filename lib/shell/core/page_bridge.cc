// Page calls: the part of the shell that pages reach.

#include "core/page_bridge.h"

#include <algorithm>
#include <optional>

#include "core/access.h"
#include "shell/args.h"
#include "shell/json_text.h"

namespace nuve::shell {
namespace {

// Bodies are parsed only under this size, and nested only this deep: the
// JSON library recurses when it writes a value out again.
constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;
constexpr int kMaxDepth = 256;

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

}  // namespace

void run_command_guarded(Call& call,
                         const std::function<void(Call&)>& command) {
  try {
    command(call);
  } catch (const nlohmann::json::exception& e) {
    // Page input read without a check: the page's mistake, not ours.
    call.reply.reject("Command " + call.name + " failed: " + e.what());
  }
}

std::string PageBridge::origin_of(const url::Url& address) const {
  // The local scheme's origins are opaque to the URL rules; the engine
  // treats the local origin as a tuple origin, and so do we.
  if (is_local_url(address, local_.url)) return local_.text;
  return address.origin();
}

// What a message's stamps say of where its calls come from, judged once
// for all of them.
struct PageBridge::Placement {
  std::optional<Registry::WebviewEntry> webview;
  std::optional<url::Url> document;
  std::optional<url::Url> committed;
  std::string origin;  // the calling document's
  // Whether the document is the committed one (a top frame) or sits in it
  // (a subframe): what the policy must still admit for each command.
  bool placed = false;
  std::vector<url::Url> ancestors;
};

// The answers of one posted batch. Calls answered while the batch runs go
// into the message's one reply; those still running then answer later,
// through the document's mailbox.
class PageBridge::Batch {
 public:
  Batch(std::weak_ptr<PageBridge> bridge, WebviewId webview, DocumentToken doc)
      : bridge_(std::move(bridge)), webview_(webview), doc_(std::move(doc)) {}

  void opened() { ++open_; }
  void answer(int64_t id, bool ok, std::string_view value) {
    std::string entry = wire::answer_entry(id, ok, value);
    if (!sealed_) {
      --open_;
      if (!answers_.empty()) answers_ += ',';
      answers_ += entry;
      return;
    }
    if (auto bridge = bridge_.lock()) {
      bridge->on_late_answer(webview_, doc_, std::move(entry));
    }
  }
  // From now on answers are late; how many calls are still running.
  size_t seal() {
    sealed_ = true;
    return open_;
  }
  const std::string& answers() const { return answers_; }

 private:
  std::weak_ptr<PageBridge> bridge_;
  WebviewId webview_;
  DocumentToken doc_;
  std::string answers_;
  size_t open_ = 0;
  bool sealed_ = false;
};

// One call's way back into its batch. Sinks are answered on the UI thread
// only, as is the batch.
class PageBridge::BatchSink final : public ReplySink {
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

void PageBridge::on_message(PostedMessage posted, const AppHandle& app) {
  std::unique_ptr<ReplySink> sink = std::move(posted.reply);
  std::optional<wire::Message> message = wire::read_message(posted.text);
  if (!message) return sink->reject("malformed page call");
  const wire::Stamps& stamps = message->stamps;
  const std::string& body = message->body;
  if (body.empty()) return on_wait(posted.webview, stamps.doc, std::move(sink));
  if (body.size() > kMaxBodyBytes || !nesting_within(body, kMaxDepth)) {
    return sink->reject("the call is too large");
  }
  std::vector<std::string_view> calls;
  if (body.front() == '[') {
    auto elements = array_elements(body);
    if (elements) calls = std::move(*elements);
  } else {
    calls.push_back(body);
  }
  // Every call must carry the id its relay read, or none can be answered.
  std::vector<int64_t> ids;
  for (std::string_view call : calls) {
    const std::optional<int64_t> id = wire::leading_id(call);
    if (!id) break;
    ids.push_back(*id);
  }
  if (calls.empty() || ids.size() != calls.size()) {
    return sink->reject("the call is malformed");
  }

  Placement placement;
  placement.webview = registry_.find_webview(posted.webview);
  if (auto parsed = url::parse(stamps.document_url)) {
    placement.document = std::move(parsed).value();
  }
  if (auto parsed = url::parse(posted.committed_url)) {
    placement.committed = std::move(parsed).value();
  }
  if (placement.webview && placement.document && placement.committed) {
    // The origin the caller's own relay saw must be its address's: a
    // sandboxed document ("null") or one that inherits another's origin
    // (about:blank, srcdoc) is judged by nothing it could show for itself.
    placement.origin = origin_of(placement.document.value());
    const std::string committed_origin = origin_of(placement.committed.value());
    const bool own_origin = placement.origin != "null" &&
                            stamps.document_origin == placement.origin;
    // The top document in which the call was made must be the one the
    // webview last committed, or the call comes from a page on its way out.
    // A top frame is that document itself; a subframe names it as its last
    // ancestor (each ancestor is judged by the policy per command).
    if (own_origin && stamps.top_frame) {
      placement.placed = stamps.ancestor_origins.empty() &&
                         placement.origin == committed_origin;
    } else if (own_origin && !stamps.ancestor_origins.empty() &&
               stamps.ancestor_origins.back() == committed_origin) {
      placement.placed = true;
      for (const std::string& ancestor : stamps.ancestor_origins) {
        auto address = url::parse(ancestor + "/");
        if (!address || origin_of(address.value()) != ancestor) {
          placement.placed = false;
          break;
        }
        placement.ancestors.push_back(std::move(address.value()));
      }
    }
  }

  auto batch = std::make_shared<Batch>(weak_from_this(), posted.webview,
                                       stamps.doc);
  {
    // What the calls emit reaches each listening document in one
    // evaluation, before the answers.
    Events::Gathering gathering(events_);
    for (size_t i = 0; i < calls.size(); ++i) {
      run_call(stamps, placement, calls[i],
               Reply(backend_,
                     std::make_unique<BatchSink>(batch, ids[i])),
               app);
    }
  }

  size_t late = batch->seal();
  const auto key = std::make_pair(posted.webview, stamps.doc);
  if (late > 0) {
    late = mailboxes_[key].late += late;
  } else if (auto box = mailboxes_.find(key); box != mailboxes_.end()) {
    late = box->second.late;
  }
  sink->resolve(wire::answers_text(late, batch->answers()));
}

void PageBridge::run_call(const wire::Stamps& stamps,
                          const Placement& placement, std::string_view text,
                          Reply reply, const AppHandle& app) {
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
  const Registry::WebviewEntry& webview = placement.webview.value();
  const auto admitted = [&](const url::Url& address) {
    const bool local = is_local_url(address, local_.url);
    return admits(context_.access, name,
                  Caller{webview.label, webview.window_label, local, &address});
  };
  // Every frame between the caller and the top must be admitted too, so no
  // foreign page can frame the site and call through it.
  bool allowed = admitted(placement.document.value());
  if (!stamps.top_frame) {
    allowed = allowed && admitted(placement.committed.value()) &&
              std::all_of(placement.ancestors.begin(),
                          placement.ancestors.end(), admitted);
  }
  if (!allowed) return reply.reject(refusal_text(name));

  const bool local = is_local_url(placement.document.value(), local_.url);
  Call call{name, std::move(args), Webview(app, webview.label, webview.id),
            std::move(reply),
            AccessDecision{local, placement.origin, stamps.top_frame}};
  bool handled = false;
  run_command_guarded(call, [&](Call& admitted_call) {
    handled = std::any_of(handlers_.begin(), handlers_.end(),
                          [&](const CallHandler& handler) {
                            return handler(admitted_call, stamps.doc, text);
                          });
  });
  // The one place a call nobody took is answered.
  if (!handled && call.reply.pending()) {
    call.reply.reject(not_found_text(name));
  }
}

void PageBridge::on_wait(WebviewId webview, const DocumentToken& doc,
                         std::unique_ptr<ReplySink> sink) {
  auto found = mailboxes_.find({webview, doc});
  if (found == mailboxes_.end()) return sink->resolve("[0]");
  Mailbox& box = found->second;
  // One wait per document; its relay sends no second, but a stale one is
  // answered rather than kept.
  if (box.waiting) box.waiting->resolve(wire::answers_text(box.late, ""));
  box.waiting = std::move(sink);
  if (!box.answers.empty() || box.late == 0) send_mail(box);
  if (box.late == 0 && !box.waiting) mailboxes_.erase(found);
}

void PageBridge::on_late_answer(WebviewId webview, const DocumentToken& doc,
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

void PageBridge::send_mail(Mailbox& box) {
  std::string text = wire::answers_text(box.late, box.answers);
  box.answers.clear();
  std::unique_ptr<ReplySink> waiting = std::move(box.waiting);
  waiting->resolve(std::move(text));
}

void PageBridge::forget_documents(WebviewId webview) {
  std::erase_if(mailboxes_,
                [&](const auto& item) { return item.first.first == webview; });
}

}  // namespace nuve::shell
