#ifndef OMBRIX_ENCRYPTION_PASSWORD_H
#define OMBRIX_ENCRYPTION_PASSWORD_H

#include <cstdint>
#include <string>
#include <vector>

// Random passwords drawn from a population of characters.
namespace ombrix_enc {

// The longest password generate_password() draws, in characters.
constexpr uint32_t MAX_PASSWORD_SIZE = 1048576;

// `size` characters drawn from `population`, a UTF-8 text taken as a
// sequence of characters: each random word picks the character at index
// word mod count (so a repeated character is drawn more often, and an ASCII
// population draws exactly as its bytes would). A byte that starts no
// well-formed character counts as one member. The empty text when either is
// empty. Throws an ombrix_core::Failure: kSize above MAX_PASSWORD_SIZE,
// kBadPopulation when the population holds the zero character.
std::string generate_password(uint32_t size, std::vector<char> population);

}  // namespace ombrix_enc

#endif
