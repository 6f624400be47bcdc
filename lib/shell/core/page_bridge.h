#ifndef NUVE_SHELL_CORE_PAGE_BRIDGE_H_
#define NUVE_SHELL_CORE_PAGE_BRIDGE_H_

#include "private.h"  // first: only the shell library may include core/

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/events.h"
#include "core/registry.h"
#include "shell/app.h"
#include "shell/context.h"
#include "shell/port/backend.h"
#include "shell/port/wire.h"
#include "url/url.h"

namespace nuve::shell {

// One link of the chain an admitted call travels: true when it took the
// call (and answers it, now or later). `body` is the call's JSON text as
// the page wrote it.
using CallHandler = std::function<bool(Call& call, const DocumentToken& doc,
                                       std::string_view body)>;

// Runs `command` with `call`; a JSON exception escaping it rejects the call
// with the exception's text instead of stopping the process.
void run_command_guarded(Call& call,
                         const std::function<void(Call&)>& command);

// Where the application's assets are served, as a URL and as the origin
// the engine gives its documents.
struct LocalOrigin {
  url::Url url;
  std::string text;
};

// Takes the messages the relays post: reads them (port/wire.h), places the
// calling document, checks every call against the access policy, hands
// the admitted ones down the chain of handlers, and answers each exactly
// once — in the message's own reply when it is done in time, else through
// the document's mailbox, which the relay's wait empties. UI thread only.
class PageBridge : public std::enable_shared_from_this<PageBridge> {
 public:
  PageBridge(const AppContext& context, const Registry& registry,
             Events& events, std::shared_ptr<Backend> backend,
             LocalOrigin local, std::vector<CallHandler> handlers)
      : context_(context),
        registry_(registry),
        events_(events),
        backend_(std::move(backend)),
        local_(std::move(local)),
        handlers_(std::move(handlers)) {}

  // `app` is the handle the admitted calls' webviews carry.
  void on_message(PostedMessage message, const AppHandle& app);
  // The documents of `webview` are gone: so are their mailboxes (a held
  // wait goes unanswered, to a document that is gone).
  void forget_documents(WebviewId webview);

 private:
  struct Placement;
  class Batch;
  class BatchSink;
  // Judges and runs one call of a batch; `text` is its JSON text.
  void run_call(const wire::Stamps& stamps, const Placement& placement,
                std::string_view text, Reply reply, const AppHandle& app);
  // Answers the relay's wait for document `doc`'s late answers, now or
  // when one comes.
  void on_wait(WebviewId webview, const DocumentToken& doc,
               std::unique_ptr<ReplySink> sink);
  // An answer entry of a call that was still running when its batch was
  // answered.
  void on_late_answer(WebviewId webview, const DocumentToken& doc,
                      std::string answer);
  // The serialized origin of `address`, the local origin included.
  std::string origin_of(const url::Url& address) const;

  const AppContext& context_;
  const Registry& registry_;
  Events& events_;
  std::shared_ptr<Backend> backend_;
  LocalOrigin local_;
  std::vector<CallHandler> handlers_;

  // Answers a document's calls gave after their batch was answered, kept
  // until its relay's wait takes them.
  struct Mailbox {
    size_t late = 0;      // calls of the document still running
    std::string answers;  // answer entries, comma-separated
    std::unique_ptr<ReplySink> waiting;
  };
  void send_mail(Mailbox& box);
  std::map<std::pair<WebviewId, DocumentToken>, Mailbox> mailboxes_;
};

}  // namespace nuve::shell

#endif  // NUVE_SHELL_CORE_PAGE_BRIDGE_H_
