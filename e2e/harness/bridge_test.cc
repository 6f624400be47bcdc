// Page calls as the real engine delivers them: every frame is judged by its
// own origin and by the top document it sits in.

#include <map>
#include <string>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

using nlohmann::json;
using BridgeTest = E2eTest;

// Navigates the page a moment after its result is reported.
const std::string kGo = "setTimeout(() => { location.href = ";

// The "frame-call" reports of `names` since `since`, by name, in whatever
// order the frames made them; missing ones are absent.
std::map<std::string, json> frame_calls(
    const Site& site, Site::Mark since,
    std::initializer_list<const char*> names) {
  std::map<std::string, json> found;
  for (const char* name : names) {
    if (auto report = site.find_report("frame-call", since, kStepTimeout,
                                       {{"name", name}})) {
      found[name] = *report;
    }
  }
  return found;
}

TEST_F(BridgeTest, FramesAreJudgedByTheirOwnOriginAndTheirTop) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());

  // A site page with frames of its own, of www, of a foreign site and a
  // sandboxed one of its own origin.
  Site::Mark since = site_->mark();
  ASSERT_TRUE(site_->run("main", kGo + "'/frames'; }, 50)", kStepTimeout));
  auto calls = frame_calls(*site_, since, {"same-origin", "www", "foreign", "sandboxed"});
  ASSERT_EQ(calls.size(), 4u) << diagnostics();
  EXPECT_EQ(calls["same-origin"]["value"], "NUVE") << calls["same-origin"].dump();
  EXPECT_EQ(calls["www"]["value"], "NUVE") << calls["www"].dump();
  EXPECT_EQ(calls["foreign"]["error"],
            "Command shell.app.name not allowed by ACL")
      << calls["foreign"].dump();
  EXPECT_EQ(calls["sandboxed"]["error"],
            "Command shell.app.name not allowed by ACL")
      << calls["sandboxed"].dump();

  // A foreign page framing the site cannot call through it.
  since = site_->mark();
  auto back = site_->run("main", kGo + "'https://evil.test/frames'; }, 50)",
                         kStepTimeout);
  ASSERT_TRUE(back);
  auto framed = frame_calls(*site_, since, {"site-in-foreign"});
  ASSERT_EQ(framed.size(), 1u) << diagnostics();
  EXPECT_EQ(framed["site-in-foreign"]["ok"], false);
  EXPECT_EQ(framed["site-in-foreign"]["error"],
            "Command shell.app.name not allowed by ACL");
}

// A page of the service that sets document.domain to its parent domain
// lets every frame of that domain that does the same reach its
// window.nuve: from then on its calls are refused.
TEST_F(BridgeTest, ADocumentThatWidensItsDomainIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://www.nuve.test/page",
                                      "www.nuve.test"));
  json calls = run(
      "inapp",
      "const ask = () => window.nuve.invoke('shell.app.name').then(\n"
      "    (v) => v, (e) => e);\n"
      "const before = await ask();\n"
      "document.domain = 'nuve.test';\n"
      "return [before, await ask()];");
  EXPECT_EQ(calls["value"],
            json::array({"NUVE", "Command shell.app.name not allowed by ACL"}))
      << calls.dump();
}

