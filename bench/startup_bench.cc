// Start-up time and peak memory of nuve-desktop-e2e against bare_launcher,
// the least GTK program that shows the same page, measured in one run.
//
// Both load https://nuve.test/ from the test site through the same loopback
// proxy and CA set-up the end-to-end tests use, on one private X server,
// each start with a fresh home (no engine cache carried over). Starts
// alternate between the two programs, after one warm-up start of each.
//
// Start-up: from just before exec to the page's load event (the page stamps
// Date.now() into its report, so the report's trip to the site is not
// counted). Memory: VmHWM of the program's own process (the UI process),
// read once the page has loaded, just before the window is closed; the
// engine's own processes are the same for both and printed for reference.
//
// Usage: startup_bench [RUNS]   (default 7)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"

namespace {

using nuve::bench::milliseconds;

constexpr milliseconds kTimeout{60000};

struct Sample {
  double start_ms = 0;
  double ui_peak_mib = 0;
  double engine_rss_mib = 0;  // web + network processes, at the same moment
};

using Subject = nuve::bench::Subject<Sample>;

// One start of `subject`; false (with a message) when it went wrong.
bool measure(const Subject& subject, nuve::e2e::XServer& x,
             nuve::e2e::Site& site, Sample* sample) {
  auto running = nuve::bench::start(subject, x, site);
  if (!running) return false;
  auto loaded = site.take_report("loaded", kTimeout, {{"host", "nuve.test"}});
  if (!loaded) {
    std::fprintf(stderr, "%s: the page did not report its load\n",
                 subject.name);
    return false;
  }
  sample->start_ms =
      static_cast<double>((*loaded)["time"].get<int64_t>() - running->exec_ms);

  pid_t pid = running->process->pid();
  auto peak = nuve::e2e::status_kb(pid, "VmHWM");
  uint64_t engine_kb = 0;
  for (const char* engine : {"WebKitWebProces", "WebKitNetworkPr"}) {
    for (pid_t child : nuve::e2e::descendants(pid, engine)) {
      engine_kb += nuve::e2e::status_kb(child, "VmRSS").value_or(0);
    }
  }
  if (!peak) {
    std::fprintf(stderr, "%s: cannot read VmHWM\n", subject.name);
    return false;
  }
  sample->ui_peak_mib = static_cast<double>(*peak) / 1024.0;
  sample->engine_rss_mib = static_cast<double>(engine_kb) / 1024.0;
  return nuve::bench::close(subject.name, x, *running, kTimeout);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  if (runs < 1) {
    std::fprintf(stderr, "usage: startup_bench [RUNS]\n");
    return 2;
  }
  auto x = nuve::bench::start_x("startup_bench");
  if (!x) return 1;
  auto site = nuve::bench::start_site(NUVE_BENCH_SITE_JS);
  if (!site) return 1;

  Subject ours{"nuve-desktop-e2e", NUVE_BENCH_PROGRAM, {}, {}};
  Subject bare{"bare_launcher", NUVE_BENCH_BARE, {"https://nuve.test/"}, {}};

  std::printf(
      "startup_bench: %d starts of each after one warm-up, "
      "alternating; page https://nuve.test/ via the test proxy\n",
      runs);
  std::printf("%4s  %26s  %26s\n", "", ours.name, bare.name);
  std::printf("%4s  %9s %8s %7s  %9s %8s %7s\n", "run", "load ms", "UI MiB",
              "eng MiB", "load ms", "UI MiB", "eng MiB");
  const bool ok = nuve::bench::alternate(
      runs, ours, bare,
      [&](const Subject& subject, Sample* sample) {
        return measure(subject, *x, *site, sample);
      },
      [](int run, const Sample& a, const Sample& b) {
        if (run == 0) return;  // warm-up
        std::printf("%4d  %9.0f %8.1f %7.1f  %9.0f %8.1f %7.1f\n", run,
                    a.start_ms, a.ui_peak_mib, a.engine_rss_mib, b.start_ms,
                    b.ui_peak_mib, b.engine_rss_mib);
      });
  if (!ok) return 1;

  auto column = [](const Subject& s, double Sample::*field) {
    return nuve::bench::median(nuve::bench::column(s, field));
  };
  double ours_start = column(ours, &Sample::start_ms);
  double bare_start = column(bare, &Sample::start_ms);
  double ours_peak = column(ours, &Sample::ui_peak_mib);
  double bare_peak = column(bare, &Sample::ui_peak_mib);
  double start_ratio = ours_start / bare_start;
  double peak_ratio = ours_peak / bare_peak;
  std::printf(
      "median start-up to page load: %s %.0f ms, %s %.0f ms; "
      "ratio %.3f (target <= 1.05: %s)\n",
      ours.name, ours_start, bare.name, bare_start, start_ratio,
      start_ratio <= 1.05 ? "met" : "NOT met");
  // On a shared machine the medians carry the load of the moment; the
  // fastest starts show what each program needs when little interferes.
  auto fastest = [](const Subject& s) {
    double best = s.samples.front().start_ms;
    for (const auto& sample : s.samples) best = std::min(best, sample.start_ms);
    return best;
  };
  std::printf("fastest start-up: %s %.0f ms, %s %.0f ms; ratio %.3f\n",
              ours.name, fastest(ours), bare.name, fastest(bare),
              fastest(ours) / fastest(bare));
  std::printf(
      "median peak RSS of the UI process: %s %.1f MiB, %s %.1f MiB; "
      "ratio %.3f (target <= 1.10: %s)\n",
      ours.name, ours_peak, bare.name, bare_peak, peak_ratio,
      peak_ratio <= 1.10 ? "met" : "NOT met");
  return 0;
}
