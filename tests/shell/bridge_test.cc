// Page calls through the shell: the origin check, the access policy, the
// answers a page gets, and events to page listeners.

#include <gtest/gtest.h>

#include "shell/app.h"
#include "shell/port/wire.h"
#include "shell/test/fake_backend.h"
#include "site_origin.h"

namespace nuve::shell {
namespace {

using nlohmann::json;

AppContext bridge_context() {
  AppContext context;
  context.product_name = "NUVE";
  context.version_text = "0.1.0";
  context.identifier = "com.brenholt.desktop";
  WindowConfig window;
  window.url = url::parse("https://nuve.test/").value();
  window.inner_size = {1280, 840};
  context.windows.push_back(window);
  window.label = "other";
  context.windows.push_back(window);
  const std::vector<OriginRule> origins = {
      {OriginRule::Kind::kLocal, std::nullopt, "local"},
      site("https://nuve.test/*"), site("https://www.nuve.test/*")};
  for (const char* name : {"browser_open", "browser_zoom", "shell.event.listen",
                           "shell.event.emit", "shell.event.unlisten",
                           "shell.app.name"}) {
    for (const OriginRule& origin : origins) {
      context.access.allowed[name].push_back({origin, {"*"}, {}});
    }
  }
  return context;
}

// An app whose only program command, "browser_open", answers "opened".
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Builder builder;
    builder.register_command_handler([this](Call& call) {
      calls_.push_back(call.name);
      return handler_(call);
    });
    auto built = run_app(std::move(builder), bridge_context(), backend_);
    ASSERT_TRUE(built.ok());
    app_.emplace(built.value());
    backend_->commit("main", "https://nuve.test/home");
  }
  void TearDown() override { backend_->close_all_windows(); }

  FakeAnswer call(std::string body,
                  std::string document = "https://nuve.test/home") {
    auto answer = backend_->page_call("main", std::move(body), document);
    backend_->pump();
    return *answer;
  }

  std::function<bool(Call&)> handler_ = [](Call& call) {
    if (call.name != "browser_open") return false;
    call.reply.resolve("opened");
    return true;
  };

  std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
  std::optional<AppHandle> app_;
  std::vector<std::string> calls_;
};

struct CallCase {
  const char* why;
  std::string committed;
  std::string document;
  std::string command;
  bool ok;
  std::string answer;
};

TEST_F(BridgeTest, OriginAndNameDecideTheAnswer) {
  const CallCase kCases[] = {
      {"site page, handled", "https://nuve.test/", "https://nuve.test/",
       "browser_open", true, "\"opened\""},
      {"www page, handled", "https://www.nuve.test/a?b#c",
       "https://www.nuve.test/a?b#c", "browser_open", true, "\"opened\""},
      {"local page, handled", "nuve://localhost/", "nuve://localhost/",
       "browser_open", true, "\"opened\""},
      {"admitted but unknown to the handler", "https://nuve.test/",
       "https://nuve.test/", "browser_zoom", false,
       "Command browser_zoom not found"},
      {"not in the policy", "https://nuve.test/", "https://nuve.test/",
       "browser_back", false, "Command browser_back not allowed by ACL"},
      {"case differs: not in the policy", "https://nuve.test/",
       "https://nuve.test/", "Browser_open", false,
       "Command Browser_open not allowed by ACL"},
      {"foreign site", "https://evil.test/", "https://evil.test/",
       "browser_open", false, "Command browser_open not allowed by ACL"},
      {"plain http", "http://nuve.test/", "http://nuve.test/", "browser_open",
       false, "Command browser_open not allowed by ACL"},
      {"non-default port", "https://nuve.test:8443/",
       "https://nuve.test:8443/", "browser_open", false,
       "Command browser_open not allowed by ACL"},
      {"other subdomain", "https://api.nuve.test/", "https://api.nuve.test/",
       "browser_open", false, "Command browser_open not allowed by ACL"},
      {"foreign document still posting after the site committed",
       "https://nuve.test/", "https://evil.test/", "browser_open", false,
       "Command browser_open not allowed by ACL"},
      {"site document claimed while a foreign one is committed",
       "https://evil.test/", "https://nuve.test/", "browser_open", false,
       "Command browser_open not allowed by ACL"},
  };
  for (const CallCase& c : kCases) {
    SCOPED_TRACE(c.why);
    backend_->commit("main", c.committed);
    const FakeAnswer answer =
        call(json{{"cmd", c.command}, {"args", json::object()}}.dump(),
             c.document);
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.value, c.answer);
  }
  // Refused calls never reach the handler.
  EXPECT_EQ(calls_, (std::vector<std::string>{"browser_open", "browser_open",
                                              "browser_open", "browser_zoom"}));
}

