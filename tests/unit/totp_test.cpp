// One-time codes: the published vectors of HOTP and TOTP, Base32 as
// authenticator apps write it, and the otpauth:// URI with each parameter.
#include "ombrix/service/totp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ombrix/failure.h"

namespace {

using ombrix_core::FailureKind;
using ombrix_service::decode_base32;
using ombrix_service::hotp;
using ombrix_service::parse_totp;
using ombrix_service::totp_code;
using ombrix_service::TotpAlgorithm;

// The digits 1234567890 repeated to 20, 32 and 64 bytes, which are the output sizes of SHA-1,
// SHA-256 and SHA-512. Each column of the TOTP table needs the seed of its own length; one seed
// for all three would not reproduce the codes.
const char kSeed20[] = "12345678901234567890";
const char kSeed32[] = "12345678901234567890123456789012";
const char kSeed64[] = "1234567890123456789012345678901234567890123456789012345678901234";
// The same seeds in Base32.
const char kSeed20Base32[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
// 32 bytes are 256 bits, which take 52 characters of 5 bits and four '=' to reach a multiple of 8.
// The 64-byte seed takes 103 characters and one '=', while the 20-byte seed fills its 32
// characters exactly and has no padding.
const char kSeed32Base32[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====";
const char kSeed64Base32[] =
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3"
    "TQOJQGEZDGNA=";

// True only when parsing throws a Failure of kind kInvalidTotp. A Failure of another kind and a
// text that parses both give false, and an exception of another type escapes and fails the test.
bool refused(const std::string& text) {
  try {
    parse_totp(text);
  } catch (const ombrix_core::Failure& failure) {
    return failure.kind() == FailureKind::kInvalidTotp;
  }
  return false;
}

// The same check on the decoder alone, so that a refusal comes from the Base32 rules and not from
// the URI handling around them.
bool base32_refused(const std::string& text) {
  try {
    decode_base32(text);
  } catch (const ombrix_core::Failure& failure) {
    return failure.kind() == FailureKind::kInvalidTotp;
  }
  return false;
}

TEST(Hotp, EveryValueOfTheHotpVectors) {
  const char* const expected[] = {"755224", "287082", "359152", "969429", "338314",
                                  "254676", "287922", "162583", "399871", "520489"};
  for (uint64_t counter = 0; counter < 10; ++counter) {
    EXPECT_EQ(hotp(ombrix_core::SecretString(kSeed20), TotpAlgorithm::kSha1, counter, 6),
              expected[counter])
        << counter;
  }
}

// One moment and its expected code under each algorithm. The time needs 64 bits, because the last
// row, 20000000000 s, does not fit in 32. The codes are text, so the leading zero of "07081804"
// has to be kept.
struct TotpVector {
  uint64_t seconds;
  const char* sha1;
  const char* sha256;
  const char* sha512;
};

// Every row of the TOTP vectors: 8 digits, 30 s, one seed per algorithm.
const TotpVector kTotpVectors[] = {
    {59, "94287082", "46119246", "90693936"},
    {1111111109, "07081804", "68084774", "25091201"},
    {1111111111, "14050471", "67062674", "99943326"},
    {1234567890, "89005924", "91819424", "93441116"},
    {2000000000, "69279037", "90698825", "38618901"},
    {20000000000, "65353130", "77737706", "47863826"},
};

TEST(Totp, EveryRowOfTheTotpVectorsThroughHotp) {
  for (const TotpVector& row : kTotpVectors) {
    // The counter is the number of whole 30 s periods since the epoch: 59 s gives 1, and
    // 20000000000 s gives 666666666.
    const uint64_t counter = row.seconds / 30;
    EXPECT_EQ(hotp(ombrix_core::SecretString(kSeed20), TotpAlgorithm::kSha1, counter, 8), row.sha1);
    EXPECT_EQ(hotp(ombrix_core::SecretString(kSeed32), TotpAlgorithm::kSha256, counter, 8), row.sha256);
    EXPECT_EQ(hotp(ombrix_core::SecretString(kSeed64), TotpAlgorithm::kSha512, counter, 8), row.sha512);
  }
}

TEST(Totp, EveryRowOfTheTotpVectorsThroughUris) {
  for (const TotpVector& row : kTotpVectors) {
    // The table counts seconds while totp_code takes milliseconds.
    const uint64_t at_ms = row.seconds * 1000;
    // The first URI leaves the algorithm to its default, and the third writes it in lower case and
    // puts the secret last. The longer seeds carry their '=' padding unescaped, so a parameter's
    // value has to run on past the first '=' up to the next '&'.
    const struct {
      std::string uri;
      const char* code;
    } cases[] = {
        {std::string("otpauth://totp/Example:alice?secret=") + kSeed20Base32 + "&digits=8",
         row.sha1},
        {std::string("otpauth://totp/Example:alice?secret=") + kSeed32Base32 +
             "&algorithm=SHA256&digits=8",
         row.sha256},
        {std::string("otpauth://totp/Example:alice?algorithm=sha512&digits=8&secret=") +
             kSeed64Base32,
         row.sha512},
    };
    for (const auto& each : cases) {
      const ombrix_service::TotpCode code = totp_code(each.uri, at_ms);
      EXPECT_EQ(code.code, each.code) << each.uri << " at " << row.seconds;
      EXPECT_EQ(code.period, 30u);
      // Each vector time is 29 s or 20 s (or 0 s past a boundary) into its period.
      EXPECT_EQ(code.expires_in_ms, 30000 - (row.seconds % 30) * 1000);
    }
  }
}

TEST(Totp, ABareSecretTakesTheDefaults) {
  // 59000 ms lies in the second 30 s period, so the counter is 1 and 1000 ms remain.
  const ombrix_service::TotpCode code = totp_code(kSeed20Base32, 59000);
  EXPECT_EQ(code.code, "287082");  // the last 6 of 94287082
  EXPECT_EQ(code.period, 30u);
  EXPECT_EQ(code.expires_in_ms, 1000u);
  // The period's first and last milliseconds.
  EXPECT_EQ(totp_code(kSeed20Base32, 30000).expires_in_ms, 30000u);
  // The remaining time runs from 30000 down to 1 and does not reach 0: at 59999 ms one millisecond
  // is left, and at 60000 ms the counter becomes 2 and the code turns to the third HOTP vector.
  EXPECT_EQ(totp_code(kSeed20Base32, 59999).expires_in_ms, 1u);
  EXPECT_EQ(totp_code(kSeed20Base32, 59999).code, "287082");
  EXPECT_EQ(totp_code(kSeed20Base32, 60000).code, "359152");
}

TEST(Totp, EachUriParameter) {
  const std::string secret = kSeed20Base32;
  struct Case {
    std::string uri;
    TotpAlgorithm algorithm;
    int digits;
    uint32_t period;
  };
  // Rows that omit a parameter pin its default: SHA-1, 6 digits, 30 s. The others set one
  // parameter or several, in varying order. Parameter names and algorithm names match in either
  // case, and a period of 1 s is accepted.
  const Case cases[] = {
      {"otpauth://totp/a?secret=" + secret, TotpAlgorithm::kSha1, 6, 30},
      {"otpauth://totp/a?secret=" + secret + "&algorithm=SHA1", TotpAlgorithm::kSha1, 6, 30},
      {"otpauth://totp/a?secret=" + secret + "&algorithm=SHA256", TotpAlgorithm::kSha256, 6, 30},
      {"otpauth://totp/a?secret=" + secret + "&algorithm=Sha512", TotpAlgorithm::kSha512, 6, 30},
      {"otpauth://totp/a?secret=" + secret + "&digits=6", TotpAlgorithm::kSha1, 6, 30},
      {"otpauth://totp/a?secret=" + secret + "&digits=7", TotpAlgorithm::kSha1, 7, 30},
      {"otpauth://totp/a?secret=" + secret + "&digits=8", TotpAlgorithm::kSha1, 8, 30},
      {"otpauth://totp/a?secret=" + secret + "&period=60", TotpAlgorithm::kSha1, 6, 60},
      {"otpauth://totp/a?secret=" + secret + "&period=1", TotpAlgorithm::kSha1, 6, 1},
      {"otpauth://totp/a?period=15&digits=7&algorithm=SHA256&secret=" + secret,
       TotpAlgorithm::kSha256, 7, 15},
      // Unknown parameters, a label with escapes, an issuer, a fragment, the
      // scheme and type in capitals, no label at all, surrounding spaces.
      {"otpauth://totp/ACME%20Co:ada%40example.com?issuer=ACME%20Co&secret=" + secret +
           "&image=https%3A%2F%2Fx#frag",
       TotpAlgorithm::kSha1, 6, 30},
      {"OTPAUTH://TOTP/a?SECRET=" + secret + "&Digits=8", TotpAlgorithm::kSha1, 8, 30},
      {"otpauth://totp?secret=" + secret, TotpAlgorithm::kSha1, 6, 30},
      {"  otpauth://totp/a?secret=" + secret + "\n", TotpAlgorithm::kSha1, 6, 30},
  };
  for (const Case& each : cases) {
    const ombrix_service::TotpParameters parameters = parse_totp(each.uri);
    // The key holds the decoded bytes, not the Base32 text of the URI.
    EXPECT_EQ(parameters.key, std::string(kSeed20)) << each.uri;
    EXPECT_EQ(parameters.algorithm, each.algorithm) << each.uri;
    EXPECT_EQ(parameters.digits, each.digits) << each.uri;
    EXPECT_EQ(parameters.period, each.period) << each.uri;
  }
  // A percent-encoded secret, padding included.
  EXPECT_EQ(parse_totp("otpauth://totp/a?secret=%47%45ZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ").key,
            std::string(kSeed20));
  // The escapes are undone before the Base32 is decoded, so this reads "MY======". The byte "f" is
  // 01100110: its first five bits are M, and the last three with two zero bits added are Y.
  EXPECT_EQ(parse_totp("otpauth://totp/a?secret=MY%3D%3D%3D%3D%3D%3D").key, std::string("f"));
  // A 7-digit code of a 60 s period.
  EXPECT_EQ(totp_code("otpauth://totp/a?digits=7&period=60&secret=" + secret, 119999).code,
            hotp(ombrix_core::SecretString(kSeed20), TotpAlgorithm::kSha1, 1, 7));
  // 119999 ms is 59999 ms into the second 60 s period, which gives counter 1 and one millisecond
  // left.
  EXPECT_EQ(totp_code("otpauth://totp/a?digits=7&period=60&secret=" + secret, 119999).expires_in_ms,
            1u);
}

TEST(Totp, MalformedSecretsAndUrisAreRefused) {
  const std::string secret = kSeed20Base32;
  // Besides missing and empty values, these cover a repeated secret, refused even though both
  // copies agree, numbers with a sign or a unit, and a period too large for its 32-bit field.
  // "%G7" is no hexadecimal escape and "%4" is cut short. "GEZD1" has a possible length, so it is
  // the 1, outside the Base32 alphabet, that makes it fail.
  const std::vector<std::string> cases = {
      "",
      "   ",
      "otpauth://hotp/a?secret=" + secret + "&counter=1",
      "otpauth://totp/a",
      "otpauth://totp/a?issuer=x",
      "otpauth://totp/a?secret=",
      "otpauth://totp/a?secret=" + secret + "&secret=" + secret,
      "otpauth://totp/a?secret=" + secret + "&digits=5",
      "otpauth://totp/a?secret=" + secret + "&digits=9",
      "otpauth://totp/a?secret=" + secret + "&digits=",
      "otpauth://totp/a?secret=" + secret + "&digits=+6",
      "otpauth://totp/a?secret=" + secret + "&period=0",
      "otpauth://totp/a?secret=" + secret + "&period=-30",
      "otpauth://totp/a?secret=" + secret + "&period=30s",
      "otpauth://totp/a?secret=" + secret + "&period=99999999999",
      "otpauth://totp/a?secret=" + secret + "&algorithm=MD5",
      "otpauth://totp/a?secret=" + secret + "&algorithm=",
      "otpauth://totp/a?secret=%G7" + secret,
      "otpauth://totp/a?secret=" + secret + "%4",
      "otpauth://totp/a?secret=GEZD1",
      "https://example.com/?secret=" + secret,
      "otpauth:/totp/a?secret=" + secret,
      "GEZDGNBVGY3TQOJQ GEZDGNBVGY3TQOJ8",
  };
  for (const std::string& text : cases) EXPECT_TRUE(refused(text)) << text;
}

TEST(Base32, TheRfcVectorsWithAndWithoutPadding) {
  // Padding may be complete or absent, letters may be in either case, and spaces may stand
  // anywhere, even between the '=' signs. Without padding the length alone tells the bytes:
  // "MZXW6" has 25 bits, which is three bytes and one spare bit.
  const struct {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"MY======", "f"},          {"MZXQ====", "fo"},         {"MZXW6===", "foo"},
      {"MZXW6YQ=", "foob"},       {"MZXW6YTB", "fooba"},      {"MZXW6YTBOI======", "foobar"},
      {"MY", "f"},                {"MZXQ", "fo"},             {"MZXW6", "foo"},
      {"MZXW6YQ", "foob"},        {"MZXW6YTBOI", "foobar"},   {"mzxw6ytboi", "foobar"},
      {"MzXw6YtBoI", "foobar"},   {"MZXW 6YTB OI", "foobar"}, {" M Z X W 6 Y T B O I ", "foobar"},
      {"MZXW6YTBOI== ====", "foobar"},
  };
  for (const auto& each : cases) EXPECT_EQ(decode_base32(each.text), std::string(each.bytes)) << each.text;
  // Every byte value comes through.
  EXPECT_EQ(decode_base32("AAAQEAYEAUDAOCAJBIFQYDIOB4IBCEQTCQKRMFYYDENBWHA5DYPSAIJCEMSCKJRHFAUSUKZMFUXC6MBRGIZTINJWG44DSOR3HQ6T4P2AIFBEGRCFIZDUQSKKJNGE2TSPKBIVEU2UKVLFOWCZLJNVYXK6L5QGCYTDMRSWMZ3INFVGW3DNNZXXA4LSON2HK5TXPB4XU634PV7H7AEBQKBYJBMGQ6EITCULRSGY5D4QSGJJHFEVS2LZRGM2TOOJ3HU7UCQ2FI5EUWTKPKFJVKV2ZLNOV6YLDMVTWS23NN5YXG5LXPF5X274BQOCYPCMLRWHZDE4VS6MZXHM7UGR2LJ5JVOW27MNTWW33TO55X7A4HROHZHF43T6R2PK5PWO33XP6DY7F47U6X3PP6HZ7L57Z7P674======"),
            [] {
              // Built byte by byte because the first byte is zero, and a std::string made from a
              // plain C string would end there.
              std::string all;
              for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
              return all;
            }());
}

TEST(Base32, WhatIsNotBase32IsRefused) {
  // One, three or six characters in the last group match no whole number of bytes: "MZX" has 15
  // bits, a byte and seven left over. Padding, when present, has to fill the group exactly, so
  // "MY" takes six '=' and not five or seven, and a full group takes none. The rest hold
  // characters outside the alphabet, or a letter after the padding began.
  const char* const cases[] = {
      "",        "  ",        "=",        "========", "M",         "MZX",      "MZXW6Y",
      "MZXW6YTBO", "MY=====",   "MY=======", "MY==A===", "MZXW6YTB=", "MZXW6YTB========",
      "MZXW6YT1", "MZXW6YT8", "MZXW6YT0", "MZXW-6YTB", "MZXW6YTB\x80", "MZXW6_TB",
  };
  for (const char* text : cases) EXPECT_TRUE(base32_refused(text)) << text;
}

}  // namespace
