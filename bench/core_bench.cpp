// Benchmarks of the core operations that every command runs besides the key
// derivation: parsing and loading a document, writing it, sealing and
// opening it, and merging two change logs. One derivation is
// measured too, as the yardstick of the command timings.
//
// Documents are generated in memory (documents.h): N entries with five
// change-log records each; 10,000 entries make about 20 MB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "documents.h"
#include "object_model.h"
#include "ombrix/data/data.h"
#include "ombrix/data/document.h"
#include "ombrix/data/json.h"
#include "ombrix/data/log_merge.h"
#include "ombrix/encryption/encryption.h"

namespace {

// The document loaded as the entry commands load it; documents made here
// always load.
template <class Document>
ombrix_data::Database loaded_for_change(const Document& document) {
  ombrix_data::Database loaded;
  ombrix_data::load_keeping_parsed_log(document, loaded);
  return loaded;
}

using ombrix_bench::make_database;
using ombrix_bench::make_entry;
using ombrix_bench::make_merge_pair;
using ombrix_data::Database;

// The cache of generated documents: building the 10,000-entry one takes a
// moment, and several benchmarks use it.
const Database& cached_database(size_t entries) {
  static std::vector<std::pair<size_t, Database>> cache;
  for (const auto& item : cache) {
    if (item.first == entries) return item.second;
  }
  cache.emplace_back(entries, make_database(entries));
  return cache.back().second;
}

const std::string& cached_text(size_t entries) {
  static std::vector<std::pair<size_t, std::string>> cache;
  for (const auto& item : cache) {
    if (item.first == entries) return item.second;
  }
  cache.emplace_back(entries, std::string(cached_database(entries).serialize()));
  return cache.back().second;
}

ombrix_enc::Key bench_key() {
  return ombrix_enc::Key(std::string(ombrix_enc::KEY_BYTES, '\x2a'),
                         std::string(ombrix_enc::SALT_BYTES, '\x11'));
}

void set_document_counters(benchmark::State& state, size_t bytes, size_t records) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(records) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.counters["doc_bytes"] = static_cast<double>(bytes);
  state.counters["records"] = static_cast<double>(records);
}

// ------------------------------------------------------------ benchmarks

void BM_Parse(benchmark::State& state) {
  const std::string& text = cached_text(state.range(0));
  for (auto _ : state) {
    ombrix_data::json::Parser parser;
    simdjson::dom::element document;
    benchmark::DoNotOptimize(ombrix_data::json::parse(parser, text, document));
  }
  set_document_counters(state, text.size(), cached_database(state.range(0)).log.size());
}

void BM_ParseAndLoad(benchmark::State& state) {
  const std::string& text = cached_text(state.range(0));
  for (auto _ : state) {
    std::optional<Database> database = ombrix_data::try_load(text);
    if (!database) state.SkipWithError("document did not load");
    benchmark::DoNotOptimize(database->log.data());
  }
  set_document_counters(state, text.size(), cached_database(state.range(0)).log.size());
}

// The entry commands' load: entries and checks, the log left parsed.
void BM_LoadKeepingParsedLog(benchmark::State& state) {
  const std::string& text = cached_text(state.range(0));
  ombrix_data::json::Parser parser;
  simdjson::dom::element document;
  if (!ombrix_data::json::parse(parser, text, document)) state.SkipWithError("no JSON");
  for (auto _ : state) {
    ombrix_data::Database loaded = loaded_for_change(document);
    benchmark::DoNotOptimize(loaded.entries.size());
  }
  set_document_counters(state, text.size(), cached_database(state.range(0)).log.size());
}

// The entry commands' serialize: the log written straight from the parsed document.
void BM_SerializeParsedLog(benchmark::State& state) {
  const std::string& text = cached_text(state.range(0));
  ombrix_data::json::Parser parser;
  simdjson::dom::element document;
  if (!ombrix_data::json::parse(parser, text, document)) state.SkipWithError("no JSON");
  const ombrix_data::Database loaded = loaded_for_change(document);
  for (auto _ : state) {
    ombrix_core::SecretString out = loaded.serialize();
    benchmark::DoNotOptimize(out.data());
  }
  set_document_counters(state, text.size(), cached_database(state.range(0)).log.size());
}

