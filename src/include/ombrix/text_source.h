#ifndef OMBRIX_TEXT_SOURCE_H
#define OMBRIX_TEXT_SOURCE_H

#include <cstddef>
#include <cstring>
#include <string_view>

namespace ombrix_core {

// A text read piece by piece, for long texts kept where the core cannot
// point into them (a script's string): each piece can be worked on while it
// is still in the processor's caches, and no copy of the whole is made.
class TextSource {
 public:
  virtual ~TextSource() = default;

  // The number of characters.
  virtual std::size_t size() const = 0;

  // Copies the characters [offset, offset + count), which lie within the
  // text, to `out`, one byte each: an ASCII character as itself, any other
  // as a byte of 0x80 or above. May throw.
  virtual void copy(std::size_t offset, std::size_t count, char* out) const = 0;
};

// A TextSource over bytes that the caller keeps alive.
class ByteSource final : public TextSource {
 public:
  explicit ByteSource(std::string_view bytes) : bytes_(bytes) {}

  std::size_t size() const override { return bytes_.size(); }

  void copy(std::size_t offset, std::size_t count, char* out) const override {
    std::memcpy(out, bytes_.data() + offset, count);
  }

 private:
  std::string_view bytes_;
};

}  // namespace ombrix_core

#endif
