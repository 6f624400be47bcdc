// The window's own webview stays on the service: what becomes of each way
// a main-frame navigation comes about, by where it leads, and that the
// shell gives the rule to the window's own webview only.

#include "core/site_navigation.h"

#include <gtest/gtest.h>

#include "shell/app.h"
#include "shell/test/fake_backend.h"
#include "site_origin.h"

namespace nuve::shell {
namespace {

using Cause = NavigationCause;
using Verdict = NavigationVerdict;

// The page the window is on in the tests that do not vary it.
constexpr char kSite[] = "https://nuve.test/feed";
// A bare host without a scheme. The rows below show that it matches over https only, and not for
// its subdomains.
constexpr char kSignInHost[] = "idp.example";

// The shipped policy's shape: the local origin and the site's two origins,
// for two commands.
AccessPolicy site_policy() {
  AccessPolicy policy;
  // Both commands list the same three origins, so the scope meets each origin twice; the repeats
  // must not change what counts as the site.
  for (const char* command : {"browser_open", "shell.app.name"}) {
    for (const OriginRule& origin :
         {OriginRule{OriginRule::Kind::kLocal, std::nullopt, "local"},
          site("https://nuve.test/*"),
          site("https://www.nuve.test/*")}) {
      policy.allowed[command].push_back({origin, {"*"}, {}});
    }
  }
  return policy;
}

const SiteScope& scope() {
  // Built on the first call and then shared by the tests. It is const, so no test can change it
  // for another, and the returned reference stays valid.
  static const SiteScope kScope(site_policy(), "nuve://localhost",
                                {kSignInHost});
  return kScope;
}

TEST(KeepOnSite, EachCauseByWhereItLeads) {
  // What the user's link or form, the engine's own navigations, and
  // another window or a drop get, from a page of the site.
  struct Case {
    const char* url;
    Verdict user;    // kLinkClick, kFormSubmit
    Verdict other;   // kOtherWindow, kDroppedLink
    const char* why;
  };
  // Short names keep the table readable: stay in the webview, hand over to the outside browser, or
  // do neither.
  constexpr Verdict kAllow = Verdict::kAllow;
  constexpr Verdict kOut = Verdict::kOpenExternal;
  constexpr Verdict kDrop = Verdict::kRefuse;
  // Foreign http and https addresses are handed outside, while other schemes and text that does
  // not parse go nowhere, even on a click. The sign-in host over https is the one target where the
  // two columns differ.
  const Case kCases[] = {
      {"https://nuve.test/post/1", kAllow, kAllow, "the site"},
      {"https://www.nuve.test/about", kAllow, kAllow, "its www origin"},
      {"https://user:pw@nuve.test/", kAllow, kAllow,
       "the site with credentials, as the policy admits it"},
      {"nuve://localhost/index.html", kAllow, kAllow, "the local origin"},
      {"https://idp.example/authorize?client=nuve", kAllow, kOut,
       "a sign-in host: only the user's own click stays"},
      {"http://idp.example/authorize", kOut, kOut,
       "a sign-in host over plain http"},
      {"https://accounts.idp.example/", kOut, kOut,
       "a subdomain of a sign-in host"},
      {"https://evil.test/phish", kOut, kOut, "another site"},
      {"http://evil.test/", kOut, kOut, "another site over http"},
      {"http://nuve.test/", kOut, kOut, "the site over plain http"},
      {"https://nuve.test:8443/", kOut, kOut, "the site on another port"},
      {"https://api.nuve.test/", kOut, kOut, "another subdomain"},
      {"HTTPS://EVIL.TEST/", kOut, kOut, "another site, in capitals"},
      {"mailto:ana@nuve.test", kDrop, kDrop, "another scheme"},
      {"file:///etc/passwd", kDrop, kDrop, "a local file"},
      {"data:text/html,<p>x</p>", kDrop, kDrop, "a data URL"},
      {"javascript:alert(1)", kDrop, kDrop, "a script URL"},
      {"about:blank", kDrop, kDrop, "a blank page"},
      {"https://exa mple.org/", kDrop, kDrop, "does not parse"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.why) + ": " + c.url);
    // A click and a sent form share one column, so both must get the same verdict for each row.
    for (Cause cause : {Cause::kLinkClick, Cause::kFormSubmit}) {
      EXPECT_EQ(keep_on_site(cause, c.url, kSite, scope()), c.user);
    }
    for (Cause cause : {Cause::kOtherWindow, Cause::kDroppedLink}) {
      EXPECT_EQ(keep_on_site(cause, c.url, kSite, scope()), c.other);
    }
    // Sign-in flows pass through redirects and the site's own script.
    for (Cause cause :
         {Cause::kRedirect, Cause::kScript, Cause::kHistory, Cause::kShell}) {
      // The address plays no part for these four causes: even the script URL and the one that does
      // not parse are allowed. Whether an address is looked at thus depends on how
      // navigation_cause sorts the request.
      EXPECT_EQ(keep_on_site(cause, c.url, kSite, scope()), kAllow);
    }
  }
}

TEST(KeepOnSite, WhereTheUserIsDecidesForClicksOnly) {
  struct Case {
    const char* from;
    Verdict user;
    const char* why;
  };
  // The target is the same foreign page throughout, so only the page the user is on can change the
  // verdict. From the site a click is sent outside; from a foreign or empty address it goes ahead
  // in the webview.
  const Case kCases[] = {
      {"https://nuve.test/", Verdict::kOpenExternal, "the site"},
      {"https://www.nuve.test/x", Verdict::kOpenExternal, "its www origin"},
      {"nuve://localhost/index.html", Verdict::kOpenExternal,
       "the local origin"},
      {"https://idp.example/login", Verdict::kAllow,
       "a provider's sign-in page: its own form goes ahead"},
      {"https://evil.test/", Verdict::kAllow,
       "already off the site: Back returns from there"},
      {"", Verdict::kAllow, "nothing committed, or the error page"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    for (Cause cause : {Cause::kLinkClick, Cause::kFormSubmit}) {
      EXPECT_EQ(keep_on_site(cause, "https://other.test/next", c.from, scope()),
                c.user);
    }
    // Another window's navigation and a drop never take the webview
    // anywhere but the site, wherever it is.
    for (Cause cause : {Cause::kOtherWindow, Cause::kDroppedLink}) {
      EXPECT_EQ(keep_on_site(cause, "https://other.test/next", c.from, scope()),
                Verdict::kOpenExternal);
    }
  }
}

TEST(KeepOnSite, SiteIsWhatThePolicyAdmits) {
  AccessPolicy policy;
  policy.allowed["browser_open"].push_back(
      {site("https://social.example/*"), {"*"}, {}});
  // This scope knows a single site and no sign-in hosts, so nuve.test, the site in the other
  // tests, is foreign here. That shows the origins come from the policy and are not built in.
  const SiteScope other(policy, "nuve://localhost", {});
  EXPECT_EQ(keep_on_site(Cause::kLinkClick, "https://social.example/x", "https://social.example/", other),
            Verdict::kAllow);
  EXPECT_EQ(keep_on_site(Cause::kLinkClick, "https://nuve.test/x", "https://social.example/", other),
            Verdict::kOpenExternal);
  // Without a sign-in host, a provider's address is like any other site.
  EXPECT_EQ(keep_on_site(Cause::kLinkClick, "https://idp.example/authorize", "https://social.example/", other),
            Verdict::kOpenExternal);
}

using Kind = NavigationRequest::Kind;

// The target is fixed and foreign, and the page shown is the site's, so the cause can depend only
// on the arguments. The redirect, shell_load and dropped flags are left for the caller to set.
NavigationRequest told(Kind kind, bool gesture, unsigned button,
                       std::string referrer) {
  NavigationRequest request;
  request.url = "https://evil.test/phish";
  request.kind = kind;
  request.user_gesture = gesture;
  request.mouse_button = button;
  request.referrer = std::move(referrer);
  request.from = kSite;
  return request;
}

TEST(NavigationCause, ReadFromWhatTheEngineTells) {
  struct Case {
    NavigationRequest request;
    Cause cause;
    const char* why;
  };
  // Without its flag this request would count as kScript, since its referrer is the site. The flag
  // has to be looked at first.
  NavigationRequest redirect = told(Kind::kOther, false, 0, kSite);
  redirect.redirect = true;
  // This one and the dropped link have no referrer, so without their flags both would read as
  // kOtherWindow, as in the row where nobody known asked.
  NavigationRequest own = told(Kind::kOther, false, 0, "");
  own.shell_load = true;
  NavigationRequest dropped = told(Kind::kOther, false, 0, "");
  dropped.dropped = true;
  NavigationRequest on_provider =
      told(Kind::kOther, false, 0, "https://idp.example/login");
  // The referrer is the very page being shown. That makes it the page's own script, although the
  // page is not the site's.
  on_provider.from = "https://idp.example/login";
  // A link counts as clicked with a gesture or a mouse button: the context menu gives button 3 and
  // no gesture. With neither, the referrer decides between the page's own script and another
  // window. A gesture on kOther does not make it a click, and back or reload are history whatever
  // the referrer is.
  const Case kCases[] = {
      {told(Kind::kLink, true, 1, kSite), Cause::kLinkClick, "a click"},
      {told(Kind::kLink, true, 2, kSite), Cause::kLinkClick, "a middle-click"},
      {told(Kind::kLink, false, 3, kSite), Cause::kLinkClick,
       "the context menu's Open Link: no gesture, the menu's button"},
      {told(Kind::kLink, false, 0, kSite), Cause::kScript,
       "the site's script clicking a link"},
      {told(Kind::kForm, true, 1, kSite), Cause::kFormSubmit, "a form sent"},
      {told(Kind::kForm, false, 0, kSite), Cause::kScript,
       "the site's script sending a form"},
      {told(Kind::kOther, false, 0, "https://nuve.test/"), Cause::kScript,
       "the site's script setting location"},
      {told(Kind::kOther, true, 0, "https://www.nuve.test/x"), Cause::kScript,
       "the site's script inside a click"},
      {told(Kind::kOther, false, 0, "https://evil.test/popup"),
       Cause::kOtherWindow, "a foreign popup's opener.location"},
      {told(Kind::kOther, false, 0, ""), Cause::kOtherWindow,
       "nobody known asked"},
      {told(Kind::kForm, false, 0, "https://evil.test/"), Cause::kOtherWindow,
       "a foreign window's form aimed at this one"},
      {on_provider, Cause::kScript,
       "a provider's page's own script, while it is shown"},
      {redirect, Cause::kRedirect, "a server redirect"},
      {told(Kind::kBackForward, false, 0, ""), Cause::kHistory, "back"},
      {told(Kind::kReload, true, 0, ""), Cause::kHistory, "reload"},
      {own, Cause::kShell, "the shell's own load"},
      {dropped, Cause::kDroppedLink, "a dropped link"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(navigation_cause(c.request, scope()), c.cause);
  }
}

// The shell on the fake backend: window "main" of the configuration, with
// a sign-in host, and a child webview "browser" added by the program.
class SiteNavigationTest : public ::testing::Test {
 protected:
  // Starts the shell on the fake backend with the same policy and sign-in host as the tables
  // above, so the verdicts here can be compared with theirs.
  void SetUp() override {
    AppContext context;
    context.product_name = "NUVE";
    WindowConfig window;
    window.url = url::parse("https://nuve.test/").value();
    window.sign_in_hosts = {kSignInHost};
    context.windows.push_back(window);
    context.access = site_policy();
    auto built = run_app(Builder(), std::move(context), backend_);
    // Stops before value() is read from a failed start.
    ASSERT_TRUE(built.ok());
    app_.emplace(built.value());
    // Puts the window on a page of the site. A click judged from an empty address would be allowed
    // instead of sent outside.
    backend_->commit("main", "https://nuve.test/");
    // The log is compared as a whole later, so entries from starting up must not be in it.
    backend_->clear_log();
  }
  // Runs even after a failed ASSERT, and closes the windows while the backend and the app handle
  // still exist.
  void TearDown() override { backend_->close_all_windows(); }

  // A left click on a link of the site's page, with gesture and button both set, so it is sorted
  // as kLinkClick.
  static NavigationRequest click(std::string url) {
    NavigationRequest request;
    request.url = std::move(url);
    request.kind = Kind::kLink;
    request.user_gesture = true;
    request.mouse_button = 1;
    request.referrer = "https://nuve.test/";
    return request;
  }
  // No gesture, button or kind is set, so the referrer alone tells the site's own script from
  // another window.
  static NavigationRequest script(std::string url, std::string referrer) {
    NavigationRequest request;
    request.url = std::move(url);
    request.referrer = std::move(referrer);
    return request;
  }

  std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
  // Empty until SetUp has started the app. It is declared after the backend and therefore
  // destroyed before it.
  std::optional<AppHandle> app_;
};

TEST_F(SiteNavigationTest, WindowWebviewSendsForeignClicksToTheBrowser) {
  EXPECT_EQ(backend_->decide_navigation("main", click("https://evil.test/a")),
            Verdict::kOpenExternal);
  // The configured sign-in host.
  EXPECT_EQ(backend_->decide_navigation(
                "main", click("https://idp.example/authorize?client=nuve")),
            Verdict::kAllow);
  // The same helper with two referrers: a foreign popup's request is sent outside, while the
  // site's own script may go on to the sign-in host.
  EXPECT_EQ(backend_->decide_navigation(
                "main", script("https://evil.test/phish",
                               "https://evil.test/popup")),
            Verdict::kOpenExternal);
  EXPECT_EQ(backend_->decide_navigation(
                "main", script("https://idp.example/authorize",
                               "https://nuve.test/")),
            Verdict::kAllow);
  // Two entries for four decisions: only the navigations sent outside are logged, in the order
  // they were decided, and the allowed ones leave no trace.
  EXPECT_EQ(backend_->log(),
            (std::vector<std::string>{"open_external(https://evil.test/a)",
                                      "open_external(https://evil.test/phish)"}));

  // Once on a provider's page (a redirect took it there), the user's own
  // clicks there go ahead.
  backend_->commit("main", "https://idp.example/login");
  EXPECT_EQ(backend_->decide_navigation("main",
                                        click("https://idp.example/consent")),
            Verdict::kAllow);
}

TEST_F(SiteNavigationTest, ChildWebviewsAreLeftAlone) {
  // The child is given a foreign address and no origin of its own to stay on.
  ChildWebview child{"browser", url::parse("https://evil.test/").value(), {},
                     {}};
  auto window = app_->get_window("main");
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->add_child(std::move(child), {0, 100}, {800, 500}));
  // Puts the child on a page of the site, where the window's own webview would send a foreign
  // click outside. The child must allow it all the same.
  backend_->commit("browser", "https://nuve.test/");
  backend_->clear_log();
  EXPECT_EQ(backend_->decide_navigation("browser", click("https://evil.test/")),
            Verdict::kAllow);
  EXPECT_EQ(backend_->decide_navigation(
                "browser", script("https://evil.test/", "https://evil.test/")),
            Verdict::kAllow);
  // Nothing was opened outside either, so the rule did not act on the child at all.
  EXPECT_TRUE(backend_->log().empty());
}

}  // namespace
}  // namespace nuve::shell
