#ifndef NUVE_TESTS_APP_APP_FIXTURE_H_
#define NUVE_TESTS_APP_APP_FIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/app.h"
#include "shell/test/fake_backend.h"

namespace nuve::testing {

// A context like the program's: window `main`, 1280 x 840, on a test site.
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
};

}  // namespace nuve::testing

#endif  // NUVE_TESTS_APP_APP_FIXTURE_H_
