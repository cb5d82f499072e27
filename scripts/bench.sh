#!/usr/bin/env bash
# Sets up what the benchmarks need (scripts/setup.sh, which builds the module
# with npm run build, and Google Benchmark), builds the core benchmarks in
# build-bench/ (Release), runs the parts (the core, the commands, the vault)
# and writes the tables with the machine's description and the targets to
# bench/RESULTS.md.
#
#   ./scripts/bench.sh            the whole run (about fifteen minutes)
#   ./scripts/bench.sh --quick    a smoke run: fewer repetitions, no 10,000-entry database
#
# The command benchmarks run in a private mount namespace with an empty
# tmpfs over ~/.local/share (scripts/steps/isolated.sh): your databases are never
# read or touched. Timings are only meaningful on an otherwise idle machine;
# the script says so when the load average is above 1.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=""
if [ "${1:-}" = "--quick" ]; then quick="--quick"; fi

./scripts/setup.sh
./scripts/steps/install-packages.sh libbenchmark-dev

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DOMBRIX_BUILD_BENCH=ON \
  -DOMBRIX_BUILD_MODULE=OFF -DOMBRIX_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target core_bench command_probe lock_bench vault_probe

out=build-bench/results
mkdir -p "$out"

load=$(cut -d' ' -f1 /proc/loadavg)
if awk "BEGIN { exit !($load > 1) }"; then
  echo "Warning: load average $load; other work on the machine will disturb the timings." >&2
fi

# The machine's description, as the report prints it.
node - "$out/machine.json" "$load" <<'EOF'
const fs = require('node:fs');
const os = require('node:os');
const { execSync } = require('node:child_process');
const [file, load] = process.argv.slice(2);
const first = (command) => { try { return execSync(command, { encoding: 'utf8' }).split('\n')[0].trim(); } catch { return 'unknown'; } };
const packageVersion = (name) => first(`dpkg-query -W -f='\${Version}' ${name}`);
fs.writeFileSync(file, JSON.stringify({
  'CPU': os.cpus()[0].model,
  'Cores': String(os.cpus().length),
  'Memory': `${(os.totalmem() / 2 ** 30).toFixed(1)} GiB`,
  'Kernel': `${os.type()} ${os.release()}`,
  'Compiler': first('c++ --version'),
  'Node.js': process.version,
  'libsodium': packageVersion('libsodium-dev'),
  'simdjson': require('./node_modules/@nozbe/simdjson/package.json').version,
  'Date': new Date().toISOString().replace(/\.\d+Z$/, 'Z'),
  'Load average at start': load,
}, null, 2));
EOF

echo "== Core operations (Google Benchmark)"
min_time=1
if [ -n "$quick" ]; then min_time=0.1; fi
./build-bench/bench/core_bench --benchmark_min_time="$min_time" \
  --benchmark_out="$out/core.json" --benchmark_out_format=json

echo "== The write lock on one uncontended write (files under /tmp)"
./build-bench/bench/lock_bench --benchmark_min_time="$min_time"

echo "== Commands through the module (isolated data directory)"
./scripts/steps/isolated.sh node --expose-gc bench/commands.js $quick --out "$out/commands.json"

echo "== The vault beside the commands, plain JavaScript and the bare work (isolated data directory)"
./scripts/steps/isolated.sh node --expose-gc bench/vault.js $quick --out "$out/vault.json"

node bench/report.js "$out/core.json" "$out/commands.json" "$out/machine.json" bench/RESULTS.md \
  "$out/vault.json"
