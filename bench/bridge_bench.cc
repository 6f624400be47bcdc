// How fast a page's calls and native events cross nuve-desktop-e2e's page
// bridge, against bare_bridge, the least GTK program with a bridge, measured
// in one run.
//
// Both programs show https://nuve.test/bridge (bench/browser_site.js: the
// root sends them there) through the loopback proxy and CA set-up of the
// end-to-end tests, on one private X server, each start with a fresh home.
// Starts alternate between the two programs, after one warm-up start of
// each. The page times everything itself with performance.now() (served
// cross-origin isolated, so with a 20 µs grain) and reports once:
//
//   round trip  2,000 sequential calls after 200 unrecorded ones, each from
//               just before the call to the moment its await resumes:
//               median and 99th percentile.
//               NUVE: window.nuve.invoke('shell.app.name') (page API, relay
//               in the shell's private world, bridge, access policy,
//               command, answer "NUVE").
//               bare: postMessage('shell.app.name') to a handler with reply
//               in the main world, answered at once with the string "NUVE".
//   throughput  64 calls in flight for 3 s, each settled call replaced at
//               once; calls settled in the window per second.
//   events      2,000 events the page asks native code to send it, asked in
//               one loop without awaiting any; from just before the first
//               ask to the delivery of the last.
//               NUVE: window.nuve.event.emitTo('main', 'bench', i) with a
//               listener for 'bench' on target 'main': the shell evaluates
//               a delivery in the page for each, then answers the call.
//               bare: postMessage({event: 'bench', payload: i}): the
//               handler evaluates `bareEvent({"event":"bench","payload":i})`
//               in the page, then answers null.
//   There is no command that makes NUVE's native code send a burst by
//   itself, so both sides pay for the asks: this is what a page sees of a
//   burst of events it asked for, not native emission alone.
//
// Each figure is the median of the per-start figures. Targets are printed,
// never enforced: the exit status says only whether every start ran.
//
// Usage: bridge_bench [LAUNCHES] [PAGE_QUERY]
//   LAUNCHES    starts of each program after the warm-up pair (default 3)
//   PAGE_QUERY  changes the page's counts, e.g. "calls=200&window=500" for
//               a quick check (names in browser_site.js); none by default

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"

