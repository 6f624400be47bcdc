// The backend's half of the desktop's services: notifications of the
// site's pages and the launcher's badge. Neither touches the session bus
// until a page uses it.

#include <utility>

#include "shell/gtk/gtk_backend.h"
#include "shell/port/page_scripts.h"

namespace nuve::shell::gtk {
namespace {

// "https://host" -> "https://host/*", the engine's form of a URL pattern
// for user scripts.
std::vector<std::string> script_patterns(const std::vector<std::string>& origins) {
  std::vector<std::string> patterns;
  for (const std::string& origin : origins) patterns.push_back(origin + "/*");
  return patterns;
}

}  // namespace

void GtkBackend::hook_up_desktop(const AppContext& context) {
  grant_notifications(web_context_.get(), hooks_.site_origins);
  notifications_ = std::make_unique<DesktopNotifications>(
      context.product_name, context.identifier,
      [this](const std::string& token) { raise_for_notification(token); });
  badge_ = std::make_unique<LauncherBadge>(context.identifier);
  if (hooks_.site_origins.empty()) return;
  // The engine matches a pattern's host without its port: a page of the
  // site at another port gets the functions too, and the access check
  // refuses what they send.
  const std::vector<std::string> patterns =
      script_patterns(hooks_.site_origins);
  std::vector<const char*> allow;
  for (const std::string& pattern : patterns) allow.push_back(pattern.c_str());
  allow.push_back(nullptr);
  const std::string script(badge_script());
  badge_script_ = UserScriptPtr::take(webkit_user_script_new(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr));
}

Status GtkBackend::set_badge(const AppBadge& badge) {
  check_ui_thread();
  badge_->set(badge);
  return Status::ok_status();
}

}  // namespace nuve::shell::gtk
