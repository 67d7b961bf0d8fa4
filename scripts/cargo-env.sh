# Cargo setup shared by the scripts: offline fallback to Debian's crates, and one runner per toolchain.
#
# Source it, don't run it:   . scripts/cargo-env.sh
#
# When crates.io answers, cargo is left exactly as the user has it. When it does not, cargo gets a
# private CARGO_HOME (.cargo-offline/ in the repository, ignored by git) whose config replaces
# crates.io with Debian's directory registry and turns on offline mode. The config lives only in
# that private home, so nothing committed changes how an online build resolves its dependencies.
# Nested cargo runs (trybuild's) inherit CARGO_HOME from the environment and see the same config.
#
# Knobs: COBALTFENCE_OFFLINE=1 forces the Debian registry, COBALTFENCE_OFFLINE=0 forces crates.io.
#
# Debian's cargo 1.63 always resolves against Debian's registry where that holds the crates, even
# when crates.io answers: crates.io's newest releases no longer build with 1.63.
#
# After sourcing:
#   cf_cargo TOOLCHAIN ARGS...   cargo of that toolchain (stable, nightly or 1.63), with a target
#                                directory of its own under target/toolchains/
#   cf_rustc TOOLCHAIN ARGS...   the matching rustc; cf_rustc_path TOOLCHAIN prints its full path
#   cf_toolchains                the toolchains present here, one per line
#   cf_nightly_toolchain         the rustup name that stands for nightly (`nightly` or a dated one)
#   cf_install_debian_toolchain  installs Debian's rustc and cargo 1.63 with apt-get if missing
#   cf_fresh_lock DIR            drops DIR/Cargo.lock unless git tracks it (locks written by one
#                                cargo, or against one registry, do not suit the others)

CF_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CF_DEBIAN_REGISTRY=/usr/share/cargo/registry
CF_DEBIAN_CARGO=/usr/bin/cargo
CF_DEBIAN_RUSTC=/usr/bin/rustc
CF_DEBIAN_RUSTDOC=/usr/bin/rustdoc
# rustup's proxies live in the user's cargo home, which stays on PATH when CARGO_HOME moves.
CF_HOME="$CF_ROOT/.cargo-offline"
if [ -n "${CARGO_HOME:-}" ] && [ "$CARGO_HOME" != "$CF_HOME" ]; then
  CF_RUSTUP_BIN="$CARGO_HOME/bin"
else
  CF_RUSTUP_BIN="$HOME/.cargo/bin"
fi
export RUSTUP_HOME="${RUSTUP_HOME:-$HOME/.rustup}"
case ":$PATH:" in
  *":$CF_RUSTUP_BIN:"*) ;;
  *) [ -d "$CF_RUSTUP_BIN" ] && PATH="$CF_RUSTUP_BIN:$PATH" ;;
esac
export PATH

cf_log() { printf 'cargo-env: %s\n' "$*" >&2; }

cf_apt_install() {
  command -v apt-get >/dev/null 2>&1 || return 1
  if [ -z "${CF_APT_UPDATED:-}" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null 2>&1 || true
    CF_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null 2>&1
}

# crates.io counts as reachable when its index host resolves and answers an HTTPS request within a
# few seconds. Where the name does not resolve (this machine), the answer comes at once; cargo
# itself would spend over ten seconds retrying before it gives up.
cf_crates_io_reachable() {
  local host=index.crates.io
  timeout 3 getent hosts "$host" >/dev/null 2>&1 || return 1
  if command -v curl >/dev/null 2>&1; then
    curl -sS -m 5 -o /dev/null "https://$host/config.json" >/dev/null 2>&1
  else
    timeout 5 bash -c "exec 3<>/dev/tcp/$host/443" >/dev/null 2>&1
  fi
}

cf_debian_registry_ready() {
  ls -d "$CF_DEBIAN_REGISTRY"/cc-1.* "$CF_DEBIAN_REGISTRY"/trybuild-1.* >/dev/null 2>&1
}

# Writes the private cargo home. The Debian packages provide the crates the build and the tests
# need (cc, trybuild and what trybuild depends on).
cf_write_private_home() {
  if ! cf_debian_registry_ready; then
    cf_log "installing Debian's cc and trybuild crates"
    cf_apt_install librust-cc-dev librust-trybuild-dev || cf_log "apt-get could not install them"
  fi
  mkdir -p "$CF_HOME"
  cat >"$CF_HOME/config.toml" <<EOF
[source.crates-io]
replace-with = "debian"

[source.debian]
directory = "$CF_DEBIAN_REGISTRY"

[net]
offline = true
EOF
}

cf_use_debian_registry() {
  cf_write_private_home
  export CARGO_HOME="$CF_HOME"
  CF_OFFLINE=1
}

case "${COBALTFENCE_OFFLINE:-auto}" in
  1) cf_use_debian_registry ;;
  0) CF_OFFLINE=0 ;;
  *)
    if cf_crates_io_reachable; then
      CF_OFFLINE=0
    else
      cf_log "crates.io cannot be reached: using Debian's registry in $CF_DEBIAN_REGISTRY"
      cf_use_debian_registry
    fi
    ;;
