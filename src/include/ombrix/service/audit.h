#ifndef OMBRIX_SERVICE_AUDIT_H
#define OMBRIX_SERVICE_AUDIT_H

#include <cstdint>
#include <string>
#include <vector>

#include "ombrix/data/time.h"
#include "ombrix/secret.h"

// The health report of a vault's passwords: strength by zxcvbn (its C
// library), reuse found by comparing the passwords in the module, and age.
// No password leaves wiped memory.
namespace ombrix_service {

struct PasswordStrength {
  int score = 0;             // 0 to 4, zxcvbn's thresholds on the guesses
  double guesses_log10 = 0;  // log10 of the guesses zxcvbn estimates
};

// zxcvbn's estimate of `password`, the texts of `user_inputs` counting as
// words an attacker tries first (an entry's name, its user name). Throws an
// ombrix_core::Failure of kind kInternal when the estimator cannot be loaded.
PasswordStrength password_strength(const ombrix_core::SecretString& password,
                                   const std::vector<const char*>& user_inputs);

// One entry to audit; the texts belong to the caller.
struct AuditedEntry {
  const std::string* name = nullptr;
  const ombrix_core::SecretString* password = nullptr;  // not empty
  const ombrix_core::SecretString* username = nullptr;  // or null
  ombrix_data::time_point edited{};                // the epoch when unknown
};

// The indexes of the other entries whose password is the same, for each
// entry, in the order given. Passwords are compared in constant time.
std::vector<std::vector<size_t>> reuse_groups(const std::vector<AuditedEntry>& entries);

// The report as JSON text: [{"name", "strength": {"score", "guessesLog10"},
// "reusedWith": [names], "ageDays"}] in the order of `entries`; ageDays is
// whole days from `edited` to `at_ms` (milliseconds since the epoch), null
// when the entry has no recorded time.
ombrix_core::SecretString audit_report(const std::vector<AuditedEntry>& entries, int64_t at_ms);

}  // namespace ombrix_service

#endif
