/*
 * Checks the conversion between time points and decimal text that counts microseconds since the
 * epoch. One table drives serialize from nanosecond counts, another drives parse_time from
 * well-formed, sloppy and out-of-range text, and later tests chain the two, so a value must
 * survive the trip down to its whole microseconds. The last test brackets the library's clock
 * between two readings of the system clock.
 */
#include "ombrix/data/time.h"

#include "ombrix/data/text_form.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using ombrix_data::parse_time;
using ombrix_data::serialize;
using ombrix_data::time_point;

// The int64 nanosecond maximum, 9223372036854775807, divided by 1000 and truncated: the largest
// whole microsecond count that still fits a nanosecond value.
constexpr std::int64_t kMaxMicros = 9223372036854775;

time_point FromNanos(std::int64_t ns) { return time_point(std::chrono::nanoseconds(ns)); }

std::int64_t MicrosOf(time_point t) {
  // parse_time yields whole microseconds, so the division is exact.
  return t.time_since_epoch().count() / 1000;
}

TEST(TimeTest, SerializeTable) {
  struct Case {
    std::int64_t nanos;
    std::string text;
  };
  // Truncation goes toward zero, not down: -1999 ns gives "-1" where flooring would give "-2", and
  // -500 ns gives "0" without a minus sign.
  const std::vector<Case> cases = {
      {0, "0"},
      {999, "0"},
      {1999, "1"},
      {-500, "0"},
      {-1500, "-1"},
      {-1999, "-1"},
      {1500000000, "1500000"},
      {1700000000123456789, "1700000000123456"},
      {-1700000000123456789, "-1700000000123456"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nanos);
    EXPECT_EQ(serialize(FromNanos(c.nanos)), c.text);
  }
  EXPECT_EQ(serialize(time_point()), "0");
}

TEST(TimeTest, ParseTable) {
  struct Case {
    std::string text;
    std::int64_t micros;
  };
  // Leading whitespace and one sign are accepted, then digits up to the first other character:
  // "4.9" gives 4, "0x10" stops at the x and gives 0, and "+-5" has no digit after its sign, so it
  // gives 0.
  const std::vector<Case> cases = {
      {"0", 0},
      {"42", 42},
      {"   42", 42},
      {"\t\n42", 42},
      {"+42", 42},
      {"42abc", 42},
      {"42 17", 42},
      {"4.9", 4},
      {"0x10", 0},
      {"-7", -7},
      {"-1700000000123456", -1700000000123456},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"+-5", 0},
      {"- 5", 0},
      {"9223372036854775", kMaxMicros},
      {"-9223372036854775", -kMaxMicros},
      // Out of range: clamped to the representable range.
      {"9223372036854776", kMaxMicros},
      {"-9223372036854776", -kMaxMicros},
      {"9223372036854775807", kMaxMicros},
      {"-9223372036854775808", -kMaxMicros},
      {"9223372036854775808", kMaxMicros},
      {"-9223372036854775809", -kMaxMicros},
      {"123456789012345678901234567890", kMaxMicros},
      {"-123456789012345678901234567890", -kMaxMicros},
      {"123456789012345678901234567890xyz", kMaxMicros},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    const time_point t = parse_time(c.text);
    // Clamping to the raw nanosecond limit would leave a remainder of 807 here, which the division
    // in MicrosOf would hide.
    EXPECT_EQ(t.time_since_epoch().count() % 1000, 0);
    EXPECT_EQ(MicrosOf(t), c.micros);
  }
}

TEST(TimeTest, NegativeTextRoundTrips) {
  const time_point t = parse_time("-86400000001");
  EXPECT_LT(t, time_point());
  EXPECT_EQ(serialize(t), "-86400000001");
}

TEST(TimeTest, RoundTripTruncatesTowardZero) {
  const std::vector<std::int64_t> nanos = {
      0, 1, 999, 1000, 1001, -1, -999, -1000, -1001, 123456789, -123456789,
      1700000000123456789, -1700000000123456789,
      std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
  };
  for (std::int64_t ns : nanos) {
    SCOPED_TRACE(ns);
    // Dividing first drops the part below a microsecond: -1001 becomes -1000 and -999 becomes 0.
    // The product cannot overflow even at the int64 limits, since it only moves toward zero.
    const std::int64_t truncated = ns / 1000 * 1000;
    EXPECT_EQ(parse_time(serialize(FromNanos(ns))).time_since_epoch().count(), truncated);
  }
}

TEST(TimeTest, NowReadsSystemClock) {
  const auto before = std::chrono::system_clock::now();
  const time_point t = ombrix_data::now();
  const auto after = std::chrono::system_clock::now();
  EXPECT_LE(before, t);
  EXPECT_LE(t, after);
}

}  // namespace