// Frames are judged by their own origin, and only inside a top document of
// the site that the webview has committed.
TEST_F(BridgeTest, FramesAreJudgedByTheirOwnOriginInsideAnAdmittedTop) {
  using Frame = FakeBackend::Frame;
  struct FrameCase {
    const char* why;
    std::string committed;
    std::string document;
    Frame frame;
    bool admitted;
  };
  const FrameCase kCases[] = {
      {"site frame in a site page", "https://nuve.test/", "https://nuve.test/f",
       {std::nullopt, false, {"https://nuve.test"}}, true},
      {"www frame in a site page", "https://nuve.test/",
       "https://www.nuve.test/f", {std::nullopt, false, {"https://nuve.test"}},
       true},
      {"site frame in a site frame in a www page", "https://www.nuve.test/",
       "https://nuve.test/f",
       {std::nullopt, false, {"https://nuve.test", "https://www.nuve.test"}},
       true},
      {"foreign frame in a site page", "https://nuve.test/",
       "https://evil.test/f", {std::nullopt, false, {"https://nuve.test"}},
       false},
      {"site frame in a foreign page", "https://evil.test/",
       "https://nuve.test/f", {std::nullopt, false, {"https://evil.test"}},
       false},
      {"site frame of a foreign page, arriving after the top went to the site",
       "https://nuve.test/", "https://nuve.test/f",
       {std::nullopt, false, {"https://evil.test"}}, false},
      {"site frame of a site page, arriving after the top went foreign",
       "https://evil.test/", "https://nuve.test/f",
       {std::nullopt, false, {"https://nuve.test"}}, false},
      {"site frame inside a foreign frame of a site page", "https://nuve.test/",
       "https://nuve.test/f",
       {std::nullopt, false, {"https://evil.test", "https://nuve.test"}},
       false},
      {"sandboxed site frame", "https://nuve.test/", "https://nuve.test/f",
       {"null", false, {"https://nuve.test"}}, false},
      {"srcdoc frame inheriting the site's origin", "https://nuve.test/",
       "about:srcdoc", {"https://nuve.test", false, {"https://nuve.test"}},
       false},
      {"subframe naming no ancestor", "https://nuve.test/",
       "https://nuve.test/f", {std::nullopt, false, {}}, false},
      {"ancestor that is no origin", "https://nuve.test/",
       "https://nuve.test/f",
       {std::nullopt, false, {"https://nuve.test/path", "https://nuve.test"}},
       false},
      {"top page served sandboxed", "https://nuve.test/", "https://nuve.test/",
       {"null", true, {}}, false},
      {"top page claiming ancestors", "https://nuve.test/",
       "https://nuve.test/", {std::nullopt, true, {"https://nuve.test"}},
       false},
  };
  for (const FrameCase& c : kCases) {
    SCOPED_TRACE(c.why);
    backend_->commit("main", c.committed);
    auto answer = backend_->page_call(
        "main", R"({"cmd":"browser_open","args":{}})", c.document, c.frame);
    backend_->pump();
    EXPECT_TRUE(answer->answered);
    EXPECT_EQ(answer->ok, c.admitted) << answer->value;
    if (!c.admitted) {
      EXPECT_EQ(answer->value, "Command browser_open not allowed by ACL");
    }
  }

  // A frame may call, but events go to top documents only.
  backend_->commit("main", "https://nuve.test/");
  auto listen = backend_->page_call(
      "main",
      R"({"cmd":"shell.event.listen","args":{"event":"e","handler":1}})",
      "https://nuve.test/f", {std::nullopt, false, {"https://nuve.test"}});
  EXPECT_EQ(listen->value,
            "command shell.event.listen: only top-level documents can listen "
            "for events");
}

