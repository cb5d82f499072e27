/*
 * Checks key derivation, sealing and opening of messages, and password generation against fixed
 * reference values, exact sizes and statistical bounds. Derived keys are compared with stored hex
 * results, while the sealing tests skip the derivation and build keys from random bytes. A message
 * travels from text to nonce and ciphertext, to one joined string, and back. The failure tests
 * rest on one split: sealing with an unusable key throws, while opening that fails returns an
 * empty text. Password tests draw from the real random source, except one that swaps in a
 * repeatable stream to predict the result exactly.
 */
#include "ombrix/encryption/encryption.h"
#include "ombrix/encryption/encryption.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ombrix_enc::EncryptedMessage;
using ombrix_enc::Key;

// Reads two digits at a time, so "9b6c" gives the bytes 0x9b and 0x6c. A last digit without a
// partner is dropped by the loop condition, and a pair that does not begin with a number makes
// std::stoi throw.
std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// 32 random bytes: a whole key without the cost of a derivation.
std::string random_key_bytes() {
  // Relies on a salt being 16 bytes, which the KeySalt test checks: 16 + 16 gives the 32 bytes
  // that sealing requires.
  return ombrix_enc::generate_key_salt() + ombrix_enc::generate_key_salt();
}

// The salt has no relation to the bytes here. Sealing and opening work all the same, since they
// use the key bytes alone.
Key random_key() { return Key(random_key_bytes(), ombrix_enc::generate_key_salt()); }

// Expected bytes computed independently with the reference Argon2 library
// (the Debian `argon2` tool and libargon2):
//   echo -n "correct horse" | argon2 ombrix-salt-0001 -id -t 2 -k 65536 -p 1 -l 32 -r
const char kSalt1[] = "ombrix-salt-0001";
const char kSalt2[] = "ombrix-salt-0002";  // differs from kSalt1 in its last byte
const char kCorrectHorseSalt1[] =
    "9b6c766533242751b2178f0c5073ace432be1283920e5c18e7d57b3c2d8484f3";
const char kCorrectHorseSalt2[] =
    "965c4295251aa85b760571a8679cfdaab15d71699147c9995d118261ebd0ef38";
// The argon2 tool refuses an empty password ("no password read"), so this one
// comes from libargon2's argon2id_hash_raw(2, 65536, 1, "", 0, salt, 16, out, 32).
const char kEmptySalt1[] =
    "cb051a7104c1ad558f28c21ca9a4b924f9ad3b0e4cf5840d2a215291e97e289d";

TEST(DeriveKey, MatchesReferenceArgon2id) {
  const Key key = ombrix_enc::derive_key("correct horse", kSalt1);
  EXPECT_TRUE(key.has_bytes(from_hex(kCorrectHorseSalt1)));
  EXPECT_EQ(key.salt(), kSalt1);
}

TEST(DeriveKey, EmptyPassphraseMatchesReference) {
  const Key key = ombrix_enc::derive_key("", kSalt1);
  EXPECT_TRUE(key.has_bytes(from_hex(kEmptySalt1)));
}

TEST(DeriveKey, OneChangedSaltByteChangesTheKey) {
  const Key key = ombrix_enc::derive_key("correct horse", kSalt2);
  // The first check pins the exact result for the second salt. The other makes sure that the last
  // salt byte, the only one that differs, takes part in the derivation.
  EXPECT_TRUE(key.has_bytes(from_hex(kCorrectHorseSalt2)));
  EXPECT_FALSE(key.has_bytes(from_hex(kCorrectHorseSalt1)));
}

TEST(DeriveKey, UsesOnlyTheFirstSixteenSaltBytesButKeepsTheSaltWhole) {
  // This salt is 20 bytes long. The last four leave the derived bytes as they are for kSalt1, yet
  // salt() must give back all 20.
  const std::string long_salt = std::string(kSalt1) + "tail";
  const Key key = ombrix_enc::derive_key("correct horse", long_salt);
  EXPECT_TRUE(key.has_bytes(from_hex(kCorrectHorseSalt1)));
  EXPECT_EQ(key.salt(), long_salt);
}

