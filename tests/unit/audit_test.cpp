// The health report: strength as zxcvbn's own library gives it, reuse groups
// and ages.
#include "ombrix/service/audit.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

using ombrix_service::AuditedEntry;
using ombrix_service::password_strength;

// The system's copy of the library (Debian's libzxcvbn0, which the module's
// carried copy was taken from), loaded the ordinary way, as a reference.
double reference_bits(const char* password, std::vector<const char*> user_inputs) {
  // Opened on the first call and kept for the life of the process, since nothing calls dlclose().
  // A failed load stays null, so later calls throw too instead of trying again.
  static void* handle = dlopen("libzxcvbn.so.0", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error("libzxcvbn.so.0 is not installed");
  using Match = double (*)(const char*, const char*[], void**);
  // Looked up once, after the null check, so that dlsym() is never given the handle of a failed
  // load.
  static Match match = reinterpret_cast<Match>(dlsym(handle, "ZxcvbnMatch"));
  // The C function takes no count and reads the words up to a null pointer. The vector is passed
  // by value, so the terminator doesn't reach the caller's list.
  user_inputs.push_back(nullptr);
  return match(password, user_inputs.data(), nullptr);
}

// Scores of zxcvbn's C library, whose estimates differ from its JavaScript
// original's (it rates Tr0ub4dor&3 at 10^14 guesses).
TEST(Strength, AsZxcvbnEstimatesIt) {
  const struct {
    const char* password;
    int score;
  } cases[] = {
      {"password", 0},     {"123456", 0},       {"qwerty", 0},       {"P@ssw0rd", 0},
      {"monkey2019", 1},   {"summer2019", 1},   {"bluegiraffe", 2},  {"fishbowl42", 2},
      {"hY7tp", 3},        {"Summer!2019x", 3}, {"Tr0ub4dor&3", 4},  {"correcthorsebatterystaple", 4},
      {"x7#Kq!9vLm@2Zp$Wd8&R", 4},
  };
  for (const auto& each : cases) {
    const ombrix_core::SecretString password(each.password);
    const ombrix_service::PasswordStrength strength = password_strength(password, {});
    const double bits = reference_bits(each.password, {});
    // The library answers in bits, the base-2 logarithm of the guesses, so multiplying by log10(2)
    // converts it: 10 bits are 1024 guesses, about 3.01. The tolerance only absorbs floating-point
    // rounding.
    EXPECT_NEAR(strength.guesses_log10, bits * std::log10(2.0), 1e-9) << each.password;
    EXPECT_EQ(strength.score, each.score) << each.password << " " << strength.guesses_log10;
  }
}

TEST(Strength, TheEntrysNameAndUserNameCountAsWeakWords) {
  const ombrix_core::SecretString password("adalovelace1815");
  const double alone = password_strength(password, {}).guesses_log10;
  const double with_inputs = password_strength(password, {"mail", "adalovelace"}).guesses_log10;
  // "adalovelace" is part of the password, so listing it must lower the estimate strictly. The
  // next check compares the exact figure, which also shows that the words reach the library.
  EXPECT_LT(with_inputs, alone);
  EXPECT_NEAR(with_inputs, reference_bits("adalovelace1815", {"mail", "adalovelace"}) * std::log10(2.0), 1e-9);
}

TEST(Reuse, GroupsOfEqualPasswordsOnly) {
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g"};
  // Equal lengths and equal prefixes that differ late, a longer password
  // with the same beginning, and bytes beyond ASCII.
  const std::vector<ombrix_core::SecretString> passwords = {
      "hunter2", "hunter3", "hunter2", "hunter2x", "ΣΦ-secret", "hunter2", "ΣΦ-secret"};
  // Entries hold pointers into names and passwords, so both vectors must outlive them and must not
  // be resized.
  std::vector<AuditedEntry> entries(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    entries[i].name = &names[i];
    entries[i].password = &passwords[i];
  }
  const std::vector<std::vector<size_t>> groups = ombrix_service::reuse_groups(entries);
  // One list per entry, in entry order, holding the ascending indices of the others with the same
  // password and never its own. "hunter2" stands at 0, 2 and 5, so entry 2 gets {0, 5}; "hunter2x"
  // at 3 matches nothing and gets an empty list.
  const std::vector<std::vector<size_t>> expected = {{2, 5}, {}, {0, 5}, {}, {6}, {0, 2}, {4}};
  EXPECT_EQ(groups, expected);
  EXPECT_EQ(ombrix_service::reuse_groups({}), std::vector<std::vector<size_t>>{});
  // A single entry still gets its own empty list, while no entries give no lists at all.
  EXPECT_EQ(ombrix_service::reuse_groups({entries[0]}), std::vector<std::vector<size_t>>{{}});
}

TEST(Report, RowsWithStrengthReuseAndAge) {
  using std::chrono::hours;
  using std::chrono::milliseconds;
  // A fixed instant, given to the report as milliseconds and used below as a time point, keeps the
  // ages independent of the clock.
  const int64_t at_ms = 1700000000000;
  const ombrix_data::time_point at{milliseconds(at_ms)};
  const std::vector<std::string> names = {"bank", "mail \"home\"", "new", "old"};
  const std::vector<ombrix_core::SecretString> passwords = {"password", "x7#Kq!9vLm@2Zp$Wd8&R", "password",
                                                       "x7#Kq!9vLm@2Zp$Wd8&R"};
  const ombrix_core::SecretString username("ada");
  std::vector<AuditedEntry> entries(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    entries[i].name = &names[i];
    entries[i].password = &passwords[i];
    entries[i].username = &username;
  }
  entries[0].edited = at - hours(24 * 400) - hours(1);  // 400 whole days and an hour
  entries[1].edited = at - hours(23);                    // not a whole day
  // A time in the future counts as age 0, not as a negative number.
  entries[2].edited = at + hours(48);                    // stamped after `at`
  // entries[3]: no recorded time.
  const auto strength_of = [](const char* password, const std::string& name) {
    char text[64];
    const auto strength = password_strength(ombrix_core::SecretString(password), {name.c_str(), "ada"});
    std::snprintf(text, sizeof text, "{\"score\": %d, \"guessesLog10\": %.3f}", strength.score,
                  strength.guesses_log10);
    return std::string(text);
  };
  const char* const weak = "password";
  const char* const strong = "x7#Kq!9vLm@2Zp$Wd8&R";
  // The comparison is of exact text, so key order, spacing and the three decimals count. Rows keep
  // the entry order, reusedWith gives names instead of indices, and an entry without a recorded
  // time has a null age.
  const std::string expected =
      "[{\"name\": \"bank\", \"strength\": " + strength_of(weak, names[0]) +
      ", \"reusedWith\": [\"new\"], \"ageDays\": 400}, "
      "{\"name\": \"mail \\\"home\\\"\", \"strength\": " + strength_of(strong, names[1]) +
      ", \"reusedWith\": [\"old\"], \"ageDays\": 0}, "
      "{\"name\": \"new\", \"strength\": " + strength_of(weak, names[2]) +
      ", \"reusedWith\": [\"bank\"], \"ageDays\": 0}, "
      "{\"name\": \"old\", \"strength\": " + strength_of(strong, names[3]) +
      ", \"reusedWith\": [\"mail \\\"home\\\"\"], \"ageDays\": null}]";
  EXPECT_EQ(std::string(ombrix_service::audit_report(entries, at_ms)), expected);
  EXPECT_EQ(std::string(ombrix_service::audit_report({}, at_ms)), "[]");
}

}  // namespace
