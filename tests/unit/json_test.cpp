/*
 * Tests the JSON writer, parser and member lookup against tables of inputs and exact output bytes.
 * The small helpers append to an empty SecretString and copy it to a std::string for comparison;
 * reformat() joins both halves by parsing a text and writing the value back. Parsed elements point
 * into memory held by their Parser, so a parser has to outlive its elements, and its next parse
 * invalidates them.
 */
#include "ombrix/data/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace json = ombrix_data::json;

namespace {

// The result includes the surrounding quotes, so the empty string gives two bytes.
std::string quoted(const std::string& text) {
  ombrix_core::SecretString out;
  json::append_string(out, text);
  return std::string(out);
}

// Feeds the writer directly, which reaches infinity and NaN, values that no accepted text parses
// to.
std::string number(double value) {
  ombrix_core::SecretString out;
  json::append_number(out, value);
  return std::string(out);
}

// Parses `text` and writes it back; "<refused>" when it does not parse.
std::string reformat(const std::string& text) {
  // Has to stay alive until append_value() has finished reading the element.
  ombrix_data::json::Parser parser;
  simdjson::dom::element value;
  // No JSON value starts with "<", so this marker cannot be mistaken for written output.
  if (!json::parse(parser, text, value)) return "<refused>";
  ombrix_core::SecretString out;
  json::append_value(out, value);
  return std::string(out);
}

std::string repeat(const std::string& part, size_t times) {
  std::string out;
  // Reserving once matters for the million-level texts, where the object openings alone take 5 MB.
  out.reserve(part.size() * times);
  for (size_t i = 0; i < times; ++i) out += part;
  return out;
}

// A scalar `depth` arrays below the top value.
std::string nested_arrays(size_t depth, const std::string& innermost) {
  // For example, depth 2 around "1" gives "[[1]]", and depth 0 gives the scalar alone.
  return repeat("[", depth) + innermost + repeat("]", depth);
}

// A scalar `depth` objects below the top value.
std::string nested_objects(size_t depth, const std::string& innermost) {
  // Depth 2 around "null" gives {"k": {"k": null}}, one member per level.
  return repeat("{\"k\": ", depth) + innermost + repeat("}", depth);
}

// A literal converted to std::string ends at its first NUL, so rows with a NUL byte pass an
// explicit length.
struct Case {
  std::string input;
  std::string expected;
};

TEST(JsonWriterTest, StringEscapes) {
  const std::vector<Case> cases = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"\x01\x1f\x0b", "\"\\u0001\\u001f\\u000b\""},
      {"\x1a", "\"\\u001a\""},
      {"line\xe2\x80\xa8sep\xe2\x80\xa9", "\"line\\u2028sep\\u2029\""},
      // Other three-byte forms starting like U+2028 are copied.
      {"\xe2\x80\xaa\xe2\x82\xac", "\"\xe2\x80\xaa\xe2\x82\xac\""},
      // A cut-off U+2028 at the end is copied as it is.
      {"x\xe2\x80", "\"x\xe2\x80\""},
      {"\x7f", "\"\x7f\""},
      {"\x80\xff caf\xc3\xa9", "\"\x80\xff caf\xc3\xa9\""},
      {"/<>'", "\"/<>'\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quoted(c.input), c.expected) << c.expected;
}

// The writer skips plain bytes a word at a time: a byte to escape, or one
// that only looks like it, must be found at every place in a word.
TEST(JsonWriterTest, StringEscapesAtEveryPlace) {
  // The last two pieces have to come through unchanged. E2 82 AC shares its first byte with
  // U+2028, which alone is no reason to escape.
  const std::vector<Case> pieces = {
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\n", "\\n"},
      {std::string("\0", 1), "\\u0000"},
      {"\x1f", "\\u001f"},
      {"\"\x01", "\\\"\\u0001"},
      {"\xe2\x80\xa9", "\\u2029"},
      {"\xe2\x82\xac", "\xe2\x82\xac"},
      {"\x7f\x80\xe1", "\x7f\x80\xe1"},
  };
  // 24 bytes make three 8-byte words, so the piece meets every offset in a word, with plain bytes
  // before and after it.
  const std::string plain = "abcdefghijklmnopqrstuvwx";
  for (const Case& piece : pieces) {
    // The bound is inclusive: at 24 the piece comes last, with nothing after it.
    for (size_t at = 0; at <= plain.size(); ++at) {
      const std::string before = plain.substr(0, at);
      const std::string after = plain.substr(at);
      EXPECT_EQ(quoted(before + piece.input + after),
                "\"" + before + piece.expected + after + "\"")
          << piece.expected << " at " << at;
    }
  }
}

TEST(JsonWriterTest, Numbers) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0"},
      {-0.0, "-0"},
      {42, "42"},
      {-7, "-7"},
      {2147483647, "2147483647"},
      {0.1, "0.10000000000000001"},
      {1.5, "1.5"},
      {1e21, "1e+21"},
      {1e-7, "9.9999999999999995e-08"},
      {12345678901234567890.0, "1.2345678901234567e+19"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(number(c.first), c.second) << c.second;
}

// Integers pass through double too, so large ones can change. 9007199254740993 is 2^53 + 1, which
// no double holds, and it comes back as 9007199254740992. In the array row the quoted digits stay
// text and only the bare number is rounded.
TEST(JsonWriterTest, ParsedNumbersPrintAsDoubles) {
  const std::vector<Case> cases = {
      {"-0", "0"},  // read as the integer zero
      {"-0.0", "-0"},
      {"-0e0", "-0"},
      {"17", "17"},
      {"1E2", "100"},
      {"0.1", "0.10000000000000001"},
      {"9007199254740993", "9007199254740992"},
      {"-9223372036854775808", "-9.2233720368547758e+18"},
      {"12345678901234567890", "1.2345678901234567e+19"},
      // Beyond 64 bits: read as doubles, not refused.
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775809", "-9.2233720368547758e+18"},
      {"123456789012345678901234", "1.2345678901234569e+23"},
      {"[\"123456789012345678901234\", -123456789012345678901234]",
       "[\"123456789012345678901234\", -1.2345678901234569e+23]"},
      {"1e-400", "0"},
      // Beyond the double range: not JSON here.
      {"1e400", "<refused>"},
      {"-1e400", "<refused>"},
      {"1" + repeat("0", 400), "<refused>"},
      // Malformed long numbers stay refused.
      {"0123456789012345678901", "<refused>"},
      {"12345678901234567890123.", "<refused>"},
  };
  for (const Case& c : cases) EXPECT_EQ(reformat(c.input), c.expected) << c.input;
}

TEST(JsonWriterTest, ValuesInCompactSortedForm) {
  const std::vector<Case> cases = {
      {"{}", "{}"},
      {"[]", "[]"},
      {"null", "null"},
      {" [true,false,null] ", "[true, false, null]"},
      {"{\"b\":1,\"a\":[1,{\"d\":2,\"c\":3}],\"B\":\"x\"}",
       "{\"B\": \"x\", \"a\": [1, {\"c\": 3, \"d\": 2}], \"b\": 1}"},
      // A repeated key is written once, with its last value, in key order.
      {"{\"z\":1,\"a\":2,\"z\":3,\"m\":4,\"a\":5}", "{\"a\": 5, \"m\": 4, \"z\": 3}"},
      // Keys sort by bytes: upper case, then lower case, then bytes >= 0x80.
      {"{\"\xc3\xa9\":1,\"e\":2,\"E\":3,\"\":4}",
       "{\"\": 4, \"E\": 3, \"e\": 2, \"\xc3\xa9\": 1}"},
      {"\"\\u0001\\u2028\\/\\u00e9\"", "\"\\u0001\\u2028/\xc3\xa9\""},
  };
  for (const Case& c : cases) EXPECT_EQ(reformat(c.input), c.expected) << c.input;
}

// White space may surround the value and a bare scalar is enough, but a second value or a comment
// makes the text invalid.
TEST(JsonParseTest, AcceptsOnlyOneStandardValue) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false},
      {" \n\t\r", false},
      {"not json", false},
      {"{", false},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"'single'", false},
      {"/* comment */ {}", false},
      {"{} // comment", false},
      {"{\"a\": /* c */ 1}", false},
      {"{} x", false},
      {"{}{}", false},
      {"1 2", false},
      {"NaN", false},
      {"\"\xff\"", false},             // invalid UTF-8
      {"\"tab\there\"", false},        // raw control byte inside a string
      {"\xef\xbb\xbf{}", false},        // a byte order mark is no JSON text
      {" \n\t{}\r\n ", true},
      {"5", true},
      {"\"text\"", true},
      {"null", true},
      {"[1, \"a\", {\"b\": null}]", true},
  };
  for (const auto& c : cases) EXPECT_EQ(json::is_json(c.first), c.second) << c.first;
}