TEST(DeriveKey, ShortSaltDerivesNothing) {
  for (size_t length = 0; length < ombrix_enc::SALT_BYTES; ++length) {
    // Takes the first `length` characters of kSalt1, so the loop covers every length from none up
    // to one byte below SALT_BYTES.
    const std::string salt(kSalt1, length);
    const Key key = ombrix_enc::derive_key("correct horse", salt);
    EXPECT_EQ(key.size(), 0u) << "salt length " << length;
    EXPECT_EQ(key.salt(), salt);
    // A key counts as empty only when it has neither bytes nor salt. With a salt of 1 to 15
    // characters it has no bytes but still carries the salt, so it is not empty; with length 0
    // both are missing.
    EXPECT_EQ(key.is_empty(), length == 0);
    // Nothing seals with it, and nothing opens with it.
    EXPECT_THROW(ombrix_enc::encrypt_message("x", key), ombrix_core::Failure);
    // The message is sealed with a usable key, so the empty result can only come from the key used
    // to open it.
    EXPECT_EQ(ombrix_enc::decrypt_message(ombrix_enc::encrypt_message("x", random_key()), key), "");
  }
}

TEST(GuardedKey, MovesAndWipesWithoutCopying) {
  const std::string bytes = random_key_bytes();
  // A four-byte salt is accepted here because the constructor takes the key bytes as they are; the
  // salt length matters only in derive_key.
  Key key(bytes, "salt");
  EXPECT_TRUE(key.has_bytes(bytes));
  EXPECT_FALSE(key.has_bytes(bytes.substr(1)));
  // The temporary Reading ends with this statement, so the pointer is kept only as an address to
  // compare later. It must not be read through, as the pages are closed again by then.
  const unsigned char* where = Key::Reading(key).data();

  Key moved(std::move(key));
  // Looking at `key` after the move is intended: a moved-from key must be empty, with neither
  // bytes nor salt left in it.
  EXPECT_TRUE(key.is_empty());
  EXPECT_EQ(key.size(), 0u);
  EXPECT_TRUE(moved.has_bytes(bytes));
  EXPECT_EQ(moved.salt(), "salt");
  // The same guarded block changed hands; nothing was copied.
  EXPECT_EQ(Key::Reading(moved).data(), where);

  // Assigns over a key that still holds bytes, the other way for a key to give up its block.
  moved = Key();
  EXPECT_TRUE(moved.is_empty());
}

TEST(GuardedKey, ReadableOnlyWhileAReadingLives) {
#if defined(__SANITIZE_ADDRESS__)
  // The fault on purpose would be a sanitizer report.
  GTEST_SKIP() << "no death test under AddressSanitizer";
#endif
  const Key key(random_key_bytes(), "salt");
  // Declared outside the block so that the address outlives both readings. EXPECT_DEATH makes the
  // access in a child process, so the fault does not end the test run, and its empty pattern
  // accepts whatever the child prints.
  const unsigned char* bytes = nullptr;
  {
    const Key::Reading outer(key);
    {
      // The inner reading ends first. If its end closed the pages regardless of the outer one, the
      // read that follows would crash. That read goes into a volatile so that the compiler cannot
      // drop it.
      const Key::Reading inner(key);
      bytes = inner.data();
    }
    // Nested readings share the access: the outer one still reads.
    volatile unsigned char first = outer.data()[0];
    (void)first;
  }
  // No reading lives: the pages allow no access at all.
  EXPECT_DEATH(
      {
        volatile unsigned char first = bytes[0];
        (void)first;
      },
      "");
}

TEST(KeySalt, SixteenFreshBytes) {
  const std::string a = ombrix_enc::generate_key_salt();
  const std::string b = ombrix_enc::generate_key_salt();
  EXPECT_EQ(a.size(), 16u);
  EXPECT_EQ(b.size(), 16u);
  EXPECT_NE(a, b);
}

