/*
 * Draws each word independently and uniformly from a built-in list with libsodium's random
 * generator, so words can repeat, and joins them with the separator. Options can capitalize the
 * words and append a digit to one randomly chosen word.
 */
#include "ombrix/encryption/passphrase.h"

#include <sodium.h>

#include <cmath>
#include <cstdint>

#include "ombrix/failure.h"

namespace ombrix_enc {

// Generated at build time from the word list (src/encryption/wordlist.cmake):
// the words in order, each ended by a zero byte, and where each begins.
extern const char kPassphraseWordText[];
extern const uint32_t kPassphraseWordStarts[kPassphraseListSize + 1];

std::string_view passphrase_word(size_t index) {
  const uint32_t start = kPassphraseWordStarts[index];
  // The next start bounds this word, less its zero byte: starts 0 and 6 give length 5. The table's
  // extra entry bounds the last word.
  return std::string_view(kPassphraseWordText + start, kPassphraseWordStarts[index + 1] - start - 1);
}

Passphrase generate_passphrase(size_t words, const PassphraseOptions& options) {
  if (words == 0 || words > kMaxPassphraseWords) {
    throw ombrix_core::Failure(ombrix_core::FailureKind::kSize,
                          "A passphrase has from 1 to 1000 words");
  }
  if (sodium_init() < 0) {
    throw ombrix_core::Failure(ombrix_core::FailureKind::kInternal, "libsodium could not start");
  }
  // `words` itself matches no index, so it means no digit: for 4 words, i stops at 3.
  const size_t numbered = options.include_number ? randombytes_uniform(static_cast<uint32_t>(words)) : words;
  Passphrase passphrase;
  passphrase.text.reserve(words * (10 + options.separator.size()) + 1);
  for (size_t i = 0; i < words; ++i) {
    if (i > 0) passphrase.text += options.separator;
    const size_t start = passphrase.text.size();
    passphrase.text += passphrase_word(randombytes_uniform(kPassphraseListSize));
    char& first = passphrase.text[start];
    if (options.capitalize && first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
    if (i == numbered) passphrase.text += static_cast<char>('0' + randombytes_uniform(10));
  }
  // Counts the word draws alone; the digit adds nothing.
  passphrase.bits = static_cast<double>(words) * std::log2(static_cast<double>(kPassphraseListSize));
  return passphrase;
}

}  // namespace ombrix_enc
