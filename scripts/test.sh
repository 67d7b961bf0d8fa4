#!/usr/bin/env bash
# Runs every test: the C++ unit tests (g++, and clang++ under ASan+UBSan), then the Rust stages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)
. scripts/stages.sh

# What a fresh machine of this kind may lack.
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v clang++ >/dev/null || need+=(clang)
command -v python3 >/dev/null || need+=(python3)  # bench/run
command -v clang-format >/dev/null || need+=(clang-format)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev googletest)
# The sanitizer runtimes (LeakSanitizer included).
ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.asan-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
install_missing "${need[@]}" || exit 1

echo "== C++ formatting (clang-format, .clang-format)"
# Each clang-format release formats some code differently: the files are formatted with 14,
# Debian 12's, and another release would fail files that are fine.
format_version="$(clang-format --version | grep -Eo 'version [0-9]+' | grep -Eo '[0-9]+' || true)"
if [ "$format_version" != 14 ]; then
  echo "skipped: the files are formatted with clang-format 14, and this is ${format_version:-unknown}"
elif git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # The one-line C++ of the build-cost floor stays one line.
  git ls-files 'core/*' 'tests/unit/*' 'fuzz/*' 'bench/*' 'scripts/*' |
    grep -E '\.(cpp|hpp|h)$' | grep -v '^bench/baselines/cc-one-line/' |
    xargs clang-format --dry-run --Werror
  echo "every C++ file is formatted"
else
  echo "not a git checkout: the files to check are not known, skipped"
fi

echo "== C++ unit tests (g++)"
cmake -S . -B build/gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/gcc -j"$jobs" >/dev/null
ctest --test-dir build/gcc --output-on-failure -j"$jobs"

echo "== C++ unit tests (clang++, AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build/asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DCOBALTFENCE_SANITIZE=ON >/dev/null
cmake --build build/asan -j"$jobs" >/dev/null
ctest --test-dir build/asan --output-on-failure -j"$jobs"

# The crate through the real compiler: stable, nightly, Debian's 1.63, clippy, cargo package.
scripts/rust-tests.sh

# Fuzzing, out-of-memory at every allocation, valgrind, deep input, the parallel front end,
# the entry's failure statuses and bad toolchains.
scripts/robustness.sh

# Users' toolchains: RUSTC_WRAPPER, no C++ compiler, libc++, users' CXXFLAGS, no warnings.
scripts/toolchains.sh

# The core on a Windows ABI: mingw-w64's build of the unit tests under wine.
scripts/windows.sh

# The performance targets, in the benchmark's quick mode. Only the targets counted in
# instructions can fail the run: they repeat on any machine. Wall and CPU ratios depend on the
# machine's cores and load, so they are printed and judged, never enforced here.
# COBALTFENCE_BENCH_ENFORCE=0 reports instruction misses too, without failing.
echo
echo "== benchmarks (quick mode)"
status=0
bench/run --quick || status=$?
# The per-call targets hold for clang++ builds of the crate too (macOS users get clang).
echo
echo "== benchmarks, the crate's C++ built by clang++ (quick mode): per call, item size, nested"
clang_status=0
CXX=clang++ bench/run --quick --only per-call,size,nested --workdir bench/target-clang ||
  clang_status=$?
if [ "$status" = 0 ] || { [ "$status" = 3 ] && [ "$clang_status" != 0 ]; }; then
  status=$clang_status
fi
if [ "$status" = 0 ]; then
  echo "every enforced performance target holds (time-based targets are reported above)"
elif [ "$status" = 3 ] && [ "${COBALTFENCE_BENCH_ENFORCE:-1}" = 0 ]; then
  echo "performance targets missed (reported only, as COBALTFENCE_BENCH_ENFORCE=0 asks)"
else
  exit "$status"
fi
