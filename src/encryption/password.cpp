#include "ombrix/encryption/password.h"

#include <sodium.h>

#include <algorithm>

#include "ombrix/encryption/encryption.h"
#include "ombrix/failure.h"

namespace ombrix_enc {

namespace {

// The length of the well-formed UTF-8 character at the start of `bytes`
// (`size` > 0 bytes), or 1 when none starts there.
size_t character_length(const unsigned char* bytes, size_t size) {
  const unsigned char lead = bytes[0];
  size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 1;
  }
  if (size < length) return 1;
  if (bytes[1] < low || bytes[1] > high) return 1;
  for (size_t i = 2; i < length; ++i) {
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 1;
  }
  return length;
}

// Where each character of `text` starts, followed by the text's length.
std::vector<size_t> character_starts(const std::vector<char>& text) {
  std::vector<size_t> starts;
  starts.reserve(text.size() + 1);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t at = 0; at < text.size(); at += character_length(bytes + at, text.size() - at)) {
    starts.push_back(at);
  }
  starts.push_back(text.size());
  return starts;
}

}  // namespace

std::string generate_password(uint32_t size, std::vector<char> population) {
  if (size > MAX_PASSWORD_SIZE) {
    throw ombrix_core::Failure(ombrix_core::FailureKind::kSize, "Password size must not exceed 1048576");
  }
  if (std::find(population.begin(), population.end(), '\0') != population.end()) {
    // A drawn zero would end the script's string there, silently shortening
    // the password.
    throw ombrix_core::Failure(ombrix_core::FailureKind::kBadPopulation,
                          "The population must not hold the zero character");
  }
  if (size == 0 || population.empty()) return "";
  const std::vector<size_t> starts = character_starts(population);
  ensure_sodium();
  std::vector<uint32_t> words(size);
  randombytes_buf(words.data(), words.size() * sizeof(uint32_t));

  const size_t n = starts.size() - 1;
  size_t longest = 1;
  for (size_t i = 0; i < n; ++i) longest = std::max(longest, starts[i + 1] - starts[i]);
  // Reserved whole, so that the password is never moved and left behind.
  std::string password;
  password.reserve(static_cast<size_t>(size) * longest);
  for (uint32_t word : words) {
    const size_t index = word % n;
    password.append(&population[starts[index]], starts[index + 1] - starts[index]);
  }
  sodium_memzero(words.data(), words.size() * sizeof(uint32_t));
  return password;
}

}  // namespace ombrix_enc
