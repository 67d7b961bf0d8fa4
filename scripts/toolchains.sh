#!/usr/bin/env bash
# Toolchain stages of the test command: the setups users bring, beyond the one the other tests use.
#
#   scripts/toolchains.sh                 every stage
#   scripts/toolchains.sh wrapper libcxx  only the named stages:
#     wrapper   the compiler version read through RUSTC_WRAPPER (passing through, selecting another
#               rustc, failing, empty), never through RUSTC_WORKSPACE_WRAPPER
#     nocxx     no C++ compiler, or one without C++17: one message saying what to do
#     libcxx    the C++ unit tests and the end-to-end tests with clang++ and -stdlib=libc++
#     flags     the end-to-end tests with users' CXXFLAGS: -Wall -Wextra -Wpedantic -Werror under
#               g++ and clang++, -O0 -g, -flto, -fno-exceptions, -fsanitize=, and without
#               cc's default flags (CRATE_CC_NO_DEFAULTS)
#     warnings  a clean build of a user crate prints no warning, on g++ and on clang++
#     cxxargs   the compiler as its variables name it: which of CXX_<target>, CXX_<target_>,
#               HOST_CXX, CXX wins, a compiler given with arguments, `ccache g++`
#     ar        the archiver as its variables name it (AR_<target>, AR_<target_>, HOST_AR, AR),
#               ARFLAGS, and a missing archiver
#     jobs      the core compiled as several units on the job slots of cargo's jobserver (its
#               fifo and its pipe forms, and cargo itself under -j1 and -j3): never more compilers
#               at once than slots, one unit where none is free, where the name leads to no
#               jobserver, or on a host whose O_NONBLOCK is not known, never a wait for a slot,
#               and every slot given back, after a failure too; O_NONBLOCK's table against the
#               headers' values on rustc's targets
#     sccache   RUSTC_WRAPPER=sccache runs the C++ compiler through sccache as cc does (and not
#               where the compiler's variable names a wrapper of its own); two builds with a fresh
#               target directory, the second a cache hit for every unit of the core
#
# The Windows stages (mingw-w64 and wine) are scripts/windows.sh, which the test command runs next.
# Every stage runs even after one fails; the exit status is non-zero if any failed.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 1
jobs=$(nproc 2>/dev/null || echo 2)

. "$root/scripts/stages.sh"

# What a fresh machine of this kind may lack. libc++ is optional: its stage is skipped where it
# cannot be installed.
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v clang++ >/dev/null || need+=(clang)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
[ -f /usr/lib/llvm-14/include/c++/v1/vector ] || need+=(libc++-14-dev)
[ -f /usr/lib/llvm-14/include/c++/v1/cxxabi.h ] || need+=(libc++abi-14-dev)
command -v ccache >/dev/null || need+=(ccache)
command -v sccache >/dev/null || need+=(sccache)
install_missing "${need[@]}" || echo "(the stages that need them are skipped)" >&2

. "$root/scripts/cargo-env.sh"
work="$root/build/toolchains"
mkdir -p "$work"
REAL_RUSTC="$(cf_rustc_path stable 2>/dev/null)"
# The stages through cargo need a stable toolchain; where there is none they are skipped.
rust_ready() {
  [ -n "$REAL_RUSTC" ] && [ -x "$REAL_RUSTC" ] && grep -qx stable <<<"$(cf_toolchains)"
}

# The rustc release of the stable toolchain, `1.M.P`.
real_release() { "$REAL_RUSTC" -vV | sed -n 's/^release: //p'; }

# `holds SO SELECTOR`: whether `cobaltfence::cfg!(SELECTOR)` is true with the macro library SO.
holds() {
  local dir
  dir="$(dirname "$1")"
  printf 'const _: () = assert!(cobaltfence::cfg!(%s));\n' "$2" >"$dir/holds.rs"
  "$REAL_RUSTC" --edition 2021 --crate-type lib --crate-name holds --emit=metadata \
    -o "$dir/holds.rmeta" --extern cobaltfence="$1" "$dir/holds.rs" >/dev/null 2>&1
}

# --- RUSTC_WRAPPER ------------------------------------------------------------------------------