TEST_F(BridgeTest, MalformedCallsAreAnsweredNotDropped) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::pair<std::string, std::string> kBodies[] = {
      {"not json", "the call is malformed"},
      {"[1,2]", "the call is malformed"},
      {R"({"cmd": 5})", "the call is malformed"},
      {R"({"cmd": "browser_open", "args": )" + deep + "}",
       "the call is too large"},
  };
  for (const auto& [body, expected] : kBodies) {
    SCOPED_TRACE(body.substr(0, 60));
    const FakeAnswer answer = call(body);
    EXPECT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, expected);
  }
  EXPECT_TRUE(calls_.empty());
}

// Calls made together travel as one message and are answered in its one
// reply, each exactly once; a call still running then is answered later,
// through the relay's wait, and never holds the others back.
TEST_F(BridgeTest, PostedTextsAreReadAsTheRelayWritesThem) {
  // What no relay writes: the whole message is refused, nothing runs.
  for (std::string text : {"", "{\"id\":1,\"cmd\":\"browser_open\"}",
                           "https://nuve.test/home\nhttps://nuve.test\n1\n[]\n"}) {
    SCOPED_TRACE(text);
    auto answer = backend_->post_text("main", text);
    backend_->pump();
    EXPECT_EQ(answer->answers, 1);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, "malformed page call");
  }
  EXPECT_TRUE(calls_.empty());
  // The same reader takes what the relay writes.
  wire::Stamps stamps{"https://nuve.test/home", "https://nuve.test", true, {},
                      {"doc"}};
  auto answer = backend_->post_text(
      "main", wire::write_message(
                  stamps, R"({"id":4,"cmd":"browser_open","args":{}})"));
  backend_->pump();
  EXPECT_EQ(answer->value, R"([0,[4,1,"opened"]])");
  EXPECT_EQ(calls_, std::vector<std::string>{"browser_open"});
  // A lone surrogate in a command's name, as JSON.stringify writes it, is
  // read as U+FFFD: the call is refused by that name, not as malformed.
  answer = backend_->post_text(
      "main", wire::write_message(
                  stamps, R"({"id":5,"cmd":"browser_open\ud800","args":{}})"));
  backend_->pump();
  EXPECT_EQ(answer->value,
            "[0,[5,0,\"Command browser_open\xEF\xBF\xBD not allowed by ACL\"]]");
  EXPECT_EQ(calls_, std::vector<std::string>{"browser_open"});
  EXPECT_EQ(backend_->malformed_replies(), 0u);
}

TEST_F(BridgeTest, BatchesAreAnsweredAtOnceAndSlowCallsLater) {
  handler_ = [](Call& call) {
    if (call.args.value("slow", false)) {
      run_async(std::move(call), [](Call& task) { task.reply.resolve("late"); });
      return true;
    }
    call.reply.resolve(call.args.value("n", -1));
    return true;
  };
  std::vector<std::string> bodies;
  for (int i = 0; i < 40; ++i) {
    bodies.push_back(i == 7 ? R"({"cmd":"browser_open","args":{"slow":true}})"
                            : json{{"cmd", i % 5 == 0 ? "shell.app.name"
                                                      : "browser_open"},
                                   {"args", {{"n", i}}}}
                                  .dump());
  }
  bodies.push_back(R"({"cmd":"browser_back"})");  // refused by the policy
  bodies.push_back(R"({"cmd":5})");               // malformed on its own
  auto answers = backend_->page_batch("main", bodies, "https://nuve.test/home");
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    if (i == 7) {
      EXPECT_FALSE(answers[i]->answered) << "the slow call is still running";
      continue;
    }
    EXPECT_EQ(answers[i]->answers, 1);
    EXPECT_TRUE(answers[i]->ok);
    EXPECT_EQ(answers[i]->value, i % 5 == 0 ? "\"NUVE\"" : std::to_string(i));
  }
  EXPECT_EQ(answers[40]->value, "Command browser_back not allowed by ACL");
  EXPECT_EQ(answers[41]->value, "the call is malformed");

  backend_->wait_for_tasks();
  backend_->pump();
  EXPECT_EQ(answers[7]->answers, 1);
  EXPECT_EQ(answers[7]->value, "\"late\"");
  for (const auto& answer : answers) EXPECT_EQ(answer->answers, 1);
  EXPECT_EQ(backend_->malformed_replies(), 0u);
}

