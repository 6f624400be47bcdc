// How fast nuve-desktop-e2e opens its in-app browser, against bare_browser,
// the least GTK program that does the same, measured in one run; then the
// memory of NUVE's UI process over many open/close cycles.
//
// Both programs show https://nuve.test/ from bench/browser_site.js through
// the loopback proxy and CA set-up of the end-to-end tests, on one private X
// server, each start with a fresh home. Starts alternate between the two
// programs, after one warm-up start of each.
//
// Opens: the main page itself opens the in-app browser (first open), closes
// it and opens another address (re-open), and reports, from just before
// each call, with its own clock (Date.now()):
//   nav   when it heard the first navigation start to that address
//         (NUVE: a "nuve-nav" event; bare: its bareNav() called);
//   load  when the in-app page's load event ran (that page's Date.now(),
//         relayed by the site: one wall clock across processes).
// Memory: the main page runs open, wait for the navigation start (or 2 s),
// close, and pauses every 100 cycles while VmRSS of the program's own
// process is read; bare_browser does the same cycles beside it.
//
// Usage: browser_bench [ROUNDS] [CYCLES]   (default 5 and 1000; 0 cycles
// skips the memory pass)

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"

namespace {

using nuve::bench::milliseconds;

constexpr milliseconds kTimeout{60000};
constexpr int kCyclesPerSample = 100;

// The four figures of one start, in ms from the page's call.
struct Opens {
  double first_nav = 0;
  double first_load = 0;
  double again_nav = 0;
  double again_load = 0;
  int first_navs = 0;  // navigation starts heard for the first open's address
  // When the call's promise settled: where the time goes, not a target.
  double first_reply = 0;
  double again_reply = 0;
};

using Subject = nuve::bench::Subject<Opens>;

// One start of `subject` on the timing page; false (with a message) when it
// went wrong.
bool measure_opens(const Subject& subject, nuve::e2e::XServer& x,
                   nuve::e2e::Site& site, Opens* opens) {
  auto running = nuve::bench::start(subject, x, site);
  if (!running) return false;
  auto first = nuve::bench::page_report(subject.name, site, "open", kTimeout,
                                        {{"which", "first"}});
  if (!first) return false;
  auto again = nuve::bench::page_report(subject.name, site, "open", kTimeout,
                                        {{"which", "again"}});
  if (!again) return false;
  opens->first_nav = (*first)["nav"].get<double>();
  opens->first_load = (*first)["load"].get<double>();
  opens->first_navs = (*first)["sameAddress"].get<int>();
  opens->again_nav = (*again)["nav"].get<double>();
  opens->again_load = (*again)["load"].get<double>();
  opens->first_reply = (*first)["reply"].get<double>();
  opens->again_reply = (*again)["reply"].get<double>();
  if (!site.take_report("done", kTimeout, {{"host", "nuve.test"}})) {
    std::fprintf(stderr, "%s: the page did not finish\n", subject.name);
    return false;
  }
  return nuve::bench::close(subject.name, x, *running, kTimeout);
}

// VmRSS in MiB of the program's process at each report, from cycle 0.
struct Memory {
  std::vector<int> cycles;
  std::vector<double> rss_mib;
  std::vector<double> ms_per_cycle;
  int missed = 0;  // cycles whose navigation start was not heard in 2 s
};

bool measure_memory(const Subject& subject, nuve::e2e::XServer& x,
                    nuve::e2e::Site& site, int cycles, Memory* memory) {
  auto running = nuve::bench::start(subject, x, site);
  if (!running) return false;
  const pid_t pid = running->process->pid();
  // The page reports at cycle 0, every kCyclesPerSample cycles and at the
  // last one.
  std::vector<int> points;
  for (int n = 0; n < cycles; n += kCyclesPerSample) points.push_back(n);
  points.push_back(cycles);
  for (int n : points) {
    auto report = nuve::bench::page_report(subject.name, site, "cycles",
                                           kTimeout, {{"n", n}});
    if (!report) return false;
    auto rss = nuve::e2e::status_kb(pid, "VmRSS");
    if (!rss) {
      std::fprintf(stderr, "%s: cannot read VmRSS\n", subject.name);
      return false;
    }
    memory->cycles.push_back(n);
    memory->rss_mib.push_back(static_cast<double>(*rss) / 1024.0);
    memory->ms_per_cycle.push_back(report->value("msPerCycle", 0.0));
    memory->missed = report->value("missed", 0);
  }
  return nuve::bench::close(subject.name, x, *running, kTimeout);
}

void print_figure(const char* label, const Subject& ours, const Subject& bare,
                  double Opens::*field, bool target = true) {
  const auto a = nuve::bench::spread(nuve::bench::column(ours, field));
  const auto b = nuve::bench::spread(nuve::bench::column(bare, field));
  const double ratio = a.median / b.median;
  std::printf("%-22s %7.0f (%4.0f-%4.0f)  %7.0f (%4.0f-%4.0f)  %6.3f %s\n",
              label, a.median, a.min, a.max, b.median, b.min, b.max, ratio,
              !target         ? ""
              : ratio <= 1.10 ? "met"
                              : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int cycles = argc > 2 ? std::atoi(argv[2]) : 1000;
  if (rounds < 1 || cycles < 0) {
    std::fprintf(stderr, "usage: browser_bench [ROUNDS] [CYCLES]\n");
    return 2;
  }
  auto x = nuve::bench::start_x("browser_bench");
  if (!x) return 1;

  Subject ours{"nuve-desktop-e2e", NUVE_BENCH_PROGRAM, {}, {}};
  Subject bare{"bare_browser", NUVE_BENCH_BARE, {"https://nuve.test/"}, {}};

  {
    auto site = nuve::bench::start_site(NUVE_BENCH_SITE_JS);
    if (!site) return 1;
    std::printf(
        "browser_bench: %d starts of each after one warm-up, alternating; "
        "ms from the page's browser_open call\n",
        rounds);
    std::printf("%4s  %-32s  %-32s\n", "", ours.name, bare.name);
    std::printf("%4s  %7s %7s %7s %7s %2s  %7s %7s %7s %7s %2s\n", "run",
                "1st nav", "1st ld", "re nav", "re ld", "#", "1st nav",
                "1st ld", "re nav", "re ld", "#");
    const bool ok = nuve::bench::alternate(
        rounds, ours, bare,
        [&](const Subject& subject, Opens* opens) {
          return measure_opens(subject, *x, *site, opens);
        },
        [](int run, const Opens& a, const Opens& b) {
          std::printf(
              "%4s  %7.0f %7.0f %7.0f %7.0f %2d  %7.0f %7.0f %7.0f %7.0f "
              "%2d\n",
              run == 0 ? "warm" : std::to_string(run).c_str(), a.first_nav,
              a.first_load, a.again_nav, a.again_load, a.first_navs,
              b.first_nav, b.first_load, b.again_nav, b.again_load,
              b.first_navs);
        });
    if (!ok) return 1;
    std::printf("(#: navigation starts heard for the first open's address)\n");
    std::printf("%-22s %-20s  %-20s  %s (target <= 1.10)\n",
                "median (min-max) ms", ours.name, bare.name, "ratio");
    print_figure("first open: nav event", ours, bare, &Opens::first_nav);
    print_figure("first open: page load", ours, bare, &Opens::first_load);
    print_figure("re-open: nav event", ours, bare, &Opens::again_nav);
    print_figure("re-open: page load", ours, bare, &Opens::again_load);
    print_figure("first open: answered", ours, bare, &Opens::first_reply,
                 false);
    print_figure("re-open: answered", ours, bare, &Opens::again_reply, false);
  }
  if (cycles == 0) return 0;

  auto site = nuve::bench::start_site(
      NUVE_BENCH_SITE_JS,
      "https://nuve.test/cycles?n=" + std::to_string(cycles) +
          "&every=" + std::to_string(kCyclesPerSample));
  if (!site) return 1;
  Memory ours_memory;
  Memory bare_memory;
  std::printf(
      "\n%d open/close cycles driven by the page; VmRSS of the program's "
      "process\n",
      cycles);
  if (!measure_memory(ours, *x, *site, cycles, &ours_memory) ||
      !measure_memory(bare, *x, *site, cycles, &bare_memory))
    return 1;
  std::printf("%6s  %-24s  %-24s\n", "", ours.name, bare.name);
  std::printf("%6s  %10s %13s  %10s %13s\n", "cycle", "RSS MiB", "ms/cycle",
              "RSS MiB", "ms/cycle");
  for (size_t i = 0; i < ours_memory.cycles.size(); ++i) {
    // Cycle 0 is the page before its first open: no time per cycle yet.
    auto pace = [i](const Memory& m) {
      if (i == 0) return std::string("-");
      char text[32];
      std::snprintf(text, sizeof text, "%.1f", m.ms_per_cycle[i]);
      return std::string(text);
    };
    std::printf("%6d  %10.1f %13s  %10.1f %13s\n", ours_memory.cycles[i],
                ours_memory.rss_mib[i], pace(ours_memory).c_str(),
                bare_memory.rss_mib[i], pace(bare_memory).c_str());
  }
  // From the first sample after the start-up transient to the last.
  auto growth = [](const Memory& m) {
    const size_t from = m.cycles.size() > 2 ? 1 : 0;
    return 100.0 * (m.rss_mib.back() - m.rss_mib[from]) / m.rss_mib[from];
  };
  const int from_cycle =
      ours_memory.cycles[ours_memory.cycles.size() > 2 ? 1 : 0];
  const double ours_growth = growth(ours_memory);
  std::printf(
      "RSS growth from cycle %d to %d: %s %+.1f %% (target within 5 %%: %s), "
      "%s %+.1f %%; navigation starts not heard within 2 s: %d and %d\n",
      from_cycle, cycles, ours.name, ours_growth,
      std::abs(ours_growth) <= 5.0 ? "met" : "NOT met", bare.name,
      growth(bare_memory), ours_memory.missed, bare_memory.missed);
  return 0;
}
