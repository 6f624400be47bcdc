// The data folder under stress, on real filesystems in the program's private
// mount namespace: a folder mounted read-only, a damaged sign-in store, a
// planted link or another user's folder, a disk that runs full. The user is
// told once; what was already stored is never damaged.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The data folder as the program's shell sees it, for in_namespace_.
constexpr char kFolderInNamespace[] =
    "\"$HOME/.local/share/com.brenholt.desktop\"";

std::string read_all(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

size_t count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// Every file below `dir` (relative path → content), for "nothing changed".
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    files[fs::relative(entry.path(), dir)] = read_all(entry.path());
  }
  return files;
}

class DataFolderTest : public E2eTest {
 protected:
  std::string data_folder() const {
    return dir_->path() + "/home/.local/share/com.brenholt.desktop";
  }
  void make_data_folder() {
    fs::create_directories(data_folder());
    for (const char* dir : {"/home", "/home/.local", "/home/.local/share",
                            "/home/.local/share/com.brenholt.desktop"}) {
      chmod((dir_->path() + dir).c_str(), 0700);
    }
  }

  // Starts the program (the site running) and waits for the site root.
  void start_and_wait() {
    const Site::Mark since = site_->mark();
    ASSERT_NO_FATAL_FAILURE(start(program_path()));
    window_ = wait_window();
    ASSERT_NE(window_, 0u);
    ASSERT_TRUE(site_->find_report("loaded", since, kStartTimeout,
                                   {{"host", "nuve.test"}}))
        << diagnostics();
  }

  // The Cookie header the site root's page sends now.
  std::string sent_cookie() {
    const Site::Mark since = site_->mark();
    run("main", "return (await fetch('/echo')).status");
    auto request =
        site_->find_report("request", since, kStepTimeout, {{"path", "/echo"}});
    if (!request) {
      ADD_FAILURE() << "no /echo request\n" << diagnostics();
      return "";
    }
    return (*request)["cookie"].get<std::string>();
  }

  // The cookies the site sets (kept=1, session=1, and `also`=1 if given);
  // true once the page has them.
  bool set_cookies(const std::string& also = "") {
    const std::string path =
        also.empty() ? "/set-cookies" : "/set-cookies?also=" + also;
    return run("main",
               "return (await fetch('" + path + "')).status")["value"] == 204;
  }

  json storage() {
    return run(
        "main",
        "return await window.nuve.invoke('shell.app.storage', {});")["value"];
  }

  // The kinds of the standing problems, in order.
  static std::vector<std::string> kinds(const json& state) {
    std::vector<std::string> names;
    if (!state.contains("problems"))
      return {"(no state: " + state.dump() + ")"};
    for (const auto& p : state["problems"])
      names.push_back(p.value("kind", "?"));
    return names;
  }
};

// A folder mounted read-only: the program starts, reads the sign-in it
// holds, keeps this session's cookies in memory, tells the user once (and
// the page, which can ask), and leaves the folder exactly as it was.
TEST_F(DataFolderTest, AReadOnlyFolderWorksForTheSessionAndStaysAsItWas) {
  ASSERT_NO_FATAL_FAILURE(start_site());
  ASSERT_NO_FATAL_FAILURE(start_and_wait());
  ASSERT_TRUE(set_cookies());
  close_and_expect_clean_exit(window_);
  const auto before = snapshot(data_folder());
  ASSERT_TRUE(before.count("cookies.sqlite")) << diagnostics();

  in_namespace_ = std::string("mount --bind ") + kFolderInNamespace + " " +
                  kFolderInNamespace + " && mount -o remount,bind,ro " +
                  kFolderInNamespace;
  ASSERT_NO_FATAL_FAILURE(start_and_wait());
  const std::string said = "cannot write to its data folder";
  EXPECT_EQ(count(stderr_text(), said), 1u) << stderr_text();
  const json state = storage();
  EXPECT_EQ(state.value("kept", true), false) << state.dump();
  EXPECT_EQ(kinds(state), std::vector<std::string>{"read-only"});
  EXPECT_NE(state["problems"][0].value("message", "").find(said),
            std::string::npos);

  EXPECT_EQ(sent_cookie(), "kept=1") << "the stored sign-in was not read";
  ASSERT_TRUE(set_cookies("later"));
  const std::string now = sent_cookie();
  EXPECT_NE(now.find("later=1"), std::string::npos) << now;
  EXPECT_NE(now.find("session=1"), std::string::npos) << now;
  close_and_expect_clean_exit(window_);

  EXPECT_EQ(count(stderr_text(), said), 1u) << stderr_text();
  EXPECT_TRUE(snapshot(data_folder()) == before)
      << "the read-only folder's files changed";
  for (const auto& entry : fs::directory_iterator(dir_->path() + "/home/run")) {
    if (entry.path().filename().string().find("-session-") != std::string::npos)
      ADD_FAILURE() << "the scratch copy was left: " << entry.path();
  }
}

