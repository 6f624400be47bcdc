/*
 * Carries one benchmark start from launch to exit: start_x and start_site provide the display and
 * site that start needs, page_report waits for the page's result, and close then ends the program.
 * Failures are printed to stderr and returned as null, nullopt or false, so callers only have to
 * stop. median and spread reduce the collected samples afterwards.
 */
#include "bench_util.h"

#include <sys/wait.h>

#include <algorithm>

namespace nuve::bench {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  if (n == 0) return 0;
  // Integer division picks the middle: 1, 5, 9 gives index 1, so 5. An even count averages the two
  // middle values: 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Spread spread(const std::vector<double>& values) {
  // Both element searches return end() for an empty vector, which must not be dereferenced, hence
  // the need for at least one value.
  return {median(values), *std::min_element(values.begin(), values.end()),
          *std::max_element(values.begin(), values.end())};
}

std::unique_ptr<e2e::XServer> start_x(const char* bench) {
  if (auto missing = e2e::missing_tools(); !missing.empty()) {
    std::fprintf(stderr, "%s: missing tools:", bench);
    for (const auto& tool : missing) std::fprintf(stderr, " %s", tool.c_str());
    std::fprintf(stderr, "\n");
    return nullptr;
  }
  auto x = e2e::XServer::start();
  if (!x) {
    std::fprintf(stderr, "%s\n", x.error().message.c_str());
    return nullptr;
  }
  return std::move(x).value();
}

std::unique_ptr<e2e::Site> start_site(const std::string& server_js,
                                      const std::string& next) {
  e2e::Site::Options options;
  options.server_js = server_js;
  options.next = next;
  auto site = e2e::Site::start(options);
  if (!site) {
    std::fprintf(stderr, "%s\n", site.error().message.c_str());
    return nullptr;
  }
  return std::move(site).value();
}

std::optional<Running> start(const std::string& program,
                             const std::vector<std::string>& args,
                             e2e::XServer& x, e2e::Site& site) {
  auto home = e2e::TempDir::create("nuve-bench-home");
  if (!home) {
    std::fprintf(stderr, "%s\n", home.error().message.c_str());
    return std::nullopt;
  }
  e2e::Launch launch;
  launch.program = program;
  launch.args = args;
  launch.display = x.name();
  launch.site = &site;
  launch.home = home.value()->path();
  launch.stderr_path = home.value()->path() + "/stderr.txt";
  // Read before the launch, so that times measured from exec_ms include creating the process.
  const int64_t exec_ms = e2e::wall_clock_ms();
  auto process = e2e::launch(launch);
  if (!process) {
    std::fprintf(stderr, "%s\n", process.error().message.c_str());
    return std::nullopt;
  }
  // The home moves out with the process, tying its lifetime to the run that uses it.
  return Running{std::move(home).value(), std::move(process).value(), exec_ms};
}

bool close(const char* name, e2e::XServer& x, Running& running,
           milliseconds timeout) {
  // The search and the wait below each get the full timeout, so with 120 s a call can take about
  // 240 s.
  auto window = e2e::find_window(x.x(), "NUVE", timeout);
  if (!window) {
    std::fprintf(stderr, "%s: no window\n", name);
    return false;
  }
  e2e::request_close(x.x(), *window);
  auto status = running.process->wait(timeout);
  // An empty status means the wait ran out. WIFEXITED comes before WEXITSTATUS because the exit
  // code has meaning only after a normal exit; death by a signal fails here too.
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    std::fprintf(
        stderr, "%s: did not exit cleanly on close (%s)\n", name,
        status ? e2e::describe_status(*status).c_str() : "still running");
    return false;
  }
  return true;
}

std::optional<nlohmann::json> page_report(const char* name, e2e::Site& site,
                                          const char* event,
                                          milliseconds timeout,
                                          const nlohmann::json& where) {
  nlohmann::json match = where;
  // Set on the copy after the caller's fields, so it replaces a host given in `where`.
  match["host"] = "nuve.test";
  auto report = site.take_report(event, timeout, match);
  if (!report) {
    std::fprintf(stderr, "%s: no \"%s\" report %s\n", name, event,
                 where.dump().c_str());
    return std::nullopt;
  }
  // A report without "ok" counts as failed.
  if (!report->value("ok", false)) {
    std::fprintf(stderr, "%s: the page failed: %s\n", name,
                 report->value("error", std::string("?")).c_str());
    return std::nullopt;
  }
  return report;
}

}  // namespace nuve::bench
