#ifndef OMBRIX_TESTS_UNIT_SERVICE_SUPPORT_H
#define OMBRIX_TESTS_UNIT_SERVICE_SUPPORT_H

// What the tests of the service layer share: a text source over a plain
// string, as the binding reads script strings, and a file's bytes.
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "ombrix/text_source.h"

namespace ombrix_test {

class StringSource final : public ombrix_core::TextSource {
 public:
  explicit StringSource(std::string text) : text_(std::move(text)) {}
  size_t size() const override { return text_.size(); }
  void copy(size_t offset, size_t count, char* out) const override {
    text_.copy(out, count, offset);
  }

 private:
  std::string text_;
};

inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ombrix_test

#endif
