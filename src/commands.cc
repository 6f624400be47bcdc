#include "commands.h"

#include <string_view>

#include "browser_state.h"
#include "layout.h"
#include "page_state.h"

namespace nuve {
namespace {

// Evaluated in the shell's private script world: the page's own document
// and history, but a page that replaced history.back cannot stop the
// toolbar's buttons from working.
void step_history(const shell::AppHandle& app, std::string script) {
  if (auto view = app.get_webview(kBrowserLabel)) {
    (void)view->eval_isolated(std::move(script));
  }
}

}  // namespace

bool dispatch_command(shell::Call& call) {
  const std::string_view name = call.name;
  if (name == "browser_open") {
    shell::run_async(std::move(call), &browser_open);
    return true;
  }
  // The other three ignore their arguments, whatever the page sent.
  const shell::AppHandle app = call.webview.app_handle();
  if (name == "browser_back") {
    browser_back(app);
  } else if (name == "browser_forward") {
    browser_forward(app);
  } else if (name == "browser_close") {
    browser_close(app);
  } else {
    return false;
  }
  call.reply.resolve(nullptr);
  return true;
}

void browser_back(const shell::AppHandle& app) {
  step_history(app, "history.back()");
}

void browser_forward(const shell::AppHandle& app) {
  step_history(app, "history.forward()");
}

void browser_close(const shell::AppHandle& app) {
  app.state<Browser>().close();
  forget_page_state(app);
  if (auto view = app.get_webview(kBrowserLabel)) (void)view->hide();
  apply_layout(app);
  // A hidden webview that kept the keyboard focus would leave typing dead
  // until the user clicks the page.
  if (auto view = app.get_webview("main")) (void)view->set_focus();
}

}  // namespace nuve
