// The names Windows cannot hold as a database file, checked here because the
// rules are plain text work: the Windows build applies them to every name
// (ombrix_platform::name_refusal), and a name they let through must mean
// one file and nothing else there.
#include <gtest/gtest.h>

#include <string>

#include "ombrix/platform/env.h"

namespace {

using ombrix_platform::windows_name_refusal;

struct NameCase {
  const char* name;
  const char* refused_because;  // a word of the message, or nullptr when allowed
};

class WindowsNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(WindowsNames, RefusedOrAllowed) {
  const NameCase& c = GetParam();
  const char* reason = windows_name_refusal(c.name);
  if (c.refused_because == nullptr) {
    EXPECT_EQ(reason, nullptr) << c.name << ": " << reason;
  } else {
    ASSERT_NE(reason, nullptr) << c.name;
    EXPECT_NE(std::string(reason).find(c.refused_because), std::string::npos) << reason;
    EXPECT_EQ(std::string(reason).rfind("Invalid database name: ", 0), 0u) << reason;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsNames,
    ::testing::Values(
        // Names that are one ordinary file there.
        NameCase{"personal", nullptr}, NameCase{"team/work", nullptr},
        NameCase{"caf\xC3\xA9 \xE2\x9C\x93", nullptr}, NameCase{".hidden", nullptr},
        NameCase{"a.b", nullptr}, NameCase{"console", nullptr}, NameCase{"com10", nullptr},
        NameCase{"lpt0", nullptr}, NameCase{"nul_x", nullptr}, NameCase{"x.tmp.abc12", nullptr},
        NameCase{"x.tmp.abc1234", nullptr}, NameCase{"x.TMP.abc-12", nullptr},
        NameCase{"tmp.abcdef/x", nullptr},
        // A separator or a stream name of its own, and other forbidden characters.
        NameCase{"a\\..\\..\\escape", "allows no"}, NameCase{"C:evil", "allows no"},
        NameCase{"mail:stream", "allows no"}, NameCase{"what?", "allows no"},
        NameCase{"star*", "allows no"}, NameCase{"a<b", "allows no"}, NameCase{"a>b", "allows no"},
        NameCase{"a|b", "allows no"}, NameCase{"say\"hi\"", "allows no"},
        NameCase{"tab\tname", "allows no"}, NameCase{"line\x1f", "allows no"},
        // The end of a component that Windows drops, so two names meet.
        NameCase{"mail.", "drops"}, NameCase{"mail ", "drops"}, NameCase{"dir./mail", "drops"},
        NameCase{"./mail", "drops"},
        // Devices in every directory, in any case and with any extension.
        NameCase{"nul", "devices"}, NameCase{"CON", "devices"}, NameCase{"team/Aux", "devices"},
        NameCase{"prn.db", "devices"}, NameCase{"com1", "devices"}, NameCase{"LPT9.x.y", "devices"},
        NameCase{"com\xC2\xB9", "devices"}, NameCase{"nul .txt", "devices"},
        NameCase{"conin$", "devices"}, NameCase{"CONOUT$", "devices"},
        // A temporary file's form in another case names the same file.
        NameCase{"mail.TMP.abc123", "temporary"}, NameCase{"team/x.Tmp.ZZZZZZ", "temporary"},
        NameCase{"x.tmp.abc123", "temporary"}, NameCase{".lock.TMP.writer", "temporary"}));

}  // namespace