TEST(Seal, SizesAndRoundTrip) {
  const Key key = random_key();
  // The sizes include the empty message and both neighbours of 16, where an error of one byte in a
  // block or tag length would show.
  for (size_t n : {0, 1, 15, 16, 17, 100, 4096, 100000}) {
    std::string message(n, '\0');
    // Fills the message with a pattern that runs through all 256 byte values, zero included (first
    // at i = 219, where 219 * 7 + 3 = 1536 = 6 * 256). The longer messages thus show that a zero
    // byte does not end the text.
    for (size_t i = 0; i < n; ++i) message[i] = static_cast<char>(i * 7 + 3);
    const EncryptedMessage sealed = ombrix_enc::encrypt_message(ombrix_core::SecretString(message), key);
    EXPECT_EQ(sealed.ciphertext.size(), n + 16) << n;
    EXPECT_EQ(sealed.nonce.size(), 24u) << n;
    const std::string sealed_string = ombrix_enc::message_to_string(sealed);
    // The joined string is 40 bytes longer than the message: 24 for the nonce and 16 for the tag.
    // A message of 100 bytes gives 140.
    ASSERT_EQ(sealed_string.size(), n + 40) << n;
    EXPECT_EQ(sealed_string.substr(0, 24), sealed.nonce);
    EXPECT_EQ(sealed_string.substr(24), sealed.ciphertext);

    const EncryptedMessage parsed = ombrix_enc::message_from_string(sealed_string);
    EXPECT_EQ(parsed.nonce, sealed.nonce);
    EXPECT_EQ(parsed.ciphertext, sealed.ciphertext);
    EXPECT_EQ(ombrix_enc::decrypt_message(parsed, key), message) << n;
  }
}

TEST(Seal, EmptyMessageIsTheTagAlone) {
  const Key key = random_key();
  const EncryptedMessage sealed = ombrix_enc::encrypt_message("", key);
  EXPECT_EQ(sealed.ciphertext.size(), 16u);
  EXPECT_FALSE(sealed.is_empty());
  EXPECT_EQ(ombrix_enc::message_to_string(sealed).size(), 40u);
  // An empty text is also what a failed opening returns, so the sizes above are what show that
  // something was sealed.
  EXPECT_EQ(ombrix_enc::decrypt_message(sealed, key), "");
}

TEST(Seal, EverySealingDrawsANewNonce) {
  const Key key = random_key();
  const EncryptedMessage a = ombrix_enc::encrypt_message("same text", key);
  const EncryptedMessage b = ombrix_enc::encrypt_message("same text", key);
  // With the same key and text, only the nonce can make the two ciphertexts differ. Each message
  // carries its own nonce, which is why both still open below.
  EXPECT_NE(a.nonce, b.nonce);
  EXPECT_NE(a.ciphertext, b.ciphertext);
  EXPECT_EQ(ombrix_enc::decrypt_message(a, key), "same text");
  EXPECT_EQ(ombrix_enc::decrypt_message(b, key), "same text");
}

TEST(Seal, RefusesAKeyThatIsNotThirtyTwoBytes) {
  for (size_t length : {0, 16, 31, 33}) {
    // The salt has its normal length, so the key length alone causes the refusal. The lengths 31
    // and 33 stand on either side of the accepted 32.
    const Key key(std::string(length, 'k'), ombrix_enc::generate_key_salt());
    EXPECT_THROW(ombrix_enc::encrypt_message("text", key), ombrix_core::Failure)
        << length;
  }
}

TEST(Open, AnySingleChangedByteFails) {
  const Key key = random_key();
  const std::string sealed =
      ombrix_enc::message_to_string(ombrix_enc::encrypt_message("hello, ombrix", key));
  ASSERT_EQ(sealed.size(), 13u + 40u);
  // Covers all 53 bytes: the 24 of the nonce, then the tag and the encrypted text. Each round
  // starts from a fresh copy and flips one bit, the lowest or the highest, so 106 altered strings
  // are tried.
  for (size_t i = 0; i < sealed.size(); ++i) {
    for (unsigned char flip : {0x01, 0x80}) {
      std::string altered = sealed;
      altered[i] = static_cast<char>(altered[i] ^ flip);
      EXPECT_EQ(ombrix_enc::decrypt_message(ombrix_enc::message_from_string(altered), key), "")
          << "byte " << i << " flip " << int(flip);
    }
  }
  // The unaltered string must still open; otherwise the empty results above would prove nothing.
  EXPECT_EQ(ombrix_enc::decrypt_message(ombrix_enc::message_from_string(sealed), key),
            "hello, ombrix");
}

TEST(Open, WrongKeyFails) {
  const std::string bytes = random_key_bytes();
  const Key key(bytes, ombrix_enc::generate_key_salt());
  const EncryptedMessage sealed = ombrix_enc::encrypt_message("secret", key);
  EXPECT_EQ(ombrix_enc::decrypt_message(sealed, random_key()), "");
  // Same bytes under another salt still open: the salt only feeds derivation.
  EXPECT_EQ(ombrix_enc::decrypt_message(sealed, Key(bytes, "")), "secret");
}

