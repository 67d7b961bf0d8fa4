#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) and runs them: first once over the
# committed seeds, then for a while each, both at the same time.
#
#   fuzz/run.sh                 30 seconds of each target
#   fuzz/run.sh 3600 structured an hour of one target
#   FUZZ_FORKS=4 fuzz/run.sh …  four processes per target (libFuzzer's -fork)
#
# New inputs collect in build/fuzz/corpus/<target>, crashing ones in build/fuzz/artifacts/. The
# exit status is non-zero if a seed or a fuzzed input fails. To keep what a run found:
#   build/fuzz/fuzz/fuzz_<target> -merge=1 fuzz/corpus/<target> build/fuzz/corpus/<target>
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 1
seconds="${1:-30}"
shift $(($# > 0 ? 1 : 0))
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(entry structured stale)
forks="${FUZZ_FORKS:-0}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DCOBALTFENCE_SANITIZE=ON -DCOBALTFENCE_FUZZ=ON >/dev/null || exit 1
build_targets=()
for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
cmake --build build/fuzz -j"$(nproc 2>/dev/null || echo 2)" --target "${build_targets[@]}" \
  >/dev/null || exit 1
mkdir -p build/fuzz/artifacts

status=0
for t in "${targets[@]}"; do
  if ! "build/fuzz/fuzz/fuzz_$t" -runs=0 "fuzz/corpus/$t" >"build/fuzz/seeds-$t.log" 2>&1; then
    tail -n 40 "build/fuzz/seeds-$t.log"
    echo "fuzz: a seed of $t fails" >&2
    status=1
  fi
done
[ "$status" = 0 ] || exit 1

pids=()
for t in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$t"
  fork=()
  [ "$forks" -gt 0 ] && fork=(-fork="$forks")
  "build/fuzz/fuzz/fuzz_$t" "${fork[@]}" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$t-" \
    "build/fuzz/corpus/$t" "fuzz/corpus/$t" >"build/fuzz/run-$t.log" 2>&1 &
  pids+=($!)
done
for k in "${!pids[@]}"; do
  t="${targets[$k]}"
  log="build/fuzz/run-$t.log"
  if wait "${pids[$k]}"; then
    runs="$(grep -E 'stat::number_of_executed_units' "$log" | awk '{s += $2} END {print s + 0}')"
    echo "fuzz $t: ${seconds}s, $runs runs, $(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1)," \
      "corpus $(find "build/fuzz/corpus/$t" -type f | wc -l) inputs"
  else
    tail -n 60 "$log"
    echo "fuzz $t: failed; the input is in build/fuzz/artifacts/" >&2
    status=1
  fi
done
exit "$status"
