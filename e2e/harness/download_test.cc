// Downloads as a user meets them: attachments, responses the engine cannot
// show and links with a download attribute, from the service's page and
// from a foreign page in the in-app browser, land in the download folder
// the desktop names (here through the test home's user-dirs.dirs) under
// names that stay inside it and replace nothing; the main page hears of
// each, in order.

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Script that makes a link `a` to `href`, with a download attribute when
// `download` is given.
std::string make_link(std::string_view href, const json& download) {
  std::string script = "const a = document.createElement('a');\n"
                       "a.href = " + json(href).dump() + ";\n";
  if (!download.is_null()) script += "a.download = " + download.dump() + ";\n";
  return script;
}

// Clicks a link to `href` in the page, with a download attribute when
// `download` is given.
std::string click_link(std::string_view href, const json& download = nullptr) {
  return make_link(href, download) +
         "document.body.appendChild(a);\n"
         "a.click();\n"
         "a.remove();\n";
}

// Adds a link to `href` (with a download attribute when `download` is
// given) over the top left of the page, for the user to click: a foreign
// page's downloads nobody clicked wait for the user's answer. Returns its
// place.
std::string add_link(std::string_view href, const json& download = nullptr) {
  return make_link(href, download) +
         "a.style = 'position:fixed;left:0;top:0;width:120px;height:60px;"
         "background:#0f0';\n"
         "document.body.replaceChildren(a);\n"
         "return a.getBoundingClientRect().toJSON();\n";
}

// Runs `script` a second after the page reported the command done: a load
// that turns into a download stops the page's requests in flight, its
// report among them.
std::string later(const std::string& script) {
  return "setTimeout(() => {\n" + script + "}, 1000);\n";
}

class DownloadTest : public E2eTest {
 protected:
  // Points the desktop's download folder at `folder` (relative to the
  // home) and starts the program on the site.
  void start_program(const std::string& folder) {
    home_ = dir_->path() + "/home";
    fs::create_directories(home_ + "/.config");
    std::ofstream(home_ + "/.config/user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"$HOME/" << folder << "\"\n";
    downloads_ = home_ + "/" + folder;
    ASSERT_NO_FATAL_FAILURE(start_program_on_site());
    ASSERT_EQ(run("main", "return location.href")["value"],
              "https://nuve.test/");
  }

  void open(std::string_view url) {
    const Site::Mark mark = site_->mark();
    const json args = {{"url", url}, {"top", 100}};
    json result =
        run("main", "return await window.nuve.invoke('browser_open', " +
                        args.dump() + ");");
    ASSERT_EQ(result["ok"], true) << result.dump();
    ASSERT_TRUE(site_->find_report("loaded", mark, kStepTimeout,
                                   {{"href", url}}))
        << diagnostics();
  }

  // Waits for the main page to hear that the download of `name` is
  // `what` ("finished", "failed").
  json expect_heard(std::string_view what, const json& name, Site::Mark since) {
    auto report = site_->find_report("download", since, kStepTimeout,
                                     {{"what", what}});
    EXPECT_TRUE(report) << "no download " << what << " for " << name << "\n"
                        << diagnostics();
    if (!report) return json::object();
    EXPECT_EQ((*report)["host"], "nuve.test");
    EXPECT_EQ((*report)["payload"]["name"], name) << report->dump();
    return (*report)["payload"];
  }

  // The contents of a file.
  static std::string read(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  // The lines the program wrote on stderr about failed downloads.
  std::vector<std::string> failures_said() const {
    std::vector<std::string> said;
    std::istringstream lines(stderr_text());
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("download of ")) said.push_back(line);
    }
    return said;
  }

  // The names in a folder.
  static std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.insert(entry.path().filename().string());
    return names;
  }

  std::string home_;
  std::string downloads_;
};

