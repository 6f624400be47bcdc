// URL parse throughput: nuve::url::parse against Node.js's built-in URL,
// measured in the same run on the same inputs.
//
//   url_bench [--testdata DIR] [--node PATH] [--js PATH] [--rounds N]
//             [--dump-corpus]
//
// Inputs: every case of urltestdata.json (with its base, failures too) and
// a corpus of 10,000 web URLs generated here from a fixed seed. For each
// set it prints URLs per second over whole passes and the median time of
// one URL (each URL parsed repeatedly, the per-URL means sorted), for us
// and for `new URL(input, base)` in node, whose figure includes the call
// from JavaScript and the object it returns. Rounds alternate between the
// two (--rounds, default 3) and each side's best round is printed.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Builds lists of URL cases, times parsing them in this process, hands the same lists to a child
// script through a temporary JSON file, and prints both sides' figures. The generator functions
// draw from one Rng passed by reference, so each result depends on the draws before it: adding,
// dropping or moving a draw changes the rest of the corpus. main gathers the sets first; from then
// on our figures, the child's reply and the printed rows are matched by set index. A child that
// fails costs only the comparison.
struct Case {
  std::string input;
  std::string base;  // "" for none
};

// splitmix64: the same sequence on every platform and library.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    // The unsigned addition wraps modulo 2^64, and because the step is odd the state visits every
    // 64-bit value before it repeats.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must not be 0. The modulo favours low results slightly, which is
  // negligible for the small ranges used here.
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
  // percent(20) is true for draws 0 to 19 out of 0 to 99, so 0 never holds and 100 always does.
  bool percent(int p) { return below(100) < static_cast<size_t>(p); }
  // The array's length is deduced, so a table can grow without a count to update, though a new
  // length changes what later draws pick.
  template <class T, size_t N> const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  uint64_t state_;
};

constexpr const char* kWords[] = {
    "news",     "article",  "products", "search",  "user",     "profile",
    "images",   "static",   "assets",   "api",     "v1",       "v2",
    "docs",     "blog",     "2024",     "posts",   "category", "shop",
    "cart",     "checkout", "login",    "account", "settings", "help",
    "about",    "contact",  "feed",     "media",   "video",    "watch",
    "music",    "library",  "download", "files",   "report",   "index",
    "home",     "team",     "events",   "jobs",    "wiki",     "page",
    "comments", "thread",   "forum",    "topics",  "tags",     "share"};
constexpr const char* kSites[] = {
    "example",   "nuve",     "social",  "mail",   "maps",    "shop",
    "news-site", "cdn-host", "photos",  "travel", "weather", "bank",
    "univ",      "museum",   "library", "store",  "music",   "video"};
constexpr const char* kTlds[] = {"com",  "org",     "net",   "io",
                                 "de",   "fr",      "co.uk", "app",
                                 "test", "example", "jp",    "com.br"};
constexpr const char* kSubdomains[] = {"www.",    "www.",  "www.",  "",
                                       "",        "api.",  "cdn.",  "m.",
                                       "static.", "mail.", "blog.", "shop."};
// Mostly raw UTF-8 names, which the parser has to convert to their ASCII form; one entry is
// already in that xn-- form.
constexpr const char* kIdnHosts[] = {
    "bücher.example", "münchen.de",        "пример.испытание", "例え.テスト",
    "café.fr",        "日本語.jp",         "españa.com",       "ελληνικά.gr",
    "straße.de",      "xn--mnchen-3ya.de", "中文.中国",        "한국.kr"};
constexpr const char* kExtensions[] = {".html", ".php", ".js",   ".css",
                                       ".png",  ".jpg", ".json", ".svg"};
constexpr const char* kKeys[] = {"q",   "id",   "page", "utm_source",
                                 "ref", "sort", "lang", "utm_campaign",
                                 "s",   "v",    "t",    "filter"};

std::string word(Rng& rng) { return rng.pick(kWords); }

// Built digit by digit, so leading zeros are kept and the length is exact: 12 digits asked for are
// 12 characters.
std::string number(Rng& rng, size_t digits) {
  std::string out;
  for (size_t i = 0; i < digits; ++i)
    out += static_cast<char>('0' + rng.below(10));
  return out;
}

