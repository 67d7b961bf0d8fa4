#!/usr/bin/env bash
# Runs the Rust stages of the test command: the crate's tests on each toolchain, clippy, cargo package.
#
#   scripts/rust-tests.sh                  every stage, on every toolchain found here
#   scripts/rust-tests.sh stable clippy    only the named stages (stable, nightly, 1.63, clippy,
#                                          package)
#
# The end-to-end tests run on stable, on nightly where rustup has one, and on Debian's rustc 1.63
# (installed with apt-get where it can be). The compile-fail cases run on stable only, since their
# expected output follows one compiler's format. Each toolchain keeps its own target directory, so
# a second run rebuilds nothing. Every stage runs even after one fails; the exit status is non-zero
# if any failed.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/cargo-env.sh"
cd "$CF_ROOT" || exit 1

. "$CF_ROOT/scripts/stages.sh"

# The nightly's date as distributed: from the toolchain's name, else from its channel manifest,
# else (saying so) from rustc's version string, whose date is the commit date.
nightly_distributed_date() {
  local name sysroot manifest date
  name="$(cf_nightly_toolchain)"
  case "$name" in
    nightly-[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])
      echo "${name#nightly-}"
      return
      ;;
  esac
  sysroot="$(cf_rustc nightly --print sysroot 2>/dev/null)"
  manifest="$sysroot/lib/rustlib/multirust-channel-manifest.toml"
  date="$(sed -n 's/^date = "\([0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\)"$/\1/p' "$manifest" 2>/dev/null | head -n 1)"
  if [ -n "$date" ]; then
    echo "$date"
    return
  fi
  date="$(cf_rustc nightly --version | grep -Eo '[0-9]{4}-[0-9]{2}-[0-9]{2}' | head -n 1)"
  echo "note: the toolchain is plain \`$name\` without a manifest date; using the day after the" \
    "date in \`rustc --version\` ($date), which is the commit date" >&2
  [ -n "$date" ] && date -u -d "$date + 1 day" +%F
}

# The date rule: a nightly is dated the day after the commit date that `rustc -vV` prints.
check_nightly_date() {
  local commit distributed expected
  commit="$(cf_rustc nightly -vV | sed -n 's/^commit-date: //p')"
  distributed="$(nightly_distributed_date)"
  expected="$(date -u -d "$commit + 1 day" +%F 2>/dev/null)"
  echo "nightly: commit-date $commit, toolchain date $distributed"
  if [ -z "$expected" ] || [ "$expected" != "$distributed" ]; then
    echo "the day after the commit date ($expected) is not the toolchain's date ($distributed)" >&2
    return 1
  fi
  NIGHTLY_DATE="$distributed"
}

run_tests() {
  local tc="$1" ui=0 rustc
  rustc="$(cf_rustc_path "$tc")"
  [ "$tc" = stable ] && ui=1
  stage "Rust tests on $tc: $("$rustc" --version)"
  local nightly_date=
  if [ "$tc" = nightly ]; then
    if ! check_nightly_date; then
      fail "nightly date rule"
      return
    fi
    nightly_date="$NIGHTLY_DATE"
  fi
  cf_fresh_lock "$CF_ROOT"
  if (
    export COBALTFENCE_TEST_RUSTC="$rustc" COBALTFENCE_UI="$ui"
    [ -n "$nightly_date" ] && export COBALTFENCE_TEST_NIGHTLY_DATE="$nightly_date"
    cf_cargo "$tc" test
  ); then
    pass
  else
    fail "tests on $tc"
  fi
}