run_wrapper() {
  stage "RUSTC_WRAPPER: the compiler version is read as cargo runs rustc"
  if ! rust_ready; then
    skip "no stable Rust toolchain here"
    return
  fi
  local dir="$work/wrapper" ok=1 out status real
  mkdir -p "$dir"
  real="$(real_release)"
  # Stand-ins. Cargo runs `$RUSTC_WRAPPER $RUSTC -vV` itself and compiles through the wrapper;
  # a build script runs with OUT_DIR set, so `select` and `broken` differ from a pass-through
  # only in their answer to its question.
  cat >"$dir/pass" <<'EOF'
#!/bin/sh
# Passes every call on, noting the build script's questions in $WRAPPER_LOG.
if [ -n "${OUT_DIR:-}" ] && [ "$#" -eq 2 ] && [ "$2" = -vV ]; then echo "$*" >>"$WRAPPER_LOG"; fi
exec "$@"
EOF
  cat >"$dir/other-rustc" <<'EOF'
#!/bin/sh
# Another compiler: stable 1.42.0.
printf '%s\n' 'rustc 1.42.0 (b8cedc004 2020-03-09)' 'binary: rustc' \
  'commit-hash: b8cedc00407a4c56a3bda1ed605c6fc166655447' 'commit-date: 2020-03-09' \
  'host: x86_64-unknown-linux-gnu' 'release: 1.42.0' 'LLVM version: 9.0'
EOF
  cat >"$dir/select" <<EOF
#!/bin/sh
# Selects another rustc for the build script's question.
if [ -n "\${OUT_DIR:-}" ] && [ "\$#" -eq 2 ] && [ "\$2" = -vV ]; then exec "$dir/other-rustc" -vV; fi
exec "\$@"
EOF
  cat >"$dir/broken" <<'EOF'
#!/bin/sh
# Fails the build script's question.
if [ -n "${OUT_DIR:-}" ] && [ "$#" -eq 2 ] && [ "$2" = -vV ]; then
  echo "wrapper: the cache server cannot be reached" >&2
  exit 4
fi
exec "$@"
EOF
  chmod +x "$dir/pass" "$dir/other-rustc" "$dir/select" "$dir/broken"
  export WRAPPER_LOG="$dir/asked.log"
  rm -f "$WRAPPER_LOG"

  # `wrapped WRAPPER WORKSPACE_WRAPPER`: builds the crate; `-` leaves a variable unset. One target
  # directory for all, so each build also shows the script rerun when the wrapper changed.
  wrapped() {
    (
      unset RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER
      [ "$1" != - ] && export RUSTC_WRAPPER="$1"
      [ "$2" != - ] && export RUSTC_WORKSPACE_WRAPPER="$2"
      cf_target_dir() { echo "$dir/target"; }
      cf_cargo stable build --color never 2>&1
    )
  }
  local so="$dir/target/debug/libcobaltfence.so"
  # `serves NAME VERSION OTHER`: the macros serve stable VERSION, not OTHER.
  serves() {
    if holds "$so" "stable($2)" && ! holds "$so" "stable($3)"; then
      echo "  $1: the macros serve $2"
    else
      echo "  -> $1: the macros do not serve $2 (or also serve $3)"
      return 1
    fi
  }
  cf_fresh_lock "$root"
  if ! out="$(wrapped "$dir/pass" -)"; then
    printf '%s\n' "$out" | tail -n 20
    fail "build through a pass-through wrapper"
    return
  fi
  serves "pass-through wrapper" "$real" 1.42.0 || ok=0
  if grep -q ' -vV$' "$WRAPPER_LOG" 2>/dev/null; then
    echo "  pass-through wrapper: asked \`$(head -n 1 "$WRAPPER_LOG")\`"
  else
    echo "  -> the build script did not ask through the wrapper"
    ok=0
  fi
  # `step NAME WRAPPER WORKSPACE_WRAPPER VERSION OTHER`
  step() {
    if ! out="$(wrapped "$2" "$3")"; then
      printf '%s\n' "$out" | tail -n 20
      echo "  -> $1: the build failed"
      return 1
    fi
    serves "$1" "$4" "$5"
  }
  step "wrapper selecting another rustc" "$dir/select" - 1.42.0 "$real" || ok=0
  step "empty wrapper (none)" "" - "$real" 1.42.0 || ok=0
  step "the other rustc again" "$dir/select" - 1.42.0 "$real" || ok=0
  # A workspace wrapper (clippy-driver's kind) may answer -vV with its own version: not asked.
  step "RUSTC_WORKSPACE_WRAPPER only" - "$dir/select" "$real" 1.42.0 || ok=0
  out="$(wrapped "$dir/broken" -)"
  status=$?
  if [ "$status" = 0 ]; then
    echo "  -> failing wrapper: the build succeeded"
    ok=0
  elif says "failing wrapper" "$out" "$dir/broken $REAL_RUSTC -vV\` failed" "exit status: 4" \
    "wrapper: the cache server cannot be reached"; then
    echo "  failing wrapper: the build fails, quoting it"
  else
    ok=0
  fi
  if [ "$ok" = 1 ]; then pass; else fail "RUSTC_WRAPPER"; fi
}

# --- no C++ compiler ----------------------------------------------------------------------------

# The build script that cargo compiled, run by hand as cargo runs it, with the environment given.
BUILD_SCRIPT=
build_script() {
  cf_fresh_lock "$root"
  (
    cf_target_dir() { echo "$work/script/target"; }
    cf_cargo stable build --quiet
  ) || return 1
  BUILD_SCRIPT="$(ls -t "$work"/script/target/debug/build/cobaltfence-*/build-script-build | head -n 1)"
  [ -x "$BUILD_SCRIPT" ]
}

run_nocxx() {
  stage "no C++ compiler, or one without C++17"
  if ! rust_ready; then
    skip "no stable Rust toolchain here"
    return
  fi
  if ! build_script; then
    fail "building the build script"
    return
  fi
  local dir="$work/nocxx" ok=1 target err
  mkdir -p "$dir/empty" "$dir/out"
  target="$("$REAL_RUSTC" -vV | sed -n 's/^host: //p')"
  # Only the build script's stderr: cc's probes go to stdout, which cargo shows above it.
  # shellcheck disable=SC2069 # stderr to the pipe, stdout dropped
  script_stderr() {
    env -i PATH="${SCRIPT_PATH:-/usr/bin:/bin}" RUSTC="$REAL_RUSTC" OUT_DIR="$dir/out" \
      TARGET="$target" HOST="$target" OPT_LEVEL=0 DEBUG=false PROFILE=debug NUM_JOBS=2 "$@" \
      "$BUILD_SCRIPT" 2>&1 >/dev/null
  }
  local install=("apt-get install g++" "dnf install gcc-c++" "apk add g++" "xcode-select --install"
    "Visual Studio Build Tools")
  # `missing NAME TEXT... -- ENV...`
  missing() {
    local name="$1" texts=()
    shift
    while [ "$1" != -- ]; do texts+=("$1"); shift; done
    shift
    if err="$(script_stderr "$@")"; then
      echo "  -> $name: the build script succeeded"
      return 1
    fi
    says "$name" "$err" "cobaltfence needs a C++17 compiler" "${texts[@]}" "${install[@]}" || return 1
    if grep -q 'could not run the C++ compiler' <<<"$err"; then
      echo "  -> $name: the old message is still there"
      return 1
    fi
    echo "  $name: $(head -n 1 <<<"$err")"
  }
  missing "CXX names a missing compiler" "\`$dir/no-such-g++\` (from CXX)" -- \
    CXX="$dir/no-such-g++" || ok=0
  missing "CXX_<target> names a missing compiler" "(from CXX_${target//-/_})" -- \
    "CXX_${target//-/_}=$dir/no-such-clang++" || ok=0
  SCRIPT_PATH="$dir/empty" missing "no compiler on PATH" "\`c++\`" "the default on $target" \
    "set CXX to choose another" -- || ok=0

  # Stand-ins for compilers without C++17: one that does not know the flag (as g++ before 5 and
  # clang++ before 5), one whose C++17 mode is C++14. The core would give a page of errors.
  cat >"$dir/no-flag-g++" <<'EOF'
#!/bin/sh
for arg; do
  [ "$arg" = -std=c++17 ] && { echo "g++: error: unrecognized command line option '-std=c++17'" >&2; exit 1; }
done
exec g++ "$@"
EOF
  cat >"$dir/cxx14-g++" <<'EOF'
#!/bin/sh
for arg; do
  shift
  [ "$arg" = -std=c++17 ] && arg=-std=c++14
  set -- "$@" "$arg"
done
exec g++ "$@"
EOF
  # macOS's /usr/bin/c++ before the command line tools are installed.
  cat >"$dir/xcrun-stub" <<'EOF'
#!/bin/sh
echo "xcrun: error: invalid active developer path (/Library/Developer/CommandLineTools), missing xcrun at: /Library/Developer/CommandLineTools/usr/bin/xcrun" >&2
exit 1
EOF
  chmod +x "$dir/no-flag-g++" "$dir/cxx14-g++" "$dir/xcrun-stub"
  # `old NAME COMPILER TEXT`: fails with one line that says TEXT.
  old() {
    if err="$(script_stderr CXX="$2")"; then
      echo "  -> $1: the build script succeeded"
      return 1
    fi
    says "$1" "$err" "cobaltfence needs a C++17 compiler" "did not compile a C++17 test file" \
      "$3" || return 1
    if [ "$(grep -c . <<<"$err")" != 1 ]; then
      printf '%s\n' "$err" | head -n 20
      echo "  -> $1: $(grep -c . <<<"$err") lines, not one"
      return 1
    fi
    echo "  $1: $err"
  }
  old "compiler without -std=c++17" "$dir/no-flag-g++" "unrecognized command line option" || ok=0
  old "compiler whose C++17 is C++14" "$dir/cxx14-g++" "C++17 is not enabled" || ok=0
  old "macOS's stub without the command line tools" "$dir/xcrun-stub" "xcode-select --install" || ok=0
  if [ "$ok" = 1 ]; then pass; else fail "no C++ compiler"; fi
}

