// What a foreign page may start on its own: downloads held for the user's
// answer, dialogs the user can stop, and which pages count as the site's.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/port/dialog_gate.h"
#include "shell/port/download_gate.h"
#include "shell/port/foreign_page.h"

namespace nuve::shell {
namespace {

using Start = DownloadGate::Start;
using Ids = std::vector<uint64_t>;

// Most download tests reuse this one address, so a told navigation and a later download pair up by
// address alone.
constexpr char kFile[] = "https://evil.test/file";

// Twenty hidden frames: one question, all held until the answer.
TEST(DownloadGate, DownloadsNobodyClickedWaitForOneAnswer) {
  for (const bool allow : {true, false}) {
    SCOPED_TRACE(allow ? "allowed" : "blocked");
    DownloadGate gate;
    Ids held;
    int asked = 0;
    // Each frame gets its own query, ?1 to ?20, so every download has a told navigation of its
    // own, and none of them carries a gesture.
    for (uint64_t id = 1; id <= 20; ++id) {
      const std::string url = kFile + std::string("?") + std::to_string(id);
      gate.told(url, false);
      const auto verdict = gate.admit(id, url, false);
      EXPECT_EQ(verdict.start, Start::kHold);
      // Counting the asks over all twenty shows that only one admit raises the question; the later
      // ones join the hold silently.
      asked += verdict.ask ? 1 : 0;
      held.push_back(id);
    }
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(gate.asking());
    // The ids come back in the order they were admitted, since comparing vectors compares order
    // too. The first answer also empties the list, so a repeated answer cannot release a download
    // twice.
    EXPECT_EQ(gate.answer(allow), held);
    EXPECT_FALSE(gate.asking());
    EXPECT_EQ(gate.answer(allow), Ids{}) << "one answer per question";
    // The page's later downloads follow the answer without asking again.
    const auto later = gate.admit(21, kFile, false);
    EXPECT_EQ(later.start, allow ? Start::kGo : Start::kRefuse);
    EXPECT_FALSE(later.ask);
  }
}

TEST(DownloadGate, TheUsersClickAndTheSitesPagesGoAtOnce) {
  DownloadGate gate;
  gate.told(kFile, false);
  gate.admit(1, kFile, false);
  gate.answer(false);  // the page is blocked
  gate.told(kFile, true);
  // The last argument is false here, so the go comes from the gesture told for this address.
  // Admitting uses that gesture up, which is why download 3 falls back to the page's block.
  EXPECT_EQ(gate.admit(2, kFile, false).start, Start::kGo)
      << "a click counts even on a blocked page";
  EXPECT_EQ(gate.admit(3, kFile, false).start, Start::kRefuse)
      << "one click, one download: the gesture is used up";
  EXPECT_EQ(gate.admit(4, "https://evil.test/never-told", false).start,
            Start::kRefuse)
      << "a download no navigation was told for is nobody's click";
  EXPECT_EQ(gate.admit(5, kFile, true).start, Start::kGo) << "the site's";
  // A later navigation without a gesture to the same address replaces the
  // click.
  gate.told(kFile, true);
  gate.told(kFile, false);
  EXPECT_EQ(gate.admit(6, kFile, false).start, Start::kRefuse);
}

TEST(DownloadGate, ANewPageStartsOverAndCancelsWhatTheOldOneHeld) {
  DownloadGate gate;
  gate.admit(1, kFile, false);
  gate.admit(2, kFile, false);
  // Dropping a held id leaves the question open for the others. Without it, page_gone would hand
  // back 1 as well, a download that has already ended.
  gate.forget(1);  // ended by itself while held
  EXPECT_EQ(gate.page_gone(), Ids{2});
  EXPECT_EQ(gate.answer(true), Ids{}) << "the old page's question is gone";
  const auto verdict = gate.admit(3, kFile, false);
  EXPECT_EQ(verdict.start, Start::kHold);
  EXPECT_TRUE(verdict.ask);
  gate.answer(false);
  // Leaving the page clears the refusal along with the held ids, so the next download is asked
  // about instead of being refused.
  gate.page_gone();
  EXPECT_TRUE(gate.admit(4, kFile, false).ask) << "blocked until it navigates";
}

TEST(DownloadGate, WhatItKeepsIsBounded) {
  DownloadGate gate;
  uint64_t id = 0;
  for (; id < DownloadGate::kMaxHeld; ++id)
    EXPECT_EQ(gate.admit(id, kFile, false).start, Start::kHold);
  // The loop ends with id equal to kMaxHeld, one more than fits. That download is refused rather
  // than pushing out a held one, so the answer below still releases exactly kMaxHeld.
  EXPECT_EQ(gate.admit(id, kFile, false).start, Start::kRefuse);
  EXPECT_EQ(gate.answer(true).size(), DownloadGate::kMaxHeld);
  // A flood of frames: only the newest navigations are kept, so the
  // first click is forgotten, the latest is not.
  gate.page_gone();
  gate.told("https://evil.test/clicked-first", true);
  // The first click, kMaxTold - 1 frames and the last click make kMaxTold + 1 addresses, one too
  // many, so just the oldest is dropped.
  for (size_t n = 0; n < DownloadGate::kMaxTold - 1; ++n)
    gate.told("https://evil.test/frame" + std::to_string(n), false);
  gate.told("https://evil.test/clicked-last", true);
  // No question is open here, so this answer decides nothing: the forgotten click below is asked
  // about, not refused as on a blocked page.
  gate.answer(false);
  EXPECT_EQ(gate.admit(1, "https://evil.test/clicked-last", false).start,
            Start::kGo);
  EXPECT_EQ(gate.admit(2, "https://evil.test/clicked-first", false).ask, true);
}

TEST(DialogGate, ARunOfDialogsCanBeStoppedUntilThePageGoes) {
  // Times are in microseconds. What makes a run is the gap between one dialog's closing and the
  // next one's opening.
  constexpr int64_t kSecond = 1'000'000;
  using Show = DialogGate::Show;
  DialogGate gate;
  EXPECT_EQ(gate.open(0), Show::kPlain);
  gate.closed(1 * kSecond, false);
  EXPECT_EQ(gate.open(10 * kSecond), Show::kPlain) << "long after: no run";
  gate.closed(11 * kSecond, false);
  // This opens 100 microseconds after the closing at 11 s, so it belongs to a run and offers the
  // stop. The one before opened 9 s after its predecessor closed and was plain.
  EXPECT_EQ(gate.open(11 * kSecond + 100), Show::kWithStop);
  gate.closed(12 * kSecond, false);
  EXPECT_EQ(gate.open(12 * kSecond + 100), Show::kWithStop);
  gate.closed(13 * kSecond, true);
  EXPECT_TRUE(gate.stopped());
  // A gap of 47 s would end a run, but the user's stop does not expire with time; only page_gone
  // lifts it.
  EXPECT_EQ(gate.open(60 * kSecond), Show::kNone) << "stopped for good";
  gate.page_gone();
  EXPECT_EQ(gate.open(60 * kSecond), Show::kPlain);
}

TEST(ForeignPage, OnlyTheSitesOriginsAreItsOwn) {
  const std::vector<std::string> site = {"https://nuve.test",
                                         "https://www.nuve.test"};
  struct Case {
    const char* url;
    bool own;
    const char* host;
  };
  // The scheme, host and port must all match. Capitals in the host and the default port 443 make
  // no difference, while http or port 8443 does. The expected host is the normalised one, lower
  // case and punycode, and an address without a host gets a general name instead.
  const Case cases[] = {
      {"https://nuve.test/feed?x=1", true, "nuve.test"},
      {"https://WWW.nuve.test:443/", true, "www.nuve.test"},
      {"http://nuve.test/", false, "nuve.test"},
      {"https://nuve.test:8443/", false, "nuve.test"},
      {"https://api.nuve.test/", false, "api.nuve.test"},
      {"https://nuve.test.evil.test/", false, "nuve.test.evil.test"},
      {"https://bücher.example/", false, "xn--bcher-kva.example"},
      {"about:blank", false, "This page"},
      {"not a url", false, "This page"},
      {"", false, "This page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(page_of_site(c.url, site), c.own);
    EXPECT_EQ(page_host(c.url), c.host);
  }
}

}  // namespace
}  // namespace nuve::shell
