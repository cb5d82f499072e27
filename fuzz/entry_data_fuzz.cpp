// Fuzzes the entry data that createEntry and editEntry take, through the JSON
// layer that the commands use on it.
//
// Properties:
// - the compact text that append_value() writes for any accepted value
//   parses again, and writing that value again gives the same text, except
//   that a negative zero written as "-0" reads back as the integer 0 (as the
//   reference reader does: a number without fraction or exponent is an
//   integer); from then on the text is stable;
// - is_json() agrees with parse();
// - the entry built from the four members (as the commands build it) writes
//   an entry object that reads back to an equal entry with the same text.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "object_model.h"
#include "ombrix/data/data.h"
#include "ombrix/data/json.h"

namespace {

namespace json = ombrix_data::json;

ombrix_core::SecretString member_text(simdjson::dom::element object, const char* key) {
  simdjson::dom::element value;
  return json::find_member(object, key, value) ? json::string_value(value)
                                               : ombrix_core::SecretString();
}

ombrix_core::SecretString compact(simdjson::dom::element value) {
  ombrix_core::SecretString out;
  json::append_value(out, value);
  return out;
}

// Whether the "-" at `i` of a compact text starts the number token "-0".
bool is_negative_zero(const std::string& text, size_t i) {
  if (i + 1 >= text.size() || text[i + 1] != '0') return false;
  const bool starts = i == 0 || text[i - 1] == ' ' || text[i - 1] == '[';
  const size_t next = i + 2;
  const bool ends = next == text.size() || text[next] == ',' || text[next] == ']' ||
                    text[next] == '}';
  return starts && ends;
}

// `text` (a compact text) with every number token "-0" written as "0".
std::string without_negative_zero(const std::string& text) {
  std::string out;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\') {
        out += text[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') in_string = true;
    if (c == '-' && is_negative_zero(text, i)) continue;
    out += c;
  }
  return out;
}

void check_entry(simdjson::dom::element data) {
  const ombrix_data::DataEntry entry(std::string(member_text(data, "entry_name")),
                                     {{"notes", member_text(data, "notes")},
                                      {"password", member_text(data, "password")},
                                      {"username", member_text(data, "username")}});
  const ombrix_core::SecretString written = entry.to_json();

  ombrix_data::json::Parser parser;
  simdjson::dom::element parsed;
  FUZZ_CHECK(json::parse(parser, written, parsed));
  const ombrix_data::DataEntry read_back(parsed);
  FUZZ_CHECK(read_back == entry);
  FUZZ_CHECK(read_back.edited == entry.edited);
  FUZZ_CHECK(read_back.to_json() == written);
  // The writer of whole values and the entry writer agree on the text form.
  FUZZ_CHECK(compact(parsed) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  ombrix_data::json::Parser parser;
  simdjson::dom::element value;
  const bool accepted = json::parse(parser, input, value);
  FUZZ_CHECK(json::is_json(input) == accepted);
  if (!accepted) return 0;

  const std::string first(compact(value));
  ombrix_data::json::Parser second_parser;
  simdjson::dom::element second_value;
  FUZZ_CHECK(json::parse(second_parser, first, second_value));
  const std::string second(compact(second_value));
  FUZZ_CHECK(second == without_negative_zero(first));
  ombrix_data::json::Parser third_parser;
  simdjson::dom::element third_value;
  FUZZ_CHECK(json::parse(third_parser, second, third_value));
  FUZZ_CHECK(compact(third_value) == second);

  check_entry(value);
  return 0;
}
