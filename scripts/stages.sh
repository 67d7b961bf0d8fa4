# Shared by the test scripts: installing what a fresh machine lacks, and stage bookkeeping (every
# stage runs even after one fails, and the run ends with one line counting them). Sourced, not run.

# `install_missing PACKAGE...`: installs the Debian packages with apt-get where this runs as root
# on Debian. True when there was nothing to install or it installed; else says what is missing.
install_missing() {
  [ $# -eq 0 ] && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null &&
      return 0
    echo "apt-get could not install: $*" >&2
  else
    echo "missing: $* (install them, or run as root on Debian to have them installed)" >&2
  fi
  return 1
}

passed=0
failed=0
skipped=0
failures=()

stage() { printf '\n== %s\n' "$*"; }
pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  failures+=("$1")
  echo "FAILED: $1" >&2
}
skip() {
  skipped=$((skipped + 1))
  echo "skipped: $1"
}

# Prints the failed stages and "LABEL: N passed, N failed, N skipped"; true when none failed.
finish_stages() {
  echo
  [ ${#failures[@]} -gt 0 ] && printf 'failed stage: %s\n' "${failures[@]}"
  echo "$1: $passed passed, $failed failed, $skipped skipped"
  [ "$failed" -eq 0 ]
}

# `says NAME OUTPUT TEXT...`: true when OUTPUT contains every TEXT; else shows what is missing.
says() {
  local name="$1" output="$2" want
  shift 2
  for want in "$@"; do
    if ! grep -qF -- "$want" <<<"$output"; then
      printf '%s\n' "$output" | tail -n 20
      echo "  -> $name: the output does not say \"$want\""
      return 1
    fi
  done
}
