// browser_open: the one place where the in-app browser is created.

#include <string>

#include "browser_state.h"
#include "commands.h"
#include "layout.h"
#include "navigation.h"
#include "page_state.h"
#include "shell/args.h"
#include "url/url.h"

namespace nuve {
namespace {

// Points the existing in-app browser at `target` and brings it back.
shell::Status reuse(const shell::AppHandle& app, const shell::Webview& view,
                    const url::Url& target) {
  if (shell::Status sent = view.navigate(target); !sent) return sent;
  (void)view.show();
  apply_layout(app);
  (void)view.set_focus();
  return {};
}

// Creates the in-app browser in window `main`, below a strip of `top`.
shell::Status create(const shell::AppHandle& app, const url::Url& target,
                     double top) {
  auto window = app.get_window("main");
  if (!window) return shell::Error{"no main window"};
  auto area = logical_client_area(*window);
  if (!area) return area.error();
  // `top` unclamped: the layout that follows clamps it.
  const double below = at_least_one(area->height - top);

  shell::ChildWebview child;
  child.label = kBrowserLabel;
  child.url = target;
  child.on_navigation = [app](const url::Url& to) {
    return report_navigation(app, to);
  };
  child.on_new_window = &keep_new_window_in_browser;
  child.browser_menu = true;
  // A foreign page that died is not loaded again behind the user's back
  // (it may have been a form's answer, or die again at once): our page
  // says what happened and reloads it when asked.
  child.after_crash = shell::AfterCrash::kErrorPage;
  child.on_page_state = [app](const shell::PageState& state) {
    report_page_state(app, state);
  };
  auto created = window->add_child(std::move(child), {0, top},
                                   {area->width, below});
  if (!created) {
    // An open running beside this one created it first: labels stay
    // unique, and this call goes on as an open of the existing webview.
    if (auto view = app.get_webview(kBrowserLabel)) return reuse(app, *view, target);
    return created.error();
  }
  // The handle from the creation is let go; the webview is found again by
  // its label, as every other request finds it.
  if (auto view = app.get_webview(kBrowserLabel)) {
    (void)view->navigate(target);
    (void)view->set_focus();
  }
  apply_layout(app);
  return {};
}

}  // namespace

void browser_open(shell::Call& call) {
  auto text = shell::arg<std::string>(call, "url");
  if (!text) return call.reply.reject(text.error().message);
  auto top = shell::arg<double>(call, "top");
  if (!top) return call.reply.reject(top.error().message);
  auto target = url::parse(text.value());
  if (!target) return call.reply.reject(std::string(message(target.error())));
  // Loading one would run it inside whatever page the in-app browser shows,
  // a foreign site's included.
  if (target->scheme() == "javascript") {
    return call.reply.reject(std::string(shell::kScriptUrlRefused) +
                             " in the in-app browser");
  }

  const shell::AppHandle app = call.webview.app_handle();
  // Written before any webview work, and kept if that work fails.
  app.state<Browser>().open(top.value());
  shell::Status shown = [&] {
    if (auto view = app.get_webview(kBrowserLabel)) {
      return reuse(app, *view, target.value());
    }
    return create(app, target.value(), top.value());
  }();
  if (!shown) return call.reply.reject(shown.error().message);
  call.reply.resolve(nullptr);
}

}  // namespace nuve
