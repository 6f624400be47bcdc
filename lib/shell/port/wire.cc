/*
 * Reads and writes the texts that pass between the relay and the shell. read_message,
 * write_message and opener_depth depend on the same order and number of stamp lines, so a change
 * to one needs the others changed too. Answers are built by answer_entry, wrapped by answers_text
 * and read back by read_answers; event_message texts travel inside a delivery_script.
 */
#include "shell/port/wire.h"

#include <nlohmann/json.hpp>

#include "shell/json_text.h"

namespace nuve::shell::wire {
namespace {

constexpr size_t kStampLines = 6;
// Deeper chains than this are no popup of ours: one popup at a time per
// webview, and pages cannot open many in a row.
constexpr int kMaxOpenerDepth = 64;

// Gives 0 for whatever is not one or two digits with a value up to kMaxOpenerDepth: "7" gives 7
// and "64" gives 64, but "65", "100" and "-1" give 0.
int read_depth(std::string_view field) {
  if (field.empty() || field.size() > 2) return 0;
  int depth = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return 0;
    depth = depth * 10 + (c - '0');
  }
  return depth <= kMaxOpenerDepth ? depth : 0;
}

}  // namespace

std::optional<Message> read_message(std::string_view posted) {
  std::string_view fields[kStampLines];
  // Each pass cuts one line off the front of `posted`. What remains after the last is the body,
  // which may be empty or hold line breaks of its own.
  for (std::string_view& field : fields) {
    const size_t end = posted.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    field = posted.substr(0, end);
    posted.remove_prefix(end + 1);
  }
  Message message;
  Stamps& stamps = message.stamps;
  // The fields are views into the caller's text, so they are copied for the message to outlive it.
  stamps.document_url = std::string(fields[0]);
  stamps.document_origin = std::string(fields[1]);
  stamps.top_frame = fields[2] == "1";
  // A list the relay wrote as JSON; anything else names no frame. Read for
  // a top frame too: one that names ancestors is the core's to refuse.
  const nlohmann::json ancestors =
      nlohmann::json::parse(fields[3], nullptr, false);
  // Text that is not JSON parses to a discarded value, which is no array, so the list stays empty.
  if (ancestors.is_array()) {
    for (const nlohmann::json& origin : ancestors) {
      if (origin.is_string()) {
        stamps.ancestor_origins.push_back(origin.get<std::string>());
      }
    }
  }
  stamps.doc.text = std::string(fields[4]);
  stamps.opener_depth = read_depth(fields[5]);
  message.body = std::string(posted);
  return message;
}

std::string write_message(const Stamps& stamps, std::string_view body) {
  std::string text = stamps.document_url + '\n' + stamps.document_origin +
                     '\n' + (stamps.top_frame ? "1" : "0") + '\n' +
                     to_json_text(stamps.ancestor_origins) + '\n' +
                     stamps.doc.text + '\n' +
                     std::to_string(stamps.opener_depth) + '\n';
  text += body;
  return text;
}

int opener_depth(std::string_view posted) {
  // Skips the lines before the depth, which is the last stamp. Unlike read_message, this accepts a
  // depth with no line break after it.
  for (size_t line = 0; line + 1 < kStampLines; ++line) {
    const size_t end = posted.find('\n');
    if (end == std::string_view::npos) return 0;
    posted.remove_prefix(end + 1);
  }
  return read_depth(posted.substr(0, posted.find('\n')));
}

std::optional<int64_t> leading_id(std::string_view text) {
  constexpr std::string_view kStart = "{\"id\":";
  if (!text.starts_with(kStart)) return std::nullopt;
  int64_t id = 0;
  size_t i = kStart.size();
  // Fifteen digits cannot overflow an int64_t. A sixteenth would stand where the comma must be, so
  // such an id is refused and not cut short.
  for (; i < text.size() && i < kStart.size() + 15 && text[i] >= '0' &&
         text[i] <= '9';
       ++i) {
    id = id * 10 + (text[i] - '0');
  }
  if (i == kStart.size() || i >= text.size() || text[i] != ',') {
    return std::nullopt;
  }
  return id;
}

// For an error too, `value_json` must be encoded, as a JSON string: it goes in as it is, and
// read_answers accepts nothing else there.
std::string answer_entry(int64_t id, bool ok, std::string_view value_json) {
  std::string text = "[" + std::to_string(id) + (ok ? ",1," : ",0,");
  text += value_json;
  text += ']';
  return text;
}

std::string answers_text(size_t late, std::string_view entries) {
  std::string text = "[" + std::to_string(late);
  if (!entries.empty()) {
    text += ',';
    text += entries;
  }
  text += ']';
  return text;
}

std::optional<Answers> read_answers(std::string_view text) {
  const nlohmann::json reply = nlohmann::json::parse(text, nullptr, false);
  // The empty test must come before reply[0], which needs an element to be there.
  if (!reply.is_array() || reply.empty() || !reply[0].is_number_unsigned()) {
    return std::nullopt;
  }
  Answers answers;
  answers.late = reply[0].get<uint64_t>();
  for (size_t i = 1; i < reply.size(); ++i) {
    const nlohmann::json& entry = reply[i];
    // The array and size tests come first so that the indexing after them stays in range. A bad
    // entry is counted and the ones after it are still read.
    if (!entry.is_array() || entry.size() != 3 ||
        !entry[0].is_number_integer() || !(entry[1] == 0 || entry[1] == 1) ||
        (entry[1] == 0 && !entry[2].is_string())) {
      ++answers.malformed;
      continue;
    }
    const bool ok = entry[1] == 1;
    // A result goes back to JSON text, while an error loses its quotes: [7,0,"gone"] gives the
    // value gone.
    answers.answers.push_back(
        {entry[0].get<int64_t>(), ok,
         ok ? to_json_text(entry[2]) : entry[2].get<std::string>()});
  }
  return answers;
}

std::string event_message(std::string_view event, std::string_view ids_json,
                          std::string_view payload_json) {
  // Only the name is encoded here; the ids and payload must already be valid JSON.
  std::string text = "{\"event\":" + nlohmann::json(event).dump() + ",\"ids\":";
  text += ids_json;
  text += ",\"payload\":";
  text += payload_json;
  text += '}';
  return text;
}

std::string delivery_script(const DocumentToken& doc,
                            std::string_view messages_json) {
  // Both arguments go in as JSON string literals written by the encoder, so
  // no page-supplied text is ever spliced into script by hand.
  return "__nuveDeliver(" + to_json_text(doc.text) + "," +
         to_json_text(std::string(messages_json)) + ")";
}

}  // namespace nuve::shell::wire
