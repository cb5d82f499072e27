#ifndef OMBRIX_ENCRYPTION_PASSPHRASE_H
#define OMBRIX_ENCRYPTION_PASSPHRASE_H

#include <cstddef>
#include <string>
#include <string_view>

#include "ombrix/secret.h"

// Passphrases of words drawn uniformly (libsodium's randombytes_uniform) from
// the long word list of 7,776 words, about 12.9 bits a word. The list is
// compiled in from the copy a registry package carries, checked when the
// module is built.
namespace ombrix_enc {

constexpr size_t kPassphraseListSize = 7776;
constexpr size_t kMaxPassphraseWords = 1000;

// The word at `index` (below kPassphraseListSize), in the list's order.
std::string_view passphrase_word(size_t index);

struct PassphraseOptions {
  std::string separator = "-";
  bool capitalize = false;      // the first letter of every word a capital
  bool include_number = false;  // a digit after one word, both drawn at random
};

struct Passphrase {
  ombrix_core::SecretString text;
  double bits = 0;  // of the words drawn: words x log2(7776)
};

// `words` words (1 to kMaxPassphraseWords, else an ombrix_core::Failure of kind
// kSize) joined by the separator.
Passphrase generate_passphrase(size_t words, const PassphraseOptions& options);

}  // namespace ombrix_enc

#endif