// The same two steps as the entry commands take them since the log is
// copied from the opened text when it is in the written form, and left out
// of the parse then: the parse is part of the load here.
void BM_LoadCopyingLog(benchmark::State& state) {
  const std::string& text = cached_text(state.range(0));
  for (auto _ : state) {
    ombrix_data::json::Parser parser;
    ombrix_data::ParsedDocument parsed;
    if (!ombrix_data::parse_for_entries(parser, text, parsed)) state.SkipWithError("no JSON");
    ombrix_data::Database loaded = loaded_for_change(parsed);
    if (loaded.earlier.text.empty() && state.range(0) > 0) {
      state.SkipWithError("log not in the written form");
    }
    benchmark::DoNotOptimize(loaded.entries.size());
  }
  set_document_counters(state, text.size(), cached_database(state.range(0)).log.size());
}

void BM_SerializeCopiedLog(benchmark::State& state) {
  const std::string& text = cached_text(state.range(0));
  ombrix_data::json::Parser parser;
  ombrix_data::ParsedDocument parsed;
  if (!ombrix_data::parse_for_entries(parser, text, parsed)) state.SkipWithError("no JSON");
  const ombrix_data::Database loaded = loaded_for_change(parsed);
  for (auto _ : state) {
    ombrix_core::SecretString out = loaded.serialize();
    benchmark::DoNotOptimize(out.data());
  }
  set_document_counters(state, text.size(), cached_database(state.range(0)).log.size());
}