namespace {

using nuve::bench::column;
using nuve::bench::median;
using nuve::bench::milliseconds;

constexpr milliseconds kTimeout{120000};

// One start's figures, as the page reported them (times in µs or ms).
struct Figures {
  double rt_median_us = 0;
  double rt_p99_us = 0;
  double calls_per_s = 0;
  double events_ms = 0;
  // Where the time goes, not targets.
  double rt_mean_us = 0;          // finer than the clock's step
  // bare only: the same calls through a least relay in a private world.
  double relayed_median_us = 0;
  double relayed_p99_us = 0;
  double relayed_mean_us = 0;
  double send_us = 0;             // until call() returned
  double events_issued_ms = 0;    // until the last ask was issued
  double events_answered_ms = 0;  // until every ask was answered
  double grain_us = 0;            // performance.now()'s step
  bool isolated = false;
  bool split = false;  // NUVE: the page saw the page API's DOM events
  double split_post_us = 0;
  double split_answer_us = 0;
  double split_resume_us = 0;
};

using Subject = nuve::bench::Subject<Figures>;

// One start of `subject` on the bridge page; false (with a message) when it
// went wrong.
bool measure(const Subject& subject, nuve::e2e::XServer& x,
             nuve::e2e::Site& site, Figures* figures) {
  auto running = nuve::bench::start(subject, x, site);
  if (!running) return false;
  auto report =
      nuve::bench::page_report(subject.name, site, "bridge", kTimeout);
  if (!report) return false;
  const auto ms = [&](const nlohmann::json& object, const char* key) {
    return object.value(key, 0.0);
  };
  figures->rt_median_us = 1000 * ms(*report, "rtMedianMs");
  figures->rt_p99_us = 1000 * ms(*report, "rtP99Ms");
  figures->calls_per_s = ms(*report, "callsPerSecond");
  figures->events_ms = ms(*report, "eventsMs");
  figures->rt_mean_us = 1000 * ms(*report, "rtMeanMs");
  figures->relayed_median_us = 1000 * ms(*report, "relayedMedianMs");
  figures->relayed_p99_us = 1000 * ms(*report, "relayedP99Ms");
  figures->relayed_mean_us = 1000 * ms(*report, "relayedMeanMs");
  figures->send_us = 1000 * ms(*report, "sendMedianMs");
  figures->events_issued_ms = ms(*report, "eventsIssuedMs");
  figures->events_answered_ms = ms(*report, "eventsAnsweredMs");
  figures->grain_us = 1000 * ms(*report, "grainMs");
  figures->isolated = report->value("isolated", false);
  const auto split = report->find("split");
  if (split != report->end() && split->is_object()) {
    figures->split = true;
    figures->split_post_us = 1000 * ms(*split, "postMs");
    figures->split_answer_us = 1000 * ms(*split, "answerMs");
    figures->split_resume_us = 1000 * ms(*split, "resumeMs");
  }

  return nuve::bench::close(subject.name, x, *running, kTimeout);
}

// Target kinds: none, ours / bare at most `limit`, or at least `limit`.
enum class Bound { kNone, kAtMost, kAtLeast };

// One row: `a_field` of `a` against `b_field` of `b`, median (min-max) of the
// starts, their ratio and the verdict.
void print_row(const char* label, const char* format, const Subject& a_subject,
               double Figures::*a_field, const Subject& b_subject,
               double Figures::*b_field, Bound bound = Bound::kNone,
               double limit = 0) {
  const auto a = column(a_subject, a_field);
  const auto b = column(b_subject, b_field);
  const double ratio = median(a) / median(b);
  const auto text = [format](double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return std::string(buffer);
  };
  const auto range = [&](const std::vector<double>& v) {
    const auto s = nuve::bench::spread(v);
    return text(s.median) + " (" + text(s.min) + "-" + text(s.max) + ")";
  };
  std::string verdict;
  if (bound != Bound::kNone) {
    const bool met = bound == Bound::kAtMost ? ratio <= limit : ratio >= limit;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s %.2f: %s",
                  bound == Bound::kAtMost ? "<=" : ">=", limit,
                  met ? "met" : "NOT met");
    verdict = buffer;
  }
  std::printf("%-26s %-24s %-24s %6.3f  %s\n", label, range(a).c_str(),
              range(b).c_str(), ratio, verdict.c_str());
}

void print_figure(const char* label, const char* format, const Subject& ours,
                  const Subject& bare, double Figures::*field,
                  Bound bound = Bound::kNone, double limit = 0) {
  print_row(label, format, ours, field, bare, field, bound, limit);
}

}  // namespace

