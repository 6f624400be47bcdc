// libFuzzer target for the whole page-call path: the bridge's parsing, the
// origin check and the access policy of the program's own context, the
// shell's operations and the program's four commands, all on the fake backend.
//
// Input: the first byte picks the calling webview and the document it
// claims (site, www, foreign, local, a stale document, frames in site and
// foreign pages, a sandboxed frame); the rest holds the calls the page
// makes in one task, separated by byte 0x1E, which the fake relay posts
// as one batch. A first byte with its high bit set posts the rest as the
// whole message text instead, stamps and all, as a broken relay might. Beyond the sanitizers, it checks that when every body is
// a call the page API could have made (a JSON object) each is answered
// exactly once, and otherwise none twice; that every reply has the form
// the relay reads; and that there is never more than one in-app browser.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "generated_context.h"
#include "shell/test/fake_backend.h"
#include "startup.h"

namespace {

using nuve::shell::FakeAnswer;
using nuve::shell::FakeBackend;

struct Caller {
  const char* webview;
  const char* committed;
  const char* document;
  nuve::shell::FakeFrame frame;
};

const Caller kCallers[] = {
    {"main", "https://nuve.test/", "https://nuve.test/", {}},
    {"main", "https://www.nuve.test/a?b#c", "https://www.nuve.test/a?b#c", {}},
    {"main", "https://evil.test/", "https://evil.test/", {}},
    {"main", "nuve://localhost/", "nuve://localhost/index.html", {}},
    {"main", "https://evil.test/", "https://nuve.test/", {}},
    {"browser", "https://nuve.test/in", "https://nuve.test/in", {}},
    {"browser", "https://evil.test/x", "https://evil.test/x", {}},
    {"main", "https://nuve.test/", "not a url", {}},
    {"main", "https://nuve.test/", "https://nuve.test/f",
     {std::nullopt, false, {"https://nuve.test"}}},
    {"main", "https://evil.test/", "https://nuve.test/f",
     {std::nullopt, false, {"https://evil.test"}}},
    {"main", "https://nuve.test/", "https://nuve.test/f",
     {"null", false, {"https://nuve.test"}}},
};

[[noreturn]] void fail(const char* what, std::string_view body) {
  std::fprintf(stderr, "%s\nbody: %.*s\n", what,
               static_cast<int>(std::min<size_t>(body.size(), 2000)),
               body.data());
  std::abort();
}

// One application for the whole run: building one per input would spend
// the time on set-up instead of on calls.
struct World {
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  nuve::shell::AppHandle app;

  World()
      : app(nuve::shell::run_app(nuve::make_builder(), nuve::make_context(),
                                 backend)
                .value()) {
    // Tasks run on this thread: one thread per browser_open would make the
    // run about threads, and answers are checked right after each call.
    backend->run_tasks_inline(true);
    backend->pump();
    // The in-app browser exists from the start, so calls from it are tried.
    backend->commit("main", "https://nuve.test/");
    auto opened = backend->page_call(
        "main", R"({"cmd":"browser_open","args":{"url":"https://x.test/","top":50}})",
        "https://nuve.test/");
    backend->wait_for_tasks();
    backend->pump();
    if (!opened->answered || !opened->ok) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World();  // lives for the process
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 0x80) {
    const size_t bad_replies = world->backend->malformed_replies();
    auto answer = world->backend->post_text("main", input);
    world->backend->wait_for_tasks();
    world->backend->pump();
    // A message answers once, whatever it holds; its calls may go unanswered
    // only when their text could not be read.
    if (answer->answers != 1) fail("a message was not answered once", input);
    if (world->backend->malformed_replies() != bad_replies) {
      fail("a reply the relay cannot read", input);
    }
    world->backend->clear_log();
    return 0;
  }
  const Caller& caller = kCallers[data[0] % std::size(kCallers)];
  std::vector<std::string> bodies;
  for (size_t start = 0;;) {
    const size_t end = input.find('\x1e', start);
    bodies.push_back(input.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }

  // Each input is a new document: listeners of earlier ones go away, as
  // they do when a page navigates.
  world->backend->commit(caller.webview, caller.committed);
  const size_t bad_replies = world->backend->malformed_replies();
  auto answers = world->backend->page_batch(caller.webview, bodies,
                                            caller.document, caller.frame);
  world->backend->wait_for_tasks();
  world->backend->pump();
  // The page API writes every call as a JSON object and batches only its
  // own calls; a hand-made message may lose its calls in broken text, but
  // never answers one twice.
  const bool page_made =
      std::all_of(bodies.begin(), bodies.end(), [](const std::string& body) {
        return body.starts_with('{') && nlohmann::json::accept(body);
      });
  for (size_t i = 0; i < bodies.size(); ++i) {
    const int count = answers[i]->answers;
    if (page_made ? count != 1 : count > 1) {
      fail("a call was not answered exactly once", input);
    }
  }
  if (world->backend->malformed_replies() != bad_replies) {
    fail("a reply the relay cannot read", input);
  }
  if (world->backend->webviews_labelled("browser") != 1) {
    fail("there is not exactly one in-app browser", input);
  }
  world->backend->clear_log();
  return 0;
}
