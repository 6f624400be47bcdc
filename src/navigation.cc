#include "navigation.h"

namespace nuve {

bool report_navigation(const shell::AppHandle& app, const url::Url& target) {
  // Nobody listening, or the main page gone, changes nothing here.
  (void)app.emit_to("main", "nuve-nav", target.href());
  return true;
}

shell::NewWindowAction keep_new_window_in_browser(const url::Url&) {
  return shell::NewWindowAction::kLoadHere;
}

}  // namespace nuve