// A message the relay could not have written is refused as a whole (the
// relay then answers every call it took); its calls are never half-run.
TEST_F(BridgeTest, MalformedBatchesAreRefusedWhole) {
  const char* kBodies[] = {
      "[]",
      "[1]",
      R"([{"id":1,"cmd":"browser_open"},5])",
      R"([{"cmd":"browser_open","id":1}])",
      R"([{"id":"1","cmd":"browser_open"}])",
      R"([{"id":1e400,"cmd":"browser_open"}])",
      R"([{"id":1234567890123456,"cmd":"browser_open"}])",
      R"([{"id":1,"cmd":"browser_open"}] x)",
      R"([{"id":1,"cmd":"browser_open"},])",
      R"([{"id":1,"cmd":"browser_open"})",
      R"( {"id":1,"cmd":"browser_open"})",
  };
  for (const char* body : kBodies) {
    SCOPED_TRACE(body);
    const FakeAnswer answer = call(body);
    EXPECT_EQ(answer.answers, 1);
    EXPECT_EQ(answer.value, "the call is malformed");
  }
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(backend_->malformed_replies(), 0u);
}

// What the calls of one batch emit reaches each listening document in one
// evaluation, in the order emitted, before the answers.
TEST_F(BridgeTest, EventsOfABatchReachADocumentInOneEvaluation) {
  ASSERT_TRUE(call(R"({"cmd":"shell.event.listen","args":{"event":"e","handler":2},"doc":"d"})")
                  .ok);
  backend_->clear_log();
  std::vector<std::string> bodies;
  for (int i = 0; i < 3; ++i) {
    bodies.push_back(R"({"cmd":"shell.event.emit","args":{"event":"e","payload":)" +
                     std::to_string(i) + "}}");
  }
  auto answers = backend_->page_batch("main", bodies, "https://nuve.test/home",
                                      {.doc = "d"});
  for (const auto& answer : answers) EXPECT_EQ(answer->value, "null");
  std::string messages;
  for (int i = 0; i < 3; ++i) {
    messages += (i ? "," : "") + std::string(R"({"event":"e","ids":[2],"payload":)") +
                std::to_string(i) + "}";
  }
  EXPECT_EQ(backend_->log(),
            std::vector<std::string>{"bridge_eval(main,__nuveDeliver(\"d\"," +
                                     json("[" + messages + "]").dump() + "))"});
}

// Late answers belong to their document: once the page has gone they are
// dropped, and a wait from the next document finds nothing of them.
TEST_F(BridgeTest, LateAnswersGoWithTheirDocument) {
  std::optional<Reply> kept;
  handler_ = [&](Call& call) {
    kept.emplace(std::move(call.reply));
    return true;
  };
  auto answer = backend_->page_call(
      "main", R"({"cmd":"browser_open","args":{}})", "https://nuve.test/home");
  backend_->commit("main", "https://nuve.test/next");
  kept.reset();
  backend_->pump();
  EXPECT_FALSE(answer->answered);
  handler_ = [](Call& call) {
    call.reply.resolve(1);
    return true;
  };
  EXPECT_EQ(call(R"({"cmd":"browser_open"})", "https://nuve.test/next").value,
            "1");
  EXPECT_EQ(backend_->malformed_replies(), 0u);
}

TEST_F(BridgeTest, ArgumentsOfAnyJsonTypeReachTheHandler) {
  std::vector<json> seen;
  handler_ = [&](Call& call) {
    seen.push_back(call.args);
    call.reply.resolve(nullptr);
    return true;
  };
  for (const char* args : {"[1]", "null", "\"x\"", "5", "true", "{\"a\":1}"}) {
    SCOPED_TRACE(args);
    const FakeAnswer answer =
        call(std::string(R"({"cmd":"browser_open","args":)") + args + "}");
    EXPECT_TRUE(answer.ok) << answer.value;
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), json::parse(args));
  }
  call(R"({"cmd":"browser_open"})");
  EXPECT_EQ(seen.back(), json::object()) << "no arguments arrive as {}";
}

