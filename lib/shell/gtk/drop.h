#ifndef NUVE_SHELL_GTK_DROP_H_
#define NUVE_SHELL_GTK_DROP_H_

#include <string>
#include <string_view>
#include <vector>

// Files and links dropped on a webview. The engine hands a drop to the
// page and, when the page does not take it, loads the first dropped
// address in the main frame: a navigation of kind "other", without a user
// gesture and without a Referer, to the very address (measured on
// WebKitGTK 2.50, for file: and https: addresses). The shell takes file
// drops for itself, so that load is refused; a dropped link is told to the
// window's navigation decision as such.

namespace nuve::shell::gtk {

// The URIs of a text/uri-list, in order: comments and blank lines skipped,
// CR LF or LF line ends.
std::vector<std::string> uri_list_entries(std::string_view text);

// The local file path `uri` names, or "" when it names none: not a file:
// URI, a host other than "localhost", or an escape that does not decode.
std::string local_path(const std::string& uri);

// The dropped addresses whose load the engine may still start on its own.
// Armed at a drop, disarmed once the engine asked to load one, or the
// webview starts any other load.
class DropGuard {
 public:
  // Keeps the URIs among `uris` (normalised as the engine writes them):
  // the file: ones to refuse, the others to recognise.
  void arm(const std::vector<std::string>& uris);
  void disarm() {
    armed_.clear();
    links_.clear();
  }
  bool armed() const { return !armed_.empty() || !links_.empty(); }

  // Whether a main-frame navigation to `uri` is the engine loading a
  // dropped file: an armed address, reached by navigation of kind "other"
  // without a user gesture (a click on a link to the same file passes).
  // A refusal disarms the guard.
  bool refuse(std::string_view uri, bool kind_other, bool user_gesture);
  // Whether a navigation to `uri` is the engine loading a dropped link
  // (not a file), read the same way. A match disarms the guard.
  bool dropped_link(std::string_view uri, bool kind_other, bool user_gesture);

 private:
  std::vector<std::string> armed_;  // file: addresses
  std::vector<std::string> links_;  // the others
};

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_DROP_H_
