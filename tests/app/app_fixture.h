#ifndef NUVE_TESTS_APP_APP_FIXTURE_H_
#define NUVE_TESTS_APP_APP_FIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/app.h"
#include "shell/test/fake_backend.h"

namespace nuve::testing {

// A context like the program's: window `main`, 1280 x 840, on a test site,
// whose pages may call the four commands and listen for events.
shell::AppContext test_context(bool with_main_window = true);

// The program's builder, built on a FakeBackend with the start-up hook run.
struct FakeApp {
  std::shared_ptr<shell::FakeBackend> backend =
      std::make_shared<shell::FakeBackend>();
  std::optional<shell::AppHandle> app;

  explicit FakeApp(bool with_main_window = true);
  ~FakeApp() { backend->close_all_windows(); }
  // Adds webview `browser` to window `main` as an open would.
  void add_browser();
  // The requests made since the last call.
  std::vector<std::string> take_log();

  // The site page in webview `main` calls `command` with `args` (JSON
  // text) through the bridge; the answer arrives once the UI queue, and any
  // task the call started, has run (settle()).
  std::shared_ptr<shell::FakeAnswer> call(const std::string& command,
                                          const std::string& args = "{}");
  // Runs the UI queue and waits for every task.
  void settle() { backend->wait_for_tasks(); }
  // call() and settle(): the answer, as "null" or "error: <text>".
  std::string call_and_settle(const std::string& command,
                              const std::string& args = "{}");
  // The page in `main` listens for "nuve-nav"; events then show in the log
  // as bridge_eval(main,...).
  void listen_for_navigation();
  // How many webviews labelled `label` the shell was asked to create.
  size_t creations_of(const std::string& label) const;

 private:
  std::string caller_;  // the webview whose page calls
};

}  // namespace nuve::testing

#endif  // NUVE_TESTS_APP_APP_FIXTURE_H_
