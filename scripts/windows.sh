#!/usr/bin/env bash
# The C++ core on a Windows ABI, from Debian: the unit tests cross-compiled with mingw-w64 (LLP64
# `long`, Windows' C runtime and allocator) and run under wine, and the core compiled as the crate
# compiles it, with mingw-w64 and -Wall -Wextra -Wpedantic -Werror.
#
#   scripts/windows.sh
#
# Installs g++-mingw-w64-x86-64-posix, wine64 and GoogleTest's sources with apt-get where they are
# missing (as root); skips, saying so, where they cannot be had. The last stages of
# scripts/test.sh; about 25 s of apt-get (some 300 MB of packages) and 55 s on two cores.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 1
jobs=$(nproc 2>/dev/null || echo 2)

. "$root/scripts/stages.sh"

cxx=x86_64-w64-mingw32-g++-posix
cc=x86_64-w64-mingw32-gcc-posix
# wine64 on PATH, or where Debian's package puts it; nothing when there is none.
find_wine() {
  local w
  for w in wine64 /usr/lib/wine/wine64; do
    command -v "$w" >/dev/null 2>&1 && command -v "$w" && return
  done
  return 0
}
wine="$(find_wine)"

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v "$cxx" >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
[ -n "$wine" ] || need+=(wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
if [ ${#need[@]} -gt 0 ]; then
  install_missing "${need[@]}" || true
  wine="$(find_wine)"
fi

# wine keeps a prefix (a Windows directory tree, with a drive for /) outside the repository, where
# cargo would walk into it.
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/cobaltfence-wine-$(id -u)}"
export WINEDEBUG=-all

run_units() {
  stage "the crate's translation units with mingw-w64: -Wall -Wextra -Wpedantic -Werror"
  if ! command -v "$cxx" >/dev/null; then
    skip "mingw-w64 ($cxx) is not installed"
    return
  fi
  local dir=build/mingw-units sources
  mkdir -p "$dir"
  # As build.rs compiles them: every .cpp below core/ in one unit, at -Og, with the header it
  # writes from `rustc -vV`.
  printf '#define COBALTFENCE_RUSTC_COMMAND "rustc -vV"\n#define COBALTFENCE_RUSTC_VV "release: 1.90.0\\n"\n' \
    >"$dir/cobaltfence_rustc.h"
  sources="$(find core -name '*.cpp' | sort)"
  sed "s|.*|#include \"$root/&\"|" <<<"$sources" >"$dir/core.cpp"
  if "$cxx" -std=c++17 -Og -Wall -Wextra -Wpedantic -Werror -Icore -I"$dir" -c "$dir/core.cpp" \
    -o "$dir/core.o"; then
    echo "  $(wc -l <<<"$sources") sources, no warning"
    pass
  else
    fail "translation units with mingw-w64"
  fi
}

run_unit_tests() {
  stage "C++ unit tests, mingw-w64 cross build under wine"
  if ! command -v "$cxx" >/dev/null || [ -z "$wine" ] || [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
    skip "mingw-w64, wine64 or GoogleTest's sources are not installed"
    return
  fi
  # Statically linked, so that wine needs none of mingw's DLLs; GoogleTest built with mingw too.
  if cmake -S . -B build/mingw -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" \
    -DCMAKE_EXE_LINKER_FLAGS=-static -DCMAKE_BUILD_TYPE=Debug \
    -DCOBALTFENCE_GTEST_SOURCE=/usr/src/googletest >/dev/null &&
    cmake --build build/mingw -j"$jobs" >/dev/null &&
    "$wine" build/mingw/unit_tests.exe --gtest_brief=1; then
    pass
  else
    fail "unit tests under wine"
  fi
}

start=$(date +%s)
run_units
run_unit_tests
echo "(windows: $(($(date +%s) - start)) s)"
finish_stages windows
