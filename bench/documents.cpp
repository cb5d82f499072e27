/*
 * Builds repeatable databases from seeded random generators. One generator is passed by reference
 * through the helpers, so the order of the draws decides the content, and moving a draw changes
 * everything generated after it. A full database is made by adding every entry and then updating
 * them all in rounds; a merge pair cuts the end off such a log and lets each side grow its own.
 */
#include "documents.h"

#include <cstdio>
#include <random>
#include <utility>

#include "object_model.h"

namespace ombrix_bench {

namespace {

using ombrix_data::Database;
using ombrix_data::DataEntry;

// The quote and the backslash at the end need escaping in JSON, so generated passwords exercise
// that path as well.
const char kPasswordAlphabet[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&()*+,-./:;<=>?@[]^_{|}~\"\\";
const char* const kWords[] = {"account", "recovery", "codes", "stored", "offline", "security",
                              "question", "answer", "first", "pet", "shared", "with", "family",
                              "billing", "renewal", "every", "year", "support", "ticket", "pin"};

std::string random_password(std::mt19937_64& random) {
  // The remainder is 0 to 16, which gives lengths of 16 to 32.
  const size_t length = 16 + random() % 17;
  std::string text;
  text.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    // The 1 taken off leaves out the terminating null character of the array.
    text += kPasswordAlphabet[random() % (sizeof kPasswordAlphabet - 1)];
  }
  return text;
}

// Notes of 24 to 64 bytes of words, now and then on two lines.
std::string random_notes(std::mt19937_64& random) {
  // A lower bound for the loop below, which adds whole words: at 63 bytes with a target of 64, a
  // space and "recovery" still bring the notes to 72.
  const size_t target = 24 + random() % 41;
  std::string notes;
  while (notes.size() < target) {
    if (!notes.empty()) notes += (random() % 16 == 0) ? '\n' : ' ';
    notes += kWords[random() % (sizeof kWords / sizeof kWords[0])];
  }
  return notes;
}

DataEntry entry_from(size_t index, int version, std::mt19937_64& random) {
  std::string username = "user" + std::to_string(index) + "." + std::to_string(version) +
                         "@mail.example.org";
  // Drawn in a statement of its own, ahead of the notes; swapping the two would change the data
  // for a given seed.
  std::string password = random_password(random);
  return DataEntry(entry_name(index), {{"notes", ombrix_core::SecretString(random_notes(random))},
                                       {"password", ombrix_core::SecretString(password)},
                                       {"username", ombrix_core::SecretString(username)}});
}

// Appends `count` UPDATE records of random entries, chained to the log's end.
void append_own_updates(Database& database, size_t entries, size_t count, uint64_t seed) {
  std::mt19937_64 random(seed);
  for (size_t k = 0; k < count; ++k) {
    // Needs at least one entry, as the remainder by zero is undefined; make_merge_pair checks this
    // before calling.
    const size_t index = random() % entries;
    std::string parent = database.log.empty() ? std::string() : database.log.back().id;
    database.log.emplace_back(std::move(parent), ombrix_data::UPDATE, entry_name(index),
                              entry_from(index, 100, random));
  }
  ombrix_data::collapse_log(database);
}

}  // namespace

std::string entry_name(size_t index) {
  char name[48];
  // Six padded digits keep names in index order up to 999999. The longest possible index, 20
  // digits, makes 37 characters and fits the buffer.
  std::snprintf(name, sizeof name, "site-%06zu.example.com", index);
  return name;
}

DataEntry make_entry(size_t index, int version, uint64_t seed) {
  std::mt19937_64 random(seed);
  return entry_from(index, version, random);
}

Database make_database(size_t entries, uint64_t seed) {
  std::mt19937_64 random(seed);
  Database database;
  database.name = "bench";
  for (size_t i = 0; i < entries; ++i) database.add_data_entry(entry_from(i, 0, random));
  // Version 0 was the add, so updates run from 1 to 4. Going round by round spreads the records of
  // one entry across the log.
  for (int version = 1; version < kRecordsPerEntry; ++version) {
    for (size_t i = 0; i < entries; ++i) database.update_entry(entry_from(i, version, random));
  }
  return database;
}

std::pair<Database, Database> make_merge_pair(size_t entries) {
  Database base = make_database(entries);
  // For 1000 entries the log has 5000 records: 500 are cut off, 4500 are shared, and each side
  // gets 500 new ones.
  const size_t own = base.log.size() / 10;
  const size_t shared = base.log.size() - own;
  Database left;
  Database right;
  left.name = right.name = base.name;
  left.log.assign(base.log.begin(), base.log.begin() + shared);
  // Copying the records keeps their ids, which gives both logs an identical beginning.
  right.log = left.log;
  if (entries > 0) {
    append_own_updates(left, entries, own, 2);
    append_own_updates(right, entries, own, 3);
  }
  return {std::move(left), std::move(right)};
}

}  // namespace ombrix_bench
