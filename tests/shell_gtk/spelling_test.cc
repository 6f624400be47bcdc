#include "shell/gtk/spelling.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <fstream>
#include <string>
#include <vector>

namespace nuve::shell::gtk {
namespace {

class Dictionaries : public ::testing::Test {
 protected:
  void SetUp() override {
    char* made = g_dir_make_tmp("nuve-dict-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    root_ = made;
    g_free(made);
  }
  void TearDown() override {
    for (const std::string& path : made_) g_remove(path.c_str());
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
      g_rmdir(it->c_str());
    g_rmdir(root_.c_str());
  }
  std::string folder(const std::string& name) {
    const std::string path = root_ + "/" + name;
    g_mkdir(path.c_str(), 0700);
    folders_.push_back(path);
    return path;
  }
  void touch(const std::string& path) {
    std::ofstream(path) << "x";
    made_.push_back(path);
  }

  std::string root_;
  std::vector<std::string> folders_;
  std::vector<std::string> made_;
};

// What the engine's checker could load: a .dic with its .aff, once each,
// across the folders; missing folders are passed over.
TEST_F(Dictionaries, AreTheDicFilesWithTheirAffixFiles) {
  const std::string user = folder("user");
  const std::string system = folder("system");
  touch(user + "/de_DE.dic");
  touch(user + "/de_DE.aff");
  touch(system + "/en_US.dic");
  touch(system + "/en_US.aff");
  touch(system + "/de_DE.dic");  // also the user's: listed once
  touch(system + "/de_DE.aff");
  touch(system + "/fr_FR.dic");  // no affix file
  touch(system + "/README.txt");
  touch(system + "/.dic");
  EXPECT_EQ(dictionaries_in({user, system, root_ + "/missing"}),
            (std::vector<std::string>{"de_DE", "en_US"}));
}

}  // namespace
}  // namespace nuve::shell::gtk