std::string host(Rng& rng) {
  // One draw is tested against rising bounds, so each share is the gap between neighbours: 5%
  // international names, 2% IPv4, 1% IPv6, 1% localhost and 91% composed names. Raising a bound
  // takes its share from the next kind.
  const size_t kind = rng.below(100);
  if (kind < 5) return rng.pick(kIdnHosts);
  if (kind < 7)
    return std::to_string(rng.below(223) + 1) + "." +
           std::to_string(rng.below(256)) + "." +
           std::to_string(rng.below(256)) + "." +
           std::to_string(rng.below(256));
  // The number is at most 9998, so its decimal digits, read as hexadecimal, fit one four-digit
  // IPv6 group.
  if (kind < 8) return "[2001:db8::" + std::to_string(rng.below(9999)) + "]";
  if (kind < 9) return "localhost";
  std::string h = rng.pick(kSubdomains);
  h += rng.pick(kSites);
  if (rng.percent(20)) h += "-" + word(rng);
  h += ".";
  h += rng.pick(kTlds);
  // Needs a lowercase ASCII letter in front, which each subdomain and site in the tables has; 'w'
  // becomes 'W', and the parser has to lower it again. A table entry starting with a digit would
  // break this.
  if (rng.percent(4)) h[0] = static_cast<char>(h[0] - 'a' + 'A');
  return h;
}

std::string path(Rng& rng) {
  std::string p;
  // Zero to five segments. With none and no file name added below, the path would be empty, and
  // the last step then makes it "/".
  const size_t segments = rng.below(6);
  for (size_t i = 0; i < segments; ++i) {
    p += '/';
    const size_t kind = rng.below(100);
    if (kind < 15)
      p += number(rng, 1 + rng.below(8));
    else if (kind < 18)
      p += "..";
    else if (kind < 21)
      p += word(rng) + " " + word(rng);  // encoded by the parser
    else if (kind < 23)
      p += "caf%C3%A9";
    else
      p += word(rng) + (rng.percent(20) ? "-" + word(rng) : "");
  }
  if (rng.percent(25)) p += "/" + word(rng) + rng.pick(kExtensions);
  // An empty path gets its slash without a percent draw, since || stops early. The result
  // therefore always starts with '/' and can directly follow a host or a port.
  if (p.empty() || rng.percent(15)) p += '/';
  return p;
}

std::string query(Rng& rng) {
  std::string q = "?";
  // One to five parameters, so a query is never a bare "?". Keys are drawn independently and may
  // repeat.
  const size_t params = 1 + rng.below(5);
  for (size_t i = 0; i < params; ++i) {
    if (i) q += '&';
    q += rng.pick(kKeys);
    q += '=';
    const size_t kind = rng.below(10);
    if (kind < 4)
      q += number(rng, 1 + rng.below(10));
    else if (kind < 5)
      q += word(rng) + " " + word(rng);
    else if (kind < 6)
      q += "%E2%9C%93";
    else
      q += word(rng);
  }
  return q;
}

std::string web_url(Rng& rng) {
  // Kinds 0 to 9 return early with mailto, data, file, blob and app URLs. The other 90 build a
  // hierarchical URL: 2 wss, 1 ftp, 15 http and 72 https.
  const size_t kind = rng.below(100);
  if (kind < 2) return "mailto:" + word(rng) + "@" + host(rng);
  if (kind < 4) {
    std::string data = "data:text/plain;base64,";
    const size_t n = 8 + rng.below(120);
    for (size_t i = 0; i < n; ++i)
      data += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
          [rng.below(64)];
    return data + "==";
  }
  if (kind < 7) {
    std::string f = rng.percent(30) ? "file:///C:/Users/" : "file:///home/";
    return f + word(rng) + path(rng);
  }
  if (kind < 8) return "blob:https://" + host(rng) + "/" + number(rng, 12);
  if (kind < 10) return "nuve-app://" + word(rng) + path(rng);

  std::string url;
  if (kind < 12)
    url = "wss://";
  else if (kind < 13)
    url = "ftp://";
  else if (kind < 28)
    url = "http://";
  else
    url = "https://";
  if (rng.percent(1)) url += word(rng) + ":" + number(rng, 6) + "@";
  url += host(rng);
  // Ports run from 1024 to 65023: within the 16-bit limit, and clear of the schemes' default
  // ports, which a parser drops from the result.
  if (rng.percent(6)) url += ":" + std::to_string(1024 + rng.below(64000));
  url += path(rng);
  if (rng.percent(40)) url += query(rng);
  if (rng.percent(15)) url += "#" + word(rng);
  return url;
}

std::vector<Case> make_corpus() {
  Rng rng(20240611);
  std::vector<Case> out;
  for (int i = 0; i < 10000; ++i) out.push_back({web_url(rng), ""});
  return out;
}

