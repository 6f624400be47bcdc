// The relay's message format: what the core reads of a posted text, and
// the answers and deliveries it writes back.

#include "shell/port/wire.h"

#include <gtest/gtest.h>

#include <string_view>

namespace nuve::shell::wire {
namespace {

using namespace std::string_literals;

TEST(Wire, WrittenMessagesReadBackField) {
  // Between them the rows hold both values of `top_frame`, no ancestor, one and two, an empty
  // `doc` and three different depths, so a stamp written to the wrong line would not read back
  // equal.
  const Stamps cases[] = {
      {"https://nuve.test/a?b#c", "https://nuve.test", true, {}, {"d0c"}, 0},
      {"https://nuve.test/f", "https://nuve.test", false,
       {"https://www.nuve.test", "https://nuve.test"}, {"t"}, 1},
      {"about:srcdoc", "null", false, {"https://evil.test"}, {""}, 2},
  };
  for (const Stamps& stamps : cases) {
    SCOPED_TRACE(stamps.document_url);
    // Bodies keep their line breaks and NULs: only the stamps are lines.
    const std::string body = "{\"id\":1,\"cmd\":\"a\nb\"}\0x"s;
    // The `s` suffix on the body matters: it keeps the text after the NUL, which a plain C string
    // would lose before the message is even written.
    auto read = read_message(write_message(stamps, body));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->stamps.document_url, stamps.document_url);
    EXPECT_EQ(read->stamps.document_origin, stamps.document_origin);
    EXPECT_EQ(read->stamps.top_frame, stamps.top_frame);
    EXPECT_EQ(read->stamps.ancestor_origins, stamps.ancestor_origins);
    EXPECT_EQ(read->stamps.doc, stamps.doc);
    EXPECT_EQ(read->stamps.opener_depth, stamps.opener_depth);
    // `opener_depth` takes the depth from the raw text without a `read_message` first, so the two
    // readers have to agree on the layout.
    EXPECT_EQ(opener_depth(write_message(stamps, body)), stamps.opener_depth);
    EXPECT_EQ(read->body, body);
  }
}

// Six lines, each closed by a line break, come before the body: the third is the top frame flag,
// the fourth the ancestors as a JSON list, the sixth the depth. A text is unreadable only when one
// of these lines is missing; a bad value in a line falls back to false, an empty list or 0.
TEST(Wire, PostedTextsAsARelayMightSendThem) {
  struct Case {
    std::string_view posted;
    bool readable;
    bool top;
    std::vector<std::string> ancestors;
    int depth;
    const char* why;
  } const kCases[] = {
      {"u\no\n1\n[]\nd\n0\n", true, true, {}, 0, "a wait: empty body"},
      {"u\no\n1\n[]\nd\n0\n{}", true, true, {}, 0, "a call"},
      {"u\no\n1\n[]\nd\n0", false, true, {}, 0, "five lines only"},
      {"", false, true, {}, 0, "nothing"},
      {"u\no\n0\n{\"a\":1}\nd\n0\n{}", true, false, {}, 0,
       "ancestors not a list"},
      {"u\no\n0\n[\"x\",1,null,\"y\"]\nd\n0\n{}", true, false, {"x", "y"},
       0, "only the strings of the list"},
      {"u\no\n0\n[broken\nd\n0\n{}", true, false, {}, 0,
       "ancestors not JSON"},
      {"u\no\n1\n[\"x\"]\nd\n0\n{}", true, true, {"x"}, 0,
       "read as written: the bridge refuses a top frame with ancestors"},
      {"u\no\nyes\n[]\nd\n0\n{}", true, false, {}, 0,
       "only \"1\" is the top frame"},
      {"u\no\n1\n[]\nd\n2\n{}", true, true, {}, 2, "a popup's popup"},
      {"u\no\n1\n[]\nd\n64\n{}", true, true, {}, 64, "the deepest read"},
      {"u\no\n1\n[]\nd\n65\n{}", true, true, {}, 0, "deeper: none"},
      {"u\no\n1\n[]\nd\n-1\n{}", true, true, {}, 0, "not a count"},
      {"u\no\n1\n[]\nd\n01x\n{}", true, true, {}, 0, "not digits only"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    auto read = read_message(c.posted);
    ASSERT_EQ(read.has_value(), c.readable);
    // Checked for unreadable texts too, where the depth is 0.
    EXPECT_EQ(opener_depth(c.posted), c.depth);
    // An unreadable text has no stamps, so `top` and `ancestors` mean nothing in those rows.
    if (!read) continue;
    EXPECT_EQ(read->stamps.top_frame, c.top);
    EXPECT_EQ(read->stamps.ancestor_origins, c.ancestors);
    EXPECT_EQ(read->stamps.opener_depth, c.depth);
  }
}

// The id is found by its place at the very start, not by parsing the JSON, so a space or another
// key in front yields none. Fifteen digits are the limit, which keeps ids under 2^53, where a
// JavaScript number is still exact.
TEST(Wire, LeadingIds) {
  struct Case {
    std::string_view call;
    std::optional<int64_t> id;
  } const kCases[] = {
      {R"({"id":7,"cmd":"x"})", 7},
      {R"({"id":999999999999999,"cmd":"x"})", 999999999999999},
      {R"({"id":9999999999999999,"cmd":"x"})", std::nullopt},  // 16 digits
      {R"({"id":7})", std::nullopt},                           // nothing after
      {R"({"id":,"cmd":"x"})", std::nullopt},
      {R"({"id":-1,"cmd":"x"})", std::nullopt},
      {R"({ "id":7,"cmd":"x"})", std::nullopt},  // not as the page API writes
      {R"({"cmd":"x","id":7})", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(leading_id(c.call), c.id);
  }
}

TEST(Wire, AnswersReadBackAndBrokenOnesAreCounted) {
  const std::string text =
      answers_text(2, answer_entry(1, true, R"({"a":[1,"\u2028"]})") + "," +
                          answer_entry(2, false, R"("refused")"));
  auto read = read_answers(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->late, 2u);
  ASSERT_EQ(read->answers.size(), 2u);
  EXPECT_EQ(read->answers[0].id, 1);
  EXPECT_TRUE(read->answers[0].ok);
  EXPECT_EQ(read->answers[1].value, "refused");
  EXPECT_FALSE(read->answers[1].ok);
  // With no entries the count stands alone, without a trailing comma.
  EXPECT_EQ(answers_text(0, ""), "[0]");

  // The list must open with a count that is not negative; otherwise nothing is read at all.
  EXPECT_FALSE(read_answers("[]"));
  EXPECT_FALSE(read_answers("[-1]"));
  EXPECT_FALSE(read_answers("{\"late\":0}"));
  // Broken entries are counted and passed over, the rest still read. Here the four are a failure
  // whose value is no string, a flag of 2, an entry without a value and a bare string; only
  // `[4,1,null]` remains.
  auto broken = read_answers(R"([0,[1,0,5],[2,2,"x"],[3,1],"x",[4,1,null]])");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->malformed, 4u);
  ASSERT_EQ(broken->answers.size(), 1u);
  EXPECT_EQ(broken->answers[0].value, "null");
}

TEST(Wire, DeliveriesCarryPageTextOnlyAsJsonStrings) {
  const std::string script = delivery_script(
      {"d\"oc"},
      "[" + event_message("nuve-nav", "[1,2]", R"("</script>\u2028")") + "]");
  EXPECT_EQ(script,
            R"(__nuveDeliver("d\"oc","[{\"event\":\"nuve-nav\",\"ids\":[1,2],)"
            R"(\"payload\":\"</script>\\u2028\"}]"))");
}

}  // namespace
}  // namespace nuve::shell::wire
