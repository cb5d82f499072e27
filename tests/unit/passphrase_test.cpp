// Passphrases: the compiled word list, the words and options of a
// generated passphrase, and its entropy.
#include "ombrix/encryption/passphrase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "ombrix/failure.h"

namespace {

using ombrix_enc::generate_passphrase;
using ombrix_enc::kPassphraseListSize;
using ombrix_enc::passphrase_word;
using ombrix_enc::PassphraseOptions;

// Checks the compiled word list first, then passphrases drawn from it. Since the words are random,
// the tests split each text at its separator and look every word up in the list, undoing capitals
// and the digit where those options are set. The entropy must depend on the word count alone, and
// counts outside 1 to 1000 must be refused. The separator given here must not be empty, as the
// search would then never move forward.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    // For the last part, end is npos and the count is huge; substr cuts it at the end of the text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + separator.size();
  }
}

TEST(PassphraseList, SevenThousandSevenHundredSeventySixDistinctWordsInOrder) {
  std::set<std::string> words;
  for (size_t i = 0; i < kPassphraseListSize; ++i) {
    const std::string word(passphrase_word(i));
    ASSERT_FALSE(word.empty()) << i;
    for (const char c : word) ASSERT_TRUE((c >= 'a' && c <= 'z') || c == '-') << word;
    // Strictly rising neighbours prove both the order and that no word occurs twice.
    if (i > 0) EXPECT_LT(std::string(passphrase_word(i - 1)), word);
    words.insert(word);
  }
  EXPECT_EQ(words.size(), 7776u);
  EXPECT_EQ(passphrase_word(0), "abacus");
  EXPECT_EQ(passphrase_word(kPassphraseListSize - 1), "zoom");
}

TEST(Passphrase, WordsFromTheListJoinedByTheSeparator) {
  for (const size_t count : {1, 2, 6, 10, 1000}) {
    for (const std::string separator : {" ", "-", "", "·", "  "}) {
      PassphraseOptions options;
      options.separator = separator;
      const ombrix_enc::Passphrase passphrase = generate_passphrase(count, options);
      // The separator adds nothing to the entropy; each word counts log2(7776), about 12.925 bits,
      // so six give 77.55.
      EXPECT_DOUBLE_EQ(passphrase.bits, static_cast<double>(count) * std::log2(7776.0));
      if (separator.empty() || separator == "-") continue;  // words hold hyphens
      const std::vector<std::string> words = split(std::string(passphrase.text), separator);
      ASSERT_EQ(words.size(), count) << passphrase.text;
      for (const std::string& word : words) {
        bool listed = false;
        for (size_t i = 0; i < kPassphraseListSize && !listed; ++i) listed = passphrase_word(i) == word;
        EXPECT_TRUE(listed) << word;
      }
    }
  }
  EXPECT_NEAR(generate_passphrase(6, PassphraseOptions()).bits, 77.55, 0.01);
}

TEST(Passphrase, CapitalsAndOneNumber) {
  PassphraseOptions options;
  options.separator = " ";
  options.capitalize = true;
  options.include_number = true;
  // Repeated because the words are drawn at random, so one round could pass by luck.
  for (int round = 0; round < 200; ++round) {
    const ombrix_enc::Passphrase passphrase = generate_passphrase(5, options);
    const std::vector<std::string> words = split(std::string(passphrase.text), " ");
    ASSERT_EQ(words.size(), 5u);
    int numbered = 0;
    // A copy, because the word is turned back into its listed form: "Zoom7" loses its digit, then
    // becomes "zoom".
    for (std::string word : words) {
      EXPECT_TRUE(word[0] >= 'A' && word[0] <= 'Z') << passphrase.text;
      if (word.back() >= '0' && word.back() <= '9') {
        ++numbered;
        word.pop_back();
      }
      word[0] = static_cast<char>(word[0] - 'A' + 'a');
      bool listed = false;
      for (size_t i = 0; i < kPassphraseListSize && !listed; ++i) listed = passphrase_word(i) == word;
      EXPECT_TRUE(listed) << word;
    }
    EXPECT_EQ(numbered, 1) << passphrase.text;
    // The number adds no counted bits.
    EXPECT_DOUBLE_EQ(passphrase.bits, 5 * std::log2(7776.0));
  }
}

TEST(Passphrase, NoWordsOrTooManyAreRefused) {
  // 1001 is one above the largest count accepted earlier. The typed braces keep the shift in
  // size_t, as 1 << 40 would overflow an int.
  for (const size_t count : {size_t{0}, size_t{1001}, size_t{1} << 40}) {
    try {
      generate_passphrase(count, PassphraseOptions());
      ADD_FAILURE() << count;
    } catch (const ombrix_core::Failure& failure) {
      EXPECT_EQ(failure.kind(), ombrix_core::FailureKind::kSize);
    }
  }
}

}  // namespace
