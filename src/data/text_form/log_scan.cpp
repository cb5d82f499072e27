// The scan of a change log already in the written form.
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "../plain_bytes.h"
#include "ombrix/data/text_form.h"

namespace ombrix_data {

namespace {

// The escape that the string writer uses for the control character `c`.
bool is_written_control_escape(std::string_view escape, unsigned char c) {
  switch (c) {
    case '\b': return escape == "b";
    case '\f': return escape == "f";
    case '\n': return escape == "n";
    case '\r': return escape == "r";
    case '\t': return escape == "t";
    default: break;
  }
  static const char digits[] = "0123456789abcdef";
  const char hex[] = {'u', '0', '0', digits[c >> 4], digits[c & 0xf]};
  return escape == std::string_view(hex, sizeof hex);
}

// The largest count of microseconds that the reader takes back unchanged
// (the largest 64-bit count of nanoseconds), as the writer prints it.
constexpr std::string_view kMaxTimeDigits = "9223372036854775";

// A cursor over the text; every step either matches and moves on or fails.
class Cursor {
 public:
  explicit Cursor(std::string_view text, size_t at = 0) : text_(text), at_(at) {}

  size_t at() const { return at_; }
  bool at_end() const { return at_ == text_.size(); }

  // Literals are compared with a length known when compiling, which the
  // compiler turns into a few word comparisons.
  template <size_t N>
  bool literal(const char (&expected)[N]) {
    constexpr size_t length = N - 1;
    if (text_.size() - at_ < length || std::memcmp(text_.data() + at_, expected, length) != 0) {
      return false;
    }
    at_ += length;
    return true;
  }

  // A string exactly as the string writer gives it: its escapes and only
  // those. `content` is the text between the quotes; `escaped` tells whether
  // it holds an escape (and so differs from the string's value).
  bool written_string(std::string_view& content, bool& escaped) {
    if (!literal("\"")) return false;
    const size_t start = at_;
    escaped = false;
    while (at_ < text_.size()) {
      // Most bytes stand for themselves up to the next one to look at.
      at_ = plain_bytes::skip(text_, at_);
      if (at_ == text_.size()) break;
      const unsigned char c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        content = text_.substr(start, at_ - start);
        ++at_;
        return true;
      } else if (c == 0xe2) {
        // The parser checked the UTF-8, so two more bytes follow.
        if (text_.compare(at_, 3, "\xe2\x80\xa8") == 0 ||
            text_.compare(at_, 3, "\xe2\x80\xa9") == 0) {
          return false;
        }
        ++at_;
      } else if (c == '\\') {
        if (!written_escape()) return false;
        escaped = true;
      } else {
        return false;  // a raw control character: the parser refuses it anyway
      }
    }
    return false;
  }

  bool written_string() {
    std::string_view ignored;
    bool escaped = false;
    return written_string(ignored, escaped);
  }

  // A time stamp as the writer prints whole microseconds: an optional minus,
  // then 0 or digits without a leading zero, within quotes.
  bool time() {
    if (!literal("\"")) return false;
    const bool negative = literal("-");
    const size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    const size_t digits = at_ - start;
    if (digits == 0 || digits > kMaxTimeDigits.size()) return false;
    // Digit strings of one length compare as their numbers do.
    if (digits == kMaxTimeDigits.size() && text_.substr(start, digits) > kMaxTimeDigits) {
      return false;
    }
    if (text_[start] == '0' && (digits > 1 || negative)) return false;
    return literal("\"");
  }

  // One escape, at the backslash, as the string writer writes it.
  bool written_escape() {
    const std::string_view rest = text_.substr(at_ + 1);
    size_t length = 0;
    if (rest.empty()) return false;
    const char kind = rest[0];
    if (kind == '"' || kind == '\\') {
      length = 1;
    } else if (kind == 'u') {
      if (rest.compare(0, 5, "u2028") == 0 || rest.compare(0, 5, "u2029") == 0) {
        length = 5;
      } else if (rest.size() >= 5 && rest.compare(0, 3, "u00") == 0 &&
                 (rest[3] == '0' || rest[3] == '1')) {
        const unsigned char c = static_cast<unsigned char>(
            (rest[3] - '0') * 16 + (rest[4] >= 'a' ? rest[4] - 'a' + 10 : rest[4] - '0'));
        if (!is_written_control_escape(rest.substr(0, 5), c)) return false;
        length = 5;
      } else {
        return false;
      }
    } else {
      const unsigned char controls[] = {'\b', '\f', '\n', '\r', '\t'};
      const char letters[] = "bfnrt";
      for (int i = 0; i < 5 && length == 0; ++i) {
        if (kind == letters[i] && is_written_control_escape(rest.substr(0, 1), controls[i])) {
          length = 1;
        }
      }
      if (length == 0) return false;
    }
    at_ += 1 + length;
    return true;
  }