# --- compilers, libraries and flags through the end-to-end tests --------------------------------

# `e2e NAME ENV...`: the end-to-end tests (not the compile-fail cases, whose expectations are of
# the stable stage) with the environment given; one target directory for every setup, so that
# only cobaltfence and the tests are rebuilt. Sets E2E_LOG.
e2e() {
  local name="$1"
  shift
  E2E_LOG="$work/e2e-$name.log"
  cf_fresh_lock "$root"
  (
    # shellcheck disable=SC2163 # NAME=VALUE arguments
    export "$@" COBALTFENCE_UI=0 COBALTFENCE_TEST_RUSTC="$REAL_RUSTC"
    cf_target_dir() { echo "$work/e2e/target"; }
    cf_cargo stable test --color never >"$E2E_LOG" 2>&1
  )
  local status=$?
  local passed
  passed="$(grep -Eo '^test result: ok\. [0-9]+ passed' "$E2E_LOG" | awk '{s += $4} END {print s + 0}')"
  if [ "$status" = 0 ] && [ "$passed" -gt 0 ]; then
    echo "  $name: $passed tests passed"
  else
    grep -E '^(error|warning|test .* FAILED)' "$E2E_LOG" | head -n 20
    tail -n 20 "$E2E_LOG"
    echo "  -> $name: status $status"
    return 1
  fi
}

# `made_by NAME`: the newest of the crate's C++ objects in the e2e target directory names NAME
# (`GCC`, `clang`) in its .comment section: the build script reran for the changed variables.
made_by() {
  local obj
  obj="$(ls -t "$work"/e2e/target/debug/build/cobaltfence-*/out/*.o 2>/dev/null | head -n 1)"
  if readelf -p .comment "$obj" 2>/dev/null | grep -q "$1"; then
    return 0
  fi
  echo "  -> the crate's objects were not made by $1: $(readelf -p .comment "$obj" 2>&1 | tr -s ' \n' ' ')"
  return 1
}

