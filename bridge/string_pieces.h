#ifndef OMBRIX_BRIDGE_STRING_PIECES_H
#define OMBRIX_BRIDGE_STRING_PIECES_H

#include <napi.h>

#include <cstddef>
#include <vector>

#include "ombrix/text_source.h"

namespace ombrix_bridge {

// Keeps the host's String.prototype.substring as it is when the module loads,
// so that a script that later replaces it does not change how the module
// reads its strings. Call once from the module's initialisation.
void remember_substring(Napi::Env env);

// A script string read piece by piece, for the Base64 texts of remote copies:
// the host offers no pointer into a string, only copies, and a whole copy of
// a text of tens of megabytes costs more than decoding it. Each piece is a
// slice of the string (which the host makes without copying) copied out as
// UTF-16, so a character beyond ASCII is seen exactly, never cut down to a
// byte that might pass for an alphabet character. Lives only during the
// call that received the string.
class StringPieces final : public ombrix_core::TextSource {
 public:
  // `value` must be a string; throws a Napi::Error when the host fails.
  StringPieces(Napi::Env env, Napi::Value value);

  std::size_t size() const override { return size_; }
  void copy(std::size_t offset, std::size_t count, char* out) const override;

 private:
  napi_value slice(std::size_t offset, std::size_t count) const;

  Napi::Env env_;
  napi_value string_;
  napi_value substring_ = nullptr;
  std::size_t size_ = 0;
  mutable std::vector<char16_t> units_;
};

}  // namespace ombrix_bridge

#endif
