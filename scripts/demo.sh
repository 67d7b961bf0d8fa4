#!/usr/bin/env bash
# Builds and runs examples/demo on each toolchain found here (stable, nightly, Debian's 1.63).
#
#   scripts/demo.sh              every toolchain
#   scripts/demo.sh 1.63         only the named ones
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/cargo-env.sh"
cd "$CF_ROOT" || exit 1

toolchains=("$@")
[ ${#toolchains[@]} -eq 0 ] && mapfile -t toolchains < <(cf_toolchains)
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