# The dynamic libraries a binary needs, one per line.
needed() { readelf -d "$1" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

libcxx_ready() {
  command -v clang++ >/dev/null && [ -f /usr/lib/llvm-14/include/c++/v1/vector ] &&
    [ -f /usr/lib/llvm-14/include/c++/v1/cxxabi.h ] && [ -f /usr/src/googletest/CMakeLists.txt ]
}

run_libcxx() {
  stage "libc++: the C++ unit tests and the end-to-end tests with clang++ -stdlib=libc++"
  if ! libcxx_ready; then
    skip "libc++ (libc++-14-dev, libc++abi-14-dev) or GoogleTest's sources are not installed"
    return
  fi
  local ok=1 libs so
  # GoogleTest built here too: the installed one is compiled against libstdc++.
  if cmake -S . -B build/libcxx -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
    -DCOBALTFENCE_GTEST_SOURCE=/usr/src/googletest >/dev/null &&
    cmake --build build/libcxx -j"$jobs" >/dev/null &&
    ctest --test-dir build/libcxx -j"$jobs" --output-on-failure | tail -n 3; then
    libs="$(needed build/libcxx/unit_tests)"
    if grep -qx 'libc++.so.1' <<<"$libs" && ! grep -q 'libstdc++' <<<"$libs"; then
      echo "  unit tests: linked with libc++ ($(tr '\n' ' ' <<<"$libs"))"
    else
      echo "  -> unit tests: not linked with libc++ alone: $(tr '\n' ' ' <<<"$libs")"
      ok=0
    fi
  else
    echo "  -> the unit tests failed or did not build"
    ok=0
  fi
  # As on macOS, where cc links libc++; on Linux build.rs links it for the -stdlib= flag.
  if ! rust_ready; then
    echo "  skipped: the end-to-end tests with libc++ (no stable Rust toolchain here)"
  elif e2e libcxx CXX=clang++ CXXFLAGS=-stdlib=libc++ && made_by clang; then
    so="$(ls -t "$work"/e2e/target/debug/deps/libcobaltfence-*.so | head -n 1)"
    libs="$(needed "$so")"
    if grep -q 'libc++' <<<"$libs" && ! grep -q 'libstdc++' <<<"$libs"; then
      echo "  proc-macro library: linked with libc++ ($(tr '\n' ' ' <<<"$libs"))"
    else
      echo "  -> proc-macro library: not linked with libc++ alone: $(tr '\n' ' ' <<<"$libs")"
      ok=0
    fi
  else
    ok=0
  fi
  if [ "$ok" = 1 ]; then pass; else fail "libc++"; fi
}

run_flags() {
  stage "users' CXXFLAGS: -Wall -Wextra -Wpedantic -Werror (g++, clang++), -O0 -g, no cc defaults, -flto, -fno-exceptions, -fsanitize"
  if ! rust_ready; then
    skip "no stable Rust toolchain here"
    return
  fi
  local ok=1 strict="-Wall -Wextra -Wpedantic -Werror"
  # First that the flags reach the compiler: one it refuses fails the build at once.
  if e2e control CXX=g++ "CXXFLAGS=-Werror -fno-such-option" >/dev/null 2>&1; then
    echo "  -> a flag g++ refuses did not fail the build"
    ok=0
  elif ! grep -q 'did not compile a C++17 test file' "$E2E_LOG"; then
    tail -n 20 "$E2E_LOG"
    echo "  -> a flag g++ refuses: not the message expected"
    ok=0
  else
    echo "  control: a flag g++ refuses fails the build"
  fi
  # Alternating compilers in one target directory: each build's objects show it rebuilt them.
  e2e g++-strict CXX=g++ "CXXFLAGS=$strict" && made_by GCC || ok=0
  e2e clang++-strict CXX=clang++ "CXXFLAGS=$strict" && made_by clang || ok=0
  e2e g++-O0-g CXX=g++ "CXXFLAGS=-O0 -g" && made_by GCC || ok=0
  e2e clang++-O0-g CXX=clang++ "CXXFLAGS=-O0 -g" && made_by clang || ok=0
  # Without cc's default flags, -fPIC among them: a shared library still links.
  e2e no-cc-defaults CXX=g++ CRATE_CC_NO_DEFAULTS=1 && made_by GCC || ok=0
  # Link-time optimisation in the flags, as distributions set it for packages.
  e2e g++-lto CXX=g++ "CXXFLAGS=-O2 -flto=auto" && made_by GCC || ok=0
  e2e clang++-lto CXX=clang++ "CXXFLAGS=-O2 -flto" && made_by clang || ok=0
  # Exceptions turned off, as embedded setups do for their C++: the core needs them.
  e2e g++-no-exceptions CXX=g++ "CXXFLAGS=-fno-exceptions -fno-rtti" && made_by GCC || ok=0
  # Sanitizers, as a CI run of a crate's own C++ under them sets: rustc has no sanitizer runtime.
  e2e g++-asan CXX=g++ "CXXFLAGS=-fsanitize=address,undefined" && made_by GCC || ok=0
  e2e clang++-asan CXX=clang++ "CXXFLAGS=-fsanitize=address" && made_by clang || ok=0
  if [ "$ok" = 1 ]; then pass; else fail "users' CXXFLAGS"; fi
}

# --- warnings -----------------------------------------------------------------------------------

# `user_build CXX [CXXFLAGS]`: a clean build of cobaltfence in the demo crate, which depends on it
# by path, so that cargo shows its build script's warnings as it does a local dependency's. Sets
# BUILD_LOG.
user_build() {
  local tag="$1${2:+-flags}"
  BUILD_LOG="$work/user-$tag.log"
  cf_fresh_lock "$root/examples/demo"
  (
    export CXX="$1"
    [ -n "${2:-}" ] && export CXXFLAGS="$2"
    cf_target_dir() { echo "$work/user-$tag/target"; }
    cf_cargo stable clean --manifest-path examples/demo/Cargo.toml -p cobaltfence >/dev/null 2>&1
    cf_cargo stable build --manifest-path examples/demo/Cargo.toml --color never >"$BUILD_LOG" 2>&1
  )
}

run_warnings() {
  stage "no warning in a clean build of a user crate (g++, clang++)"
  if ! rust_ready; then
    skip "no stable Rust toolchain here"
    return
  fi
  local ok=1 cxx count
  # First that a compiler warning shows: a macro defined twice on the command line.
  if user_build g++ "-DCOBALTFENCE_CONTROL=1 -DCOBALTFENCE_CONTROL=2"; then
    count="$(grep -c '^warning' "$BUILD_LOG")"
    if [ "$count" -gt 0 ]; then
      echo "  control: a warning of g++ shows ($count lines)"
    else
      cat "$BUILD_LOG"
      echo "  -> control: the warning of g++ does not show"
      ok=0
    fi
  else
    cat "$BUILD_LOG"
    ok=0
  fi
  for cxx in g++ clang++; do
    if ! user_build "$cxx"; then
      tail -n 20 "$BUILD_LOG"
      echo "  -> $cxx: the build failed"
      ok=0
      continue
    fi
    count="$(grep -c '^warning' "$BUILD_LOG")"
    if [ "$count" = 0 ]; then
      echo "  $cxx: no warning"
    else
      grep -A3 '^warning' "$BUILD_LOG" | head -n 30
      echo "  -> $cxx: $count warnings"
      ok=0
    fi
  done
  if [ "$ok" = 1 ]; then pass; else fail "warnings"; fi
}

# --- the compiler and the archiver as their variables name them ---------------------------------

# `run_script ENV...`: the build script that cargo compiled (see build_script) run by hand as cargo
# runs it, in a fresh OUT_DIR, with the environment given. Its stdout goes to $SCRIPT_OUT, its
# stderr to $SCRIPT_ERR, and OUT_DIR is $SCRIPT_OUT_DIR.
run_script() {
  SCRIPT_OUT_DIR="$work/vars/out"
  SCRIPT_OUT="$work/vars/stdout"
  SCRIPT_ERR="$work/vars/stderr"
  rm -rf "$SCRIPT_OUT_DIR"
  mkdir -p "$SCRIPT_OUT_DIR"
  env -i PATH=/usr/bin:/bin RUSTC="$REAL_RUSTC" OUT_DIR="$SCRIPT_OUT_DIR" CARGO_MANIFEST_DIR="$root" \
    TARGET="$HOST_TARGET" HOST="$HOST_TARGET" TOOL_LOG="$TOOL_LOG" "$@" "$BUILD_SCRIPT" \
    >"$SCRIPT_OUT" 2>"$SCRIPT_ERR"
}

# Writes $work/vars/tagged: `tagged TAG PROGRAM ARGS...` notes "TAG PROGRAM ARGS..." in $TOOL_LOG,
# then runs PROGRAM ARGS....
write_tagged() {
  mkdir -p "$work/vars"
  TAGGED="$work/vars/tagged"
  TOOL_LOG="$work/vars/tools.log"
  cat >"$TAGGED" <<'EOF'
#!/bin/sh
tag="$1"
shift
echo "$tag $*" >>"$TOOL_LOG"
exec "$@"
EOF
  chmod +x "$TAGGED"
}

vars_ready() {
  if ! rust_ready; then
    skip "no stable Rust toolchain here"
    return 1
  fi
  if ! build_script; then
    fail "building the build script"
    return 1
  fi
  HOST_TARGET="$("$REAL_RUSTC" -vV | sed -n 's/^host: //p')"
  write_tagged
}

# `tool_case NAME TOOL TAG TEXT ENV...`: the build script succeeds with ENV, and the first run of
# TOOL (`g++`, `ar`) noted in the log is the one tagged TAG and holds TEXT.
tool_case() {
  local name="$1" tool="$2" tag="$3" text="$4" line
  shift 4
  rm -f "$TOOL_LOG"
  if ! run_script "$@"; then
    tail -n 20 "$SCRIPT_ERR"
    echo "  -> $name: the build script failed"
    return 1
  fi
  line="$(grep -m 1 " $tool " "$TOOL_LOG" 2>/dev/null)"
  if [ "${line%% *}" != "$tag" ] || ! grep -qF -- "$text" <<<"$line"; then
    echo "  -> $name: expected the $tool tagged $tag, with \"$text\"; the log says:"
    sed 's/^/     /' "$TOOL_LOG" 2>/dev/null | cut -c1-200
    return 1
  fi
  echo "  $name: ${line:0:100}..."
}

run_cxxargs() {
  stage "the compiler as its variables name it, with arguments, and through ccache"
  vars_ready || return
  local ok=1 w="$TAGGED" t="$HOST_TARGET" u="${HOST_TARGET//-/_}"
  # Each compiler is the tagging wrapper with a tag and g++ as its arguments: a value with spaces.
  tool_case "CXX, with arguments" g++ A "-DCOBALTFENCE_FROM_CXX=1 -O0" \
    CXX="$w A g++ -DCOBALTFENCE_FROM_CXX=1" || ok=0
  tool_case "HOST_CXX before CXX" g++ B "-std=c++17" CXX="$w A g++" HOST_CXX="$w B g++" || ok=0
  tool_case "CXX_<target_> before HOST_CXX" g++ C "-std=c++17" HOST_CXX="$w B g++" \
    "CXX_$u=$w C g++" || ok=0
  tool_case "CXX_<target> before CXX_<target_>" g++ D "-std=c++17" "CXX_$u=$w C g++" \
    "CXX_$t=$w D g++" || ok=0
  tool_case "a blank CXX_<target> is unset" g++ B "-std=c++17" "CXX_$t= " HOST_CXX="$w B g++" || ok=0
  # The user's flags after cc's defaults and after this build's own, so that they can undo them.
  tool_case "CXXFLAGS after cc's defaults and the build's own" g++ A \
    "-fPIC -m64 -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -O0 -g -I" \
    CXX="$w A g++" "CXXFLAGS=-O0 -g" || ok=0
  if command -v ccache >/dev/null; then
    local cache="$work/vars/ccache"
    rm -rf "$cache"
    if e2e ccache "CXX=ccache g++" CCACHE_DIR="$cache" && made_by GCC; then
      if [ -n "$(find "$cache" -type f -name '*R' 2>/dev/null | head -n 1)" ]; then
        echo "  ccache g++: the core's object is in the cache"
      else
        echo "  -> ccache g++: nothing in the cache ($cache)"
        ok=0
      fi
    else
      ok=0
    fi
  else
    echo "  skipped: \`ccache g++\` (ccache cannot be installed)"
  fi
  if [ "$ok" = 1 ]; then pass; else fail "the compiler's variables"; fi
}

run_ar() {
  stage "the archiver as its variables name it, ARFLAGS, and a missing archiver"
  vars_ready || return
  local ok=1 w="$TAGGED" t="$HOST_TARGET" u="${HOST_TARGET//-/_}" members
  # `archived NAME`: the archive holds the core's object, and cargo is told to link it.
  archived() {
    members="$(ar t "$SCRIPT_OUT_DIR/libcobaltfence_core.a" 2>&1)"
    if [ "$members" = cobaltfence_core.o ] &&
      grep -qx 'cargo:rustc-link-lib=static=cobaltfence_core' "$SCRIPT_OUT"; then
      return 0
    fi
    echo "  -> $1: the archive holds \"$members\", or cargo is not told to link it"
    return 1
  }
  tool_case "AR" ar A "crs" AR="$w A ar" && archived AR || ok=0
  tool_case "HOST_AR before AR" ar B "crs" AR="$w A ar" HOST_AR="$w B ar" && archived HOST_AR || ok=0
  tool_case "AR_<target_> before HOST_AR" ar C "crs" HOST_AR="$w B ar" "AR_$u=$w C ar" &&
    archived "AR_<target_>" || ok=0
  tool_case "AR_<target> before AR_<target_>" ar D "crs" "AR_$u=$w C ar" "AR_$t=$w D ar" &&
    archived "AR_<target>" || ok=0
  tool_case "ARFLAGS before the operation" ar A "ar -D crs" AR="$w A ar" ARFLAGS=-D &&
    archived ARFLAGS || ok=0
  if run_script AR="$work/vars/no-such-ar"; then
    echo "  -> a missing archiver: the build script succeeded"
    ok=0
  elif says "a missing archiver" "$(cat "$SCRIPT_ERR")" \
    "could not run the archiver \`$work/vars/no-such-ar\` (set AR to choose another)" &&
    ! grep -q panicked "$SCRIPT_ERR"; then
    echo "  a missing archiver: $(head -n 1 "$SCRIPT_ERR")"
  else
    ok=0
  fi
  if [ "$ok" = 1 ]; then pass; else fail "the archiver's variables"; fi
}

# --- cargo's jobserver --------------------------------------------------------------------------

# The jobs stage's fixtures: a g++ that logs the units it compiles (timed-g++), the runner of the
# build script on a jobserver (jobserver.py), and what checks the O_NONBLOCK table
# (nonblock-prelude.rs, o_nonblock.c).
fixtures="$root/scripts/toolchains"

# `most_at_once LOG`: the largest number of the runs logged as "START END ..." that overlapped (a
# run that starts as another ends does not overlap it).
most_at_once() {
  awk '{print $1, 1; print $2, -1}' "$1" | sort -k1,1n -k2,2n |
    awk '{n += $2; if (n > m) m = n} END {print m + 0}'
}

# `units_are NAME LEAST MOST`: the compiler log holds at least LEAST units, never more than MOST at
# once, and the archive in $SCRIPT_OUT_DIR holds each unit's object. Sets units.
units_are() {
  local most members
  units="$(grep -c . "$TOOL_LOG" 2>/dev/null)"
  most="$(most_at_once "$TOOL_LOG" 2>/dev/null)"
  members="$(ar t "$SCRIPT_OUT_DIR/libcobaltfence_core.a" 2>/dev/null | grep -c '\.o$')"
  if [ "${units:-0}" -lt "$2" ] || [ "${most:-0}" -gt "$3" ] || [ "$members" != "$units" ]; then
    echo "  -> $1: $units units, $most at once, $members objects archived (wanted at least $2" \
      "units, at most $3 at once)"
    return 1
  fi
  echo "  $1: $units units, at most $most at once"
}

# `jobs_case NAME FORM SLOTS WANT LEAST MOST ENV...`: the build script ($JOBS_SCRIPT, else the one
# cargo compiled) run by toolchains/jobserver.py on a jobserver of FORM holding SLOTS, with
# $JOBS_ENV and ENV. WANT is `ok` (it succeeds, with at least LEAST units and never more than MOST
# compilers at once) or `fails`. Either way it never waits for a slot, every slot is back in the
# jobserver and no more, and cargo's end of a pipe still waits.
jobs_case() {
  local name="$1" form="$2" slots="$3" want="$4" least="$5" most="$6" status back waits
  shift 6
  rm -rf "$SCRIPT_OUT_DIR" "$TOOL_LOG"
  mkdir -p "$SCRIPT_OUT_DIR"
  read -r status back waits < <(python3 "$fixtures/jobserver.py" "$form" "$slots" \
    "${JOBS_SCRIPT:-$BUILD_SCRIPT}" "${JOBS_ENV[@]}" "$@")
  case "$form" in flags:*) slots=- ;; esac
  if [ "$status" = hung ]; then
    echo "  -> $name: the build script did not end (it waited for a slot?)"
  elif [ "$want" = ok ] && [ "$status" != 0 ]; then
    tail -n 20 "$SCRIPT_ERR"
    echo "  -> $name: the build script failed (status $status)"
  elif [ "$want" = fails ] && [ "$status" = 0 ]; then
    echo "  -> $name: the build script succeeded"
  elif [ "$back" != "$slots" ]; then
    echo "  -> $name: $slots slots given, $back back in the jobserver"
  elif [ "$waits" = does-not-wait ]; then
    echo "  -> $name: cargo's read end of the pipe no longer waits"
  elif [ "$want" = fails ]; then
    return 0
  else
    units_are "$name" "$least" "$most"
    return
  fi
  return 1
}

