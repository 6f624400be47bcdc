/*
 * Checks what `open_data_folder` does with the state it finds on disk before the engine uses it.
 * Each test lays out a folder below a fresh temporary root, opens it, and then looks at three
 * things: the result or its error, the files left behind, and the problems noted in the
 * `StorageReport`. Links and folders of another user make the open fail, a damaged sign-in store
 * is renamed and the open goes on, and a store whose lock is held elsewhere is not touched.
 */
#include "shell/gtk/data_folder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace nuve::shell::gtk {
namespace {

namespace fs = std::filesystem;

// Read as binary, so the result can be compared byte for byte with a store or with what was set
// aside.
std::string read_all(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A sign-in store as the engine leaves it: a SQLite file of some pages.
void make_store(const std::string& path) {
  sqlite3* db = nullptr;
  // A failed ASSERT leaves only this helper; the calling test runs on and fails at its own checks.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  std::string sql =
      "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, "
      "value TEXT);";
  // 200 values of 400 bytes make some 80,000 bytes, more than one page at any page size SQLite
  // allows, so cutting the file in half does lose pages.
  for (int i = 0; i < 200; ++i) {
    sql += "INSERT INTO moz_cookies (name, value) VALUES ('c" +
           std::to_string(i) + "', '" + std::string(400, 'v') + "');";
  }
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

// `SetUp` names the data folder but does not create it, so each test decides what stands there:
// nothing, a link, a file or a folder.
class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, as `mkdtemp` replaces the X's in place with the name it made.
    char pattern[] = "/tmp/nuve-data-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    folder_ = root_ + "/share/com.example.app";
    runtime_ = root_ + "/run";
  }
  // `remove_all` deletes a symbolic link itself and does not go into its target.
  void TearDown() override { fs::remove_all(root_); }

  Result<DataFolder> open() {
    return open_data_folder({folder_, "Example", runtime_}, report_);
  }
  std::vector<std::string> entries(const std::string& dir) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
      names.push_back(entry.path().filename());
    // A directory is listed in no fixed order. Sorted, a store that was set aside comes before its
    // own journal, whose name is the same with `-journal` added; `aside.front()` below depends on
    // it.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string root_, folder_, runtime_;
  StorageReport report_;
};

// Whatever the folder holds, a link planted in it or in its place, or a
// folder of someone else's, stops the start, and nothing is written where
// the link leads.
TEST_F(DataFolderTest, RefusesWhatWouldSendTheSignInElsewhere) {
  struct Case {
    const char* name;
    std::function<void(const std::string& folder, const std::string& away)>
        plant;
    // Part of the error message, which has to name the thing that was refused.
    const char* says;
  };
  const std::vector<Case> cases = {
      {"the folder a link",
       [](const std::string& folder, const std::string& away) {
         fs::create_directories(fs::path(folder).parent_path());
         fs::create_directory_symlink(away, folder);
       },
       "the data folder"},
      {"the folder a dangling link",
       [](const std::string& folder, const std::string& away) {
         // The target is never created. A check that follows links would take the folder for
         // missing, so the link itself has to be noticed.
         fs::create_directories(fs::path(folder).parent_path());
         fs::create_directory_symlink(away + "/gone", folder);
       },
       "the data folder"},
      {"the sign-in store a link",
       [](const std::string& folder, const std::string& away) {
         fs::create_directories(folder);
         fs::create_symlink(away + "/cookies.sqlite",
                            folder + "/cookies.sqlite");
       },
       "the sign-in store"},
      {"the lock file a link",
       [](const std::string& folder, const std::string& away) {
         fs::create_directories(folder);
         fs::create_symlink(away + "/instance.lock", folder + "/instance.lock");
       },
       "the lock file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string away = root_ + "/elsewhere";
    fs::create_directories(away);
    c.plant(folder_, away);
    auto data = open();
    ASSERT_FALSE(data);
    EXPECT_NE(data.error().message.find(c.says), std::string::npos)
        << data.error().message;
    EXPECT_NE(data.error().message.find("is a symbolic link"),
              std::string::npos)
        << data.error().message;
    // The planted files do not exist behind their links, so opening one of them for writing would
    // create it here.
    EXPECT_TRUE(fs::is_empty(away)) << "something was written through it";
    // Takes the planted link away with its parent, so that the next case starts with nothing at
    // `folder_`.
    fs::remove_all(root_ + "/share");
    fs::remove_all(away);
  }

  fs::create_directories(fs::path(folder_).parent_path());
  std::ofstream(folder_) << "a file";
  auto file = open();
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().message.find("is not a folder"), std::string::npos)
      << file.error().message;
  // The file has to go first, or the `create_directories` below could not make a folder of that
  // name.
  fs::remove(folder_);

  // Only root can give a folder to another user. The skip comes last because it ends the test: the
  // cases above have run by then for every user.
  if (geteuid() != 0) {
    GTEST_SKIP() << "SKIPPED: a folder of another user needs root to make";
  }
  fs::create_directories(folder_);
  ASSERT_EQ(chown(folder_.c_str(), 65534, 65534), 0);
  auto foreign = open();
  ASSERT_FALSE(foreign);
  EXPECT_NE(foreign.error().message.find("belongs to another user (65534)"),
            std::string::npos)
      << foreign.error().message;
  // Not even a lock file may be left in a folder that was refused.
  EXPECT_TRUE(fs::is_empty(folder_));
}

// A store the engine could not read is moved aside under a dated name, with
// the journal that belongs to it, and said; a sound one, or an empty one,
// is left alone.
TEST_F(DataFolderTest, ADamagedSignInStoreIsSetAsideNeverDeleted) {
  const std::string store = folder_ + "/cookies.sqlite";
  struct Case {
    const char* name;
    std::function<void()> damage;
  };
  const std::vector<Case> cases = {
      {"random bytes",
       [&] {
         // The first byte is 0, while a SQLite file starts with the text `SQLite format 3`, so
         // this one fails at its header.
         std::ofstream file(store, std::ios::binary);
         for (int i = 0; i < 8192; ++i) file.put(static_cast<char>(i * 7919));
       }},
      {"truncated to half",
       [&] {
         // Here the header survives the cut and only later pages are gone, so a look at the first
         // bytes would not find the damage.
         make_store(store);
         fs::resize_file(store, fs::file_size(store) / 2);
       }},
      {"a folder in its place",
       [&] {
         fs::create_directories(store);
         std::ofstream(store + "/inside") << "kept";
         // Never opened as a database: the journal beside it goes along
         // untouched (SQLite itself would drop one it cannot use).
         std::ofstream(store + "-journal") << "a journal of the damaged store";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(folder_);
    c.damage();
    // Taken before the open, since afterwards nothing is left under the store's name to ask.
    const bool was_file = fs::is_regular_file(store);
    const std::string before = was_file ? read_all(store) : "";
    // A new report for each case, so that exactly one problem can be expected below.
    StorageReport report;
    auto data = open_data_folder({folder_, "Example", runtime_}, report);
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_TRUE(data->lock.held());
    EXPECT_FALSE(fs::exists(store));

    std::vector<std::string> aside;
    for (const auto& name : entries(folder_))
      if (name.starts_with("cookies.sqlite.damaged-")) aside.push_back(name);
    ASSERT_FALSE(aside.empty()) << "nothing was set aside";
    const std::string kept = folder_ + "/" + aside.front();
    if (was_file)
      EXPECT_EQ(read_all(kept), before);
    else
      EXPECT_TRUE(fs::exists(kept + "/inside"));
    // For the folder case the journal must carry the same new name as the store, plus `-journal`,
    // so the pair still belongs together.
    if (!was_file) {
      ASSERT_EQ(aside.size(), 2u);  // the journal went with it
      EXPECT_EQ(read_all(kept + "-journal"), "a journal of the damaged store");
      EXPECT_FALSE(fs::exists(store + "-journal"));
    }

    const StorageState& state = report.state();
    ASSERT_EQ(state.problems.size(), 1u);
    EXPECT_EQ(state.problems[0].problem, StorageProblem::kSignInReset);
    // The message gives the full path of what was kept, so it can be found again.
    EXPECT_NE(state.problems[0].message.find(kept), std::string::npos)
        << state.problems[0].message;
    EXPECT_TRUE(state.kept);
    fs::remove_all(folder_);
  }

  // Sound and empty stores stay as they are.
  for (bool empty : {false, true}) {
    fs::create_directories(folder_);
    // The unnamed stream creates a file of length zero and closes it at once. The braces are
    // needed: with parentheses the line would declare a new variable called `store`.
    if (empty)
      std::ofstream{store};
    else
      make_store(store);
    // Compared as bytes after the open, so the check of a sound store may not write to it either.
    const std::string before = read_all(store);
    StorageReport report;
    auto data = open_data_folder({folder_, "Example", runtime_}, report);
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_EQ(read_all(store), before);
    EXPECT_TRUE(report.state().problems.empty());
    fs::remove_all(folder_);
  }
}

// The store of a running instance is not judged, let alone moved: the
// second start finds the lock taken first.
TEST_F(DataFolderTest, AnotherInstancesStoreIsLeftAlone) {
  // `first` stays in scope to the end of the test and keeps the lock taken while the second open
  // runs.
  auto first = open();
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(first->lock.held());
  const std::string store = folder_ + "/cookies.sqlite";
  // This is no database; had the second start judged it, it would have been set aside as damaged.
  std::ofstream(store) << "being written by the running instance";

  StorageReport report;
  auto second = open_data_folder({folder_, "Example", runtime_}, report);
  // A lock held elsewhere is not an error: the open succeeds, and the caller must ask
  // `lock.held()` to know whether the folder is its own.
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_FALSE(second->lock.held());
  EXPECT_EQ(read_all(store), "being written by the running instance");
  EXPECT_TRUE(report.state().problems.empty());
}

}  // namespace
}  // namespace nuve::shell::gtk