std::optional<std::vector<Case>> load_wpt(const std::string& dir) {
  std::ifstream file(dir + "/wpt/urltestdata.json", std::ios::binary);
  // A file that cannot be opened gives nullopt, and main goes on with the corpus alone. Malformed
  // JSON is different: json::parse throws here.
  if (!file) return std::nullopt;
  const json data = json::parse(file);
  std::vector<Case> out;
  for (const json& c : data) {
    // The list mixes test objects with plain strings that serve as remarks; only the objects are
    // cases.
    if (!c.is_object()) continue;
    out.push_back({c["input"], c["base"].is_null() ? "" : c["base"]});
  }
  return out;
}

// A rate of 0 means nothing has been measured yet; best() relies on that default.
struct Figures {
  double urls_per_second = 0;
  double median_ns = 0;
};

size_t g_sink = 0;  // keeps the parses from being optimised away

Figures measure_ours(const std::vector<Case>& cases) {
  // Bases are parsed once, as node's side gets them as URL objects.
  std::vector<std::optional<nuve::url::ParseResult>> bases(cases.size());
  // Slots line up with cases by index, and a case without a base leaves its slot empty. The vector
  // is not resized afterwards, so the pointers parse_one takes into it stay valid.
  for (size_t i = 0; i < cases.size(); ++i)
    if (!cases[i].base.empty())
      bases[i].emplace(nuve::url::parse(cases[i].base));
  auto parse_one = [&](size_t i) {
    // A base that is absent or failed to parse is passed as null, so the input is still parsed and
    // timed.
    const nuve::url::Url* base =
        bases[i] && bases[i]->ok() ? &bases[i]->value() : nullptr;
    const nuve::url::ParseResult r = nuve::url::parse(cases[i].input, base);
    // Reading href's size makes the result matter, and a failed parse adds 1 so that it counts
    // too.
    g_sink += r.ok() ? r->href().size() : 1;
  };

  for (int pass = 0; pass < 3; ++pass)  // warm caches
    for (size_t i = 0; i < cases.size(); ++i) parse_one(i);

  std::vector<double> pass_rates;
  for (int pass = 0; pass < 15; ++pass) {
    const auto start = Clock::now();
    for (size_t i = 0; i < cases.size(); ++i) parse_one(i);
    const std::chrono::duration<double> took = Clock::now() - start;
    // 10,000 URLs in 0.005 s give 2,000,000 URLs per second.
    pass_rates.push_back(cases.size() / took.count());
  }
  std::sort(pass_rates.begin(), pass_rates.end());

  // A single parse is short next to the cost and resolution of the clock, so 20 parses share one
  // pair of readings and the mean is kept.
  constexpr int kRepeat = 20;
  std::vector<double> per_url;
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto start = Clock::now();
    for (int k = 0; k < kRepeat; ++k) parse_one(i);
    const std::chrono::duration<double, std::nano> took = Clock::now() - start;
    per_url.push_back(took.count() / kRepeat);
  }
  // Only the middle element has to be in its sorted place, so a full sort is not needed. For
  // 10,000 values that is index 5000, the upper of the two middle ones.
  std::nth_element(per_url.begin(), per_url.begin() + per_url.size() / 2,
                   per_url.end());
  return {pass_rates[pass_rates.size() / 2], per_url[per_url.size() / 2]};
}

std::optional<json> measure_node(const std::string& node, const std::string& js,
                                 const json& sets) {
  // The process id keeps benchmarks running at the same time from overwriting each other's input.
  const auto file = std::filesystem::temp_directory_path() /
                    ("nuve_url_bench_" + std::to_string(getpid()) + ".json");
  {
    // The enclosing block closes the stream, which flushes the JSON to disk before the child is
    // started to read it.
    std::ofstream out(file, std::ios::binary);
    out << sets.dump();
  }
  const std::string command =
      "'" + node + "' '" + js + "' '" + file.string() + "'";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    // pclose waits for the child. A non-zero status discards whatever was printed, so a partial
    // reply is never parsed.
    if (pclose(pipe) != 0) output.clear();
  }
  // Must come after the wait above, as the child reads this file while it runs.
  std::filesystem::remove(file);
  if (output.empty()) return std::nullopt;
  // With exceptions off, unreadable output comes back as a discarded value, which the caller has
  // to check for besides nullopt.
  return json::parse(output, nullptr, false);
}

