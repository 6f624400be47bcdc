#ifndef NUVE_SHELL_PORT_WIRE_H_
#define NUVE_SHELL_PORT_WIRE_H_

// The bridge relay's message format (js/relay.js speaks the page side): the
// one reader and writer of it in C++. Backends hand the posted text over
// unread; the core reads it here; the fake backend writes it here, so tests
// and the fuzzer reach the reader that the engine feeds.
//
// A posted message is six lines of stamps, then the body:
//
//   <document URL>\n<document origin>\n<1 top frame | 0>\n
//   <ancestor origins as a JSON array>\n<document token>\n
//   <opener depth>\n<body>
//
// The body is one call {"id":N,"cmd":...,"args":...}, an array of them, or
// empty: a wait for the answers of the document's calls still running. The
// answer is [late, [id, 1, value] | [id, 0, error text], ...].

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuve::shell {

// Names one document of a webview: a random token its relay made when the
// document started. Listeners and late answers belong to it, and script
// evaluated for it acts only in it.
struct DocumentToken {
  std::string text;
  auto operator<=>(const DocumentToken&) const = default;
};

namespace wire {

// What the relay in the calling frame's private world saw of its document;
// page scripts cannot write it.
struct Stamps {
  std::string document_url;
  std::string document_origin;  // "null" when sandboxed
  bool top_frame = true;
  // The origins of the frames it sits in, nearest first, the top
  // document's last; the relay writes none for a top frame.
  std::vector<std::string> ancestor_origins;
  DocumentToken doc;
  // How many openers lead from the frame's top window to one that no page
  // opened: 0 in a webview of the program's, 1 in a popup, 2 in a popup's
  // popup. A popup's page posts through its opener's bridge (the engine
  // gives it its opener's content manager), so the backend tells the two
  // apart by this; a page that cuts its opener off counts as its opener's.
  int opener_depth = 0;
};

struct Message {
  Stamps stamps;
  std::string body;
};

// nullopt when `posted` is not of the form above. An ancestor list that is
// not a JSON array of strings names no frame.
std::optional<Message> read_message(std::string_view posted);
// The text read_message reads back; none of the stamps may hold a line
// break.
std::string write_message(const Stamps& stamps, std::string_view body);
// The opener depth alone, for a backend that must place a message before
// handing it over; 0 when `posted` names none.
int opener_depth(std::string_view posted);

// The id the relay read from the front of a call: {"id":N, first, digits
// only (at most 15), as the page API writes it. Both sides read it the same
// way, so a call answered by the shell is the call the relay took.
std::optional<int64_t> leading_id(std::string_view call);

// "[id,1,value]" or "[id,0,error]"; `value_json` is JSON text.
std::string answer_entry(int64_t id, bool ok, std::string_view value_json);
// [late, entries...]; `entries` are answer_entry texts, comma-separated.
std::string answers_text(size_t late, std::string_view entries);

struct Answer {
  int64_t id = 0;
  bool ok = false;
  std::string value;  // JSON text when ok, else the error text
};
struct Answers {
  uint64_t late = 0;
  std::vector<Answer> answers;
  size_t malformed = 0;  // entries not of the form above, skipped
};
// Reads answers_text; nullopt when its head is not [late, ...].
std::optional<Answers> read_answers(std::string_view text);

// One event for a document: its name, the page handler ids that hear it and
// the payload (JSON text, passed on as it is).
std::string event_message(std::string_view event, std::string_view ids_json,
                          std::string_view payload_json);
// The script, run in the shell's private world, that hands `messages` (a
// JSON array text of event_message texts) to document `doc` only.
std::string delivery_script(const DocumentToken& doc,
                            std::string_view messages_json);

}  // namespace wire
}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_WIRE_H_