  // Skips one value of a text that the parser accepted: strings with their
  // escapes, nested objects and arrays, and anything else up to the next
  // separator at its level.
  bool skip_value() {
    int depth = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        while (at_ < text_.size() && text_[at_] != '"') at_ += text_[at_] == '\\' ? 2 : 1;
        if (at_ >= text_.size()) return false;
        ++at_;
      } else if (c == '{' || c == '[') {
        ++depth;
        ++at_;
      } else if (c == '}' || c == ']') {
        if (depth == 0) return true;
        --depth;
        ++at_;
      } else if (c == ',' && depth == 0) {
        return true;
      } else {
        ++at_;
      }
      if (depth == 0 && (c == '"' || c == '}' || c == ']')) return true;
    }
    return false;
  }

 private:
  std::string_view text_;
  size_t at_;
};

bool action(Cursor& cursor) {
  return cursor.literal("ADD\"") || cursor.literal("UPDATE\"") || cursor.literal("REMOVE\"");
}

// Properties in the written form: plain names strictly ascending, plain values.
bool properties(Cursor& cursor) {
  if (!cursor.literal("{")) return false;
  if (cursor.literal("}")) return true;
  std::string_view previous;
  bool first = true;
  do {
    // Names with escapes would need their values to be compared; they are
    // rare enough to be written anew.
    std::string_view name;
    bool escaped = false;
    if (!cursor.written_string(name, escaped) || escaped) return false;
    if (!first && !(previous < name)) return false;
    if (!cursor.literal(": ") || !cursor.written_string()) return false;
    previous = name;
    first = false;
  } while (cursor.literal(", "));
  return cursor.literal("}");
}

// One record exactly as append_record_json() writes it.
bool record(Cursor& cursor) {
  return cursor.literal("{\"action\": \"") && action(cursor) &&
         cursor.literal(", \"entry\": {\"edited\": ") && cursor.time() &&
         cursor.literal(", \"name\": ") && cursor.written_string() &&
         cursor.literal(", \"properties\": ") && properties(cursor) &&
         cursor.literal("}, \"entry_name\": ") && cursor.written_string() &&
         cursor.literal(", \"id\": ") && cursor.written_string() &&
         cursor.literal(", \"parent_id\": ") && cursor.written_string() &&
         cursor.literal(", \"t\": ") && cursor.time() && cursor.literal("}");
}

}  // namespace

LogText scan_log(std::string_view text) {
  LogText log;
  Cursor cursor(text);
  // The members before the log may be in any form: they are written anew.
  if (!cursor.literal("{\"edited\": ") || !cursor.skip_value() ||
      !cursor.literal(", \"entries\": ") || !cursor.skip_value() ||
      !cursor.literal(", \"log\": [")) {
    return log;
  }
  const size_t first_record = cursor.at();
  size_t earlier_end = first_record;
  size_t last_start = first_record;
  if (!cursor.literal("]")) {
    do {
      if (log.count > 0) earlier_end = cursor.at() - 2;  // before the ", "
      last_start = cursor.at();
      if (!record(cursor)) return log;
      ++log.count;
    } while (cursor.literal(", "));
    if (!cursor.literal("]")) return log;
  }
  const size_t log_end = cursor.at() - 1;  // at the "]"
  // One "name" after the log, and perhaps the time of a passphrase change,
  // and nothing else: the log scanned is the document's only one.
  if (!cursor.literal(", \"name\": ") || !cursor.skip_value()) return log;
  if (cursor.literal(", \"passphrase_changed\": ") && !cursor.skip_value()) return log;
  if (!cursor.literal("}") || !cursor.at_end()) return log;
  log.canonical = true;
  log.earlier = text.substr(first_record, earlier_end - first_record);
  log.last = text.substr(last_start, log_end - last_start);
  return log;
}

}  // namespace ombrix_data
