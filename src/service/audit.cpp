#include "ombrix/service/audit.h"

#include <sodium.h>
#ifndef OMBRIX_NO_ZXCVBN
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zxcvbn.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "ombrix/data/json.h"
#include "ombrix/failure.h"

#ifndef OMBRIX_NO_ZXCVBN
// The bytes of zxcvbn's shared object (zxcvbn_library.cpp).
extern "C" const unsigned char ombrix_zxcvbn_library[];
extern "C" const unsigned char ombrix_zxcvbn_library_end[];
#endif

namespace ombrix_service {

namespace {

using ombrix_core::Failure;
using ombrix_core::FailureKind;

#ifdef OMBRIX_NO_ZXCVBN
// A build without zxcvbn (Windows: CMakeLists.txt says why).
using Match = double (*)(const char*, const char**, void*);

[[noreturn]] Match zxcvbn() {
  throw Failure(FailureKind::kUnavailable,
                "The password strength estimator is not part of this platform's build");
}
#else
using Match = decltype(&ZxcvbnMatch);

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

[[noreturn]] void cannot_load(const std::string& why) {
  throw Failure(FailureKind::kInternal, "The password strength estimator could not be loaded: " + why);
}

// Loads the carried shared object from an anonymous memory file, local to
// the module: its symbols join no global scope, so they meet no other copy
// in the host process.
Match load_zxcvbn() {
  // MFD_EXEC where the kernel may otherwise seal memory files against
  // execution; older kernels refuse the flag and execute them anyway.
  int fd = memfd_create("ombrix-zxcvbn", MFD_CLOEXEC | MFD_EXEC);
  if (fd < 0 && errno == EINVAL) fd = memfd_create("ombrix-zxcvbn", MFD_CLOEXEC);
  if (fd < 0) cannot_load("no memory file");
  const unsigned char* bytes = ombrix_zxcvbn_library;
  size_t left = static_cast<size_t>(ombrix_zxcvbn_library_end - ombrix_zxcvbn_library);
  while (left > 0) {
    const ssize_t written = write(fd, bytes, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      close(fd);
      cannot_load("the memory file could not be written");
    }
    bytes += written;
    left -= static_cast<size_t>(written);
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  close(fd);
  if (handle == nullptr) {
    const char* error = dlerror();
    cannot_load(error != nullptr ? error : "dlopen failed");
  }
  void* match = dlsym(handle, "ZxcvbnMatch");
  if (match == nullptr) cannot_load("it has no ZxcvbnMatch");
  return reinterpret_cast<Match>(match);
}

Match zxcvbn() {
  static const Match match = load_zxcvbn();
  return match;
}
#endif

// zxcvbn's scores: guesses below 10^3, 10^6, 10^8 and 10^10 (and a margin
// of 5) score 0 to 3, more 4.
int score_of(double guesses) {
  constexpr double kDelta = 5;
  if (guesses < 1e3 + kDelta) return 0;
  if (guesses < 1e6 + kDelta) return 1;
  if (guesses < 1e8 + kDelta) return 2;
  if (guesses < 1e10 + kDelta) return 3;
  return 4;
}

// A password's digest under a key drawn for one audit: the passwords can be
// sorted by it without comparing their bytes, and it says nothing once the
// key is gone.
using Digest = std::array<unsigned char, crypto_generichash_BYTES>;

void append_number(ombrix_core::SecretString& out, const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  out += text;
}

}  // namespace

PasswordStrength password_strength(const ombrix_core::SecretString& password,
                                   const std::vector<const char*>& user_inputs) {
  std::vector<const char*> words(user_inputs);
  words.push_back(nullptr);
  const double bits = zxcvbn()(password.c_str(), words.data(), nullptr);
  PasswordStrength strength;
  strength.guesses_log10 = bits * std::log10(2.0);
  strength.score = score_of(std::pow(2.0, bits));
  return strength;
}

std::vector<std::vector<size_t>> reuse_groups(const std::vector<AuditedEntry>& entries) {
  std::vector<std::vector<size_t>> groups(entries.size());
  if (entries.size() < 2) return groups;
  if (sodium_init() < 0) throw Failure(FailureKind::kInternal, "libsodium could not start");
  unsigned char key[crypto_generichash_KEYBYTES];
  randombytes_buf(key, sizeof key);
  std::vector<Digest, ombrix_core::WipingAllocator<Digest>> digests(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const ombrix_core::SecretString& password = *entries[i].password;
    crypto_generichash(digests[i].data(), digests[i].size(),
                       reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                       key, sizeof key);
  }
  sodium_memzero(key, sizeof key);
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return digests[a] < digests[b]; });
  // Equal digests are confirmed on the passwords themselves, in constant
  // time once their lengths are equal.
  const auto same = [&](size_t a, size_t b) {
    const ombrix_core::SecretString& first = *entries[a].password;
    const ombrix_core::SecretString& second = *entries[b].password;
    return sodium_memcmp(digests[a].data(), digests[b].data(), digests[a].size()) == 0 &&
           first.size() == second.size() &&
           sodium_memcmp(first.data(), second.data(), first.size()) == 0;
  };
  for (size_t begin = 0; begin < order.size();) {
    size_t end = begin + 1;
    while (end < order.size() && digests[order[end]] == digests[order[begin]]) ++end;
    for (size_t i = begin; i < end; ++i) {
      for (size_t j = begin; j < end; ++j) {
        if (i != j && same(order[i], order[j])) groups[order[i]].push_back(order[j]);
      }
      std::sort(groups[order[i]].begin(), groups[order[i]].end());
    }
    begin = end;
  }
  return groups;
}

ombrix_core::SecretString audit_report(const std::vector<AuditedEntry>& entries, int64_t at_ms) {
  namespace json = ombrix_data::json;
  // Fails at once in a build without the estimator, whatever the entries.
  zxcvbn();
  const std::vector<std::vector<size_t>> groups = reuse_groups(entries);
  const int64_t at_us = at_ms * 1000;
  constexpr int64_t kDayUs = int64_t{86400} * 1000 * 1000;
  ombrix_core::SecretString out = "[";
  for (size_t i = 0; i < entries.size(); ++i) {
    const AuditedEntry& entry = entries[i];
    std::vector<const char*> user_inputs{entry.name->c_str()};
    if (entry.username != nullptr && !entry.username->empty()) {
      user_inputs.push_back(entry.username->c_str());
    }
    const PasswordStrength strength = password_strength(*entry.password, user_inputs);
    if (i > 0) out += ", ";
    out += "{\"name\": ";
    json::append_string(out, *entry.name);
    out += ", \"strength\": {\"score\": ";
    out += static_cast<char>('0' + strength.score);
    out += ", \"guessesLog10\": ";
    append_number(out, "%.3f", strength.guesses_log10);
    out += "}, \"reusedWith\": [";
    for (size_t j = 0; j < groups[i].size(); ++j) {
      if (j > 0) out += ", ";
      json::append_string(out, *entries[groups[i][j]].name);
    }
    out += "], \"ageDays\": ";
    const int64_t edited_us =
        std::chrono::duration_cast<std::chrono::microseconds>(entry.edited.time_since_epoch()).count();
    if (edited_us == 0) {
      out += "null";
    } else {
      // Whole days; a change stamped after `at` (a clock set back) is 0 days old.
      append_number(out, "%.0f", static_cast<double>(std::max<int64_t>(0, at_us - edited_us) / kDayUs));
    }
    out += "}";
  }
  out += "]";
  return out;
}

}  // namespace ombrix_service
