#ifndef OMBRIX_BENCH_DOCUMENTS_H
#define OMBRIX_BENCH_DOCUMENTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "ombrix/data/data.h"

// Generated databases for the benchmarks: `entries` entries, each added once
// and updated four times, so the log holds five records per entry, each with
// a full entry copy. Property sizes make 10,000 entries a document of about
// 20 MB, as a vault used for years would be.
namespace ombrix_bench {

constexpr int kRecordsPerEntry = 5;

// "site-000042.example.com" for index 42; names sort in index order.
std::string entry_name(size_t index);

// Version `version` of entry `index`, with the properties the commands fill.
ombrix_data::DataEntry make_entry(size_t index, int version, uint64_t seed);

// The same database for the same arguments, apart from record ids and times.
ombrix_data::Database make_database(size_t entries, uint64_t seed = 1);

// Two copies of one database whose logs share 90% and then each go on with
// UPDATE records of their own (10% of the log on each side).
std::pair<ombrix_data::Database, ombrix_data::Database> make_merge_pair(size_t entries);

}  // namespace ombrix_bench

#endif
