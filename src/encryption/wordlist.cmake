# Compiles the long word list of passphrases into a C++ source:
#   cmake -DLIST=<wordlist_en_eff.txt> -DOUTPUT=<file.cpp> -P wordlist.cmake
# The list must be the one of 7,776 lines "<five dice digits><tab><word>":
# every dice number once, every word once, words of small letters (a hyphen
# inside allowed). Anything else fails the build: a passphrase's strength is
# counted from exactly this size.
cmake_minimum_required(VERSION 3.18)

file(STRINGS "${LIST}" lines ENCODING UTF-8)
list(LENGTH lines count)
if(NOT count EQUAL 7776)
  message(FATAL_ERROR "${LIST}: ${count} lines, not the 7,776 of the long word list")
endif()

set(dice "")
set(words "")
set(text "")
set(starts "")
set(offset 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([1-6][1-6][1-6][1-6][1-6])\t([a-z]+(-[a-z]+)*)$")
    message(FATAL_ERROR "${LIST}: not a line of the word list: '${line}'")
  endif()
  set(word "${CMAKE_MATCH_2}")
  list(APPEND dice "${CMAKE_MATCH_1}")
  list(APPEND words "${word}")
  string(APPEND text "    \"${word}\\0\"\n")
  string(APPEND starts "${offset},")
  string(LENGTH "${word}" length)
  math(EXPR offset "${offset} + ${length} + 1")
endforeach()
string(APPEND starts "${offset}")

foreach(kind dice words)
  set(distinct ${${kind}})
  list(REMOVE_DUPLICATES distinct)
  list(LENGTH distinct distinct_count)
  if(NOT distinct_count EQUAL 7776)
    message(FATAL_ERROR "${LIST}: ${distinct_count} distinct ${kind}, not 7,776")
  endif()
endforeach()

file(WRITE "${OUTPUT}.tmp" "// Generated from ${LIST} by src/encryption/wordlist.cmake: the 7,776 words\n\
// of the long word list, each ended by a zero byte, and where each begins.\n\
#include <cstdint>\n\
\n\
namespace ombrix_enc {\n\
\n\
extern const char kPassphraseWordText[];\n\
extern const uint32_t kPassphraseWordStarts[7777];\n\
\n\
const char kPassphraseWordText[] =\n${text};\n\
\n\
const uint32_t kPassphraseWordStarts[7777] = {${starts}};\n\
\n\
}  // namespace ombrix_enc\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
