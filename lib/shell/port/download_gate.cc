/*
 * Matches downloads to navigations by address and keeps one permission state per page. A
 * navigation has to be told before its download is admitted for its gesture to count; held ids are
 * handed back by the answer or the page's end, and the caller acts on them.
 */
#include "shell/port/download_gate.h"

#include <algorithm>
#include <utility>

namespace nuve::shell {

void DownloadGate::told(std::string url, bool gesture) {
  // Leaves one record per address, so the latest gesture wins and a repeat does not push out
  // another address.
  std::erase_if(told_, [&](const Told& t) { return t.url == url; });
  if (told_.size() >= kMaxTold) told_.erase(told_.begin());
  told_.push_back({std::move(url), gesture});
}

bool DownloadGate::take_gesture(const std::string& url) {
  auto it = std::find_if(told_.begin(), told_.end(),
                         [&](const Told& t) { return t.url == url; });
  if (it == told_.end()) return false;
  const bool gesture = it->gesture;
  told_.erase(it);
  return gesture;
}

DownloadGate::Verdict DownloadGate::admit(uint64_t id, const std::string& url,
                                          bool trusted) {
  // Taken before `trusted` is looked at, so a trusted download uses up its record too.
  const bool by_user = take_gesture(url);
  if (trusted || by_user) return {Start::kGo, false};
  switch (state_) {
    case State::kAllowed:
      return {Start::kGo, false};
    case State::kBlocked:
      return {Start::kRefuse, false};
    case State::kUnasked:
      state_ = State::kAsking;
      held_.push_back(id);
      return {Start::kHold, true};
    case State::kAsking:
      if (held_.size() >= kMaxHeld) return {Start::kRefuse, false};
      held_.push_back(id);
      return {Start::kHold, false};
  }
  return {Start::kRefuse, false};
}

std::vector<uint64_t> DownloadGate::answer(bool allow) {
  if (state_ != State::kAsking) return {};
  state_ = allow ? State::kAllowed : State::kBlocked;
  return std::exchange(held_, {});
}

std::vector<uint64_t> DownloadGate::page_gone() {
  state_ = State::kUnasked;
  told_.clear();
  return std::exchange(held_, {});
}

// Keeps a later answer from returning an ended download; the question stays open even if none is
// left.
void DownloadGate::forget(uint64_t id) { std::erase(held_, id); }

}  // namespace nuve::shell
