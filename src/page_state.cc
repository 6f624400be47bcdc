#include "page_state.h"

#include "browser_state.h"

namespace nuve {

void report_page_state(const shell::AppHandle& app,
                       const shell::PageState& state) {
  // The state of a hidden in-app browser is nobody's: a toolbar that hears
  // the event may take it that the in-app browser is open. Reopening it
  // navigates, which tells the state anew.
  if (!app.state<Browser>().read().open) return;
  const nlohmann::json payload = {{"url", state.url},
                                  {"title", state.title},
                                  {"loading", state.loading},
                                  {"canGoBack", state.can_go_back},
                                  {"canGoForward", state.can_go_forward},
                                  {"secure", state.secure}};
  // Nobody listening, or the main page gone, changes nothing here.
  (void)app.emit_sticky_to("main", kPageEvent, payload);
}

void forget_page_state(const shell::AppHandle& app) {
  (void)app.forget_sticky("main", kPageEvent);
}

}  // namespace nuve