// Payloads a page sends to listeners come back exactly as sent and in
// order; a listener removed hears nothing more; names the shell does not
// serve are told apart from names the policy does not admit.
TEST_F(BridgeTest, EventsArriveExactlyAndInOrderUntilUnlistened) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());

  auto result = site_->run("main", R"js(
    const sent = ['"quotes"', 'back\\slash', 'line\u2028sep\u2029end',
                  '</script><script>report("injected")</script>',
                  'lone \ud800 and \udfff', {b: 1, a: [2, {z: null, y: 'x'}]},
                  12.5, null, ''];
    const got = [];
    const unlisten = await window.nuve.event.listen(
        'probe', (e) => got.push(e.payload), {target: 'main'});
    for (const payload of sent) window.nuve.event.emitTo('main', 'probe', payload);
    for (let i = 0; i < 500 && got.length < sent.length; i++) await pause(10);
    await unlisten();
    await window.nuve.event.emitTo('main', 'probe', 'after');
    await pause(300);
    const text = (p) => window.nuve.invoke(p).then(() => 'resolved', (e) => e);
    return {exact: JSON.stringify(got) === JSON.stringify(sent),
            got: JSON.stringify(got), count: got.length, expected: sent.length,
            unbuilt: await text('shell.menu.new'),
            unknown: await text('no.such.command')};
  )js", kStepTimeout);
  ASSERT_TRUE(result) << diagnostics();
  ASSERT_EQ((*result)["ok"], true) << result->dump();
  const json& value = (*result)["value"];
  EXPECT_EQ(value["exact"], true) << value["got"];
  EXPECT_EQ(value["count"], value["expected"]) << "delivered after unlisten";
  EXPECT_EQ(value["unbuilt"], "Command shell.menu.new not found");
  EXPECT_EQ(value["unknown"], "Command no.such.command not allowed by ACL");
  EXPECT_FALSE(site_->find_report("injected", 0, milliseconds(0)));
}

// Calls a page makes together travel as one batch and are answered each
// exactly once, in the top frame and in a frame alike; a slow command (the
// in-app browser's open runs as a task) is answered after the others,
// through the relay's wait, also inside a frame, where the shell's scripts
// cannot reach. Batches the page API could not have written are answered
// by the relay for every call it took.
TEST_F(BridgeTest, BatchedCallsSettleOnceEachAndSlowOnesLater) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());

  auto result = site_->run("main", R"js(
    const frame = document.createElement('iframe');
    frame.src = '/framecall';
    const framed = new Promise((resolve) => { frame.onload = resolve; });
    document.body.appendChild(frame);
    await framed;
    const order = [];
    const settle = (name) => (p) => p.then(
        (v) => { order.push(name); return {ok: true, v}; },
        (e) => { order.push(name); return {ok: false, e}; });
    const calls = [];
    calls.push(settle('open')(window.nuve.invoke(
        'browser_open', {url: 'https://other.test/page', top: 100})));
    calls.push(settle('frame-open')(frame.contentWindow.nuve.invoke(
        'browser_open', {url: 'https://other.test/next', top: 100})));
    for (let i = 0; i < 300; i++) {
      calls.push(settle('name')(i % 3 === 2 ? window.nuve.invoke('no.such.command')
                                            : window.nuve.invoke('shell.app.name')));
    }
    const answers = await Promise.all(calls);
    const names = answers.slice(2);
    const replies = [];
    document.addEventListener('__nuve_reply', (e) => replies.push(e.detail));
    const handMade = [
      '[{"id":900001,"cmd":"shell.app.name"},5]',
      '{"id":900002,"cmd":"x","args":' + '['.repeat(100000) + ']'.repeat(100000) + '}',
    ];
    for (const detail of handMade) {
      document.dispatchEvent(new CustomEvent('__nuve_call', {detail, cancelable: true}));
    }
    for (let i = 0; i < 300 && replies.length < 2; i++) await pause(10);
    return {
      open: answers[0], frameOpen: answers[1],
      slowLast: order.indexOf('open') > order.indexOf('name') &&
                order.indexOf('frame-open') > order.indexOf('name'),
      names: names.filter((a, i) => i % 3 === 2 ? a.e === 'Command no.such.command not allowed by ACL'
                                                : a.v === 'NUVE').length,
      replies: replies.map((r) => JSON.parse(r)),
    };
  )js", kStepTimeout);
  ASSERT_TRUE(result) << diagnostics();
  ASSERT_EQ((*result)["ok"], true) << result->dump();
  const json& value = (*result)["value"];
  EXPECT_EQ(value["open"], (json{{"ok", true}, {"v", nullptr}}));
  EXPECT_EQ(value["frameOpen"], (json{{"ok", true}, {"v", nullptr}}));
  EXPECT_EQ(value["slowLast"], true) << "a batch waited for a slow command";
  EXPECT_EQ(value["names"], 300);
  EXPECT_EQ(value["replies"],
            (json{{0, {900001, 0, "the call is malformed"}},
                  {0, {900002, 0, "the call is too large"}}}));
}

}  // namespace
}  // namespace nuve::e2e