// A first start where the data folder cannot even be made (its parent is
// read-only): the same session that keeps nothing.
TEST_F(DataFolderTest, AFolderThatCannotBeMadeRunsASessionToo) {
  in_namespace_ =
      "mkdir -p \"$HOME/.local/share\" && "
      "mount --bind \"$HOME/.local/share\" \"$HOME/.local/share\" && "
      "mount -o remount,bind,ro \"$HOME/.local/share\"";
  ASSERT_NO_FATAL_FAILURE(start_site());
  ASSERT_NO_FATAL_FAILURE(start_and_wait());
  EXPECT_EQ(count(stderr_text(), "cannot write to its data folder"), 1u)
      << stderr_text();
  EXPECT_EQ(kinds(storage()), std::vector<std::string>{"read-only"});
  ASSERT_TRUE(set_cookies());
  EXPECT_EQ(sent_cookie(), "kept=1; session=1");
  close_and_expect_clean_exit(window_);
  EXPECT_FALSE(fs::exists(data_folder()));
}

// Random bytes where the sign-in store should be: set aside under a dated
// name with its bytes, said once on stderr and to the page, a fresh store
// begun that keeps the next sign-in.
TEST_F(DataFolderTest, ADamagedSignInStoreIsSetAsideAndAFreshOneKeeps) {
  make_data_folder();
  std::string junk;
  for (int i = 0; i < 6000; ++i) junk += static_cast<char>((i * 7919) >> 3);
  {
    std::ofstream(data_folder() + "/cookies.sqlite", std::ios::binary) << junk;
  }

  ASSERT_NO_FATAL_FAILURE(start_site());
  ASSERT_NO_FATAL_FAILURE(start_and_wait());
  const std::string said = "sign-in store";
  EXPECT_EQ(count(stderr_text(), said), 1u) << stderr_text();
  const json state = storage();
  EXPECT_EQ(state.value("kept", false), true) << state.dump();
  EXPECT_EQ(kinds(state), std::vector<std::string>{"sign-in-reset"});
  ASSERT_TRUE(set_cookies());
  close_and_expect_clean_exit(window_);

  std::vector<std::string> aside;
  for (const auto& entry : fs::directory_iterator(data_folder())) {
    const std::string name = entry.path().filename();
    if (name.starts_with("cookies.sqlite.damaged-")) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_all(data_folder() + "/" + aside[0]), junk);

  ASSERT_NO_FATAL_FAILURE(start_and_wait());
  EXPECT_EQ(sent_cookie(), "kept=1");
  EXPECT_EQ(count(stderr_text(), said), 0u) << stderr_text();
  EXPECT_EQ(kinds(storage()), std::vector<std::string>{});
  close_and_expect_clean_exit(window_);
}

// A data folder that is a link to elsewhere, or another user's, stops the
// start with one line and the fatal status; nothing is written where the
// link leads.
TEST_F(DataFolderTest, APlantedLinkOrAnotherUsersFolderStopsTheStart) {
  ASSERT_NO_FATAL_FAILURE(start_site());
  const std::string away = dir_->path() + "/elsewhere";
  fs::create_directories(away);
  fs::create_directories(fs::path(data_folder()).parent_path());
  fs::create_directory_symlink(away, data_folder());
  struct Case {
    const char* name;
    const char* says;
  };
  std::vector<Case> cases = {{"a link", "is a symbolic link"}};
  if (geteuid() == 0) {
    cases.push_back({"another user's", "belongs to another user"});
  } else {
    std::fprintf(stderr,
                 "SKIPPED: a data folder of another user needs root to make\n");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "another user's") {
      fs::remove(data_folder());
      fs::create_directories(data_folder());
      ASSERT_EQ(chown(data_folder().c_str(), 65534, 65534), 0);
    }
    ASSERT_NO_FATAL_FAILURE(start(program_path()));
    auto status = program_->wait(kStartTimeout);
    ASSERT_TRUE(status) << "the program did not stop\n" << diagnostics();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 7)
        << describe_status(*status);
    const std::string text = stderr_text();
    EXPECT_NE(text.find("error while running NUVE desktop: the data folder " +
                        data_folder()),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(count(text, "\n"), 1u) << text;
  }
  EXPECT_TRUE(fs::is_empty(away));
}

