#!/usr/bin/env bash
# Builds and runs examples/demo on each toolchain found here (stable, nightly, Debian's 1.63).
#
#   scripts/demo.sh              every toolchain
#   scripts/demo.sh 1.63         only the named ones
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/cargo-env.sh"
cd "$CF_ROOT" || exit 1

# The crate compiles its core with the system's C++ compiler; a fresh Debian machine gets g++.
if ! command -v c++ >/dev/null 2>&1 && [ -z "${CXX:-}" ]; then
  if [ "$(id -u)" != 0 ] || ! cf_apt_install g++; then
    echo "no C++ compiler: install g++ (or clang++), or run as root on Debian to have it installed" >&2
    exit 1
  fi
fi

toolchains=("$@")
[ ${#toolchains[@]} -eq 0 ] && mapfile -t toolchains < <(cf_toolchains)
if [ ${#toolchains[@]} -eq 0 ]; then
  echo "no Rust toolchain found: install one with rustup (https://rustup.rs)" >&2
  exit 1
fi
status=0
for tc in "${toolchains[@]}"; do
  printf '\n== demo on %s\n' "$tc"
  cf_fresh_lock examples/demo
  if ! cf_cargo "$tc" run --quiet --manifest-path examples/demo/Cargo.toml; then
    echo "the demo failed on $tc" >&2
    status=1
  fi
done
exit "$status"