Figures best(const Figures& a, const Figures& b) {
  // Without this, the default median of 0 would win the minimum below and stay for good.
  if (a.urls_per_second == 0) return b;
  // The two figures are chosen separately and may come from different rounds: {100, 900} and {120,
  // 950} give {120, 900}.
  return {std::max(a.urls_per_second, b.urls_per_second),
          std::min(a.median_ns, b.median_ns)};
}

void print_row(const char* who, const Figures& f) {
  std::printf("  %-24s %12.0f URLs/s   median %7.0f ns/URL\n", who,
              f.urls_per_second, f.median_ns);
}

}  // namespace

int main(int argc, char** argv) {
  std::string testdata = NUVE_TESTDATA_DIR;
  std::string node = "node";
  std::string js = NUVE_URL_BENCH_JS;
  bool dump = false;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that is last and lacks its value fails the i + 1 test and ends in the usage
    // message. For --rounds, atoi turns text that is no number into 0, which is raised to 1.
    if (arg == "--testdata" && i + 1 < argc)
      testdata = argv[++i];
    else if (arg == "--node" && i + 1 < argc)
      node = argv[++i];
    else if (arg == "--js" && i + 1 < argc)
      js = argv[++i];
    else if (arg == "--rounds" && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--dump-corpus")
      dump = true;
    else {
      std::fprintf(stderr, "usage: url_bench [--testdata DIR] [--node PATH] "
                           "[--js PATH] [--rounds N] [--dump-corpus]\n");
      return 2;
    }
  }

  std::vector<std::pair<std::string, std::vector<Case>>> sets;
  sets.emplace_back("web corpus (10,000 URLs)", make_corpus());
  // Handled before the test data is looked for, so standard output carries nothing but the URLs.
  if (dump) {
    for (const Case& c : sets[0].second) std::cout << c.input << '\n';
    return 0;
  }
  // Reading the size beside std::move is sound: the move is only a cast, and the vector is emptied
  // inside emplace_back, after the name has been built.
  if (auto wpt = load_wpt(testdata))
    sets.emplace_back("urltestdata.json (" + std::to_string(wpt->size()) +
                          " cases)",
                      std::move(*wpt));
  else
    std::printf("urltestdata.json not found under %s/wpt: corpus only\n",
                testdata.c_str());

  json for_node = json::array();
  for (const auto& [name, cases] : sets) {
    json list = json::array();
    for (const Case& c : cases)
      list.push_back({c.input, c.base.empty() ? json() : json(c.base)});
    for_node.push_back({{"name", name}, {"cases", list}});
  }
  // Rounds alternate between us and node so that load from other processes
  // on the machine hits both alike; each side's best round is reported.
  std::vector<Figures> ours(sets.size());
  std::vector<std::optional<Figures>> theirs(sets.size());
  std::string version;
  for (int round = 0; round < rounds; ++round) {
    for (size_t s = 0; s < sets.size(); ++s)
      ours[s] = best(ours[s], measure_ours(sets[s].second));
    const std::optional<json> got = measure_node(node, js, for_node);
    // Replies are matched to sets by position, so a different count is rejected as a whole. The
    // break ends the rounds for both sides, and figures gathered so far are still printed.
    if (!got || got->is_discarded() || got->size() != sets.size()) {
      std::printf("node (%s) did not run %s: no reference figures\n",
                  node.c_str(), js.c_str());
      break;
    }
    for (size_t s = 0; s < sets.size(); ++s) {
      const json& t = (*got)[s];
      const Figures f{t["urls_per_second"], t["median_ns"]};
      // The first reply is stored as it is and later ones are merged, so an empty slot means node
      // never answered and the comparison is left out.
      theirs[s] = theirs[s] ? best(*theirs[s], f) : f;
      version = t["version"];
    }
  }

  std::printf("URL parse throughput, one core: URLs/s is the median of 15 "
              "passes, ns/URL the median URL; best of %d alternating "
              "rounds\n",
              rounds);
  for (size_t s = 0; s < sets.size(); ++s) {
    std::printf("%s\n", sets[s].first.c_str());
    print_row("nuve::url::parse", ours[s]);
    if (!theirs[s]) continue;
    print_row(("node " + version + " new URL").c_str(), *theirs[s]);
    // The divisions run opposite ways because a higher rate but a lower median is better; above 1
    // means ours is faster in both. Medians of 400 ns for us and 1000 ns for node print 2.50x.
    std::printf("  ratio: %.2fx the throughput, median %.2fx faster\n",
                ours[s].urls_per_second / theirs[s]->urls_per_second,
                theirs[s]->median_ns / ours[s].median_ns);
  }
  return g_sink == 0;  // never true; uses the sink
}