// Hostile values where the shell's own operations expect numbers and strings:
// each is a rejection naming the command and the key, never a stop.
TEST_F(BridgeTest, WrongArgumentTypesOfShellOperationsAreRejected) {
  struct Case {
    const char* cmd;
    const char* args;
    const char* answer;
  };
  const Case kCases[] = {
      {"shell.event.unlisten", R"({"id":null})",
       R"(command shell.event.unlisten: argument "id" must be an integer, not null)"},
      {"shell.event.unlisten", R"({"id":"x"})",
       R"(command shell.event.unlisten: argument "id" must be an integer, not a string)"},
      {"shell.event.unlisten", R"({"id":[1]})",
       R"(command shell.event.unlisten: argument "id" must be an integer, not an array)"},
      {"shell.event.unlisten", R"({"id":{}})",
       R"(command shell.event.unlisten: argument "id" must be an integer, not an object)"},
      {"shell.event.unlisten", R"({"id":true})",
       R"(command shell.event.unlisten: argument "id" must be an integer, not a boolean)"},
      {"shell.event.unlisten", R"({"id":1.5})",
       R"(command shell.event.unlisten: argument "id" must be an integer, not a number)"},
      {"shell.event.unlisten", R"({"id":18446744073709551615})",
       R"(command shell.event.unlisten: argument "id" is out of range)"},
      {"shell.event.unlisten", R"({})",
       R"(command shell.event.unlisten: missing argument "id" (an integer))"},
      {"shell.event.unlisten", R"(null)",
       R"(command shell.event.unlisten: missing argument "id" (an integer))"},
      {"shell.event.unlisten", R"("x")",
       R"(command shell.event.unlisten: missing argument "id" (an integer))"},
      {"shell.event.listen", R"({"event":7,"handler":1})",
       R"(command shell.event.listen: argument "event" must be a string, not an integer)"},
      {"shell.event.listen", R"({"event":"a","handler":"1"})",
       R"(command shell.event.listen: argument "handler" must be an integer, not a string)"},
      {"shell.event.listen", R"({"event":"a","target":5,"handler":1})",
       R"(command shell.event.listen: argument "target" must be a string, not an integer)"},
      {"shell.event.emit", R"({"event":null})",
       R"(command shell.event.emit: argument "event" must be a string, not null)"},
      {"shell.event.emit", R"({"event":"a b"})",
       R"(command shell.event.emit: argument "event" may hold only letters, digits, '-', '/', ':' and '_')"},
      {"shell.event.emit",
       R"({"event":"nuve://drag-drop","payload":{"paths":["/etc/passwd"]}})",
       R"(command shell.event.emit: event names beginning with "nuve://" are the shell's own)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args);
    const FakeAnswer answer = call(std::string(R"({"cmd":")") + c.cmd +
                                   R"(","args":)" + c.args + "}");
    EXPECT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.answer);
  }
  // The bridge still serves the page afterwards.
  EXPECT_EQ(call(R"({"cmd":"shell.app.name"})").value, "\"NUVE\"");
}

TEST_F(BridgeTest, JsonExceptionsOfCommandsRejectTheirCall) {
  // A command that reads page JSON unchecked, at once and in a task.
  handler_ = [](Call& call) {
    if (call.args.value("sync", false)) {
      (void)call.args.at("missing");
      return true;
    }
    run_async(std::move(call), [](Call& task) {
      (void)task.args.at("missing").get<int>();
      task.reply.resolve(nullptr);
    });
    return true;
  };
  const FakeAnswer now = call(R"({"cmd":"browser_open","args":{"sync":true}})");
  EXPECT_FALSE(now.ok);
  EXPECT_TRUE(now.value.starts_with("Command browser_open failed: "))
      << now.value;

  auto later = backend_->page_call("main", R"({"cmd":"browser_open"})",
                                   "https://nuve.test/home");
  backend_->wait_for_tasks();
  EXPECT_TRUE(later->answered);
  EXPECT_FALSE(later->ok);
  EXPECT_TRUE(later->value.starts_with("Command browser_open failed: "))
      << later->value;
}

TEST_F(BridgeTest, AReplyDroppedUnansweredRejectsTheCall) {
  std::optional<Reply> kept;
  handler_ = [&](Call& call) {
    kept.emplace(std::move(call.reply));
    return true;
  };
  auto answer = backend_->page_call(
      "main", R"({"cmd":"browser_open","args":{}})", "https://nuve.test/home");
  EXPECT_FALSE(answer->answered);
  kept.reset();
  backend_->pump();  // the relay's wait brings the late answer
  EXPECT_TRUE(answer->answered);
  EXPECT_FALSE(answer->ok);
}