TEST(Open, BadShapesFail) {
  const std::string bytes = random_key_bytes();
  const Key key(bytes, ombrix_enc::generate_key_salt());
  const EncryptedMessage sealed = ombrix_enc::encrypt_message("secret", key);
  // Ciphertexts of 0 to 15 bytes: shorter than the tag.
  for (size_t length = 0; length < 16; ++length) {
    // The nonce and the key stay right in this loop, so the cut ciphertext is the only reason to
    // fail.
    EXPECT_EQ(ombrix_enc::decrypt_message(
                  EncryptedMessage(sealed.ciphertext.substr(0, length), sealed.nonce), key),
              "")
        << length;
  }
  // A nonce that is not 24 bytes.
  for (size_t length : {0, 23}) {
    EXPECT_EQ(ombrix_enc::decrypt_message(
                  EncryptedMessage(sealed.ciphertext, sealed.nonce.substr(0, length)), key),
              "");
  }
  // A nonce of 25 bytes whose first 24 are right must fail too: it is not cut down to fit.
  EXPECT_EQ(ombrix_enc::decrypt_message(
                EncryptedMessage(sealed.ciphertext, sealed.nonce + "x"), key),
            "");
  // A key that is not 32 bytes.
  EXPECT_EQ(ombrix_enc::decrypt_message(sealed, Key(bytes.substr(0, 31), key.salt())), "");
  // The first 32 bytes are the right key, but the extra one makes it unusable.
  EXPECT_EQ(ombrix_enc::decrypt_message(sealed, Key(bytes + "x", key.salt())), "");
  EXPECT_EQ(ombrix_enc::decrypt_message(EncryptedMessage(), key), "");
}

TEST(SealedString, ShorterThanANonceNeverOpens) {
  const Key key = random_key();
  const std::string sealed =
      ombrix_enc::message_to_string(ombrix_enc::encrypt_message("", key));
  for (size_t length = 0; length < 24; ++length) {
    // When the string is shorter than a nonce, parsing puts all of it into the nonce and leaves
    // the ciphertext empty. It does not throw; the failure comes when the message is opened.
    const EncryptedMessage message = ombrix_enc::message_from_string(sealed.substr(0, length));
    EXPECT_EQ(message.nonce, sealed.substr(0, length));
    EXPECT_TRUE(message.ciphertext.empty());
    EXPECT_EQ(message.is_empty(), length == 0);
    EXPECT_EQ(ombrix_enc::decrypt_message(message, key), "") << length;
  }
  // Exactly a nonce: empty ciphertext, which also fails.
  const EncryptedMessage nonce_only = ombrix_enc::message_from_string(sealed.substr(0, 24));
  EXPECT_EQ(nonce_only.nonce.size(), 24u);
  EXPECT_TRUE(nonce_only.ciphertext.empty());
  EXPECT_EQ(ombrix_enc::decrypt_message(nonce_only, key), "");
}

std::vector<char> chars(const std::string& text) {
  return std::vector<char>(text.begin(), text.end());
}

TEST(GeneratePassword, EmptyCases) {
  // No characters asked for, or none to draw from, gives an empty password instead of a failure,
  // even when the size is the largest allowed.
  EXPECT_EQ(ombrix_enc::generate_password(0, chars("abc")), "");
  EXPECT_EQ(ombrix_enc::generate_password(0, {}), "");
  EXPECT_EQ(ombrix_enc::generate_password(5, {}), "");
  EXPECT_EQ(ombrix_enc::generate_password(ombrix_enc::MAX_PASSWORD_SIZE, {}), "");
}

TEST(GeneratePassword, OneCharacterPopulation) {
  EXPECT_EQ(ombrix_enc::generate_password(5, chars("z")), "zzzzz");
}

TEST(GeneratePassword, DrawsOnlyPopulationBytes) {
  struct Case {
    std::string population;
    uint32_t size;
  };
  const std::vector<Case> cases = {
      {"abc", 1000},
      {"\xff\x80", 1000},  // bytes that start no character are members of their own
      {"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!?", 3},
  };
  for (const Case& c : cases) {
    const std::string password = ombrix_enc::generate_password(c.size, chars(c.population));
    ASSERT_EQ(password.size(), c.size);
    for (char byte : password) {
      // Printed as a number, since a byte such as 0xff is no readable text by itself.
      EXPECT_NE(c.population.find(byte), std::string::npos) << int(byte);
    }
  }
}