// A disk that runs full while the program keeps the sign-in and its window
// state: said once, the page hears it come and go, nothing already stored
// is damaged, and what was kept before (and after the disk had room again)
// is there at the next start.
TEST_F(DataFolderTest, AFullDiskIsSaidOnceAndDamagesNothing) {
  in_namespace_ = std::string("mkdir -p ") + kFolderInNamespace +
                  " && mount -t tmpfs -o size=4m,mode=0700 tmpfs " +
                  kFolderInNamespace;
  ASSERT_NO_FATAL_FAILURE(start_site());
  ASSERT_NO_FATAL_FAILURE(start_and_wait());
  // The tmpfs is the program's: reached through its root, and held open so
  // that what it holds can be read once the program (and the mount) ended.
  const std::string inside =
      "/proc/" + std::to_string(program_->pid()) + "/root" + data_folder();
  const int held = open(inside.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0) << inside << ": " << std::strerror(errno);
  ASSERT_TRUE(set_cookies());
  // A zoom level kept before the disk runs full.
  const std::string zoom = inside + "/zoom.json";
  const Geometry g = geometry(x(), window_);
  ASSERT_TRUE(click(x(), g.x + 900, g.y + 40));
  ASSERT_TRUE(press_chord(x(), {"Control_L", "Shift_L", "plus"}));
  ASSERT_TRUE(wait_until(
      x(), [&] { return fs::exists(zoom); }, kStepTimeout))
      << diagnostics();
  const std::string zoom_kept = read_all(zoom);
  ASSERT_EQ(run("main",
                "window.storageHeard = [];\n"
                "await window.nuve.event.listen('storage-changed',"
                " (e) => storageHeard.push(e.payload));\n"
                "return true;")["value"],
            true);

  // Fill the disk up.
  {
    std::ofstream filler(inside + "/filler", std::ios::binary);
    const std::string block(64 * 1024, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  std::ofstream(inside + "/filler2")
      << std::string(4096, 'y');  // the last bytes
  ASSERT_TRUE(set_cookies("whilefull"));
  const json heard = run("main",
                         "const until = Date.now() + 10000;\n"
                         "while (!storageHeard.length && Date.now() < until)\n"
                         "  await new Promise((w) => setTimeout(w, 50));\n"
                         "return storageHeard;")["value"];
  ASSERT_EQ(heard.size(), 1u) << heard.dump() << diagnostics();
  EXPECT_EQ(kinds(heard[0]), std::vector<std::string>{"disk-full"});
  const std::string said = "is full: new sign-ins";
  EXPECT_EQ(count(stderr_text(), said), 1u) << stderr_text();
  // More writes meet the full disk: the store again, the zoom levels (saved
  // half a second after the last step).
  ASSERT_TRUE(set_cookies("againfull"));
  ASSERT_TRUE(press_chord(x(), {"Control_L", "Shift_L", "plus"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(read_all(zoom), zoom_kept);
  EXPECT_EQ(count(stderr_text(), said), 1u) << stderr_text();
  EXPECT_EQ(count(stderr_text(), "not saved"), 0u) << stderr_text();

  // Room again: the page hears the problem end, and what comes now is kept.
  fs::remove(inside + "/filler");
  fs::remove(inside + "/filler2");
  ASSERT_TRUE(set_cookies("afterwards"));
  const json ended =
      run("main",
          "const until = Date.now() + 10000;\n"
          "while (storageHeard.length < 2 && Date.now() < until)\n"
          "  await new Promise((w) => setTimeout(w, 50));\n"
          "return storageHeard;")["value"];
  ASSERT_EQ(ended.size(), 2u) << ended.dump();
  EXPECT_EQ(kinds(ended[1]), std::vector<std::string>{});
  close_and_expect_clean_exit(window_);

  // What the tmpfs held goes to a folder on disk for the next start, which
  // checks the store before the engine opens it.
  make_data_folder();
  for (const char* name : {"cookies.sqlite", "window.json"}) {
    const int fd = openat(held, name, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << name << " is gone";
    std::string content;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
      content.append(buffer, static_cast<size_t>(n));
    close(fd);
    std::ofstream(data_folder() + "/" + name, std::ios::binary) << content;
  }
  close(held);
  in_namespace_.clear();
  ASSERT_NO_FATAL_FAILURE(start_and_wait());
  EXPECT_EQ(count(stderr_text(), "damaged"), 0u) << stderr_text();
  const std::string cookie = sent_cookie();
  EXPECT_NE(cookie.find("kept=1"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("afterwards=1"), std::string::npos) << cookie;
  close_and_expect_clean_exit(window_);
}

}  // namespace
}  // namespace nuve::e2e
