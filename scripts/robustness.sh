#!/usr/bin/env bash
# Robustness stages of the test command: fuzzing, sanitizers, valgrind, deep input through rustc,
# the parallel front end, the entry's failure statuses through rustc, and bad toolchains.
#
#   scripts/robustness.sh                 every stage
#   scripts/robustness.sh fuzz valgrind   only the named stages:
#     fuzz       the fuzz targets (ASan + UBSan) over their corpora, then a short run of each
#     oom        running out of memory at every allocation of a call (ASan + UBSan, and plain)
#     valgrind   the unit tests, that test and both corpora under valgrind memcheck, zero errors
#     deep       the deepest selectors, attribute arguments and nested items through rustc
#     parallel   the end-to-end tests with nightly's parallel front end, against a serial run
#     status     the Rust side's panic for each failure status of the C entry
#     toolchain  build.rs given a rustc whose `-vV` cannot be read
#
# FUZZ_SECONDS (default 30) is the length of each short fuzz run; the targets run at once.
# Every stage runs even after one fails; the exit status is non-zero if any failed.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 1
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds="${FUZZ_SECONDS:-30}"

. "$root/scripts/stages.sh"

# What a fresh machine of this kind may lack: clang's sanitizer and libFuzzer runtimes, valgrind.
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v clang++ >/dev/null || need+=(clang)
command -v g++ >/dev/null || need+=(g++)
command -v valgrind >/dev/null || need+=(valgrind)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev googletest)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  need+=(libclang-rt-14-dev)
install_missing "${need[@]}" || exit 1

export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# --- C++ builds ---------------------------------------------------------------------------------

# build/fuzz: clang, the libFuzzer targets, and everything else under ASan + UBSan.
build_fuzz() {
  [ -n "${BUILT_FUZZ:-}" ] && return 0
  cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DCOBALTFENCE_SANITIZE=ON -DCOBALTFENCE_FUZZ=ON >/dev/null &&
    cmake --build build/fuzz -j"$jobs" --target fuzz_entry fuzz_structured fuzz_stale alloc_failure_test \
      >/dev/null &&
    BUILT_FUZZ=1
}

# build/valgrind: g++ without sanitizers; the fuzz targets as plain replay programs.
build_valgrind() {
  [ -n "${BUILT_VALGRIND:-}" ] && return 0
  cmake -S . -B build/valgrind -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCOBALTFENCE_FUZZ=ON -DCOBALTFENCE_FUZZ_ENGINE=OFF >/dev/null &&
    cmake --build build/valgrind -j"$jobs" \
      --target unit_tests alloc_failure_test replay_entry replay_structured >/dev/null &&
    BUILT_VALGRIND=1
}

run_fuzz() {
  stage "fuzz: corpora under ASan + UBSan, then ${fuzz_seconds}s of each target"
  # The manifest reader's target beside fuzz/run.sh's own three.
  if fuzz/run.sh "$fuzz_seconds" entry structured stale crate_name; then
    pass
  else
    fail "fuzzing"
  fi
}

run_oom() {
  stage "out of memory at every allocation of a call"
  if build_fuzz && build_valgrind; then
    if build/fuzz/fuzz/alloc_failure_test --gtest_brief=1 &&
      build/valgrind/fuzz/alloc_failure_test --gtest_brief=1; then
      pass
    else
      fail "allocation failures"
    fi
  else
    fail "allocation failure test build"
  fi
}

