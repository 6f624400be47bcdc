/*
 * Checks the question put before quitting: none without running downloads, otherwise a text and a
 * quit label in singular or plural by their number, with the keep label unchanged.
 */
#include "shell/port/quit_question.h"

#include <gtest/gtest.h>

namespace nuve::shell {
namespace {

TEST(QuitQuestion, AsksOnlyWhileDownloadsRunAndCountsThem) {
  EXPECT_FALSE(quit_question(0));
  auto one = quit_question(1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->text, "1 download in progress — Cancel it and quit?");
  EXPECT_EQ(one->quit, "_Cancel Download and Quit");
  auto three = quit_question(3);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->text, "3 downloads in progress — Cancel them and quit?");
  EXPECT_EQ(three->quit, "_Cancel Downloads and Quit");
  EXPECT_EQ(three->keep, one->keep);
}

}  // namespace
}  // namespace nuve::shell
