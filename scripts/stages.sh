# Stage bookkeeping shared by the test scripts: every stage runs even after one fails, and the run
# ends with one line counting them. Sourced, not run.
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
