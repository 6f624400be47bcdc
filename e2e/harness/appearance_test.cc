// Light and dark follow the desktop's settings portal, live: a portal of
// the test's own (portal_service.cc) on a session bus of its own answers
// org.freedesktop.appearance color-scheme and announces switches. Pages
// of both webviews see prefers-color-scheme change without a reload, the
// site hears the shell's theme event, and the program's own error page
// turns with them.

#include <cstdlib>
#include <string>

#include "e2e_fixture.h"
#include "session_bus.h"

namespace nuve::e2e {
namespace {

using nlohmann::json;

constexpr char kDarkQuery[] =
    "return matchMedia('(prefers-color-scheme: dark)').matches";

class AppearanceTest : public E2eTest {
 protected:
  // Starts the bus, a portal whose color-scheme is `scheme` (without
  // ReadOne when `read_only`) and the site; the program is started by the
  // test. Use with ASSERT_NO_FATAL_FAILURE; skips without dbus-daemon.
  void start_portal(unsigned scheme, bool read_only = false) {
    auto bus = start_session_bus(dir_->path() + "/dbus.txt", kStepTimeout);
    if (!bus) GTEST_SKIP() << "SKIPPED: no session bus: " << bus.error().message;
    std::vector<std::string> argv = {NUVE_E2E_PORTAL_SERVICE,
                                     "--scheme=" + std::to_string(scheme)};
    if (read_only) argv.push_back("--read-only");
    auto service = start_bus_service(bus.value(), argv,
                                     dir_->path() + "/portal-stderr.txt",
                                     kStepTimeout);
    ASSERT_TRUE(service) << service.error().message;
    portal_ = std::move(service).value();
    session_env_ = {"DBUS_SESSION_BUS_ADDRESS=" + bus.value().address};
    bus_ = std::move(bus.value().daemon);
    ASSERT_NO_FATAL_FAILURE(start_site());
  }

  void start_program() {
    ASSERT_NO_FATAL_FAILURE(start(program_path()));
    window_ = wait_window();
    ASSERT_NE(window_, 0u);
  }

  void TearDown() override {
    E2eTest::TearDown();
    portal_.reset();
    bus_.reset();
  }

  // The portal's next record of `event`, passing over the others.
  bool next(std::string_view event) {
    return portal_->stdout_lines()
        ->take(
            [&](std::string_view text) {
              auto parsed = json::parse(text, nullptr, false);
              return parsed.is_object() && parsed.value("event", "") == event;
            },
            kStepTimeout)
        .has_value();
  }

  // The desktop switches: the portal announces `scheme`.
  void set_scheme(unsigned scheme) {
    ASSERT_TRUE(portal_->write_stdin("set " + std::to_string(scheme) + "\n"));
    ASSERT_TRUE(next("changed"));
  }

  // Runs `script` on `channel` until it gives `want`.
  bool gives(std::string_view channel, const std::string& script,
             const json& want) {
    json got;
    const bool done = wait_until(
        x(),
        [&] {
          got = run(channel, script)["value"];
          return got == want;
        },
        kStepTimeout);
    if (!done)
      ADD_FAILURE() << channel << ": " << script << " gave " << got.dump()
                    << "\n"
                    << diagnostics();
    return done;
  }

  // Waits for the error page filling the window in `background`; keeps
  // the capture as `name`.ppm in $NUVE_E2E_SHOTS when that names a folder.
  void expect_error_page(Rgb background, Rgb button, const char* name) {
    auto image = wait_for_pixels(window_, [&](const Image& i) {
      return share_near(i, background, 3) > 0.7 && share_near(i, button, 8) > 0;
    });
    ASSERT_TRUE(image && share_near(*image, background, 3) > 0.7 &&
                share_near(*image, button, 8) > 0)
        << name << ": " << keep(image) << "\n"
        << diagnostics();
    if (const char* shots = std::getenv("NUVE_E2E_SHOTS"); shots && *shots) {
      EXPECT_TRUE(write_ppm(*image, std::string(shots) + "/" + name + ".ppm"));
    }
  }