run_valgrind() {
  stage "valgrind memcheck: unit tests, allocation failures, fuzz corpora"
  if ! build_valgrind; then
    fail "valgrind build"
    return
  fi
  # The test programs replace operator new (to count or refuse allocations); nouserintercepts
  # leaves those replacements in place, and memcheck still sees every block through malloc.
  local vg=(valgrind -q --error-exitcode=99 --leak-check=full
    "--errors-for-leak-kinds=definite,indirect,possible" --soname-synonyms=somalloc=nouserintercepts)
  local ok=1
  # The unit-test program replaces only the plain operator new and delete, so a block from the
  # library's nothrow new (which memcheck serves) can come back through the replaced delete; the
  # ASan run, where that replacement is off, checks new/delete pairing instead.
  "${vg[@]}" --show-mismatched-frees=no build/valgrind/unit_tests --gtest_brief=1 || ok=0
  "${vg[@]}" build/valgrind/fuzz/alloc_failure_test --gtest_brief=1 || ok=0
  "${vg[@]}" build/valgrind/fuzz/replay_entry fuzz/corpus/entry || ok=0
  "${vg[@]}" build/valgrind/fuzz/replay_structured fuzz/corpus/structured || ok=0
  if [ "$ok" = 1 ]; then pass; else fail "valgrind"; fi
}

# --- through rustc ------------------------------------------------------------------------------

cargo_ready() {
  [ -n "${CF_ROOT:-}" ] && return 0
  if ! command -v cargo >/dev/null 2>&1 && [ ! -x "$HOME/.cargo/bin/cargo" ]; then
    return 1
  fi
  # shellcheck source=scripts/cargo-env.sh
  . "$root/scripts/cargo-env.sh"
}

# The crate as stable builds it: sets PROC_MACRO to the library rustc loads.
built_crate() {
  [ -n "${PROC_MACRO:-}" ] && return 0
  cargo_ready || return 1
  cf_fresh_lock "$root"
  cf_cargo stable build --quiet || return 1
  PROC_MACRO="$(cf_target_dir stable)/debug/libcobaltfence.so"
  REAL_RUSTC="$(cf_rustc_path stable)"
  [ -f "$PROC_MACRO" ]
}

# `repeat TEXT N`
repeat() { printf "%$2s" '' | sed "s/ /$1/g"; }

# Compiles $1 as a library using the built crate; sets OUT (stderr) and RC (exit status).
compile_with_crate() {
  local dir
  dir="$(dirname "$1")"
  OUT="$("$REAL_RUSTC" --edition 2021 --crate-type lib --crate-name deep --emit=metadata \
    -o "$dir/out.rmeta" --extern cobaltfence="$PROC_MACRO" "$1" 2>&1)"
  RC=$?
}

# (Here-strings, not pipes: with pipefail, `grep -q` closing a pipe early would fail the test.)
died() {
  [ "$RC" -ge 128 ] || grep -q -e 'overflowed its stack' -e 'SIGSEGV' -e 'panicked' \
    -e 'internal compiler error' <<<"$OUT"
}

# The deepest plain nesting of parentheses rustc lexes, with the stack it has; by bisection.
lexer_limit() {
  local lo=1000 hi=60000 mid f="$1/lexer.rs"
  while [ $((hi - lo)) -gt 16 ]; do
    mid=$(((lo + hi) / 2))
    printf 'macro_rules! m { ($($t:tt)*) => {} }\nm!(%s%s);\n' "$(repeat '(' "$mid")" \
      "$(repeat ')' "$mid")" >"$f"
    if "$REAL_RUSTC" --edition 2021 --crate-type lib --emit=metadata -o "$1/lexer.rmeta" "$f" \
      >/dev/null 2>&1; then
      lo=$mid
    else
      hi=$mid
    fi
  done
  echo "$lo"
}

# One deep case: `deep_case NAME EXPECT SOURCE` where EXPECT is `ok` (compiles), `ours` (fails
# with our nesting message) or `error` (our message or any error of rustc's, but no crash).
deep_case() {
  local name="$1" expect="$2" dir=build/deep
  printf '%s\n' "$3" >"$dir/$name.rs"
  compile_with_crate "$dir/$name.rs"
  local verdict=ok
  if died; then
    verdict="died (status $RC)"
  elif [ "$expect" = ok ] && [ "$RC" != 0 ]; then
    verdict="did not compile"
  elif [ "$expect" = ours ] && ! grep -q 'selector is nested too deeply' <<<"$OUT"; then
    verdict="no nesting error"
  elif [ "$expect" = error ] && [ "$RC" = 0 ]; then
    verdict="compiled"
  fi
  local seen="status $RC"
  grep -q 'selector is nested too deeply' <<<"$OUT" && seen="$seen, our nesting error"
  printf '  %-34s %-7s %s\n' "$name" "$expect" "$seen"
  if [ "$verdict" != ok ]; then
    printf '%s\n' "$OUT" | head -c 3000
    echo "  -> $verdict"
    return 1
  fi
}

