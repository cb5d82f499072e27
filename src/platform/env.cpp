/*
 * Judges database names by Windows' file name rules and selects the platform layer that the
 * process uses. A name is checked first by its characters, then component by component between
 * slashes; the answer is null for an acceptable name, otherwise a static text with the reason.
 * env() returns the innermost ScopedEnv's replacement, or system_env() without one. That choice is
 * a plain global, so replace it only while no other thread calls env().
 */
#include "ombrix/platform/env.h"

#include <system_error>

namespace ombrix_platform {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices in every directory,
// also with an extension ("nul.txt"), and so do the superscript digits.
bool is_device_name(std::string_view component) {
  // Cuts at the first dot, then drops trailing spaces: "nul .tar.gz" is compared as "nul".
  const std::string_view stem = component.substr(0, component.find('.'));
  size_t end = stem.size();
  while (end > 0 && stem[end - 1] == ' ') --end;
  const std::string_view name = stem.substr(0, end);
  for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
    if (equals_ignoring_case(name, device)) return true;
  }
  if (name.size() >= 4 &&
      (equals_ignoring_case(name.substr(0, 3), "com") || equals_ignoring_case(name.substr(0, 3), "lpt"))) {
    // One digit or one two-byte superscript must be all that follows, so "com1" is refused while
    // "com10" and "com0" pass.
    const std::string_view number = name.substr(3);
    if (number.size() == 1 && number[0] >= '1' && number[0] <= '9') return true;
    // ¹ ² ³ in UTF-8.
    if (number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3") return true;
  }
  return false;
}

// A temporary file's form, the letters of ".tmp." in any case: the file
// system does not tell "a.TMP.x1y2z3" from "a.tmp.x1y2z3".
bool has_temporary_form_in_any_case(std::string_view component) {
  constexpr std::string_view kInfix = ".tmp.";
  constexpr size_t kSuffix = 6;
  // Keeps the subtraction below from wrapping; the shortest match has 11 characters.
  if (component.size() < kInfix.size() + kSuffix) return false;
  const std::string_view tail = component.substr(component.size() - kInfix.size() - kSuffix);
  if (!equals_ignoring_case(tail.substr(0, kInfix.size()), kInfix)) return false;
  for (const char c : tail.substr(kInfix.size())) {
    const bool alphanumeric =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alphanumeric) return false;
  }
  return true;
}

Env* current = nullptr;

}  // namespace

const char* windows_name_refusal(std::string_view name) {
  for (const char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte >= 1 && byte < 0x20) || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
        c == '<' || c == '>' || c == '|') {
      return "Invalid database name: Windows allows no \\ : * ? \" < > | or control character in a "
             "file name";
    }
  }
  size_t start = 0;
  while (true) {
    const size_t end = name.find('/', start);
    const std::string_view component =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // This also refuses "." and ".." as components; an empty one, as in "a//b", passes.
    if (!component.empty() && (component.back() == '.' || component.back() == ' ')) {
      return "Invalid database name: Windows drops a dot or space at the end of a file name";
    }
    if (is_device_name(component)) {
      return "Invalid database name: CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 name "
             "devices on Windows, also with an extension";
    }
    // Only the last component names the file, so a directory may have the temporary form.
    if (end == std::string_view::npos) {
      if (has_temporary_form_in_any_case(component)) {
        return "Invalid database name: it has the form of a database's temporary file (.tmp. and "
               "six letters or digits at its end)";
      }
      return nullptr;
    }
    start = end + 1;
  }
}

// Drops the error code: a failed read looks like a short one.
size_t ReadableFile::read_at(uint64_t offset, char* out, size_t count) {
  size_t filled = 0;
  read_at(offset, out, count, filled);
  return filled;
}

std::unique_ptr<ReadableFile> Env::open_readable(const std::string& path) {
  std::unique_ptr<ReadableFile> file;
  open_readable(path, file);
  return file;
}

// The generic category fits because the platform layers answer errno values, on Windows too.
std::string error_text(int error) { return std::generic_category().message(error); }

Env& env() { return current != nullptr ? *current : system_env(); }

// Saves the former choice before replacing it, so scopes nest and must end in reverse order;
// `replacement` is not owned and must outlive the scope.
ScopedEnv::ScopedEnv(Env& replacement) : previous_(current) { current = &replacement; }

ScopedEnv::~ScopedEnv() { current = previous_; }

}  // namespace ombrix_platform
