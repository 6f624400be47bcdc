// "nuve-page": what the in-app browser shows, told to the main page
// throttled, and standing for pages that start listening while the in-app
// browser is open. Driven through the bridge on the fake backend.

#include "page_state.h"

#include <gtest/gtest.h>

#include "app_fixture.h"

namespace nuve {
namespace {

using std::chrono::milliseconds;
using testing::FakeApp;
using Log = std::vector<std::string>;

constexpr char kOpenExample[] = R"({"url":"https://example.org/","top":110})";
constexpr char kSitePage[] = "https://nuve.test/";

shell::PageState page(std::string url, std::string title, bool loading = false,
                      bool back = false, bool secure = true) {
  shell::PageState state;
  state.url = std::move(url);
  state.title = std::move(title);
  state.loading = loading;
  state.can_go_back = back;
  state.secure = secure;
  return state;
}

nlohmann::json payload(const std::string& url, const std::string& title,
                       bool loading = false, bool back = false,
                       bool secure = true) {
  return {{"url", url},         {"title", title},
          {"loading", loading}, {"canGoBack", back},
          {"canGoForward", false}, {"secure", secure}};
}

// The one evaluation that tells document `doc` of the main page the event,
// for its handlers `ids`.
std::string delivery(const std::string& doc, const std::vector<int>& ids,
                     const nlohmann::json& payload) {
  const nlohmann::json event = {
      {"event", kPageEvent}, {"ids", ids}, {"payload", payload}};
  return "bridge_eval(main,__nuveDeliver(" + nlohmann::json(doc).dump() + "," +
         nlohmann::json("[" + event.dump() + "]").dump() + "))";
}

class PageStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(listen("site", 1), "1");
    ASSERT_EQ(fake.call_and_settle("browser_open", kOpenExample), "null");
    fake.take_log();
  }

  // The document `doc` of the main page listens for "nuve-page" with
  // handler `handler` (and `target`, "" for any): the listener's id, or
  // the error.
  std::string listen(const std::string& doc, int handler,
                     const std::string& target = "main") {
    nlohmann::json args = {{"event", kPageEvent}, {"handler", handler}};
    if (!target.empty()) args["target"] = target;
    const nlohmann::json body = {
        {"cmd", "shell.event.listen"}, {"args", args}, {"doc", doc}};
    auto answer = fake.backend->page_call("main", body.dump(), kSitePage);
    fake.settle();
    return answer->ok ? answer->value : "error: " + answer->value;
  }
  // The main page's document is replaced (a reload, the site's own
  // navigation): its listeners are gone.
  void reload_main() { fake.backend->commit("main", kSitePage); }

  void report(const shell::PageState& state) {
    fake.backend->report_page_state("browser", state);
    fake.settle();
  }
  // The events the main page was sent since the last look.
  Log deliveries() {
    Log found;
    for (const std::string& entry : fake.take_log()) {
      if (entry.starts_with("bridge_eval(main,")) found.push_back(entry);
    }
    return found;
  }

  FakeApp fake;
};

TEST_F(PageStateTest, TellsTheMainPageAtMostOncePerFrameEndingWithTheLast) {
  report(page("HTTPS://Example.ORG:443/a b", "", true));
  EXPECT_EQ(deliveries(),
            Log{delivery("site", {1}, payload("https://example.org/a%20b", "",
                                              true))})
      << "the first change is told at once, its address normalised";

  // A page that changes its title many times within one frame.
  for (int i = 1; i <= 50; ++i) {
    report(page("https://example.org/a%20b", "t" + std::to_string(i), true));
  }
  EXPECT_EQ(deliveries(), Log{}) << "told again within the frame";
  fake.backend->advance_time(shell::kPageStateInterval);
  EXPECT_EQ(deliveries(),
            Log{delivery("site", {1},
                         payload("https://example.org/a%20b", "t50", true))});

  // The engine's address our parser rejects is told as "".
  fake.backend->advance_time(milliseconds(100));
  report(page("https://exa mple.org/", "x", false, false, false));
  EXPECT_EQ(deliveries(),
            Log{delivery("site", {1}, payload("", "x", false, false, false))});
}

TEST_F(PageStateTest, APageThatStartsListeningWhileOpenHearsTheStateOnce) {
  const nlohmann::json last = payload("https://example.org/next", "Next",
                                      false, true);
  report(page("https://example.org/", "Example"));
  fake.backend->advance_time(milliseconds(100));
  report(page("https://example.org/next", "Next", false, true));
  deliveries();

  reload_main();
  EXPECT_EQ(listen("reloaded", 3), "2");
  EXPECT_EQ(deliveries(), Log{delivery("reloaded", {3}, last)})
      << "the reloaded page must learn what the in-app browser shows";

  // More listeners of the document, of any target or of `main`, each hear
  // it once, alone; one for another target does not.
  EXPECT_EQ(listen("reloaded", 4, ""), "3");
  EXPECT_EQ(listen("reloaded", 5, "browser"), "4");
  EXPECT_EQ(deliveries(), Log{delivery("reloaded", {4}, last)});

  // Told once: a change reaches every listener of `main`, with no repeat.
  fake.backend->advance_time(milliseconds(100));
  report(page("https://example.org/", "Example", false, false));
  EXPECT_EQ(deliveries(),
            Log{delivery("reloaded", {3, 4},
                         payload("https://example.org/", "Example"))});
}

TEST_F(PageStateTest, WhileClosedNothingIsToldAndNothingStands) {
  report(page("https://example.org/", "Example"));
  report(page("https://example.org/", "Example changed"));  // waits
  deliveries();
  ASSERT_EQ(fake.call_and_settle("browser_close"), "null");

  // The hidden in-app browser's changes, a throttled one that was waiting
  // included, reach neither the page that listened nor one that starts.
  fake.backend->advance_time(milliseconds(100));
  report(page("https://example.org/later", "Later"));
  reload_main();
  EXPECT_EQ(listen("closed", 2), "2");
  EXPECT_EQ(deliveries(), Log{});

  // Open again: told, and standing, from its next change.
  ASSERT_EQ(fake.call_and_settle("browser_open", kOpenExample), "null");
  fake.backend->advance_time(milliseconds(100));
  report(page("https://example.org/later", "Later", true));
  EXPECT_EQ(deliveries(),
            Log{delivery("closed", {2},
                         payload("https://example.org/later", "Later", true))});
  reload_main();
  EXPECT_EQ(listen("reopened", 9), "3");
  EXPECT_EQ(deliveries(),
            Log{delivery("reopened", {9},
                         payload("https://example.org/later", "Later", true))});
}

}  // namespace
}  // namespace nuve