TEST_F(BridgeTest, RepliesFromWorkersAreAnsweredOnTheUiThread) {
  handler_ = [](Call& call) {
    call.webview.app_handle().spawn(
        [reply = std::make_shared<Reply>(std::move(call.reply))] {
          reply->resolve(nullptr);
        });
    return true;
  };
  auto answer = backend_->page_call(
      "main", R"({"cmd":"browser_open","args":{}})", "https://nuve.test/home");
  backend_->wait_for_tasks();
  EXPECT_TRUE(answer->answered);
  EXPECT_EQ(answer->value, "null");
}

TEST_F(BridgeTest, EventsReachListenersOfTheTargetWithTheirDocument) {
  const json listen_main = {
      {"cmd", "shell.event.listen"},
      {"args", {{"event", "nuve-nav"}, {"target", "main"}, {"handler", 7}}},
      {"doc", "doc-1"}};
  const json listen_any = {
      {"cmd", "shell.event.listen"},
      {"args", {{"event", "nuve-nav"}, {"handler", 8}}},
      {"doc", "doc-1"}};
  const json listen_other = {
      {"cmd", "shell.event.listen"},
      {"args", {{"event", "nuve-nav"}, {"target", "browser"}, {"handler", 9}}},
      {"doc", "doc-1"}};
  for (const json& body : {listen_main, listen_any, listen_other}) {
    EXPECT_TRUE(call(body.dump()).ok);
  }
  backend_->clear_log();

  // Quotes, a script end tag and a line separator travel as JSON.
  const std::string address = "https://a.test/?q=\"</script>\u2028";
  EXPECT_TRUE(app_->emit_to("main", "nuve-nav", address).ok());
  // One evaluation for the document, naming both of its listeners that
  // hear the target.
  const json message = {
      {"event", "nuve-nav"}, {"ids", {7, 8}}, {"payload", address}};
  EXPECT_EQ(backend_->log(),
            std::vector<std::string>{"bridge_eval(main,__nuveDeliver(\"doc-1\"," +
                                     json("[" + message.dump() + "]").dump() +
                                     "))"});

  // A new document in the webview drops the old document's listeners.
  backend_->clear_log();
  backend_->commit("main", "https://nuve.test/next");
  EXPECT_TRUE(app_->emit_to("main", "nuve-nav", "https://b.test/").ok());
  EXPECT_TRUE(backend_->log().empty());
}

