#ifndef OMBRIX_SECRET_H
#define OMBRIX_SECRET_H

#include <sodium.h>

#include <cstddef>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>

// Memory for secrets (opened documents, entry data, passphrases): every block
// is wiped with sodium_memzero() before it is freed, so that no copy outlives
// the command in freed memory, also when a string grows and moves.
namespace ombrix_core {

// std::allocator that wipes each block before freeing it.
template <class T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept {
    sodium_memzero(p, n * sizeof(T));
    ::operator delete(p);
  }

  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
  template <class U>
  bool operator!=(const WipingAllocator<U>&) const noexcept { return false; }
};

// Text that may hold a secret. A text short enough for the string's inline
// buffer lives inside its owner: wipe() it, or keep it in memory of this
// allocator (a container node), which is wiped with its owner.
using SecretString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// Entry properties by name; the nodes, and with them inline texts, are wiped.
using SecretProperties =
    std::map<std::string, SecretString, std::less<std::string>,
             WipingAllocator<std::pair<const std::string, SecretString>>>;

// Wipes the characters of `text` (an inline buffer too); the length stays.
template <class String>
void wipe(String& text) noexcept {
  if (!text.empty()) sodium_memzero(&text[0], text.size());
}

// Wipes what a call leaves of its secrets outside the memory it owns: the
// stack below the caller's frame, which the call's frames used, and the
// vector registers. Call it when a command or a vault call has returned.
void wipe_call_traces() noexcept;

// Comparisons with plain strings, by content.
inline bool operator==(const SecretString& lho, std::string_view rho) {
  return std::string_view(lho) == rho;
}
inline bool operator==(std::string_view lho, const SecretString& rho) { return rho == lho; }
inline bool operator==(const SecretString& lho, const std::string& rho) {
  return std::string_view(lho) == std::string_view(rho);
}
inline bool operator==(const std::string& lho, const SecretString& rho) { return rho == lho; }
inline bool operator!=(const SecretString& lho, const std::string& rho) { return !(lho == rho); }
inline bool operator!=(const std::string& lho, const SecretString& rho) { return !(lho == rho); }

}  // namespace ombrix_core

#endif
