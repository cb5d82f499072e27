#include "ombrix/data/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <sodium.h>

#include "plain_bytes.h"

namespace ombrix_data::json {

namespace {

// Integer literals with this many digits or more may not fit in 64 bits.
constexpr size_t LONG_INTEGER_DIGITS = 19;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_number_char(char c) {
  return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Whether no value in `value` stands deeper than MAX_NESTING below the top.
// The recursion stops one level past the limit, so it is bounded whatever
// the parser accepted.
bool within_nesting(simdjson::dom::element value, size_t depth) {
  if (depth > MAX_NESTING) return false;
  if (value.is_array()) {
    simdjson::dom::array items = value.get_array().value_unsafe();
    for (simdjson::dom::element item : items) {
      if (!within_nesting(item, depth + 1)) return false;
    }
  } else if (value.is_object()) {
    simdjson::dom::object members = value.get_object().value_unsafe();
    for (simdjson::dom::key_value_pair member : members) {
      if (!within_nesting(member.value, depth + 1)) return false;
    }
  }
  return true;
}

// Copy of `text` in which every integer literal (outside strings) with at
// least LONG_INTEGER_DIGITS digits gets a ".0" suffix, so that it is read as
// a double. The parser refuses integers beyond 64 bits that other readers of
// the format accept as doubles; all numbers are written as doubles anyway.
ombrix_core::SecretString widen_long_integers(std::string_view text) {
  ombrix_core::SecretString out;
  out.reserve(text.size() + 16);
  bool in_string = false;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < text.size()) {
        out += text[i + 1];
        i += 2;
        continue;
      }
      if (c == '"') in_string = false;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
      out += c;
      ++i;
      continue;
    }
    if (c != '-' && !is_digit(c)) {
      out += c;
      ++i;
      continue;
    }
    // A number token: copy it whole, then widen it if it is a long integer.
    size_t start = i;
    while (i < text.size() && is_number_char(text[i])) ++i;
    out.append(text.data() + start, i - start);
    size_t digits_start = text[start] == '-' ? start + 1 : start;
    size_t digits = i - digits_start;
    bool all_digits = digits > 0 && std::all_of(text.begin() + digits_start,
                                                text.begin() + i, is_digit);
    if (all_digits && digits >= LONG_INTEGER_DIGITS) out += ".0";
  }
  return out;
}

// The string buffer's size as the parser's document allocates it for its
// capacity: five thirds of the longest text it takes.
size_t string_buffer_size(const simdjson::dom::document& doc) {
  return SIMDJSON_ROUNDUP_N(5 * doc.capacity() / 3 + simdjson::SIMDJSON_PADDING, 64);
}

// How much of the string buffer a whole document's strings take. The parser
// writes them one after another in the order of the text, each as a 32-bit
// length, its bytes and a zero, and notes each one's place on its tape; so
// the last string on the tape ends the part in use. Wiping only that part
// spares faulting in and zeroing the rest of a buffer sized for the worst
// case, most of it never touched.
size_t used_string_bytes(const simdjson::dom::document& doc) {
  constexpr uint64_t kPayload = 0x00FFFFFFFFFFFFFFULL;
  const uint64_t* tape = doc.tape.get();
  // The first word is the root; its payload is the end of the tape.
  const size_t end = static_cast<size_t>(tape[0] & kPayload);
  for (size_t i = end; i-- > 1;) {
    if ((tape[i] >> 56) != '"') continue;
    const size_t offset = static_cast<size_t>(tape[i] & kPayload);
    uint32_t length = 0;
    std::memcpy(&length, doc.string_buf.get() + offset, sizeof length);
    return std::min(offset + sizeof length + length + 1, string_buffer_size(doc));
  }
  return 0;
}

// Writes an object's members in ascending byte order of their keys, each key
// once with the value of its last occurrence.
void append_object(ombrix_core::SecretString& out, simdjson::dom::object members) {
  std::vector<std::pair<std::string_view, simdjson::dom::element>> sorted;
  for (simdjson::dom::key_value_pair member : members) {
    sorted.emplace_back(member.key, member.value);
  }
  // Stable, so equal keys keep document order and the last one is the last.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  out += '{';
  bool first = true;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i + 1 < sorted.size() && sorted[i + 1].first == sorted[i].first) continue;
    if (!first) out += ", ";
    first = false;
    append_string(out, sorted[i].first);
    out += ": ";
    append_value(out, sorted[i].second);
  }
  out += '}';
}

void append_array(ombrix_core::SecretString& out, simdjson::dom::array items) {
  out += '[';
  bool first = true;
  for (simdjson::dom::element item : items) {
    if (!first) out += ", ";
    first = false;
    append_value(out, item);
  }
  out += ']';
}

}  // namespace

Parser::~Parser() { wipe(); }

simdjson::error_code Parser::parse_in_place(std::string_view text, simdjson::dom::element& out) {
  strings_ = Strings::kUnknown;
  const simdjson::error_code error = parser_.parse(text.data(), text.size(), false).get(out);
  if (error == simdjson::SUCCESS) strings_ = Strings::kOfDocument;
  return error;
}

void Parser::wipe() noexcept {
  simdjson::dom::document& doc = parser_.doc;
  if (strings_ != Strings::kNone && doc.string_buf && doc.capacity() > 0) {
    sodium_memzero(doc.string_buf.get(), strings_ == Strings::kOfDocument
                                             ? used_string_bytes(doc)
                                             : string_buffer_size(doc));
  }
  strings_ = Strings::kNone;
}

