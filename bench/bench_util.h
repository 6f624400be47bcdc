// What the benchmarks that pit nuve-desktop-e2e against a bare reference
// program share: starting either program the way the end-to-end tests do,
// closing it the way a user does, alternating starts, and the statistics
// their tables print.

#ifndef NUVE_BENCH_BENCH_UTIL_H_
#define NUVE_BENCH_BENCH_UTIL_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace nuve::bench {

using e2e::milliseconds;

// One of the two programs a benchmark compares, with a sample per start.
template <typename Sample>
struct Subject {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  std::vector<Sample> samples;
};

// The median of `values`; 0 for none.
double median(std::vector<double> values);

// Median, fastest and slowest of a column of samples (not empty).
struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;
};
Spread spread(const std::vector<double>& values);

// One field of every sample of `subject`, in order.
template <typename Sample>
std::vector<double> column(const Subject<Sample>& subject,
                           double Sample::*field) {
  std::vector<double> values;
  for (const auto& sample : subject.samples) values.push_back(sample.*field);
  return values;
}

// A private X server, once the tools the harness runs are all there; null
// (with a message naming `bench`) when not.
std::unique_ptr<e2e::XServer> start_x(const char* bench);

// The site `server_js` (e2e/site/server.js or a script that speaks its
// protocol), its root sending the webview on to `next` if not empty; null
// (with a message) when it does not start.
std::unique_ptr<e2e::Site> start_site(const std::string& server_js,
                                      const std::string& next = "");

// A started program with a fresh home of its own (no engine cache carried
// over from another start).
struct Running {
  std::unique_ptr<e2e::TempDir> home;
  std::unique_ptr<e2e::Process> process;
  int64_t exec_ms = 0;  // wall clock just before exec
};

// Starts `program` with `args` on `x`, through `site`'s proxy and CA;
// nullopt (with a message) when it cannot.
std::optional<Running> start(const std::string& program,
                             const std::vector<std::string>& args,
                             e2e::XServer& x, e2e::Site& site);
template <typename Sample>
std::optional<Running> start(const Subject<Sample>& subject, e2e::XServer& x,
                             e2e::Site& site) {
  return start(subject.program, subject.args, x, site);
}

// Closes the program's window "NUVE" as a window manager does and waits for
// a clean exit; false (with a message naming `name`) otherwise.
bool close(const char* name, e2e::XServer& x, Running& running,
           milliseconds timeout);

// The next `event` report from the page matching `where` (its host is
// nuve.test) that says it went well ("ok": true); nullopt (with a message
// naming `name`) when none came in time or it says the page failed.
std::optional<nlohmann::json> page_report(
    const char* name, e2e::Site& site, const char* event, milliseconds timeout,
    const nlohmann::json& where = nlohmann::json::object());

// `rounds` starts of each program after one warm-up start of each, who goes
// first alternating so that neither always starts on a quieter machine.
// `measure(subject, &sample)` makes one start; `print(run, ours_sample,
// bare_sample)` sees every pair, the warm-up as run 0, before stdout is
// flushed. The samples after the warm-up are kept in the subjects. False as
// soon as a start went wrong.
template <typename Sample, typename Measure, typename Print>
bool alternate(int rounds, Subject<Sample>& ours, Subject<Sample>& bare,
               Measure measure, Print print) {
  for (int run = 0; run <= rounds; ++run) {
    Sample a;
    Sample b;
    bool ok = run % 2 ? (measure(bare, &b) && measure(ours, &a))
                      : (measure(ours, &a) && measure(bare, &b));
    if (!ok) return false;
    print(run, a, b);
    std::fflush(stdout);
    if (run == 0) continue;  // warm-up
    ours.samples.push_back(a);
    bare.samples.push_back(b);
  }
  return true;
}

}  // namespace nuve::bench

#endif  // NUVE_BENCH_BENCH_UTIL_H_