void BM_Serialize(benchmark::State& state) {
  const Database& database = cached_database(state.range(0));
  size_t size = 0;
  for (auto _ : state) {
    ombrix_core::SecretString text = database.serialize();
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  set_document_counters(state, size, database.log.size());
}

void BM_Seal(benchmark::State& state) {
  const std::string& text = cached_text(state.range(0));
  const ombrix_enc::Key key = bench_key();
  for (auto _ : state) {
    ombrix_enc::EncryptedMessage sealed = ombrix_enc::encrypt_message(ombrix_core::SecretString(text), key);
    benchmark::DoNotOptimize(sealed.ciphertext.data());
  }
  set_document_counters(state, text.size(), cached_database(state.range(0)).log.size());
}

void BM_Open(benchmark::State& state) {
  const std::string& text = cached_text(state.range(0));
  const ombrix_enc::Key key = bench_key();
  const ombrix_enc::EncryptedMessage sealed =
      ombrix_enc::encrypt_message(ombrix_core::SecretString(text), key);
  for (auto _ : state) {
    ombrix_core::SecretString opened = ombrix_enc::decrypt_message(sealed, key);
    if (opened.size() != text.size()) state.SkipWithError("opening failed");
    benchmark::DoNotOptimize(opened.data());
  }
  set_document_counters(state, text.size(), cached_database(state.range(0)).log.size());
}

// Every step of an entry command apart from the key derivation and the file,
// as createEntry takes them: open, parse and load for the entry commands, add
// an entry, write the document and seal it.
void BM_EntryCommandInMemory(benchmark::State& state) {
  const std::string& text = cached_text(state.range(0));
  const ombrix_enc::Key key = bench_key();
  const ombrix_enc::EncryptedMessage sealed =
      ombrix_enc::encrypt_message(ombrix_core::SecretString(text), key);
  size_t added = 0;
  for (auto _ : state) {
    // A copy of the sealed text with the spare room that the storage's read
    // leaves, so that it is opened and parsed in place as in the command.
    ombrix_enc::EncryptedMessage read;
    read.nonce = sealed.nonce;
    read.ciphertext.reserve(sealed.ciphertext.size() + 64);
    read.ciphertext = sealed.ciphertext;
    ombrix_data::json::Parser parser;
    ombrix_data::ParsedDocument parsed;
    const ombrix_core::SecretString opened = ombrix_enc::decrypt_message(std::move(read), key);
    if (!ombrix_data::parse_for_entries(parser, opened, parsed)) {
      state.SkipWithError("document did not parse");
      break;
    }
    ombrix_data::Database loaded = loaded_for_change(parsed);
    loaded.add_data_entry(make_entry(1000000 + added, 0, added));
    ++added;
    ombrix_enc::EncryptedMessage resealed =
        ombrix_enc::encrypt_message(loaded.serialize(), key);
    benchmark::DoNotOptimize(resealed.ciphertext.data());
  }
  set_document_counters(state, text.size(), cached_database(state.range(0)).log.size());
}

// The merge as mergeDb does it, between parsing the two documents and
// sealing the result: read both logs as views, merge them by record
// identity and write the merged document.
void BM_MergeParsedLogs(benchmark::State& state) {
  const auto pair = make_merge_pair(state.range(0));
  const ombrix_core::SecretString left_text = pair.first.serialize();
  const ombrix_core::SecretString right_text = pair.second.serialize();
  ombrix_data::json::Parser left_parser;
  ombrix_data::json::Parser right_parser;
  simdjson::dom::element left_document;
  simdjson::dom::element right_document;
  if (!ombrix_data::json::parse(left_parser, left_text, left_document) ||
      !ombrix_data::json::parse(right_parser, right_text, right_document)) {
    state.SkipWithError("no JSON");
  }
  size_t records = 0;
  for (auto _ : state) {
    std::optional<std::vector<ombrix_data::RecordView>> left = ombrix_data::read_log(left_document);
    std::optional<std::vector<ombrix_data::RecordView>> right =
        ombrix_data::read_log(right_document);
    if (!left || !right) {
      state.SkipWithError("log did not load");
      break;
    }
    records = left->size() + right->size();
    ombrix_data::MergedDocument merged = ombrix_data::merge_logs(
        std::move(*left), std::move(*right), left_text.size() + right_text.size());
    benchmark::DoNotOptimize(merged.text.data());
  }
  set_document_counters(state, left_text.size() + right_text.size(), records);
}

void BM_DeriveKey(benchmark::State& state) {
  const std::string salt(ombrix_enc::SALT_BYTES, '\x11');
  for (auto _ : state) {
    ombrix_enc::Key key = ombrix_enc::derive_key("correct horse battery staple", salt);
    benchmark::DoNotOptimize(key.size());
  }
}

// The sizes of the command table, and 20,000 entries to show that the cost
// per record stays flat once a document no longer fits in the caches.
void DocumentSizes(benchmark::internal::Benchmark* benchmark) {
  for (int entries : {0, 100, 1000, 10000, 20000}) benchmark->Arg(entries);
  benchmark->ArgName("entries")->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Parse)->Apply(DocumentSizes);
BENCHMARK(BM_ParseAndLoad)->Apply(DocumentSizes);
BENCHMARK(BM_LoadKeepingParsedLog)->Apply(DocumentSizes);
BENCHMARK(BM_Serialize)->Apply(DocumentSizes);
BENCHMARK(BM_SerializeParsedLog)->Apply(DocumentSizes);
BENCHMARK(BM_LoadCopyingLog)->Apply(DocumentSizes);
BENCHMARK(BM_SerializeCopiedLog)->Apply(DocumentSizes);
BENCHMARK(BM_Seal)->Apply(DocumentSizes);
BENCHMARK(BM_Open)->Apply(DocumentSizes);
BENCHMARK(BM_EntryCommandInMemory)->Apply(DocumentSizes);
BENCHMARK(BM_MergeParsedLogs)->Apply(DocumentSizes);
BENCHMARK(BM_DeriveKey)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
