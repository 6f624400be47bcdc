// Resize storm: 500 resizes of window main as fast as the X server takes
// them. For NUVE (the real shell, backend and layout code) and, in the same
// run, for the least GTK program that keeps one webview the size of its
// window (the engine's own floor), it prints how long after the last resize
// the last layout landed, how many layouts ran, the UI-thread cost of one
// layout run, and whether the final layout matched the final size.
//
// Usage: resize_storm [runs]   (starts its own Xvfb)
//        resize_storm --child ours|bare   (one storm, on $DISPLAY)

#include <unistd.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "browser_state.h"
#include "commands.h"
#include "generated_context.h"
#include "harness.h"
#include "layout.h"
#include "shell/app.h"

// Last: Xlib defines macros (Status, Bool) that clash with our names.
#include <X11/Xlib.h>
#undef Status

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kResizes = 500;
constexpr int kPaced = 200;
constexpr char kPage[] =
    "<!doctype html><body style='margin:0;background:#224'>storm</body>";

// The size of resize `i`: wanders over a range above the minimum size, and
// the last one is a size no earlier step had.
std::pair<int, int> step_size(int i) {
  if (i == kResizes - 1) return {1111, 777};
  return {600 + (i * 37) % 900, 600 + (i * 53) % 400};
}

// What the UI thread saw: one entry per layout (or allocation).
struct Samples {
  std::mutex mu;
  std::vector<double> cost_us;
  Clock::time_point last_at;
  int width = 0;  // the size the last layout worked from (logical)
  int height = 0;
  void add(Clock::time_point start, Clock::time_point end, int w, int h) {
    std::lock_guard lock(mu);
    cost_us.push_back(
        std::chrono::duration<double, std::micro>(end - start).count());
    last_at = end;
    width = w;
    height = h;
  }
};

Samples samples;
std::atomic<bool> window_ready{false};

