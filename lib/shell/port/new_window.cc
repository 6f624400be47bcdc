#include "shell/port/new_window.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "url/url.h"

namespace nuve::shell {

NewWindowAction default_new_window_action(const NewWindowRequest& request) {
  if (!request.user_gesture) return NewWindowAction::kDeny;
  auto target = url::parse(request.url);
  if (!target) return NewWindowAction::kDeny;
  const bool web = target->is_http_or_https();
  if (request.link_click) {
    return web ? NewWindowAction::kOpenExternal : NewWindowAction::kDeny;
  }
  // about:blank exactly: a popup the opener writes or points somewhere
  // later; other about: pages and about:blank with a query are not asked
  // for by anyone.
  if (web || target->href() == "about:blank") return NewWindowAction::kPopup;
  return NewWindowAction::kDeny;
}

namespace {

double fit(double asked, double fallback, double least, double most) {
  const double value = std::isfinite(asked) && asked > 0 ? asked : fallback;
  // The screen over the minimum: a popup never runs off it. With no screen
  // known, a size no screen of today exceeds.
  const double limit = std::isfinite(most) && most >= 1 ? most : 8192;
  return std::min(std::max(value, least), limit);
}

}  // namespace

LogicalSize popup_size(double width, double height, LogicalSize work_area) {
  return {fit(width, kPopupDefaultSize.width, kPopupMinSize.width,
              work_area.width),
          fit(height, kPopupDefaultSize.height, kPopupMinSize.height,
              work_area.height)};
}

std::string popup_label(uint64_t n) { return "popup-" + std::to_string(n); }

}  // namespace nuve::shell
