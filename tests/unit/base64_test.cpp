#include "ombrix/base64.h"
#include "ombrix/failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using ombrix_base_64::decode;
using ombrix_base_64::encode;

struct Rfc4648Vector {
  std::string decoded;
  std::string encoded;
};

const std::vector<Rfc4648Vector> kRfc4648Vectors = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64Test, Rfc4648VectorsBothWays) {
  for (const auto& v : kRfc4648Vectors) {
    SCOPED_TRACE(v.decoded);
    EXPECT_EQ(encode(v.decoded), v.encoded);
    EXPECT_EQ(decode(v.encoded), v.decoded);
  }
}

TEST(Base64Test, TablesAgreeWithAlphabet) {
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  EXPECT_EQ(ombrix_base_64::BASE64_PAD, '=');
  EXPECT_EQ(std::string(ombrix_base_64::table_b2a_base64), alphabet);
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::size_t pos = alphabet.find(static_cast<char>(byte));
    const int expected = byte == '=' ? 0 : pos == std::string::npos ? 64 : static_cast<int>(pos);
    EXPECT_EQ(static_cast<int>(ombrix_base_64::table_a2b_base64[byte]), expected);
  }
}

TEST(Base64Test, RoundTripsRandomBytes) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  const std::string alphabet = ombrix_base_64::table_b2a_base64;
  for (std::size_t length = 0; length <= 300; ++length) {
    for (int sample = 0; sample < 4; ++sample) {
      std::string data(length, '\0');
      for (char& c : data) c = static_cast<char>(byte(rng));
      const std::string text = encode(data);
      SCOPED_TRACE(text);
      ASSERT_EQ(text.size(), (length + 2) / 3 * 4);
      const std::size_t pad_start = text.find('=');
      EXPECT_EQ(text.substr(0, pad_start).find_first_not_of(alphabet), std::string::npos);
      if (pad_start != std::string::npos) {
        EXPECT_EQ(text.size() - pad_start, (3 - length % 3) % 3);
      }
      EXPECT_EQ(decode(text), data);
    }
  }
}

TEST(Base64Test, RoundTripsNulAndHighBytes) {
  const std::string data("\0\x80\xff\0\0\x7f\xfe", 7);
  EXPECT_EQ(encode(data), "AID/AAB//g==");
  EXPECT_EQ(decode(encode(data)), data);
}

// What decode() makes of each text: either the bytes, or the exact message.
struct DecodeCase {
  std::string input;
  bool fails;
  std::string expected;  // bytes when !fails, message when fails
};

DecodeCase Ok(std::string in, std::string out) { return {std::move(in), false, std::move(out)}; }
DecodeCase Err(std::string in, std::string msg) { return {std::move(in), true, std::move(msg)}; }

std::string CountMessage(int count) {
  return "Invalid base64-encoded string: number of data characters (" +
         std::to_string(count) + ") cannot be 1 more than a multiple of 4";
}