TEST_F(DownloadTest, LandInTheDownloadFolderUnderSafeNewNamesAndAreAnnounced) {
  ASSERT_NO_FATAL_FAILURE(start_program("Incoming"));

  struct Step {
    const char* why;
    const char* channel;
    std::string script;
    const char* name;  // the file it must become
    const char* from;  // the path it was served at
  };
  const Step steps[] = {
      {"an attachment followed on the service's page", "main",
       click_link("/download/attachment"), "report.txt",
       "/download/attachment"},
      {"the same attachment again: a new name", "main",
       click_link("/download/attachment"), "report (1).txt",
       "/download/attachment"},
      {"a type the engine cannot show, clicked in the in-app browser",
       "inapp", add_link("/download/data.bin"), "data.bin",
       "/download/data.bin"},
      {"a download link naming a file outside the folder, clicked", "inapp",
       add_link("/download/file", "../../evil.sh"), "evil.sh",
       "/download/file"},
  };
  bool opened = false;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.why);
    if (std::string_view(step.channel) == "inapp" && !opened) {
      ASSERT_NO_FATAL_FAILURE(open("https://evil.test/page"));
      opened = true;
    }
    const Site::Mark mark = site_->mark();
    if (std::string_view(step.channel) == "inapp") {
      json rect = run(step.channel, step.script)["value"];
      auto [cx, cy] = screen_centre(rect, 100);
      ASSERT_TRUE(click(x(), cx, cy)) << "the X server has no XTest";
    } else {
      json ran = run(step.channel, later(step.script));
      ASSERT_EQ(ran["ok"], true) << ran.dump();
    }
    json finished = expect_heard("finished", step.name, mark);
    EXPECT_EQ(finished["path"], downloads_ + "/" + step.name);
    EXPECT_EQ(read(downloads_ + "/" + step.name),
              std::string("downloaded from ") + step.from + "\n");
  }

  // Nothing else in the folder (no partial file left behind), and no file
  // of these names anywhere else in the test's directory.
  std::set<std::string> in_folder;
  for (const auto& entry : fs::directory_iterator(downloads_))
    in_folder.insert(entry.path().filename().string());
  EXPECT_EQ(in_folder, (std::set<std::string>{"report.txt", "report (1).txt",
                                              "data.bin", "evil.sh"}));
  for (const auto& entry : fs::recursive_directory_iterator(dir_->path())) {
    const std::string name = entry.path().filename().string();
    if (entry.path().parent_path() == downloads_) continue;
    EXPECT_TRUE(name.find("evil") == std::string::npos &&
                name.find("report") == std::string::npos &&
                name.find("data.bin") == std::string::npos)
        << "written outside the download folder: " << entry.path();
  }

  // In the order the page heard them: each download started, then
  // finished, with its own id, one after another.
  json heard = run("main", "return downloadEvents;")["value"];
  ASSERT_TRUE(heard.is_array()) << heard.dump();
  std::vector<std::string> order;
  std::set<uint64_t> ids;
  for (const json& event : heard) {
    order.push_back(event["what"].get<std::string>() + " " +
                    event["payload"]["name"].get<std::string>());
    ids.insert(event["payload"]["id"].get<uint64_t>());
    EXPECT_EQ(event["payload"]["path"],
              downloads_ + "/" + event["payload"]["name"].get<std::string>());
    EXPECT_TRUE(event["payload"]["url"].get<std::string>().starts_with(
        "https://"))
        << event.dump();
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "started report.txt", "finished report.txt",
                       "started report (1).txt", "finished report (1).txt",
                       "started data.bin", "finished data.bin",
                       "started evil.sh", "finished evil.sh"}));
  EXPECT_EQ(ids.size(), 4u);
  close_and_expect_clean_exit(window_);
}

// Closing the window while a download runs asks first: keeping the window
// lets the download go on; cancelling it ends the program as a close does,
// with no partial file left in the folder.
TEST_F(DownloadTest, ClosingWhileADownloadRunsAsksFirst) {
  ASSERT_NO_FATAL_FAILURE(start_program("Incoming"));
  const Site::Mark mark = site_->mark();
  ASSERT_EQ(run("main", later(click_link("/download/slow")))["ok"], true);
  ASSERT_TRUE(site_->find_report("download", mark, kStepTimeout,
                                 {{"what", "started"}}))
      << diagnostics();
  const auto ask = [&] {
    request_close(x(), window_);
    auto question = find_window(x(), "Quit NUVE?", kStepTimeout);
    if (question) focus_window(x(), *question);
    return question;
  };

  auto question = ask();
  ASSERT_TRUE(question) << "no question before closing\n" << diagnostics();
  ASSERT_TRUE(press_key(x(), "Escape", false));
  EXPECT_FALSE(program_->wait(milliseconds(1500)))
      << "the window closed though the user kept it";
  EXPECT_FALSE(find_window(x(), "Quit NUVE?", milliseconds(0)));
  EXPECT_EQ(run("main", "return downloadEvents.map((e) => e.what);")["value"],
            json({"started"}));

  question = ask();
  ASSERT_TRUE(question) << "no question the second time\n" << diagnostics();
  ASSERT_TRUE(press_chord(x(), {"Alt_L", "c"}));
  auto status = program_->wait(kStepTimeout);
  ASSERT_TRUE(status) << "cancelling did not quit\n" << diagnostics();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << describe_status(*status) << "\n" << diagnostics();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(downloads_))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{}) << "partial files left";
  // Cancelled by the user's choice: no failure to report.
  EXPECT_EQ(failures_said(), std::vector<std::string>{}) << diagnostics();
}

