/*
 * Checks two helpers that work on JSON as text, without building a document from it. The first
 * cuts out the value of a top-level member exactly as it was written, and the second replaces
 * escapes for unpaired surrogates. The cases therefore compare raw text, including input that ends
 * too early.
 */
#include "shell/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace nuve::shell {
namespace {

TEST(MemberText, FindsTheValueAsWritten) {
  struct Case {
    const char* json;
    const char* key;
    std::optional<std::string> text;
  };
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const Case kCases[] = {
      {R"({"a":1,"payload":{"z":1,"a":[2,"}"]},"b":2})", "payload",
       R"({"z":1,"a":[2,"}"]})"},
      {R"( { "payload" :  "x,\"y\"}"  } )", "payload", R"("x,\"y\"}")"},
      {R"({"payload":null})", "payload", "null"},
      {R"({"payload":-1.5e3,"x":[]})", "payload", "-1.5e3"},
      {R"({"p\u0061yload":true})", "payload", "true"},
      {R"({"payload":1,"payload":2})", "payload", "2"},
      {R"({"x":{"payload":1}})", "payload", std::nullopt},
      {R"({})", "payload", std::nullopt},
      {R"([1,{"payload":1}])", "payload", std::nullopt},
      {R"("payload")", "payload", std::nullopt},
      {R"({"payload":)", "payload", std::nullopt},
      {R"({"payload":[1,2)", "payload", std::nullopt},
      {R"({"payload":"unterminated)", "payload", std::nullopt},
      {"", "payload", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    const auto found = member_text(c.json, c.key);
    ASSERT_EQ(found.has_value(), c.text.has_value());
    if (found) {
      EXPECT_EQ(std::string(*found), *c.text);
    }
  }
  // Depth costs no stack.
  const std::string nested = R"({"payload":)" + deep + "}";
  // A scanner that called itself for each bracket would go 100,000 calls deep here.
  EXPECT_EQ(member_text(nested, "payload")->size(), deep.size());
}

TEST(WithoutLoneSurrogates, ReplacesOnlyUnpairedEscapesInStrings) {
  struct Case {
    const char* json;
    std::optional<std::string> replaced;  // nullopt: nothing to replace
  };
  const Case kCases[] = {
      {R"(["\ud800"])", R"(["\ufffd"])"},
      {R"(["\udc00x"])", R"(["\ufffdx"])"},
      {R"(["\uD83D\uDE00"])", std::nullopt},     // a pair
      {R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},
      {R"(["\\ud800"])", std::nullopt},          // an escaped backslash
      {R"({"\ud800":"\ue000"})", R"({"\ufffd":"\ue000"})"},
      {R"(["\u00e9\n\"\ud800"])", R"(["\u00e9\n\"\ufffd"])"},
      {R"(["\ud800)", R"(["\ufffd)"},            // cut short: still bounded
      {R"(["\ud8)", std::nullopt},
      {R"(["plain"])", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(without_lone_surrogates(c.json), c.replaced);
  }
}

}  // namespace
}  // namespace nuve::shell