TEST(Base64Test, DecodeTable) {
  const std::string kOnly = "Only base64 data is allowed";
  const std::string kExcess = "Excess data after padding";
  const std::string kDiscontinuous = "Discontinuous padding not allowed";
  const std::string kLeading = "Leading padding not allowed";
  const std::string kIncorrect = "Incorrect padding";

  const std::vector<DecodeCase> cases = {
      Ok("", ""),
      Ok("/+/+", "\xff\xef\xfe"),
      // A complete group followed by pads reads as if they were absent.
      Ok("Zm9v=", "foo"),
      Ok("Zm9v==", "foo"),
      // Leftover low bits that are not zero are dropped without complaint.
      Ok("Zh==", "f"),
      Ok("Zm9=", "fo"),

      Err("a", CountMessage(1)),
      Err("abcde", CountMessage(5)),
      Err("abcdefghi", CountMessage(9)),
      Err("a=", CountMessage(1)),
      Err("abcde==", CountMessage(5)),

      Err("ab", kIncorrect),
      Err("abc", kIncorrect),
      Err("ab=", kIncorrect),
      Err("abcdab", kIncorrect),

      Err("ab===", kExcess),
      Err("abc==", kExcess),
      Err("ab==ab==", kExcess),
      Err("ab== ", kExcess),
      Err("abc=\n", kExcess),

      Err("ab=c=", kDiscontinuous),
      Err("abcd=abcd", kDiscontinuous),
      Err("a=bc", kDiscontinuous),

      Err("=", kLeading),
      Err("====", kLeading),
      Err("=abc", kLeading),
      Err("= !", kLeading),

      Err("ab cd===", kOnly),
      Err("abcd\nabcd", kOnly),
      Err("abcd\r\n", kOnly),
      Err("abcd ", kOnly),
      Err("\tabcd", kOnly),
      Err("ab-_", kOnly),
      Err("ab_d", kOnly),
      Err(std::string("ab\0d", 4), kOnly),
      Err("ab\x80" "d", kOnly),
      Err("ab\xff" "d", kOnly),
      // A foreign byte after a pad that did not complete its group.
      Err("ab= ", kOnly),
      Err("abc\n=", kOnly),
  };

  for (const auto& c : cases) {
    SCOPED_TRACE("input: \"" + c.input + "\"");
    if (!c.fails) {
      EXPECT_EQ(decode(c.input), c.expected);
      continue;
    }
    try {
      const std::string out = decode(c.input);
      ADD_FAILURE() << "decoded without error to " << out.size() << " bytes";
    } catch (const ombrix_base_64::Base64DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), c.expected);
    }
  }
}

TEST(Base64Test, DecodeErrorIsARuntimeErrorWithMessage) {
  static_assert(std::is_base_of<std::runtime_error, ombrix_base_64::Base64DecodeError>::value,
                "the decode error must be a std::runtime_error");
  try {
    decode("ab");
    FAIL() << "decode did not throw";
  } catch (const ombrix_base_64::Base64DecodeError& e) {
    EXPECT_STREQ(e.what(), "Incorrect padding");
  }
}

}  // namespace

namespace {

// encode_to() writes exactly encoded_size() characters, the same as
// encode(), at every length around its six-byte steps.
TEST(Base64Test, EncodeToWritesExactlyTheText) {
  std::mt19937 rng(7);
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string data(length, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    const std::size_t size = ombrix_base_64::encoded_size(length);
    std::string out(size + 8, '#');
    ombrix_base_64::encode_to(reinterpret_cast<const unsigned char*>(data.data()), length, &out[0]);
    EXPECT_EQ(out.substr(0, size), encode(data)) << length;
    EXPECT_EQ(out.substr(size), std::string(8, '#')) << length;
  }
}

// A character outside the alphabet is refused wherever it stands, inside
// the whole groups that are decoded eight characters at a time too.
TEST(Base64Test, RefusesAForeignCharacterAtEveryPosition) {
  const std::string text = encode(std::string(48, 'x'));
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (char foreign : {'*', '=', '\x80', '\0'}) {
      // A pad as the very last character is a valid shorter text.
      if (foreign == '=' && i + 1 == text.size()) continue;
      std::string damaged = text;
      damaged[i] = foreign;
      EXPECT_THROW(decode(damaged), ombrix_base_64::Base64DecodeError) << i << " " << int(foreign);
    }
  }
}

}  // namespace

namespace {

// Independent of the module's code: bits in, six at a time out.
std::string reference_encode(const std::string& bytes) {
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char byte : bytes) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      text += alphabet[(bits >> count) & 0x3f];
    }
  }
  if (count > 0) text += alphabet[(bits << (6 - count)) & 0x3f];
  while (text.size() % 4 != 0) text += '=';
  return text;
}

