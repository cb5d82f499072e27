// Fuzzes the loading of a database document.
//
// Properties: load() either throws DatabaseLoadError or gives a database; the
// text that database serialises to loads again to an equal database (names,
// log and entries), and serialising that second database gives the same text
// (which also covers every time stamp).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "ombrix/data/data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  ombrix_data::Database first;
  try {
    first = ombrix_data::load(input);
  } catch (const ombrix_data::DatabaseLoadError&) {
    return 0;
  }

  const ombrix::SecretString first_text = first.serialize();
  ombrix_data::Database second;
  try {
    second = ombrix_data::load(first_text);
  } catch (const ombrix_data::DatabaseLoadError&) {
    FUZZ_CHECK(!"a serialised database must load again");
  }
  FUZZ_CHECK(second == first);
  FUZZ_CHECK(second.edited == first.edited);
  FUZZ_CHECK(second.serialize() == first_text);
  return 0;
}
