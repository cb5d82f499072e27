#ifndef OMBRIX_DATA_JSON_H
#define OMBRIX_DATA_JSON_H

#include <simdjson.h>

#include <string>
#include <string_view>

#include "ombrix/secret.h"

// JSON reading and writing with the rules of the document format:
// - reading: standard JSON only (no comments), one value with optional white
//   space around it, no value nested more than 200 levels below the top value,
//   valid UTF-8; a repeated object key counts with its last occurrence;
// - writing: the compact text form, members in ascending byte order of their
//   keys, ", " between items and ": " after keys.
namespace ombrix_data::json {

// Deepest level below the top value at which a value may stand.
constexpr size_t MAX_NESTING = 200;

// A JSON parser for texts that may hold secrets. The parser keeps the
// strings of the text it parsed, unescaped; they are wiped when it is
// destroyed or parses again. The text is never copied into memory of the
// parser's own that is freed unwiped.
class Parser {
 public:
  Parser() = default;
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Wipes the strings of the last text, keeping the parser's memory for
  // the next one.
  void clear() noexcept { wipe(); }

 private:
  friend bool parse_padded(Parser&, std::string_view, size_t, simdjson::dom::element&);
  // Parses in place as simdjson::dom::parser::parse() does, noting for
  // wipe() what the string buffer holds.
  simdjson::error_code parse_in_place(std::string_view text, simdjson::dom::element& out);
  void wipe() noexcept;

  // What the parser's string buffer holds: nothing since the last wipe, the
  // strings of a whole document (which tells where they end), or strings of
  // a parse that failed part way.
  enum class Strings { kNone, kOfDocument, kUnknown };

  simdjson::dom::parser parser_;
  Strings strings_ = Strings::kNone;
};

// Parses `text` into `out`. Returns false when the text is not JSON under the
// rules above. `out` refers into `parser` and is valid until the parser is
// destroyed or parses again. A text whose buffer has room for the parser's
// padding after it is read in place; any other is copied first.
bool parse(Parser& parser, const ombrix_core::SecretString& text, simdjson::dom::element& out);
bool parse(Parser& parser, std::string_view text, simdjson::dom::element& out);
inline bool parse(Parser& parser, const char* text, simdjson::dom::element& out) {
  return parse(parser, std::string_view(text), out);
}

// parse() of a text that `capacity` bytes of readable memory hold from its
// start on (at least its size).
bool parse_padded(Parser& parser, std::string_view text, size_t capacity,
                  simdjson::dom::element& out);

// True when `text` is one complete JSON value under the rules above.
bool is_json(const ombrix_core::SecretString& text);
bool is_json(std::string_view text);
inline bool is_json(const char* text) { return is_json(std::string_view(text)); }

// Looks up `key` in `value` when it is an object; the last occurrence of a
// repeated key wins. Returns false when `value` is no object or lacks the key.
bool find_member(simdjson::dom::element value, std::string_view key,
                 simdjson::dom::element& out);

// The text of a string value; the empty text for any other value.
ombrix_core::SecretString string_value(simdjson::dom::element value);

// Appends `text` as a quoted JSON string: \" \\ \b \f \n \r \t, other bytes
// below 0x20 as \u00xx, U+2028 and U+2029 as \u2028 and \u2029, all other
// bytes copied unchanged.
void append_string(ombrix_core::SecretString& out, std::string_view text);

// Appends a number as "%.17g" of its double value; non-finite as null.
void append_number(ombrix_core::SecretString& out, double value);

// Appends any parsed value in the compact form. Object members are written
// in ascending byte order of their keys, each key once with its last value.
void append_value(ombrix_core::SecretString& out, simdjson::dom::element value);

}  // namespace ombrix_data::json

#endif
