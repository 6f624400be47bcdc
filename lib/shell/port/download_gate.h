#ifndef NUVE_SHELL_PORT_DOWNLOAD_GATE_H_
#define NUVE_SHELL_PORT_DOWNLOAD_GATE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Downloads that a foreign page starts on its own. A page of another site
// in a webview of ours is never admitted, but it still drives the engine:
// hidden frames answering with attachments would fill the download folder
// without the user doing anything. So, as browsers do, a download that no
// click of the user's started is held, and the user is asked once per page
// whether that page may download files; a page that was blocked stays
// blocked until its document goes. Downloads the user clicked, and those
// of the site's own pages, go at once.

namespace nuve::shell {

class DownloadGate {
 public:
  // What the engine told of recent navigations, frames included, that are
  // kept to match a download to its start: a busy page asks about many.
  static constexpr size_t kMaxTold = 64;
  // Downloads one page may have waiting for the answer; beyond these, its
  // downloads are refused at once.
  static constexpr size_t kMaxHeld = 32;

  enum class Start { kGo, kHold, kRefuse };
  struct Verdict {
    Start start = Start::kGo;
    // This download is the first one held: ask the user now.
    bool ask = false;
  };

  // The engine asked about a navigation of the page (any frame) to `url`;
  // `gesture`: the user's click or key started it.
  void told(std::string url, bool gesture);
  // Download `id` of `url` starts in a page that is `trusted` (one of the
  // site's, or a load the shell itself asked for). A download counts as
  // the user's when the latest navigation told for its address carried a
  // gesture; that navigation is used up by it.
  Verdict admit(uint64_t id, const std::string& url, bool trusted);
  // The user's answer. Returns the held downloads, which go on `allow` and
  // are to be cancelled otherwise.
  std::vector<uint64_t> answer(bool allow);
  // The page's document is gone (another one committed): its held
  // downloads are returned, to be cancelled, and the next page starts over.
  std::vector<uint64_t> page_gone();
  // A held download ended by itself.
  void forget(uint64_t id);

  // The question is open.
  bool asking() const { return state_ == State::kAsking; }

 private:
  enum class State { kUnasked, kAsking, kAllowed, kBlocked };
  struct Told {
    std::string url;
    bool gesture = false;
  };
  bool take_gesture(const std::string& url);

  State state_ = State::kUnasked;
  std::vector<Told> told_;
  std::vector<uint64_t> held_;
};

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_DOWNLOAD_GATE_H_