# clippy over a crate with rust-version 1.63 that uses newer std APIs behind gates, on items and
# inside `nested` items in each position clippy checks: quiet as it is, and warning 14 times once
# the `ungated` feature adds the same code without the gates (twice in lib.rs, 12 times in
# ungated_positions.rs, one of them a match arm that warns twice).
run_clippy() {
  stage "clippy: incompatible_msrv behind gates; clippy and rustfmt on the crate"
  if ! cf_cargo stable clippy --version >/dev/null 2>&1; then
    skip "clippy is not installed for stable"
    return
  fi
  local manifest=tests/clippy/Cargo.toml out quiet loud
  cf_fresh_lock tests/clippy
  if ! out="$(cf_cargo stable clippy --manifest-path "$manifest" --color never 2>&1)"; then
    printf '%s\n' "$out"
    fail "clippy run"
    return
  fi
  quiet="$(printf '%s\n' "$out" | grep -c 'incompatible_msrv\|is stable since')"
  if ! out="$(cf_cargo stable clippy --manifest-path "$manifest" --color never \
    --features ungated 2>&1)"; then
    printf '%s\n' "$out"
    fail "clippy run with the ungated feature"
    return
  fi
  loud="$(printf '%s\n' "$out" | grep -c 'but this item is stable since')"
  echo "warnings behind gates: $quiet (expected 0); without the gates: $loud (expected 14)"
  if [ "$quiet" != 0 ] || [ "$loud" != 14 ]; then
    printf '%s\n' "$out"
    fail "clippy incompatible_msrv"
    return
  fi
  # The crate itself, its tests and examples: no warning of clippy's default lints.
  if ! out="$(cf_cargo stable clippy --workspace --all-targets --color never -- -D warnings 2>&1)"; then
    printf '%s\n' "$out" | tail -n 40
    fail "clippy --all-targets"
    return
  fi
  echo "the crate and its tests: no clippy warning"
  # And formatted as rustfmt formats them, where rustfmt is installed.
  if cf_cargo stable fmt --version >/dev/null 2>&1; then
    if ! out="$(cf_cargo stable fmt --all -- --check --color never 2>&1)"; then
      printf '%s\n' "$out" | head -n 40
      fail "cargo fmt --check"
      return
    fi
    echo "the crate and its tests: formatted as rustfmt formats them"
  fi
  pass
}

# What users download: the packaged crates, each built from its package alone. In a target
# directory of its own: the packaged copy builds under the same crate hashes as the checkout, and
# sharing their artifacts once left the next stable run's tests without the macro crate ("can't
# find crate"). The bridge is released with the macro crate, so the macro crate's package is built
# against the bridge's package, put in place of the registry's by a patch.
run_package() {
  stage "cargo package"
  cf_fresh_lock "$CF_ROOT"
  local package_dir="$CF_ROOT/target/toolchains/stable-package"
  if ! (
    cf_target_dir() { echo "$package_dir"; }
    cf_cargo stable package --allow-dirty -p cobaltfence-bridge &&
      cf_cargo stable package --allow-dirty -p cobaltfence --config \
        "patch.crates-io.cobaltfence-bridge.path=\"$package_dir/package/cobaltfence-bridge-0.1.0\""
  ); then
    fail "cargo package"
    return
  fi
  # Licence checks of distributions and companies refuse a crate without its licence texts.
  local listed file missing=() package
  for package in cobaltfence cobaltfence-bridge; do
    listed="$(cf_cargo stable package --list --allow-dirty -p "$package" 2>/dev/null)"
    for file in LICENSE-MIT LICENSE-APACHE; do
      grep -qx "$file" <<<"$listed" || missing+=("$package: $file")
    done
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "licence texts in both packages: LICENSE-MIT, LICENSE-APACHE"
    pass
  else
    echo "not in the packages: ${missing[*]}" >&2
    fail "licence texts in the packages"
  fi
}

stages=("$@")
if [ ${#stages[@]} -eq 0 ]; then
  cf_install_debian_toolchain >/dev/null 2>&1 || true
  mapfile -t stages < <(cf_toolchains)
  # Stable carries the compile-fail cases, clippy and the package: a run without it has tested
  # too little to pass. Nightly and 1.63 are checked where they can be had.
  if printf '%s\n' "${stages[@]}" | grep -qx stable; then
    stages+=(clippy package)
  else
    fail "no stable Rust toolchain here (install one with rustup: https://rustup.rs)"
  fi
  for tc in nightly 1.63; do
    printf '%s\n' "${stages[@]}" | grep -qx "$tc" || skip "no $tc toolchain here"
  done
fi

present="$(cf_toolchains)"
for s in "${stages[@]}"; do
  case "$s" in
    stable | nightly | 1.63)
      if [ "$s" = 1.63 ]; then cf_install_debian_toolchain >/dev/null 2>&1; present="$(cf_toolchains)"; fi
      if printf '%s\n' "$present" | grep -qx "$s"; then
        run_tests "$s"
      else
        skip "no $s toolchain here"
      fi
      ;;
    clippy) run_clippy ;;
    package) run_package ;;
    *)
      echo "unknown stage: $s" >&2
      exit 2
      ;;
  esac
done

finish_stages stages