run_deep() {
  stage "deep input through rustc"
  if ! built_crate; then
    fail "building the crate for the deep-input test"
    return
  fi
  mkdir -p build/deep
  local limit twice stack=$((256 * 1024 * 1024)) ok=1
  limit="$(lexer_limit build/deep)"
  twice=$((2 * limit))
  echo "rustc lexes $limit nested parentheses on its default stack"

  # `cfg!(not(not(…stable…)))`: an even number of `not` is `stable`.
  nots() { echo "cobaltfence::cfg!($(repeat 'not(' "$1")stable$(repeat ')' "$1"))"; }
  # `#[any(all(any(…since(1.0)…)))]`: the attribute's own `any` is the first level; the item is
  # used, so the crate compiles only if it was kept.
  anys() {
    local inner=$(($1 - 1))
    echo "#[cobaltfence::any($(repeat 'all(any(' $((inner / 2)))$(repeat 'all(' $((inner % 2)))since(1.0)$(repeat ')' "$inner"))]
pub fn kept() {}
pub fn user() { kept() }"
  }
  local cap=256  # the parser's nesting cap (expr::kMaxDepth)
  deep_case "cfg-not-$cap" ok "const _: () = assert!($(nots $cap) == cobaltfence::cfg!(stable));" || ok=0
  deep_case "cfg-not-$((cap + 1))" ours "pub const X: bool = $(nots $((cap + 1)));" || ok=0
  deep_case "attr-any-$cap" ok "$(anys $cap)" || ok=0
  deep_case "attr-any-$((cap + 1))" ours "$(anys $((cap + 1)))" || ok=0
  # At rustc's own limit (less the levels the surrounding code adds) and at twice that, with a
  # stack large enough for rustc to lex it.
  deep_case "cfg-not-$((limit - 2))" error "pub const X: bool = $(nots $((limit - 2)));" || ok=0
  deep_case "attr-any-$((limit - 3))" error "$(anys $((limit - 3)))" || ok=0
  RUST_MIN_STACK=$stack deep_case "cfg-not-$twice (big stack)" error \
    "pub const X: bool = $(nots "$twice");" || ok=0
  RUST_MIN_STACK=$stack deep_case "attr-any-$twice (big stack)" error "$(anys "$twice")" || ok=0
  # 10,000 groups after the comma travel through untouched: the outer cfg_attr holds, the inner
  # one does not, so rustc drops them unparsed and the crate compiles.
  deep_case "attr-pass-through-10000" ok \
    "#[cobaltfence::attr(since(1.0), cfg_attr(any(), x$(repeat '(' 10000)$(repeat ')' 10000)))]
pub fn kept() {}
pub fn user() { kept() }" || ok=0
  # nested walks every group: an item as deep as rustc lexes (a macro call, which rustc does not
  # parse further), rebuilt at every level for the gate at the bottom, and at twice that; and a
  # function of a million tokens with one gate at its end, which the crate uses (`s` typed by the
  # argument: an integer left to inference costs rustc itself time quadratic in the statements).
  nested_deep() {
    echo "macro_rules! m { (\$(\$t:tt)*) => {} }
#[cobaltfence::nested]
m! { $(repeat '(' "$1")#[cobaltfence::before(1.0)] x #[cobaltfence::since(1.0)] y$(repeat ')' "$1") }"
  }
  deep_case "nested-$((limit - 3))" ok "$(nested_deep $((limit - 3)))" || ok=0
  RUST_MIN_STACK=$stack deep_case "nested-$twice (big stack)" ok "$(nested_deep "$twice")" || ok=0
  deep_case "nested-million-tokens" ok "#[cobaltfence::nested]
pub fn big(x: u64) -> u64 { let mut s = x; $(repeat 's += 1; ' 200000)#[cobaltfence::since(1.0)] let t = 1; s + t }
pub const KEPT: fn(u64) -> u64 = big;" || ok=0
  if [ "$ok" = 1 ]; then pass; else fail "deep input"; fi
}

# The libtest verdict lines of a `cargo test` log, sorted: `test gating::x ... ok`.
verdicts() { grep -E '^test .* \.\.\. ' "$1" | sed 's/ - should panic//' | sort; }

run_parallel() {
  stage "parallel front end: the end-to-end tests on nightly with -Zthreads=8"
  if ! cargo_ready || ! grep -qx nightly <<<"$(cf_toolchains)"; then
    skip "no nightly toolchain here"
    return
  fi
  cf_fresh_lock "$root"
  local rustc logdir=build/parallel
  rustc="$(cf_rustc_path nightly)"
  mkdir -p "$logdir"
  # The parallel build gets a target directory of its own, so that the serial one stays valid.
  (
    export COBALTFENCE_TEST_RUSTC="$rustc" COBALTFENCE_UI=0
    cf_cargo nightly test --tests >"$logdir/serial.log" 2>&1
  )
  local serial=$?
  (
    export COBALTFENCE_TEST_RUSTC="$rustc" COBALTFENCE_UI=0 RUSTFLAGS="-Zthreads=8"
    cf_target_dir() { echo "$CF_ROOT/target/toolchains/nightly-threads8"; }
    cf_cargo nightly test --tests >"$logdir/parallel.log" 2>&1
  )
  local parallel=$?
  echo "serial: status $serial, $(verdicts "$logdir/serial.log" | wc -l) tests;" \
    "parallel: status $parallel, $(verdicts "$logdir/parallel.log" | wc -l) tests"
  if [ "$serial" = 0 ] && [ "$parallel" = 0 ] &&
    diff <(verdicts "$logdir/serial.log") <(verdicts "$logdir/parallel.log") &&
    [ "$(verdicts "$logdir/serial.log" | wc -l)" -gt 0 ]; then
    pass
  else
    tail -n 40 "$logdir/parallel.log"
    fail "parallel front end"
  fi
}

run_status() {
  stage "failure statuses of the C entry through rustc"
  if ! cargo_ready; then
    skip "no Rust toolchain here"
    return
  fi
  REAL_RUSTC="${REAL_RUSTC:-$(cf_rustc_path stable)}"
  local dir=build/status ok=1
  mkdir -p "$dir"
  # The binding (the bridge and the macro crate) as the crates have it, linked with an entry that
  # answers with a chosen status.
  if ! c++ -std=c++17 -O1 -Wall -Wextra -Werror -c scripts/robustness/fake_entry.cpp \
    -o "$dir/fake_entry.o" || ! ar rcs "$dir/libcobaltfence_fake.a" "$dir/fake_entry.o" ||
    ! "$REAL_RUSTC" --edition 2021 --crate-type rlib --crate-name cobaltfence_bridge \
      bridge/src/lib.rs -o "$dir/libcobaltfence_bridge.rlib" ||
    ! "$REAL_RUSTC" --edition 2021 --crate-type proc-macro --crate-name cobaltfence src/lib.rs \
      --extern proc_macro --extern "cobaltfence_bridge=$dir/libcobaltfence_bridge.rlib" \
      -L "native=$dir" -l static=cobaltfence_fake -o "$dir/libcobaltfence.so"; then
    fail "building the binding with a fake entry"
    return
  fi
  local PROC_MACRO="$dir/libcobaltfence.so"
  status_case() {
    printf '%s\n' "$2" >"$dir/$1.rs"
    compile_with_crate "$dir/$1.rs"
    if [ -z "$3" ]; then
      [ "$RC" = 0 ] && echo "  $1: compiles" && return 0
    elif [ "$RC" = 1 ] && grep -q 'panicked' <<<"$OUT" && grep -qF "message: $3" <<<"$OUT"; then
      echo "  $1: panics with \"$3\""
      return 0
    fi
    printf '%s\n' "$OUT"
    echo "  -> $1: wanted ${3:-success}, got status $RC"
    return 1
  }
  status_case ok 'pub const T: bool = cobaltfence::cfg!(beta); const _: () = assert!(T);' "" || ok=0
  status_case internal-error $'#[cobaltfence::since(1.0)]\npub fn f() {}' \
    "internal error: entered unreachable code" || ok=0
  status_case out-of-memory $'#[cobaltfence::before(1.0)]\npub fn f() {}' \
    "memory allocation failed" || ok=0
  status_case malformed $'#[cobaltfence::not(beta)]\npub fn f() {}' \
    "internal error: malformed bytes at the C entry" || ok=0
  if [ "$ok" = 1 ]; then pass; else fail "entry statuses"; fi
}

run_toolchain() {
  stage "build.rs and a rustc whose -vV cannot be read"
  if ! cargo_ready; then
    skip "no Rust toolchain here"
    return
  fi
  cf_fresh_lock "$root"
  local dir=build/badrustc ok=1 out
  mkdir -p "$dir"
  REAL_RUSTC="${REAL_RUSTC:-$(cf_rustc_path stable)}"
  # Cargo compiles with the fake, which passes every real invocation on to the real rustc; only
  # the build script's question gets the bad answer. A target directory of its own.
  bad_build() {
    (
      export RUSTC="$root/scripts/robustness/fake-rustc" REAL_RUSTC FAKE_RUSTC_MODE="$1"
      cf_target_dir() { echo "$root/$dir/target"; }
      cf_cargo stable build 2>&1
    )
  }
  expect_failure() {
    local name="$1" status="$2" output="$3"
    shift 3
    if [ "$status" = 0 ]; then
      printf '%s\n' "$output" | tail -n 20
      echo "  -> $name: the build succeeded"
      return 1
    fi
    says "$name" "$output" "$@" || return 1
    echo "  $name: fails, quoting what it saw"
  }
  out="$(bad_build garbage)"
  expect_failure "garbage" $? "$out" "could not read the compiler version" \
    "release: one point eighty" || ok=0
  out="$(bad_build fail)"
  expect_failure "non-zero exit" $? "$out" "-vV\` failed" "exit status: 3" \
    "fake rustc: this toolchain is broken" || ok=0
  # A missing rustc cannot be given to cargo, which needs one itself: the build script that cargo
  # compiled above is run by hand, as cargo would run it, with RUSTC pointing nowhere.
  local script
  script="$(ls -t "$dir"/target/debug/build/cobaltfence-*/build-script-build 2>/dev/null | head -n 1)"
  if [ -z "$script" ]; then
    echo "  -> no build script was compiled"
    ok=0
  else
    out="$(cd "$root" && RUSTC="$root/$dir/no-such-rustc" OUT_DIR="$root/$dir/out" "$script" 2>&1)"
    expect_failure "missing" $? "$out" "could not run" "$dir/no-such-rustc" || ok=0
  fi
  if [ "$ok" = 1 ]; then pass; else fail "bad toolchain"; fi
}

stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(fuzz oom valgrind deep parallel status toolchain)
for s in "${stages[@]}"; do
  case "$s" in
    fuzz) run_fuzz ;;
    oom) run_oom ;;
    valgrind) run_valgrind ;;
    deep) run_deep ;;
    parallel) run_parallel ;;
    status) run_status ;;
    toolchain) run_toolchain ;;
    *)
      echo "unknown stage: $s" >&2
      exit 2
      ;;
  esac
done

finish_stages robustness
