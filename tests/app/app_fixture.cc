#include "app_fixture.h"

#include "startup.h"

namespace nuve::testing {

shell::AppContext test_context(bool with_main_window) {
  shell::AppContext context;
  context.product_name = "NUVE";
  context.version_text = "0.1.0";
  context.identifier = "com.brenholt.desktop";
  if (with_main_window) {
    shell::WindowConfig window;
    window.title = "NUVE";
    window.url = url::parse("https://nuve.test/").value();
    window.inner_size = {1280, 840};
    window.min_inner_size = shell::LogicalSize{380, 560};
    window.center = true;
    context.windows.push_back(window);
  }
  return context;
}

FakeApp::FakeApp(bool with_main_window) {
  auto built = make_builder().build_for_testing(test_context(with_main_window),
                                                backend);
  EXPECT_TRUE(built.ok());
  if (built) app = built.value();
  backend->pump();  // the listener is attached through the loop
  backend->clear_log();
}

void FakeApp::add_browser() {
  auto window = app->get_window("main");
  ASSERT_TRUE(window);
  auto created = window->add_child(
      {"browser", url::parse("https://example.org/").value(), nullptr},
      {0, 110}, {1280, 730});
  ASSERT_TRUE(created.ok());
  backend->clear_log();
}

std::vector<std::string> FakeApp::take_log() {
  auto log = backend->log();
  backend->clear_log();
  return log;
}

}  // namespace nuve::testing
