// Fuzzes the loading of a database document.
//
// Properties: load() either refuses the text or gives a database; the
// text that database serialises to loads again to an equal database (names,
// log and entries), and serialising that second database gives the same text
// (which also covers every time stamp). The entry commands' parse, which
// leaves records in the written form out, refuses exactly the texts that the
// parser refuses and writes what load() writes, for the input and for the
// written text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "object_model.h"
#include "ombrix/data/data.h"
#include "ombrix/data/document.h"
#include "ombrix/data/json.h"

namespace {

// Whether parse_for_entries() takes `text` as json::parse() does; when it
// does, the text it writes after load_keeping_parsed_log().
bool parse_for_entries_agrees(const std::string& text, ombrix_core::SecretString& written) {
  ombrix_data::json::Parser parser;
  ombrix_data::ParsedDocument parsed;
  const bool accepted = ombrix_data::parse_for_entries(parser, text, parsed);
  if (accepted != ombrix_data::json::is_json(text)) return false;
  if (accepted) {
    ombrix_data::Database loaded;
    written.clear();
    try {
      ombrix_data::load_keeping_parsed_log(parsed, loaded);
      written = loaded.serialize();
    } catch (const ombrix_data::DatabaseLoadError&) {
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  ombrix_core::SecretString written;
  FUZZ_CHECK(parse_for_entries_agrees(input, written));

  const std::optional<ombrix_data::Database> loaded = ombrix_data::try_load(input);
  if (!loaded) return 0;
  const ombrix_data::Database& first = *loaded;

  const ombrix_core::SecretString first_text = first.serialize();
  FUZZ_CHECK(written == first_text);
  FUZZ_CHECK(parse_for_entries_agrees(std::string(first_text), written));
  FUZZ_CHECK(written == first_text);
  const std::optional<ombrix_data::Database> loaded_again = ombrix_data::try_load(first_text);
  // A serialised database must load again.
  FUZZ_CHECK(loaded_again.has_value());
  const ombrix_data::Database& second = *loaded_again;
  FUZZ_CHECK(second == first);
  FUZZ_CHECK(second.edited == first.edited);
  FUZZ_CHECK(second.serialize() == first_text);
  return 0;
}
