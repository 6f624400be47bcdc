/*
 * Drives the print gate with made-up times in microseconds to pin down who may open a dialog and
 * when. A granted open must be matched by closed before another is granted, and closed also tells
 * whether the user printed. A page's dismissed dialog starts a wait that doubles up to a limit;
 * printing, a dialog of the user's own or a long quiet time resets it.
 */
#include "shell/port/print_gate.h"

#include <gtest/gtest.h>

namespace nuve::shell {
namespace {

constexpr int64_t kSecond = 1'000'000;
constexpr auto kPage = PrintRequester::kPage;
constexpr auto kUser = PrintRequester::kUser;

TEST(PrintGate, OneDialogAtATimeWhoeverAsks) {
  PrintGate gate;
  ASSERT_TRUE(gate.open(kPage, 100 * kSecond));
  EXPECT_FALSE(gate.open(kPage, 100 * kSecond));
  EXPECT_FALSE(gate.open(kUser, 101 * kSecond));
  gate.closed(true, 102 * kSecond);
  EXPECT_TRUE(gate.open(kUser, 102 * kSecond));
  EXPECT_TRUE(gate.showing());
}

// A page that prints again whenever its dialog is dismissed waits 2 s,
// 4 s, ... up to 32 s; the user's Ctrl+P is never made to wait.
TEST(PrintGate, APageDismissedAgainAndAgainWaitsLongerUpToALimit) {
  PrintGate gate;
  int64_t now = 100 * kSecond;
  const int64_t kWaits[] = {2, 4, 8, 16, 32, 32};
  for (int64_t wait : kWaits) {
    SCOPED_TRACE(wait);
    ASSERT_TRUE(gate.open(kPage, now));
    gate.closed(false, now);
    // One microsecond before the wait ends the page is still refused; the next round opens exactly
    // at its end, so both edges are checked.
    EXPECT_FALSE(gate.open(kPage, now + wait * kSecond - 1));
    now += wait * kSecond;
  }
  EXPECT_TRUE(gate.open(kUser, now - 1)) << "Ctrl+P waits for nothing";
}

TEST(PrintGate, WhatTheUserWantedStartsThePagesWaitOver) {
  struct Case {
    PrintRequester then;
    bool printed;
    const char* why;
  };
  const Case kCases[] = {
      {kPage, true, "the user printed the page's dialog"},
      {kUser, false, "the user opened a dialog of their own"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    PrintGate gate;
    int64_t now = 100 * kSecond;
    // Dismissals at 100, 108 and 116 s set waits of 2, 4 and 8 s. Moving on by 8 s each time
    // outlasts every one of them.
    for (int i = 0; i < 3; ++i) {  // the page's wait has grown to 8 s
      ASSERT_TRUE(gate.open(kPage, now));
      gate.closed(false, now);
      now += 8 * kSecond;
    }
    ASSERT_TRUE(gate.open(c.then, now));
    gate.closed(c.printed, now);
    EXPECT_TRUE(gate.open(kPage, now)) << "no wait after this one";
    gate.closed(false, now);
    EXPECT_FALSE(gate.open(kPage, now + 2 * kSecond - 1));
    EXPECT_TRUE(gate.open(kPage, now + 2 * kSecond)) << "the first wait again";
  }
}

TEST(PrintGate, APageQuietForLongStartsOver) {
  PrintGate gate;
  int64_t now = 100 * kSecond;
  for (int i = 0; i < 4; ++i) {  // the next wait would be 16 s
    ASSERT_TRUE(gate.open(kPage, now));
    gate.closed(false, now);
    now += 16 * kSecond;
  }
  // The last dismissal is now 76 s back, long enough for the next one to cost the page only 2 s.
  now += 60 * kSecond;
  ASSERT_TRUE(gate.open(kPage, now));
  gate.closed(false, now);
  EXPECT_TRUE(gate.open(kPage, now + 2 * kSecond));
}

TEST(PrintGate, AClosingWithoutAnOpeningChangesNothing) {
  PrintGate gate;
  // If this counted as a dismissal, the page's opening at the same instant would be refused.
  gate.closed(false, 100 * kSecond);
  EXPECT_TRUE(gate.open(kPage, 100 * kSecond));
}

}  // namespace
}  // namespace nuve::shell