int main(int argc, char** argv) {
  const int launches = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::string query = argc > 2 ? argv[2] : "";
  if (launches < 1 || argc > 3) {
    std::fprintf(stderr, "usage: bridge_bench [LAUNCHES] [PAGE_QUERY]\n");
    return 2;
  }
  auto x = nuve::bench::start_x("bridge_bench");
  if (!x) return 1;
  auto site = nuve::bench::start_site(
      NUVE_BENCH_SITE_JS,
      "https://nuve.test/bridge" + (query.empty() ? "" : "?" + query));
  if (!site) return 1;

  Subject ours{"nuve-desktop-e2e", NUVE_BENCH_PROGRAM, {}, {}};
  Subject bare{"bare_bridge", NUVE_BENCH_BARE, {"https://nuve.test/"}, {}};

  std::printf(
      "bridge_bench: %d starts of each after one warm-up, alternating; "
      "timed by the page%s%s\n",
      launches, query.empty() ? "" : ", page query ", query.c_str());
  std::printf("%4s  %-36s  %-36s\n", "", ours.name, bare.name);
  std::printf("%4s  %8s %8s %9s %8s  %8s %8s %9s %8s\n", "run", "rt µs",
              "p99 µs", "calls/s", "ev ms", "rt µs", "p99 µs", "calls/s",
              "ev ms");
  const bool ok = nuve::bench::alternate(
      launches, ours, bare,
      [&](const Subject& subject, Figures* figures) {
        return measure(subject, *x, *site, figures);
      },
      [](int run, const Figures& a, const Figures& b) {
        std::printf("%4s  %8.0f %8.0f %9.0f %8.1f  %8.0f %8.0f %9.0f %8.1f\n",
                    run == 0 ? "warm" : std::to_string(run).c_str(),
                    a.rt_median_us, a.rt_p99_us, a.calls_per_s, a.events_ms,
                    b.rt_median_us, b.rt_p99_us, b.calls_per_s, b.events_ms);
        if (!a.isolated || !b.isolated || a.grain_us > 100 ||
            b.grain_us > 100) {
          std::printf(
              "      warning: the page's clock steps by %.0f and %.0f µs "
              "(cross-origin isolated: %s, %s)\n",
              a.grain_us, b.grain_us, a.isolated ? "yes" : "no",
              b.isolated ? "yes" : "no");
        }
      });
  if (!ok) return 1;

  std::printf("\n%-26s %-24s %-24s %6s  %s\n", "median (min-max)", ours.name,
              bare.name, "ratio", "target");
  print_figure("round trip, median µs", "%.0f", ours, bare,
               &Figures::rt_median_us, Bound::kAtMost, 1.10);
  print_figure("round trip, p99 µs", "%.0f", ours, bare, &Figures::rt_p99_us);
  print_figure("calls/s, 64 in flight", "%.0f", ours, bare,
               &Figures::calls_per_s, Bound::kAtLeast, 1.6);
  print_figure("2,000 events, ms", "%.1f", ours, bare, &Figures::events_ms,
               Bound::kAtMost, 1.10);
  std::printf(
      "the engine's floor for a bridge out of page scripts' reach (no "
      "targets):\n%-26s %-24s %-24s\n",
      "", ours.name, "bare, through a relay");
  print_row("  round trip, median µs", "%.0f", ours, &Figures::rt_median_us,
            bare, &Figures::relayed_median_us);
  print_row("  round trip, p99 µs", "%.0f", ours, &Figures::rt_p99_us, bare,
            &Figures::relayed_p99_us);
  print_row("  round trip, mean µs", "%.1f", ours, &Figures::rt_mean_us, bare,
            &Figures::relayed_mean_us);
  std::printf("%-26s %-24s %-24s\n", "", "bare, through a relay",
              "bare, direct");
  print_row("  round trip, median µs", "%.0f", bare,
            &Figures::relayed_median_us, bare, &Figures::rt_median_us);
  print_row("  round trip, mean µs", "%.1f", bare, &Figures::relayed_mean_us,
            bare, &Figures::rt_mean_us);
  std::printf("where the time goes (no targets):\n");
  print_figure("  round trip, mean µs", "%.1f", ours, bare,
               &Figures::rt_mean_us);
  print_figure("  call() returned, µs", "%.0f", ours, bare, &Figures::send_us);
  print_figure("  events: all asked, ms", "%.1f", ours, bare,
               &Figures::events_issued_ms);
  print_figure("  events: all answered, ms", "%.1f", ours, bare,
               &Figures::events_answered_ms);
  if (std::all_of(ours.samples.begin(), ours.samples.end(),
                  [](const Figures& f) { return f.split; })) {
    std::printf(
        "  %s, one call (median µs): to the relay's post %.0f, post to the "
        "page API's answer event %.0f, answer event to the await resuming "
        "%.0f\n",
        ours.name, median(column(ours, &Figures::split_post_us)),
        median(column(ours, &Figures::split_answer_us)),
        median(column(ours, &Figures::split_resume_us)));
  } else {
    std::printf("  %s: the page API's DOM events were not seen; no split\n",
                ours.name);
  }
  std::printf("  the page's clock steps by %.0f µs\n",
              median(column(ours, &Figures::grain_us)));
  return 0;
}
