#ifndef OMBRIX_DATA_JSON_H
#define OMBRIX_DATA_JSON_H

#include <simdjson.h>

#include <string>
#include <string_view>

// JSON reading and writing with the rules of the document format:
// - reading: standard JSON only (no comments), one value with optional white
//   space around it, no value nested more than 200 levels below the top value,
//   valid UTF-8; a repeated object key counts with its last occurrence;
// - writing: the compact text form, members in ascending byte order of their
//   keys, ", " between items and ": " after keys.
namespace ombrix_data::json {

// Deepest level below the top value at which a value may stand.
constexpr size_t MAX_NESTING = 200;

// Parses `text` into `out`. Returns false when the text is not JSON under the
// rules above. `out` refers into `parser` and is valid until the parser is
// destroyed or parses again.
bool parse(simdjson::dom::parser& parser, const std::string& text,
           simdjson::dom::element& out);

// True when `text` is one complete JSON value under the rules above.
bool is_json(const std::string& text);

// Looks up `key` in `value` when it is an object; the last occurrence of a
// repeated key wins. Returns false when `value` is no object or lacks the key.
bool find_member(simdjson::dom::element value, std::string_view key,
                 simdjson::dom::element& out);

// The text of a string value; the empty text for any other value.
std::string string_value(simdjson::dom::element value);

// Appends `text` as a quoted JSON string: \" \\ \b \f \n \r \t, other bytes
// below 0x20 as \u00xx, U+2028 and U+2029 as \u2028 and \u2029, all other
// bytes copied unchanged.
void append_string(std::string& out, std::string_view text);

// Appends a number as "%.17g" of its double value; non-finite as null.
void append_number(std::string& out, double value);

// Appends any parsed value in the compact form. Object members are written
// in ascending byte order of their keys, each key once with its last value.
void append_value(std::string& out, simdjson::dom::element value);

}  // namespace ombrix_data::json

#endif