# `unlisted_script`: compiles a copy of the build script whose O_NONBLOCK table names another
# architecture where it names this host's, which makes this host one that the table does not know,
# and prints its path. Fails unless the table names the architecture once.
unlisted_script() {
  local dir="$work/jobs/unlisted" arch renamed
  arch="$("$REAL_RUSTC" --print cfg | sed -n 's/^target_arch="\(.*\)"$/\1/p')"
  rm -rf "$dir"
  mkdir -p "$dir/build"
  cp build.rs "$dir/" && cp build/*.rs "$dir/build/" || return 1
  sed -i "/^fn nonblock/,/^}/s/target_arch = \"$arch\"/target_arch = \"unlisted\"/g" \
    "$dir/build/jobserver.rs"
  renamed="$(sed -n '/^fn nonblock/,/^}/p' "$dir/build/jobserver.rs" | grep -o '"unlisted"' | wc -l)"
  if [ "$renamed" != 1 ]; then
    echo "  -> the O_NONBLOCK table names $arch $renamed times, not once" >&2
    return 1
  fi
  "$REAL_RUSTC" --edition 2021 --crate-type bin --crate-name build_script_build \
    -o "$dir/build-script" "$dir/build.rs" >&2 || return 1
  echo "$dir/build-script"
}

# `nonblock_on TARGET`: what the O_NONBLOCK table of build/jobserver.rs gives on the rustc target
# TARGET, as rustc applies the cfg of that target to it (see toolchains/nonblock-prelude.rs); empty
# where it gives none. -Zunpretty is the nightly compiler's; the stable one takes it under
# RUSTC_BOOTSTRAP.
nonblock_on() {
  local file="$work/jobs/nonblock.rs"
  cat "$fixtures/nonblock-prelude.rs" >"$file"
  sed -n '/^fn nonblock/,/^}/p' build/jobserver.rs >>"$file"
  RUSTC_BOOTSTRAP=1 "$REAL_RUSTC" -Zunpretty=expanded --crate-type lib --target "$1" "$file" \
    2>/dev/null | sed -n '/fn nonblock/,$p' | grep -o 'Some([^)]*)' | head -n 1 |
    sed 's/^Some(\(.*\))$/\1/'
}

# (rustc target, O_NONBLOCK there, and the header it is from): hosts of each kind that take job
# slots, and hosts whose value the table does not hold (`-`), which take none.
NONBLOCK_TARGETS=(
  "x86_64-unknown-linux-gnu 0o4000 Linux's include/uapi/asm-generic/fcntl.h"
  "i686-unknown-linux-musl 0o4000 the same"
  "aarch64-linux-android 0o4000 the same"
  "armv7-unknown-linux-gnueabihf 0o4000 arch/arm's, which takes it from asm-generic"
  "powerpc64le-unknown-linux-gnu 0o4000 arch/powerpc's, which takes it from asm-generic"
  "riscv64gc-unknown-linux-gnu 0o4000 asm-generic"
  "s390x-unknown-linux-gnu 0o4000 asm-generic"
  "loongarch64-unknown-linux-gnu 0o4000 asm-generic"
  "mips-unknown-linux-gnu 0x80 Linux's arch/mips/include/uapi/asm/fcntl.h"
  "mips64el-unknown-linux-gnuabi64 0x80 the same"
  "mipsisa32r6-unknown-linux-gnu 0x80 the same, for MIPS release 6"
  "mipsisa64r6el-unknown-linux-gnuabi64 0x80 the same"
  "sparc-unknown-linux-gnu 0x4000 Linux's arch/sparc/include/uapi/asm/fcntl.h"
  "sparc64-unknown-linux-gnu 0x4000 the same"
  "x86_64-apple-darwin 0x4 xnu's bsd/sys/fcntl.h"
  "aarch64-apple-darwin 0x4 the same"
  "x86_64-unknown-freebsd 0x4 FreeBSD's sys/sys/fcntl.h"
  "x86_64-unknown-netbsd 0x4 NetBSD's sys/sys/fcntl.h"
  "x86_64-unknown-openbsd 0x4 OpenBSD's sys/sys/fcntl.h"
  "sparc64-unknown-openbsd 0x4 the same, on every architecture"
  "x86_64-unknown-dragonfly 0x4 DragonFly's sys/sys/fcntl.h"
  "x86_64-pc-solaris 0x80 illumos's usr/src/uts/common/sys/fcntl.h, as Solaris's"
  "sparcv9-sun-solaris 0x80 the same, not Linux's SPARC value"
  "x86_64-unknown-illumos 0x80 the same"
  "x86_64-unknown-hurd-gnu - not known: no slot"
  "x86_64-unknown-haiku - not known"
  "powerpc64-ibm-aix - not known"
  "x86_64-unknown-fuchsia - not known"
  "wasm32-wali-linux-musl - not known, though Linux"
)

# `nonblock_table`: the table gives each target of NONBLOCK_TARGETS that this rustc knows its
# value or none, and this host the value of its C library's <fcntl.h>.
nonblock_table() {
  local known ok=1 row target want got host c_value checked=0
  known="$("$REAL_RUSTC" --print target-list)"
  for row in "${NONBLOCK_TARGETS[@]}"; do
    read -r target want _ <<<"$row"
    grep -qx "$target" <<<"$known" || continue
    checked=$((checked + 1))
    got="$(nonblock_on "$target")"
    if [ "${got:--}" != "$want" ]; then
      echo "  -> O_NONBLOCK on $target: the table gives ${got:-none}, the header $want"
      ok=0
    fi
  done
  host="$("$REAL_RUSTC" -vV | sed -n 's/^host: //p')"
  got="$(nonblock_on "$host")"
  cc -o "$work/jobs/o_nonblock" "$fixtures/o_nonblock.c" && c_value="$("$work/jobs/o_nonblock")"
  # 0o is Rust's octal prefix, 0 the shell's.
  if [ -z "$got" ] || [ "$((${got/0o/0}))" != "${c_value:-}" ]; then
    echo "  -> O_NONBLOCK on this host ($host): the table gives ${got:-none}," \
      "<fcntl.h> ${c_value:-nothing}"
    ok=0
  fi
  [ "$ok" = 1 ] || return 1
  echo "  the O_NONBLOCK table: the header's value or none on $checked targets of" \
    "${#NONBLOCK_TARGETS[@]} (those this rustc knows); on this host <fcntl.h>'s ($got)"
}

# `cargo_jobs JOBS LEAST`: a clean build of the crate under `cargo build -jJOBS` compiles at least
# LEAST units and never more than JOBS at once.
cargo_jobs() {
  local dir="$work/jobs" out
  rm -f "$TOOL_LOG"
  cf_fresh_lock "$root"
  if ! out="$(
    cf_target_dir() { echo "$dir/target"; }
    cf_cargo stable clean -p cobaltfence >/dev/null 2>&1
    CXX="$fixtures/timed-g++" TOOL_LOG="$TOOL_LOG" CARGO_INCREMENTAL=0 cf_cargo stable build \
      -j"$1" --color never 2>&1
  )"; then
    printf '%s\n' "$out" | tail -n 20
    echo "  -> cargo build -j$1 failed"
    return 1
  fi
  SCRIPT_OUT_DIR="$(dirname "$(ls -t "$dir"/target/debug/build/cobaltfence-*/out/*.a | head -n 1)")"
  units_are "cargo build -j$1" "$2" "$1"
}

# `jobs_bad_names`: names in CARGO_MAKEFLAGS that lead to no jobserver leave one unit.
jobs_bad_names() {
  local dir="$work/jobs" ok=1 row
  touch "$dir/regular"
  local rows=("descriptors not inherited (closed)|-j --jobserver-auth=98,99"
    "the standard streams|-j --jobserver-auth=0,1"
    "a regular file|-j --jobserver-auth=fifo:$dir/regular"
    "a directory|-j --jobserver-auth=fifo:$dir"
    "a fifo that is not there|-j --jobserver-auth=fifo:$dir/none"
    "MAKEFLAGS without --jobserver-auth|-j4 --no-print-directory")
  for row in "${rows[@]}"; do
    jobs_case "${row%%|*}" "flags:${row#*|}" 0 ok 1 1 || ok=0
  done
  [ "$ok" = 1 ]
}

# `jobs_output`: what every unit's compiler says alike (a warning of the command line) is passed
# on once; a failing compile and a missing compiler still give every slot back, and say one thing.
jobs_output() {
  local ok=1 warned lines
  if jobs_case "fifo, 3 slots, a warning of the command line" fifo 3 ok 2 4 \
    "CXXFLAGS=-DCOBALTFENCE_TWICE=1 -DCOBALTFENCE_TWICE=2"; then
    warned="$(grep -c '^cargo:warning=.*COBALTFENCE_TWICE.* redefined' "$SCRIPT_OUT")"
    if [ "$warned" = 1 ]; then
      echo "  the warning of the command line passed on once"
    else
      echo "  -> a warning of the command line: passed on $warned times (wanted once)"
      ok=0
    fi
  else
    ok=0
  fi
  if jobs_case "fifo, 2 slots, a flag g++ refuses" fifo 2 fails 0 0 "CXXFLAGS=-fno-such-option" &&
    says "a flag g++ refuses" "$(cat "$SCRIPT_ERR")" "did not compile a C++17 test file"; then
    lines="$(grep -c . "$SCRIPT_ERR")"
    if [ "$lines" = 1 ]; then
      echo "  fifo, 2 slots, a flag g++ refuses: one line, every slot given back"
    else
      cat "$SCRIPT_ERR"
      echo "  -> a flag g++ refuses: $lines lines, not one"
      ok=0
    fi
  else
    ok=0
  fi
  if jobs_case "fifo, 2 slots, no compiler" fifo 2 fails 0 0 "CXX=$work/jobs/no-such-g++" &&
    says "no compiler" "$(cat "$SCRIPT_ERR")" "could not run \`$work/jobs/no-such-g++\`"; then
    echo "  fifo, 2 slots, no compiler: fails saying so, every slot given back"
  else
    ok=0
  fi
  [ "$ok" = 1 ]
}

run_jobs() {
  stage "the core on cargo's job slots: fifo and pipe jobservers, bad ones, cargo -j1 and -j3"
  vars_ready || return
  local ok=1 dir="$work/jobs" unlisted units
  mkdir -p "$dir"
  SCRIPT_OUT_DIR="$dir/out" SCRIPT_OUT="$dir/stdout" SCRIPT_ERR="$dir/stderr"
  JOBS_ENV=(PATH=/usr/bin:/bin "RUSTC=$REAL_RUSTC" "CARGO_MANIFEST_DIR=$root" "TARGET=$HOST_TARGET"
    "HOST=$HOST_TARGET" "OUT_DIR=$SCRIPT_OUT_DIR" "TOOL_LOG=$TOOL_LOG" "SCRIPT_OUT=$SCRIPT_OUT"
    "SCRIPT_ERR=$SCRIPT_ERR" "CXX=$fixtures/timed-g++")
  jobs_case "fifo, 3 slots free" fifo 3 ok 2 4 || ok=0
  jobs_case "fifo, no slot free" fifo 0 ok 1 1 || ok=0
  jobs_case "pipe, 2 slots free" pipe 2 ok 3 3 || ok=0
  jobs_case "pipe, no slot free" pipe 0 ok 1 1 || ok=0
  jobs_case "pipe named by --jobserver-fds alone, 2 slots free" fds 2 ok 3 3 || ok=0
  jobs_bad_names || ok=0
  # A host whose O_NONBLOCK the table does not know takes no slot.
  if unlisted="$(unlisted_script)"; then
    JOBS_SCRIPT="$unlisted" jobs_case "fifo, 3 slots free, a host outside the O_NONBLOCK table" \
      fifo 3 ok 1 1 || ok=0
  else
    ok=0
  fi
  nonblock_table || ok=0
  jobs_output || ok=0
  # Cargo itself: under -j1 one compiler at a time; under -j3 the two slots free while the script
  # runs (the crate has no other dependency on this host).
  cargo_jobs 1 1 || ok=0
  cargo_jobs 3 2 || ok=0
  if [ "$ok" = 1 ]; then pass; else fail "cargo's jobserver"; fi
}

# --- sccache ------------------------------------------------------------------------------------

run_sccache() {
  stage "RUSTC_WRAPPER=sccache: the C++ through sccache, a cache hit the second time"
  vars_ready || return
  local ok=1 dir="$work/sccache" name out
  mkdir -p "$dir/bin"
  # Stand-ins named as wrappers are: each notes its name and what it runs, then runs it.
  for name in sccache cachepot other-wrapper; do
    printf '#!/bin/sh\necho "%s $*" >>"$TOOL_LOG"\nexec "$@"\n' "$name" >"$dir/bin/$name"
    chmod +x "$dir/bin/$name"
  done
  # `through NAME WRAPPER WANT ENV...`: with RUSTC_WRAPPER naming the stand-in WRAPPER, the
  # compiler version is asked through it, and the core's compile runs through it (WANT yes) or
  # not (no).
  through() {
    local name="$1" wrapper="$2" want="$3" via=no
    shift 3
    rm -f "$TOOL_LOG"
    if ! run_script RUSTC_WRAPPER="$dir/bin/$wrapper" "$@"; then
      tail -n 20 "$SCRIPT_ERR"
      echo "  -> $name: the build script failed"
      return 1
    fi
    grep -q "^$wrapper .* -c .*cobaltfence_core\.cpp" "$TOOL_LOG" && via=yes
    if [ "$via" != "$want" ] || ! grep -qx "$wrapper $REAL_RUSTC -vV" "$TOOL_LOG"; then
      echo "  -> $name: the core compiled through $wrapper: $via, wanted $want; the log says:"
      sed 's/^/     /' "$TOOL_LOG" | cut -c1-160
      return 1
    fi
    echo "  $name: the core compiled through it: $via"
  }
  through "RUSTC_WRAPPER=sccache" sccache yes || ok=0
  through "RUSTC_WRAPPER=cachepot" cachepot yes || ok=0
  through "RUSTC_WRAPPER=sccache, CXX with arguments" sccache yes "CXX=g++ -DCOBALTFENCE_X=1" || ok=0
  through "RUSTC_WRAPPER=sccache, CXX=/usr/bin/g++" sccache yes "CXX=/usr/bin/g++" || ok=0
  if command -v ccache >/dev/null; then
    through "RUSTC_WRAPPER=sccache, CXX=ccache g++ (a wrapper of its own)" sccache no \
      "CXX=ccache g++" "CCACHE_DIR=$dir/ccache" || ok=0
  fi
  through "another RUSTC_WRAPPER" other-wrapper no || ok=0
  if ! command -v sccache >/dev/null; then
    echo "  skipped: the cache hit (sccache cannot be installed)"
  else
    # A cache and a server of this stage's own, on a free port, stopped at the end.
    local port stats hits misses units round
    port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    export SCCACHE_DIR="$dir/cache" SCCACHE_SERVER_PORT="$port" SCCACHE_IDLE_TIMEOUT=600
    rm -rf "$SCCACHE_DIR"
    sccache --start-server >/dev/null 2>&1
    for round in 1 2; do
      sccache --zero-stats >/dev/null 2>&1
      rm -rf "$dir/target"
      cf_fresh_lock "$root"
      if ! out="$(
        cf_target_dir() { echo "$dir/target"; }
        RUSTC_WRAPPER="$(command -v sccache)" CARGO_INCREMENTAL=0 cf_cargo stable build \
          --color never 2>&1
      )"; then
        printf '%s\n' "$out" | tail -n 20
        echo "  -> build $round through sccache failed"
        ok=0
        break
      fi
      stats="$(sccache --show-stats 2>&1)"
      hits="$(sed -n 's/^Cache hits (C\/C++) *\([0-9]*\)$/\1/p' <<<"$stats")"
      misses="$(sed -n 's/^Cache misses (C\/C++) *\([0-9]*\)$/\1/p' <<<"$stats")"
      units="$(ls "$dir"/target/debug/build/cobaltfence-*/out/*.o 2>/dev/null | grep -c .)"
      if [ "$round" = 1 ] && [ "${misses:-0}" -ge 1 ] && [ "$misses" = "$units" ]; then
        echo "  first build: the core's $units unit(s) each a cache miss, compiled through sccache"
      elif [ "$round" = 2 ] && [ "${hits:-0}" -ge 1 ] && [ "$hits" = "$units" ] &&
        [ "${misses:-0}" = 0 ]; then
        echo "  second build, fresh target directory: the core's $units unit(s) each a cache hit"
      else
        printf '%s\n' "$stats"
        echo "  -> build $round: $units units, C/C++ cache hits ${hits:-none}, misses ${misses:-none}"
        ok=0
      fi
    done
    sccache --stop-server >/dev/null 2>&1
    unset SCCACHE_DIR SCCACHE_SERVER_PORT SCCACHE_IDLE_TIMEOUT
  fi
  if [ "$ok" = 1 ]; then pass; else fail "sccache"; fi
}

stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(wrapper nocxx libcxx flags warnings cxxargs ar jobs sccache)
for s in "${stages[@]}"; do
  start=$(date +%s)
  case "$s" in
    wrapper) run_wrapper ;;
    nocxx) run_nocxx ;;
    libcxx) run_libcxx ;;
    flags) run_flags ;;
    warnings) run_warnings ;;
    cxxargs) run_cxxargs ;;
    ar) run_ar ;;
    jobs) run_jobs ;;
    sccache) run_sccache ;;
    *)
      echo "unknown stage: $s" >&2
      exit 2
      ;;
  esac
  echo "($s: $(($(date +%s) - start)) s)"
done

finish_stages toolchains