bool parse_padded(Parser& parser, std::string_view text, size_t capacity,
                  simdjson::dom::element& out) {
  // The parser skips a leading byte order mark, which is no JSON text.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return false;
  parser.wipe();
  if (capacity - text.size() < simdjson::SIMDJSON_PADDING) {
    // Copied, so that the parser never makes a copy of its own. The parser
    // keeps what it needs, so the copy goes at once: the merge holds two
    // parsers until it writes, and a copy of a document in each costs memory.
    ombrix_core::SecretString padded;
    padded.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    padded.assign(text);
    return parse(parser, padded, out);
  }
  simdjson::dom::element value;
  simdjson::error_code error = parser.parse_in_place(text, value);
  if (error == simdjson::NUMBER_ERROR || error == simdjson::BIGINT_ERROR) {
    ombrix_core::SecretString widened = widen_long_integers(text);
    widened.reserve(widened.size() + simdjson::SIMDJSON_PADDING);
    parser.wipe();
    // The parser keeps what it needs, so the widened text may go.
    error = parser.parse_in_place(widened, value);
  }
  if (error != simdjson::SUCCESS) return false;
  if (!within_nesting(value, 0)) return false;
  out = value;
  return true;
}

bool parse(Parser& parser, const ombrix_core::SecretString& text, simdjson::dom::element& out) {
  return parse_padded(parser, text, text.capacity(), out);
}

bool parse(Parser& parser, std::string_view text, simdjson::dom::element& out) {
  return parse_padded(parser, text, text.size(), out);
}

bool is_json(const ombrix_core::SecretString& text) {
  Parser parser;
  simdjson::dom::element value;
  return parse(parser, text, value);
}

bool is_json(std::string_view text) {
  Parser parser;
  simdjson::dom::element value;
  return parse(parser, text, value);
}

bool find_member(simdjson::dom::element value, std::string_view key,
                 simdjson::dom::element& out) {
  if (!value.is_object()) return false;
  simdjson::dom::object members = value.get_object().value_unsafe();
  bool found = false;
  for (simdjson::dom::key_value_pair member : members) {
    if (member.key == key) {
      out = member.value;
      found = true;
    }
  }
  return found;
}

ombrix_core::SecretString string_value(simdjson::dom::element value) {
  if (!value.is_string()) return ombrix_core::SecretString();
  return ombrix_core::SecretString(value.get_string().value_unsafe());
}

void append_string(ombrix_core::SecretString& out, std::string_view text) {
  out += '"';
  const char* const data = text.data();
  const size_t size = text.size();
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  while (true) {
    // Most bytes are copied unchanged up to the next one that may need an
    // escape.
    i = plain_bytes::skip(text, i);
    if (i == size) break;
    unsigned char c = static_cast<unsigned char>(data[i]);
    const char* escape = nullptr;
    size_t consumed = 1;
    char hex[7];
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\b': escape = "\\b"; break;
      case '\f': escape = "\\f"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      default:
        if (c < 0x20) {
          static const char digits[] = "0123456789abcdef";
          hex[0] = '\\'; hex[1] = 'u'; hex[2] = '0'; hex[3] = '0';
          hex[4] = digits[c >> 4]; hex[5] = digits[c & 0xf]; hex[6] = '\0';
          escape = hex;
        } else if (c == 0xe2 && i + 2 < size &&
                   static_cast<unsigned char>(data[i + 1]) == 0x80) {
          // U+2028 and U+2029 end lines in some script parsers.
          unsigned char last = static_cast<unsigned char>(data[i + 2]);
          if (last == 0xa8) escape = "\\u2028";
          if (last == 0xa9) escape = "\\u2029";
          consumed = 3;
        }
    }
    if (escape == nullptr) {
      ++i;
      continue;
    }
    out.append(data + run, i - run);
    out += escape;
    i += consumed;
    run = i;
  }
  out.append(data + run, size - run);
  out += '"';
}

void append_number(ombrix_core::SecretString& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // to_chars with a precision behaves as printf("%.17g") in the C locale,
  // whatever locale the host process has set.
  char buffer[32];
  std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
  out.append(buffer, result.ptr);
}

void append_value(ombrix_core::SecretString& out, simdjson::dom::element value) {
  switch (value.type()) {
    case simdjson::dom::element_type::ARRAY:
      append_array(out, value.get_array().value_unsafe());
      break;
    case simdjson::dom::element_type::OBJECT:
      append_object(out, value.get_object().value_unsafe());
      break;
    case simdjson::dom::element_type::STRING:
      append_string(out, value.get_string().value_unsafe());
      break;
    case simdjson::dom::element_type::INT64:
      append_number(out, static_cast<double>(value.get_int64().value_unsafe()));
      break;
    case simdjson::dom::element_type::UINT64:
      append_number(out, static_cast<double>(value.get_uint64().value_unsafe()));
      break;
    case simdjson::dom::element_type::DOUBLE:
      append_number(out, value.get_double().value_unsafe());
      break;
    case simdjson::dom::element_type::BOOL:
      out += value.get_bool().value_unsafe() ? "true" : "false";
      break;
    case simdjson::dom::element_type::NULL_VALUE:
      out += "null";
      break;
  }
}

}  // namespace ombrix_data::json