esac

# Debian's rustc and cargo 1.63 land in /usr/bin, behind rustup's proxies on PATH; they are called
# by full path. Installed on request only, since it is a download.
cf_install_debian_toolchain() {
  [ -x "$CF_DEBIAN_CARGO" ] && [ -x "$CF_DEBIAN_RUSTC" ] && return 0
  cf_log "installing Debian's rustc and cargo"
  cf_apt_install rustc cargo || cf_log "apt-get could not install rustc and cargo"
  [ -x "$CF_DEBIAN_CARGO" ] && [ -x "$CF_DEBIAN_RUSTC" ]
}

cf_has_rustup() { [ -x "$CF_RUSTUP_BIN/rustup" ]; }

# The rustup toolchain that stands for nightly: the channel itself (`nightly`) where installed,
# else the first dated one (`nightly-YYYY-MM-DD`). Prints nothing when there is none.
cf_nightly_toolchain() {
  cf_has_rustup || return 0
  local names
  names="$("$CF_RUSTUP_BIN/rustup" toolchain list 2>/dev/null | awk '{print $1}')"
  if printf '%s\n' "$names" | grep -Eq '^nightly-[^0-9]'; then
    echo nightly
  else
    printf '%s\n' "$names" | grep -Eo '^nightly-[0-9]{4}-[0-9]{2}-[0-9]{2}' | head -n 1
  fi
}

cf_toolchains() {
  if cf_has_rustup; then
    "$CF_RUSTUP_BIN/rustup" toolchain list 2>/dev/null | grep -q '^stable-' && echo stable
    [ -n "$(cf_nightly_toolchain)" ] && echo nightly
  elif command -v cargo >/dev/null 2>&1 && [ "$(command -v cargo)" != "$CF_DEBIAN_CARGO" ]; then
    echo stable
  fi
  [ -x "$CF_DEBIAN_CARGO" ] && [ -x "$CF_DEBIAN_RUSTC" ] && echo 1.63
  return 0
}

# The rustup name to pass as `+name`, or nothing where cargo on PATH serves the toolchain.
cf_rustup_name() {
  cf_has_rustup || return 0
  case "$1" in
    nightly) cf_nightly_toolchain ;;
    *) echo "$1" ;;
  esac
}

cf_target_dir() { echo "$CF_ROOT/target/toolchains/$1"; }

cf_cargo() {
  local tc="$1"
  shift
  local target flags="${RUSTFLAGS:-}"
  target="$(cf_target_dir "$tc")"
  if [ "$tc" = 1.63 ]; then
    local home="${CARGO_HOME:-$HOME/.cargo}"
    if [ "$CF_OFFLINE" = 0 ] && cf_debian_registry_ready; then
      cf_write_private_home
      home="$CF_HOME"
    fi
    CARGO_HOME="$home" RUSTC="$CF_DEBIAN_RUSTC" RUSTDOC="$CF_DEBIAN_RUSTDOC" \
      CARGO_TARGET_DIR="$target" "$CF_DEBIAN_CARGO" "$@"
    return
  fi
  # Debian's proc-macro2 1.0.47 turns on a nightly feature that today's nightlies no longer have,
  # unless RUSTFLAGS restricts the allowed features (its build script reads that).
  if [ "$tc" = nightly ] && [ "$CF_OFFLINE" = 1 ]; then
    flags="${flags:+$flags }-Zallow-features=proc_macro_span"
  fi
  local name
  name="$(cf_rustup_name "$tc")"
  if [ -n "$name" ]; then
    RUSTFLAGS="$flags" CARGO_TARGET_DIR="$target" "$CF_RUSTUP_BIN/cargo" "+$name" "$@"
  else
    RUSTFLAGS="$flags" CARGO_TARGET_DIR="$target" cargo "$@"
  fi
}

# Full path of the toolchain's rustc.
cf_rustc_path() {
  local name
  case "$1" in
    1.63) echo "$CF_DEBIAN_RUSTC" ;;
    *)
      name="$(cf_rustup_name "$1")"
      if [ -n "$name" ]; then
        "$CF_RUSTUP_BIN/rustup" which --toolchain "$name" rustc
      else
        command -v rustc
      fi
      ;;
  esac
}

cf_rustc() {
  local tc="$1"
  shift
  "$(cf_rustc_path "$tc")" "$@"
}

cf_fresh_lock() {
  local dir="$1"
  [ -f "$dir/Cargo.lock" ] || return 0
  if git -C "$dir" ls-files --error-unmatch Cargo.lock >/dev/null 2>&1; then
    return 0
  fi
  rm -f "$dir/Cargo.lock"
}