TEST_F(DownloadTest, FailsAndSaysWhyWhenTheFolderCannotBeMade) {
  // The folder's place is taken by a file: no download can go there.
  ASSERT_NO_FATAL_FAILURE(start_program("Taken"));
  std::ofstream(downloads_) << "a file, not a folder\n";
  const Site::Mark mark = site_->mark();
  json ran = run("main", later(click_link("/download/attachment")));
  ASSERT_EQ(ran["ok"], true) << ran.dump();
  json failed = expect_heard("failed", nullptr, mark);
  EXPECT_EQ(failed["path"], nullptr);
  EXPECT_NE(failed["error"].get<std::string>().find(downloads_),
            std::string::npos)
      << failed.dump();
  EXPECT_EQ(read(downloads_), "a file, not a folder\n");
  EXPECT_FALSE(site_->find_report("download", mark, std::chrono::milliseconds(0),
                                  {{"what", "started"}}));
  // No file to name: the line names the address.
  EXPECT_EQ(failures_said(),
            std::vector<std::string>{"download of " +
                                     failed["url"].get<std::string>() +
                                     " failed: " +
                                     failed["error"].get<std::string>()})
      << diagnostics();
  close_and_expect_clean_exit(window_);
}

// What /download/bytes serves: `n` bytes, each its offset modulo 251.
std::string served_bytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// A disk that fills while a download writes: the folder is a tmpfs of
// 1 MiB mounted in the program's own mount namespace (so the test reads it
// through /proc/<pid>/root). The download too big for it fails, is heard
// as failed with the engine's reason, is said once on stderr, and leaves
// neither its file nor a partial one; the file stored before stays whole,
// and a download that fits the space freed lands as usual.
TEST_F(DownloadTest, ADiskThatFillsFailsTheDownloadAndKeepsTheRest) {
  fs::create_directories(dir_->path() + "/home/Small");
  in_namespace_ =
      "test -d \"$HOME/Small\" && "
      "mount -t tmpfs -o size=1m,mode=0700 tmpfs \"$HOME/Small\"";
  ASSERT_NO_FATAL_FAILURE(start_program("Small"));
  const std::string seen =
      "/proc/" + std::to_string(program_->pid()) + "/root" + downloads_;

  struct Step {
    const char* why;
    std::string from;
    const char* name;
    const char* end;  // "finished" or "failed"
  };
  const Step steps[] = {
      {"a small file, stored before the disk fills",
       "/download/attachment", "report.txt", "finished"},
      {"2 MiB into 1 MiB", "/download/bytes?n=2097152&name=big.bin",
       "big.bin", "failed"},
      {"half a MiB, in the space the failed one freed",
       "/download/bytes?n=524288&name=fits.bin", "fits.bin", "finished"},
  };
  std::string error;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.why);
    const Site::Mark mark = site_->mark();
    json ran = run("main", later(click_link(step.from)));
    ASSERT_EQ(ran["ok"], true) << ran.dump();
    json ended = expect_heard(step.end, step.name, mark);
    ASSERT_FALSE(ended.empty());
    EXPECT_EQ(ended["path"], downloads_ + "/" + step.name);
    if (std::string_view(step.end) == "failed")
      error = ended["error"].get<std::string>();
  }

  // The program's folder is the tmpfs; the test's view of it stays empty.
  EXPECT_EQ(names_in(downloads_), std::set<std::string>{});
  EXPECT_EQ(names_in(seen), (std::set<std::string>{"report.txt", "fits.bin"}))
      << "a failed or partial file was left";
  EXPECT_EQ(read(seen + "/report.txt"),
            "downloaded from /download/attachment\n");
  EXPECT_TRUE(read(seen + "/fits.bin") == served_bytes(524288))
      << "fits.bin is not what was served";
  EXPECT_NE(error.find("No space left on device"), std::string::npos)
      << error;

  // One line on stderr for the failure, naming the file and the reason.
  EXPECT_EQ(failures_said(),
            std::vector<std::string>{"download of big.bin failed: " + error})
      << diagnostics();

  json heard = run("main", "return downloadEvents.map((e) => "
                           "e.what + ' ' + e.payload.name);")["value"];
  EXPECT_EQ(heard, json({"started report.txt", "finished report.txt",
                         "started big.bin", "failed big.bin",
                         "started fits.bin", "finished fits.bin"}));
  close_and_expect_clean_exit(window_);
}

}  // namespace
}  // namespace nuve::e2e