TEST(JsonParseTest, NestingLimitBothSides) {
  const size_t limit = json::MAX_NESTING;
  // The rows are computed from the constant and would follow a change to it, so its value is
  // pinned here.
  ASSERT_EQ(limit, 200u);
  // An enclosing container uses up a level: the outer object plus limit - 1 arrays puts the 0 at
  // depth 200, which passes, and one more array puts it at 201, which is refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {nested_arrays(limit, "1"), true},
      {nested_arrays(limit + 1, "1"), false},
      // An empty container at the limit holds no value below it.
      {nested_arrays(limit, "[]"), true},
      {nested_arrays(limit, "{}"), true},
      {nested_arrays(limit + 1, "[]"), false},
      {nested_arrays(limit, "[0]"), false},
      {nested_arrays(limit, "\"s\""), true},
      {nested_arrays(limit + 1, "\"s\""), false},
      {nested_objects(limit, "null"), true},
      {nested_objects(limit + 1, "null"), false},
      {nested_objects(limit, "{}"), true},
      {nested_objects(limit + 1, "{}"), false},
      // The limit counts every level, wherever it stands in the document.
      {"{\"shallow\": 1, \"deep\": " + nested_arrays(limit - 1, "0") + "}", true},
      {"{\"shallow\": 1, \"deep\": " + nested_arrays(limit, "0") + "}", false},
      {"[1, 2, " + nested_objects(limit, "true") + "]", false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // The index names the row, as the texts themselves run to hundreds of characters.
    EXPECT_EQ(json::is_json(cases[i].first), cases[i].second) << "case " << i;
  }
}