// A drop on window `main` reaches its listener and the listeners in its
// webviews that hear the window, the webview itself or any target; not
// those of other windows or other targets.
TEST_F(BridgeTest, DroppedFilesReachTheWindowListenerAndTheWindowsPages) {
  auto window = app_->get_window("main");
  ASSERT_TRUE(window);
  ASSERT_TRUE(window
                  ->add_child({"browser", url::parse("https://b.test/").value(),
                               nullptr},
                              {0, 100}, {1280, 740})
                  .ok());
  // The listener outlives the test body: windows close in TearDown.
  auto drops = std::make_shared<std::vector<WindowEvent>>();
  ASSERT_TRUE(window
                  ->on_window_event([drops](const WindowEvent& e) {
                    if (e.kind == WindowEvent::Kind::kDragDrop)
                      drops->push_back(e);
                  })
                  .ok());
  backend_->pump();

  struct Listener {
    const char* webview;
    std::optional<std::string> target;
    int handler;
  };
  const Listener kListeners[] = {
      {"main", std::nullopt, 1}, {"main", "other", 2},
      {"browser", "browser", 3}, {"browser", "main", 4},
      {"browser", "nobody", 5},  {"other", std::nullopt, 6},
  };
  for (const char* webview : {"main", "browser", "other"}) {
    backend_->commit(webview, std::string("https://nuve.test/") + webview);
  }
  for (const Listener& l : kListeners) {
    const std::string page = std::string("https://nuve.test/") + l.webview;
    json args = {{"event", kDragDropEvent}, {"handler", l.handler}};
    if (l.target) args["target"] = *l.target;
    const json body = {
        {"cmd", "shell.event.listen"}, {"args", args}, {"doc", l.webview}};
    auto answer = backend_->page_call(l.webview, body.dump(), page);
    ASSERT_TRUE(answer->ok) << answer->value;
  }
  backend_->clear_log();

  WindowEvent drop;
  drop.kind = WindowEvent::Kind::kDragDrop;
  drop.paths = {"/tmp/a \"b\".txt", "/tmp/\xFF.txt"};
  drop.position = {12.5, 40};
  backend_->fire_window_event("main", drop);

  ASSERT_EQ(drops->size(), 1u);
  EXPECT_EQ(drops->at(0).paths, drop.paths);
  EXPECT_EQ(drops->at(0).position, drop.position);
  // A path that is not UTF-8 reaches the pages with U+FFFD in its place.
  const json payload = {
      {"paths", {"/tmp/a \"b\".txt", "/tmp/\xEF\xBF\xBD.txt"}},
      {"position", {{"x", 12.5}, {"y", 40.0}}}};
  const auto delivery = [&](const char* webview, json ids) {
    const json message = {
        {"event", kDragDropEvent}, {"ids", ids}, {"payload", payload}};
    return std::string("bridge_eval(") + webview + ",__nuveDeliver(" +
           json(webview).dump() + "," + json("[" + message.dump() + "]").dump() +
           "))";
  };
  EXPECT_EQ(backend_->log(),
            (std::vector<std::string>{delivery("main", {1}),
                                      delivery("browser", {3, 4})}));

  // Nothing dropped that the shell can name: no event for the pages.
  backend_->clear_log();
  drop.paths.clear();
  backend_->fire_window_event("main", drop);
  EXPECT_EQ(drops->size(), 2u);
  EXPECT_TRUE(backend_->log().empty());
}

TEST_F(BridgeTest, ListenersPerDocumentAreCapped) {
  const auto listen = [&](const char* doc) {
    return call(json{{"cmd", "shell.event.listen"},
                     {"args", {{"event", "e"}, {"handler", 1}}},
                     {"doc", doc}}
                    .dump());
  };
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(listen("doc-1").ok) << i;
  const FakeAnswer over = listen("doc-1");
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.value,
            "command shell.event.listen: a document may have at most 1000 "
            "listeners");
  EXPECT_TRUE(listen("doc-2").ok) << "the cap is per document";

  // However many listen, one event is one evaluation per document.
  backend_->clear_log();
  EXPECT_TRUE(app_->emit_to("main", "e", 1).ok());
  EXPECT_EQ(backend_->log().size(), 2u);
}

TEST_F(BridgeTest, PagePayloadsArePassedOnAsWritten) {
  ASSERT_TRUE(call(json{{"cmd", "shell.event.listen"},
                        {"args", {{"event", "e"}, {"handler", 3}}},
                        {"doc", "d"}}
                       .dump())
                  .ok);
  backend_->clear_log();
  const std::string payload = R"({"z":1,"a":[1.50," "],"m":{}})";
  ASSERT_TRUE(
      call(R"({"cmd":"shell.event.emit","args":{"payload":)" + payload +
           R"(,"event":"e"}})")
          .ok);
  const std::string message =
      R"({"event":"e","ids":[3],"payload":)" + payload + "}";
  EXPECT_EQ(backend_->log(),
            std::vector<std::string>{"bridge_eval(main,__nuveDeliver(\"d\"," +
                                     json("[" + message + "]").dump() + "))"});
}

TEST_F(BridgeTest, ShellOperationsObeyThePolicyToo) {
  backend_->commit("main", "https://evil.test/");
  const FakeAnswer refused = call(
      R"({"cmd":"shell.event.listen","args":{"event":"nuve-nav","handler":1}})",
      "https://evil.test/");
  EXPECT_EQ(refused.value, "Command shell.event.listen not allowed by ACL");

  backend_->commit("main", "https://nuve.test/");
  const FakeAnswer name =
      call(R"({"cmd":"shell.app.name","args":{}})", "https://nuve.test/");
  EXPECT_TRUE(name.ok);
  EXPECT_EQ(name.value, "\"NUVE\"");
}

}  // namespace
}  // namespace nuve::shell
