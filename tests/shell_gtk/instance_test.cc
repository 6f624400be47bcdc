/*
 * Tests the lock that goes with an open data folder, within one process and across a fork. A
 * second opener still gets a result, but its held() is false; an error is kept for a folder that
 * cannot be opened. The lock becomes free when its holder object is replaced or its process dies,
 * while the lock file itself stays on disk.
 */
#include "shell/gtk/instance.h"

#include "shell/gtk/data_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace nuve::shell::gtk {
namespace {

// The lock the program takes on `folder` as it opens it.
Result<FolderLock> lock_folder(const std::string& folder) {
  StorageReport report;
  // The third value is a sibling of the folder, so with the paths used here it also lies under
  // root_ and goes away in TearDown.
  auto data = open_data_folder({folder, "Example", folder + "-run"}, report);
  if (!data) return data.error();
  // Only the lock leaves this function; the other parts of the opened data end here.
  return std::move(data->lock);
}

class FolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/nuve-lock-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string root_;
};

TEST_F(FolderLockTest, OneHolderAtATimeAndTheLockGoesWithIt) {
  const std::string folder = root_ + "/data/com.example.app";
  auto first = lock_folder(folder);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->held());
  struct stat info{};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "the folder is the user's alone";

  // A second open file is a second holder, as another process would be.
  auto second = lock_folder(folder);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_FALSE(second->held());

  // Assigning an empty lock gives up the one held by first, with no process ending.
  first = FolderLock();
  auto third = lock_folder(folder);
  ASSERT_TRUE(third) << third.error().message;
  EXPECT_TRUE(third->held());
  EXPECT_TRUE(std::filesystem::exists(folder + "/" + kLockFileName));
}

TEST_F(FolderLockTest, AKilledHolderLeavesTheLockFree) {
  const std::string folder = root_ + "/data";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = lock_folder(folder);
    const char held = lock && lock->held() ? '1' : '0';
    (void)!write(ready[1], &held, 1);
    pause();  // killed while it holds the lock
    _exit(0);
  }
  // With the parent's copy of the write end closed, a child that dies before writing makes the
  // read return 0 instead of blocking for good.
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  EXPECT_EQ(held, '1');
  auto blocked = lock_folder(folder);
  ASSERT_TRUE(blocked);
  EXPECT_FALSE(blocked->held());

  kill(child, SIGKILL);
  int status = 0;
  // Waiting makes sure the child has ended, and its open files with it, before the lock is tried
  // again.
  waitpid(child, &status, 0);
  auto after = lock_folder(folder);
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_TRUE(after->held());
}

TEST_F(FolderLockTest, AFolderThatCannotBeMadeIsAnError) {
  const std::string file = root_ + "/plain-file";
  std::ofstream(file) << "not a folder";
  auto lock = lock_folder(file + "/sub");
  EXPECT_FALSE(lock);
}

}  // namespace
}  // namespace nuve::shell::gtk