std::string random_bytes(std::mt19937& rng, std::size_t length) {
  std::string data(length, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  return data;
}

// The vector blocks cover 12 bytes each; lengths around many of them, and
// the scalar steps after them.
TEST(Base64Test, EncodeMatchesABitByBitReference) {
  std::mt19937 rng(99);
  for (std::size_t length = 0; length <= 300; ++length) {
    const std::string data = random_bytes(rng, length);
    EXPECT_EQ(encode(data), reference_encode(data)) << length;
  }
}

// Every byte value at every position of a text of several vector blocks:
// an alphabet character decodes as the reference says, anything else but
// the pad is refused with the same message as the scalar loop gives.
TEST(Base64Test, EveryByteAtEveryPositionOfALongText) {
  std::mt19937 rng(5);
  const std::string data = random_bytes(rng, 60);
  const std::string text = encode(data);  // 80 characters, no padding
  ASSERT_EQ(text.size(), 80u);
  for (std::size_t position = 0; position < text.size(); ++position) {
    for (int byte = 0; byte < 256; ++byte) {
      if (byte == '=') continue;
      std::string changed = text;
      changed[position] = static_cast<char>(byte);
      const bool alphabet = ombrix_base_64::table_a2b_base64[byte] != 64;
      if (alphabet) {
        const std::string decoded = decode(changed);
        ASSERT_EQ(reference_encode(decoded), changed) << position << " " << byte;
      } else {
        try {
          decode(changed);
          ADD_FAILURE() << "accepted byte " << byte << " at " << position;
        } catch (const ombrix_base_64::Base64DecodeError& e) {
          ASSERT_STREQ(e.what(), "Only base64 data is allowed") << position << " " << byte;
        }
      }
    }
  }
}

// The outcome of decoding `text` whole: the bytes, or the message.
std::string outcome_whole(const std::string& text) {
  try {
    return "ok:" + decode(text);
  } catch (const ombrix_base_64::Base64DecodeError& e) {
    return std::string("error:") + e.what();
  }
}

std::string outcome_in_pieces(const std::string& text, std::size_t piece) {
  std::string out;
  try {
    ombrix_base_64::Decoder decoder(text.size());
    for (std::size_t at = 0; at < text.size(); at += piece) {
      const std::size_t count = std::min(piece, text.size() - at);
      std::string bytes(ombrix_base_64::decoded_room(count), '\0');
      bytes.resize(decoder.add(reinterpret_cast<const unsigned char*>(text.data() + at), count,
                               reinterpret_cast<unsigned char*>(&bytes[0])));
      out += bytes;
    }
    EXPECT_EQ(decoder.finish(), out.size());
    return "ok:" + out;
  } catch (const ombrix_base_64::Base64DecodeError& e) {
    return std::string("error:") + e.what();
  }
}

// Pieces of any size, across a fault or the padding, give what the whole
// text gives.
TEST(Base64Test, DecoderInPiecesAgreesWithWholeText) {
  std::mt19937 rng(11);
  const std::string long_text = encode(random_bytes(rng, 100));  // ends with "="
  std::vector<std::string> texts = {
      "", "Zg==", "Zm8=", "Zm9v", "Zm9vYg", "Zm9vY", "=Zm9v", "Zm9v=", "Zm9vYg==Zg==",
      "Zm=9vYg==", "Zm9vYg===", "Zm9vYg=", "Zm9vYmFy====", "Zm9v\nYmFy", long_text,
      long_text + "=", long_text + "A", long_text.substr(0, 70) + "*" + long_text.substr(71),
      long_text.substr(0, 64) + "=" + long_text.substr(65), long_text.substr(0, 97),
  };
  for (const std::string& text : texts) {
    const std::string whole = outcome_whole(text);
    for (std::size_t piece : {1, 2, 3, 5, 16, 17, 32, 48, 1000}) {
      EXPECT_EQ(outcome_in_pieces(text, piece), whole) << text << " in pieces of " << piece;
    }
  }
}

}  // namespace