// The characters of a password drawn from `members`, split back apart by
// matching members at each position; fails on anything else.
std::vector<std::string> split_into(const std::string& password,
                                    const std::vector<std::string>& members) {
  // Takes the first member that matches at each position, which is unambiguous as long as no
  // member begins with another. Members must not be empty, since an empty one would match without
  // moving `at` forward.
  std::vector<std::string> drawn;
  size_t at = 0;
  while (at < password.size()) {
    bool matched = false;
    for (const std::string& member : members) {
      // compare() looks at no more than the bytes that remain, so a character cut off at the end
      // of the password counts as no match.
      if (password.compare(at, member.size(), member) == 0) {
        drawn.push_back(member);
        at += member.size();
        matched = true;
        break;
      }
    }
    if (!matched) {
      ADD_FAILURE() << "no member at byte " << at;
      break;
    }
  }
  return drawn;
}

TEST(GeneratePassword, DrawsWholeCharacters) {
  // e acute (2 bytes), the euro sign (3), a clef (4) and a plain letter.
  const std::vector<std::string> members = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9d\x84\x9e",
                                            "a"};
  // The population is 10 bytes but 4 characters. Drawing single bytes would leave pieces that
  // split_into cannot match.
  std::string population;
  for (const std::string& member : members) population += member;
  const std::vector<std::string> drawn =
      split_into(ombrix_enc::generate_password(4000, chars(population)), members);
  ASSERT_EQ(drawn.size(), 4000u);
  for (const std::string& member : members) {
    // Each is a quarter of the draws: 1000 with a deviation of about 27.
    const auto count = std::count(drawn.begin(), drawn.end(), member);
    // The bounds lie 300 from the mean, about 11 deviations, so chance alone will practically
    // never fail the test.
    EXPECT_GT(count, 700) << member;
    EXPECT_LT(count, 1300) << member;
  }
}

TEST(GeneratePassword, RepeatedCharacterIsDrawnMoreOften) {
  // Three of four members are the same character: about 3000 of 4000 draws.
  const std::string population = "\xc3\xa9\xc3\xa9\xc3\xa9x";
  const std::vector<std::string> drawn =
      split_into(ombrix_enc::generate_password(4000, chars(population)), {"\xc3\xa9", "x"});
  ASSERT_EQ(drawn.size(), 4000u);
  const auto count = std::count(drawn.begin(), drawn.end(), "\xc3\xa9");
  EXPECT_GT(count, 2700);
  EXPECT_LT(count, 3300);
}

// A random source that repeats one fixed stream, so that a draw can be
// checked word by word. Installed for the scope of one test.
class FixedRandomSource {
 public:
  // The random source is shared by the whole process. The destructor puts the system source back
  // even when a failed ASSERT leaves the test early; without that, later tests would draw keys and
  // nonces from the fixed stream.
  FixedRandomSource() {
    state_ = 0;
    randombytes_set_implementation(&implementation_);
  }
  ~FixedRandomSource() { randombytes_set_implementation(&randombytes_sysrandom_implementation); }

  static void restart() { state_ = 0; }

 private:
  static const char* name() { return "fixed"; }
  // Takes its four bytes from buf(), so single words and one bulk read walk the same stream. The
  // prediction holds whichever way the password code asks for its words.
  static uint32_t random() {
    uint32_t word;
    buf(&word, sizeof word);
    return word;
  }
  static void buf(void* out, size_t size) {
    unsigned char* bytes = static_cast<unsigned char*>(out);
    for (size_t i = 0; i < size; ++i) {
      // Unsigned arithmetic wraps at 2^64 by definition, so the stream is the same on every
      // platform. One step makes one byte, taken from the top of the state; from state 0 the first
      // byte is 20.
      state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
      bytes[i] = static_cast<unsigned char>(state_ >> 56);
    }
  }

  // libsodium calls plain function pointers without an object, so the state has to be static.
  static inline uint64_t state_ = 0;
  // The null entries are the optional stir, uniform and close hooks, which libsodium does without.
  static inline randombytes_implementation implementation_ = {
      &FixedRandomSource::name, &FixedRandomSource::random, nullptr, nullptr,
      &FixedRandomSource::buf, nullptr};
};

