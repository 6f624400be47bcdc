// A long session: the chatty page /soak of bench/browser_site.js (an event
// and a call every 100 ms, the in-app browser opened, sent elsewhere and
// closed every few seconds, notifications, a reload of the page every 5
// minutes) runs in nuve-desktop-e2e and in bare_browser side by side on
// one private X server for MINUTES, while the resident memory, open file
// descriptors and threads of each program's UI process are read every
// minute. Prints the curve and the growth from minute 5 to the end.
//
// Usage: soak_bench [MINUTES]   (default 30; at least 6)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "bench_util.h"

namespace {

using nuve::bench::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int kBaselineMinute = 5;

struct Sample {
  double rss_mib = 0;
  int fds = 0;
  int threads = 0;
};

std::optional<Sample> sample(pid_t pid) {
  auto rss = nuve::e2e::status_kb(pid, "VmRSS");
  auto threads = nuve::e2e::status_kb(pid, "Threads");
  if (!rss || !threads) return std::nullopt;
  std::error_code error;
  int fds = 0;
  for (std::filesystem::directory_iterator it(
           "/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && it != end; it.increment(error))
    ++fds;
  if (error) return std::nullopt;
  return Sample{static_cast<double>(*rss) / 1024.0, fds,
                static_cast<int>(*threads)};
}

// Keeps reading the site's reports (its pipe must not fill) until
// `deadline`; the "soak-done" report of `program`, if it came.
std::optional<nlohmann::json> read_reports_until(nuve::e2e::Site& site,
                                                 nuve::e2e::Site::Mark since,
                                                 const char* program,
                                                 Clock::time_point deadline) {
  for (;;) {
    auto done = site.find_report("soak-done", since, milliseconds(500),
                                 {{"program", program}});
    if (done || Clock::now() >= deadline) return done;
  }
}

double growth(const std::vector<Sample>& curve) {
  const Sample& from = curve[kBaselineMinute];
  return 100.0 * (curve.back().rss_mib - from.rss_mib) / from.rss_mib;
}

// Threads and descriptors come and go (a thread pool's idle workers, a
// connection): growth is the highest count of the last five minutes
// against the highest of minutes 1 to 5.
int peak_growth(const std::vector<Sample>& curve, int Sample::*field) {
  int early = 0;
  for (size_t m = 1; m <= kBaselineMinute; ++m)
    early = std::max(early, curve[m].*field);
  int late = 0;
  for (size_t m = curve.size() - kBaselineMinute; m < curve.size(); ++m)
    late = std::max(late, curve[m].*field);
  return late - early;
}

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 30;
  if (minutes <= kBaselineMinute) {
    std::fprintf(stderr, "usage: soak_bench [MINUTES > %d]\n",
                 kBaselineMinute);
    return 2;
  }
  auto x = nuve::bench::start_x("soak_bench");
  if (!x) return 1;
  auto site = nuve::bench::start_site(
      NUVE_BENCH_SITE_JS,
      "https://nuve.test/soak?minutes=" + std::to_string(minutes));
  if (!site) return 1;
  const auto mark = site->mark();
  auto ours = nuve::bench::start(NUVE_BENCH_PROGRAM, {}, *x, *site);
  auto bare = nuve::bench::start(NUVE_BENCH_BARE, {"https://nuve.test/"}, *x,
                                 *site);
  if (!ours || !bare) return 1;
  for (const char* program : {"nuve", "bare"}) {
    if (!site->find_report("soak", mark, milliseconds(60000),
                           {{"program", program}})) {
      std::fprintf(stderr, "soak_bench: the %s page did not start\n", program);
      return 1;
    }
  }
  const auto start = Clock::now();
  std::printf(
      "soak_bench: %d minutes of /soak in both programs at once; the UI "
      "process of each, every minute\n",
      minutes);
  std::printf("%6s  %-28s  %-28s\n", "", "nuve-desktop-e2e", "bare_browser");
  std::printf("%6s  %10s %7s %8s  %10s %7s %8s\n", "minute", "RSS MiB", "fds",
              "threads", "RSS MiB", "fds", "threads");
  std::vector<Sample> ours_curve;
  std::vector<Sample> bare_curve;
  for (int minute = 0; minute <= minutes; ++minute) {
    read_reports_until(*site, mark, "none",
                       start + std::chrono::minutes(minute));
    auto a = sample(ours->process->pid());
    auto b = sample(bare->process->pid());
    if (!a || !b) {
      std::fprintf(stderr, "soak_bench: %s is gone at minute %d\n",
                   a ? "bare_browser" : "nuve-desktop-e2e", minute);
      return 1;
    }
    ours_curve.push_back(*a);
    bare_curve.push_back(*b);
    std::printf("%6d  %10.1f %7d %8d  %10.1f %7d %8d\n", minute, a->rss_mib,
                a->fds, a->threads, b->rss_mib, b->fds, b->threads);
    std::fflush(stdout);
  }
  for (const char* program : {"nuve", "bare"}) {
    auto done = read_reports_until(*site, mark, program,
                                   Clock::now() + std::chrono::minutes(2));
    if (!done || !done->value("ok", false)) {
      std::fprintf(stderr, "soak_bench: the %s page did not finish well: %s\n",
                   program, done ? done->dump().c_str() : "no report");
      return 1;
    }
    std::printf("%s page: %d ticks, %d in-app opens, %d reloads, %d events "
                "heard\n",
                program, done->value("ticks", 0), done->value("opens", 0),
                done->value("reloads", 0), done->value("heard", 0));
  }
  const double ours_growth = growth(ours_curve);
  const int fd_growth = peak_growth(ours_curve, &Sample::fds);
  const int thread_growth = peak_growth(ours_curve, &Sample::threads);
  std::printf(
      "RSS from minute %d to %d: nuve-desktop-e2e %+.1f %% (target within "
      "5 %%: %s), bare_browser %+.1f %%\n",
      kBaselineMinute, minutes, ours_growth,
      ours_growth <= 5.0 ? "met" : "NOT met", growth(bare_curve));
  std::printf(
      "peak of the last %d minutes against minutes 1-%d: nuve-desktop-e2e "
      "fds %+d, threads %+d (target no growth: %s); bare_browser fds %+d, "
      "threads %+d\n",
      kBaselineMinute, kBaselineMinute, fd_growth, thread_growth,
      fd_growth <= 0 && thread_growth <= 0 ? "met" : "NOT met",
      peak_growth(bare_curve, &Sample::fds),
      peak_growth(bare_curve, &Sample::threads));
  return 0;
}