  std::unique_ptr<Process> bus_;
  std::unique_ptr<Process> portal_;
};

// Both webviews follow the desktop from dark to light and back, and to no
// preference (GTK's light default here), in the same documents; the site
// hears each switch once through the shell's theme event.
TEST_F(AppearanceTest, PagesFollowTheDesktopLiveWithoutAReload) {
  ASSERT_NO_FATAL_FAILURE(start_portal(1));
  ASSERT_NO_FATAL_FAILURE(start_program());
  ASSERT_TRUE(site_->find_report("loaded", 0, kStartTimeout,
                                 {{"host", "nuve.test"}}))
      << diagnostics();
  ASSERT_TRUE(gives("main", kDarkQuery, true));
  ASSERT_TRUE(gives("main", "return await window.nuve.invoke("
                            "'shell.window.theme', {})",
                    "dark"));
  ASSERT_EQ(run("main",
                "window.themes = [];\n"
                "await window.nuve.event.listen('theme-changed',"
                " (e) => themes.push(e.payload));\n"
                "return performance.timeOrigin;")["ok"],
            true);
  const json main_doc = run("main", "return performance.timeOrigin")["value"];
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/page", "evil.test"));
  ASSERT_TRUE(gives("inapp", kDarkQuery, true));
  const json inapp_doc = run("inapp", "return performance.timeOrigin")["value"];

  ASSERT_NO_FATAL_FAILURE(set_scheme(2));
  EXPECT_TRUE(gives("main", kDarkQuery, false));
  EXPECT_TRUE(gives("inapp", kDarkQuery, false));
  EXPECT_TRUE(gives("main", "return themes", json::array({"light"})));
  EXPECT_TRUE(gives("main", "return await window.nuve.invoke("
                            "'shell.window.theme', {})",
                    "light"));

  ASSERT_NO_FATAL_FAILURE(set_scheme(1));
  EXPECT_TRUE(gives("main", kDarkQuery, true));
  EXPECT_TRUE(gives("inapp", kDarkQuery, true));
  EXPECT_TRUE(gives("main", "return themes", json::array({"light", "dark"})));

  ASSERT_NO_FATAL_FAILURE(set_scheme(0));
  EXPECT_TRUE(gives("main", kDarkQuery, false));
  EXPECT_TRUE(gives("main", "return themes",
                    json::array({"light", "dark", "light"})));

  // The same documents all along: nothing was reloaded.
  EXPECT_EQ(run("main", "return performance.timeOrigin")["value"], main_doc);
  EXPECT_EQ(run("inapp", "return performance.timeOrigin")["value"], inapp_doc);
  EXPECT_EQ(site_->reports("loaded", 0).size(), 2u) << site_->log();
  close_and_expect_clean_exit(window_);
}

// A portal older than ReadOne is read with Read, whose answer comes
// wrapped once more.
TEST_F(AppearanceTest, AnOlderPortalIsReadToo) {
  ASSERT_NO_FATAL_FAILURE(start_portal(1, /*read_only=*/true));
  ASSERT_NO_FATAL_FAILURE(start_program());
  ASSERT_TRUE(site_->find_report("loaded", 0, kStartTimeout,
                                 {{"host", "nuve.test"}}))
      << diagnostics();
  EXPECT_TRUE(gives("main", kDarkQuery, true));
  EXPECT_TRUE(next("Read")) << portal_->stdout_lines()->all();
  close_and_expect_clean_exit(window_);
}

// The program's own page when the service cannot be reached: dark on a
// dark desktop, light on a light one, switching while it is shown.
TEST_F(AppearanceTest, TheErrorPageHasADarkAndALightLook) {
  ASSERT_NO_FATAL_FAILURE(start_portal(1));
  ASSERT_TRUE(site_->set_unreachable("nuve.test", true));
  ASSERT_NO_FATAL_FAILURE(start_program());
  ASSERT_NO_FATAL_FAILURE(
      expect_error_page(kLocalBackground, kErrorDarkButton, "offline-dark"));
  ASSERT_NO_FATAL_FAILURE(set_scheme(2));
  ASSERT_NO_FATAL_FAILURE(expect_error_page(
      kErrorLightBackground, kErrorLightButton, "offline-light"));
  close_and_expect_clean_exit(window_);
}

}  // namespace
}  // namespace nuve::e2e