// Runs the storm from a connection of its own, then waits for the UI thread
// to settle and prints one JSON line.
void storm_then_report(const char* mode) {
  while (!window_ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Display* x = XOpenDisplay(nullptr);
  auto window = nuve::e2e::find_window(x, "NUVE", std::chrono::seconds(20));
  if (!window) {
    std::printf("{\"error\":\"no window\"}\n");
    std::exit(1);
  }
  // Let start-up layouts pass before counting.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  size_t before = 0;
  {
    std::lock_guard lock(samples.mu);
    before = samples.cost_us.size();
  }
  for (int i = 0; i < kResizes; ++i) {
    auto [w, h] = step_size(i);
    XResizeWindow(x, *window, w, h);
    XSync(x, False);  // the server has taken it
  }
  const Clock::time_point last_resize = Clock::now();
  // Settled: a layout after the last resize, then none for a whole second
  // (or nothing at all for ten).
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(samples.mu);
    const Clock::time_point now = Clock::now();
    if (samples.last_at > last_resize &&
        now - samples.last_at > std::chrono::seconds(1)) {
      break;
    }
    if (now - last_resize > std::chrono::seconds(10)) break;
  }
  size_t storm_layouts = 0;
  Clock::time_point settled_at;
  bool final_matches = false;
  {
    std::lock_guard lock(samples.mu);
    storm_layouts = samples.cost_us.size() - before;
    settled_at = samples.last_at;
    auto [fw, fh] = step_size(kResizes - 1);
    final_matches = samples.width == fw && samples.height == fh;
    before = samples.cost_us.size();
  }
  // Paced: one resize at a time, each waited for, so that enough layout
  // runs are timed for a median and a tail.
  for (int i = 0; i < kPaced; ++i) {
    size_t seen = 0;
    {
      std::lock_guard lock(samples.mu);
      seen = samples.cost_us.size();
    }
    XResizeWindow(x, *window, 700 + i % 300, 600 + (i * 7) % 300);
    XSync(x, False);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < deadline) {
      {
        std::lock_guard lock(samples.mu);
        if (samples.cost_us.size() > seen) break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  std::lock_guard lock(samples.mu);
  std::vector<double> costs(samples.cost_us.begin() + before,
                            samples.cost_us.end());
  std::sort(costs.begin(), costs.end());
  const auto pick = [&](double q) {
    return costs.empty() ? 0.0 : costs[static_cast<size_t>(q * (costs.size() - 1))];
  };
  json out = {
      {"mode", mode},
      {"layouts", storm_layouts},
      {"settle_ms", std::chrono::duration<double, std::milli>(settled_at -
                                                              last_resize)
                        .count()},
      {"paced", costs.size()},
      {"median_us", pick(0.5)},
      {"p99_us", pick(0.99)},
      {"max_us", costs.empty() ? 0.0 : costs.back()},
      {"final_matches", final_matches},
  };
  std::printf("%s\n", out.dump().c_str());
  std::fflush(stdout);
  XCloseDisplay(x);
  std::_Exit(0);
}

// NUVE: the program's registrations with a listener that times the real
// resize handler.
int run_ours() {
  nuve::shell::AppContext context = nuve::make_context();
  context.windows.front().url = nuve::url::parse("nuve://localhost/").value();
  nuve::shell::Builder builder;
  builder.register_state<nuve::Browser>();
  builder.register_command_handler(&nuve::dispatch_command);
  builder.register_startup_hook([](const nuve::shell::AppHandle& app) {
    auto window = app.get_window("main");
    if (!window) return nuve::shell::Status();
    (void)window->on_window_event([app](const nuve::shell::WindowEvent& event) {
      if (event.kind != nuve::shell::WindowEvent::Kind::kResized) return;
      const Clock::time_point start = Clock::now();
      nuve::on_main_window_event(app, event);
      const Clock::time_point end = Clock::now();
      // What the layout worked from, read outside the timed part.
      auto size = app.get_window("main")->inner_size();
      auto scale = app.get_window("main")->scale_factor();
      const double s = scale ? scale.value() : 1.0;
      samples.add(start, end, size ? static_cast<int>(size->width / s) : -1,
                  size ? static_cast<int>(size->height / s) : -1);
    });
    window_ready = true;
    return nuve::shell::Status();
  });
  std::thread(storm_then_report, "ours").detach();
  nuve::shell::Error error = std::move(builder).run(std::move(context));
  std::fprintf(stderr, "%s\n", error.message.c_str());
  return 1;
}

// The floor: a GTK window whose only child is the webview; GTK itself sizes
// it on every configure.
void on_bare_allocate(GtkWidget*, GdkRectangle* allocation, gpointer) {
  const Clock::time_point now = Clock::now();
  samples.add(now, now, allocation->width, allocation->height);
}

int run_bare() {
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "NUVE");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "size-allocate", G_CALLBACK(on_bare_allocate),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
  gtk_widget_show_all(window);
  window_ready = true;
  std::thread(storm_then_report, "bare").detach();
  gtk_main();
  return 0;
}

// The driver: a private X server, then alternating child runs.
int run_driver(const char* self, int runs) {
  auto server = nuve::e2e::XServer::start(1920, 1080);
  if (!server) {
    std::fprintf(stderr, "no X server: %s\n", server.error().message.c_str());
    return 1;
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
  }
  env.push_back("DISPLAY=" + server.value()->name());
  std::map<std::string, std::vector<json>> results;
  for (int run = 0; run < runs; ++run) {
    for (const char* mode : {"ours", "bare"}) {
      auto child = nuve::e2e::Process::spawn(
          {{self, "--child", mode}, env, "/dev/null", true, false});
      if (!child) return 1;
      auto line = child.value()->stdout_lines()->take(
          [](std::string_view l) { return !l.empty() && l[0] == '{'; },
          std::chrono::seconds(120));
      child.value()->wait(std::chrono::seconds(10));
      if (!line) {
        std::fprintf(stderr, "%s: no result\n", mode);
        return 1;
      }
      results[mode].push_back(json::parse(*line));
    }
  }
  std::printf("resize storm: %d resizes, %d runs each, Xvfb 1920x1080\n",
              kResizes, runs);
  std::printf("%-6s %8s %10s %16s %8s %9s %8s %8s\n", "", "layouts",
              "settle ms", "final size right", "paced", "median us",
              "p99 us", "max us");
  for (const char* mode : {"ours", "bare"}) {
    for (const json& r : results[mode]) {
      if (r.contains("error")) {
        std::printf("%-6s error: %s\n", mode, r["error"].dump().c_str());
        continue;
      }
      std::printf("%-6s %8d %10.1f %16s %8d %9.1f %8.1f %8.1f\n", mode,
                  r["layouts"].get<int>(), r["settle_ms"].get<double>(),
                  r["final_matches"].get<bool>() ? "yes" : "NO",
                  r["paced"].get<int>(), r["median_us"].get<double>(),
                  r["p99_us"].get<double>(), r["max_us"].get<double>());
    }
  }
  std::printf(
      "layouts/settle: handler runs during the storm and the time from the "
      "last resize\nto the last run; paced: resizes sent one at a time to "
      "time single runs.\nours: UI-thread time of one resize handler run "
      "(target < 50 us); bare: the engine's\nfloor, a webview GTK sizes by "
      "itself (cost 0: only its allocations are counted).\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
    return std::strcmp(argv[2], "ours") == 0 ? run_ours() : run_bare();
  }
  return run_driver(argv[0], argc >= 2 ? std::atoi(argv[1]) : 3);
}
