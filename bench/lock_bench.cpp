// The cost of the write lock on one uncontended write: taking and dropping
// the lock alone, and a small database write with and without taking it
// (the write is what every writing command does after its derivation).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "ombrix/encryption/encryption.h"
#include "ombrix/storage/encrypted_storage.h"

namespace {

// A fresh directory under /tmp for the run; removed at exit.
const std::string& scratch_directory() {
  static const std::string directory = [] {
    char pattern[] = "/tmp/ombrix-lock-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    return std::string(pattern);
  }();
  return directory;
}

struct RemoveScratch {
  ~RemoveScratch() { std::filesystem::remove_all(scratch_directory()); }
} remove_scratch;

ombrix_enc::Key whole_key() {
  return ombrix_enc::Key(std::string(32, 'k'), ombrix_enc::generate_key_salt());
}

void BM_LockAndRelease(benchmark::State& state) {
  const ombrix_storage::LocalStorage storage(scratch_directory() + "/db");
  for (auto _ : state) {
    ombrix_storage::WriteLock lock = storage.lock();
    benchmark::DoNotOptimize(&lock);
  }
}

// One lock held across all the writes: the write alone.
void BM_WriteUnderHeldLock(benchmark::State& state) {
  const ombrix_storage::EncryptedStorage storage(scratch_directory() + "/db");
  const ombrix_enc::Key key = whole_key();
  const ombrix_core::SecretString text(static_cast<size_t>(state.range(0)), 'x');
  const ombrix_storage::WriteLock lock = storage.lock();
  for (auto _ : state) storage.write(lock, text, key);
}

// The lock taken for every write, as the commands do.
void BM_WriteTakingTheLock(benchmark::State& state) {
  const ombrix_storage::EncryptedStorage storage(scratch_directory() + "/db");
  const ombrix_enc::Key key = whole_key();
  const ombrix_core::SecretString text(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) storage.write(storage.lock(), text, key);
}

}  // namespace

BENCHMARK(BM_LockAndRelease);
BENCHMARK(BM_WriteUnderHeldLock)->Arg(1000)->Arg(1 << 20);
BENCHMARK(BM_WriteTakingTheLock)->Arg(1000)->Arg(1 << 20);
BENCHMARK_MAIN();