TEST(GeneratePassword, EachWordPicksTheCharacterAtWordModCount) {
  ombrix_enc::ensure_sodium();
  FixedRandomSource source;
  const uint32_t size = 500;
  std::vector<uint32_t> words(size);
  // Reads the 500 words that the password code will see after a restart.
  randombytes_buf(words.data(), words.size() * sizeof(uint32_t));

  // An ASCII population of 62 members (62 does not divide 2^32, so the
  // first members are a little more likely): byte at word mod length.
  const std::string ascii = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string expected;
  // For example, the word 100 gives 100 mod 62 = 38, which is 'C': ten digits, 26 small letters,
  // then 'A' at 36.
  for (uint32_t word : words) expected += ascii[word % ascii.size()];
  // Must come directly before the call, because the words read above have already moved the stream
  // on.
  FixedRandomSource::restart();
  EXPECT_EQ(ombrix_enc::generate_password(size, chars(ascii)), expected);

  // Characters beyond ASCII: the character at word mod character count.
  const std::vector<std::string> members = {"a", "\xc3\xa9", "b", "\xe2\x82\xac", "c"};
  std::string population;
  for (const std::string& member : members) population += member;
  expected.clear();
  // The index counts characters, not bytes: the word 7 gives 7 mod 5 = 2, the member "b", although
  // the population is 8 bytes long.
  for (uint32_t word : words) expected += members[word % members.size()];
  FixedRandomSource::restart();
  EXPECT_EQ(ombrix_enc::generate_password(size, chars(population)), expected);
}

TEST(GeneratePassword, ZeroCharacterInThePopulationIsRefused) {
  for (const std::string& population :
       {std::string("\0", 1), std::string("a\0", 2), std::string("\0\xc3\xa9", 3)}) {
    // The populations are built with explicit lengths, because a plain literal would end at its
    // zero byte. They place the zero alone, last, and before a character beyond ASCII.
    try {
      ombrix_enc::generate_password(32, chars(population));
      ADD_FAILURE() << "no failure";
    } catch (const ombrix_core::Failure& failure) {
      EXPECT_EQ(failure.kind(), ombrix_core::FailureKind::kBadPopulation);
    }
  }
}

TEST(GeneratePassword, SizeLimit) {
  const uint32_t limit = ombrix_enc::MAX_PASSWORD_SIZE;
  ASSERT_EQ(limit, 1048576u);
  // The limit itself is still accepted; refusal starts one above it.
  EXPECT_EQ(ombrix_enc::generate_password(limit, chars("ab")).size(), limit);
  // -1 from a script arrives as 4294967295.
  for (uint32_t size : {limit + 1, 4294967295u}) {
    try {
      ombrix_enc::generate_password(size, chars("ab"));
      ADD_FAILURE() << "no failure for " << size;
    } catch (const ombrix_core::Failure& failure) {
      EXPECT_EQ(failure.kind(), ombrix_core::FailureKind::kSize) << size;
    }
  }
  // The limit counts characters, not bytes.
  EXPECT_EQ(ombrix_enc::generate_password(limit, chars("\xe2\x82\xac")).size(), 3u * limit);
}

TEST(GeneratePassword, BothMembersOfTwoDrawnAboutEqually) {
  // Expected 5000 with a standard deviation of 50: 4000..6000 is 20 deviations.
  const std::string password = ombrix_enc::generate_password(10000, chars("xy"));
  const auto xs = std::count(password.begin(), password.end(), 'x');
  const auto ys = std::count(password.begin(), password.end(), 'y');
  EXPECT_EQ(xs + ys, 10000);
  EXPECT_GT(xs, 4000);
  EXPECT_LT(xs, 6000);
}

TEST(GeneratePassword, EveryMemberCanBeDrawnAndCallsDiffer) {
  const std::string population = "0123456789abcdef";
  const std::string a = ombrix_enc::generate_password(10000, chars(population));
  // The set keeps each byte once, so its size equals the population only if all 16 members were
  // drawn. With 10000 draws, a missing member is practically impossible.
  EXPECT_EQ(std::set<char>(a.begin(), a.end()).size(), population.size());
  EXPECT_NE(a, ombrix_enc::generate_password(10000, chars(population)));
}

}  // namespace