// A parser that recursed once per level without a limit could exhaust the stack here. The second
// text is never closed, so it is malformed as well as too deep.
TEST(JsonParseTest, RefusesAbsurdNestingWithoutCrashing) {
  const size_t million = 1000000;
  EXPECT_FALSE(json::is_json(repeat("[", million) + repeat("]", million)));
  EXPECT_FALSE(json::is_json(repeat("[", million)));
  EXPECT_FALSE(json::is_json(repeat("{\"a\":", million) + "1" + repeat("}", million)));
}

TEST(JsonParseTest, ParsedValueOutlivesTheText) {
  ombrix_data::json::Parser parser;
  simdjson::dom::element value;
  {
    std::string text = "{\"key\": \"value held by the parser\"}";
    ASSERT_TRUE(json::parse(parser, text, value));
    // Overwrites the characters before the string dies, so an element still pointing into it would
    // show x's and not leftover text that happens to look right.
    text.assign(text.size(), 'x');
  }
  simdjson::dom::element member;
  ASSERT_TRUE(json::find_member(value, "key", member));
  EXPECT_EQ(json::string_value(member), "value held by the parser");
}

TEST(JsonLookupTest, FindMemberKeepsLastOccurrence) {
  ombrix_data::json::Parser parser;
  simdjson::dom::element object;
  // Lookup has to agree with the writer on repeated keys: the last value counts. The empty key is
  // an ordinary key that can be found.
  ASSERT_TRUE(json::parse(parser, "{\"a\": \"first\", \"b\": 2, \"a\": \"last\", \"\": 0}", object));
  simdjson::dom::element member;
  ASSERT_TRUE(json::find_member(object, "a", member));
  EXPECT_EQ(json::string_value(member), "last");
  EXPECT_TRUE(json::find_member(object, "", member));
  EXPECT_FALSE(json::find_member(object, "A", member));
  EXPECT_FALSE(json::find_member(object, "missing", member));

  simdjson::dom::element array;
  // Reusing the parser ends the life of object and member from the first parse; neither is read
  // after this.
  ASSERT_TRUE(json::parse(parser, "[{\"a\": 1}]", array));
  // A value that is not an object gives false, and the objects inside the array are not searched.
  EXPECT_FALSE(json::find_member(array, "a", member));
}

// An empty result does not tell an empty string from a value of another type. A NUL inside a
// string is kept, so the second row yields three bytes.
TEST(JsonLookupTest, StringValueOfOtherTypesIsEmpty) {
  ombrix_data::json::Parser parser;
  const std::vector<Case> cases = {
      {"\"text\"", "text"},
      {"\"a\\u0000b\"", std::string("a\0b", 3)},
      {"5", ""},
      {"true", ""},
      {"null", ""},
      {"[\"x\"]", ""},
      {"{\"x\": \"y\"}", ""},
  };
  for (const Case& c : cases) {
    // Declared inside the loop because each parse replaces what the previous element pointed to.
    simdjson::dom::element value;
    ASSERT_TRUE(json::parse(parser, c.input, value)) << c.input;
    EXPECT_EQ(json::string_value(value), c.expected) << c.input;
  }
}

}  // namespace
