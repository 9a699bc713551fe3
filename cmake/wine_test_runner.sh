#!/usr/bin/env bash
# Runs one test program of the Windows cross build under Wine, for ctest (the
# build's CMAKE_CROSSCOMPILING_EMULATOR):
#
#   wine_test_runner.sh <wine loader> <program> [arguments...]
#
# Wine now and then loses a process of its own on a loaded machine: the program
# ends without a single byte of output, with "wine client error" from Wine's
# client library, or hangs. A run that fails with one of these signatures runs
# once more, and only such a run: a test that fails with output of its own (an
# assertion, a crash report) is never run again, and a second failure stands.
#
# Each retry is said on standard error ("retried under Wine: <test>: <reason>")
# and, where ORVIK_WINE_RETRY_LOG names a file, appended to it, so that CI can
# list every retry. CONVERTER_WINE_HANG_SECONDS, set by the build for tests whose
# native run takes well under a second, bounds the first attempt: a hang there
# is Wine's, and the retry gets what is left of ctest's timeout.
set -u
[ $# -ge 2 ] || { echo "usage: $0 <wine loader> <program> [arguments...]" >&2; exit 2; }

test_name=$(basename "$2")
for argument in "$@"; do
  case "$argument" in
    --gtest_filter=*) test_name=${argument#--gtest_filter=} ;;
    --gtest_list_tests) test_name="$test_name (test listing)" ;;
  esac
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvik-wine-run.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT

# Runs the program once; its output goes to files, its exit status is returned.
attempt() { # time limit in seconds (0: none), command...
  local limit=$1
  shift
  if [ "$limit" -gt 0 ]; then
    timeout --kill-after=5 "$limit" "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
  else
    "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
  fi
}

# The reason why a failed run is Wine's, or nothing when the program spoke for itself.
wine_signature() { # exit status, time limit
  local status=$1 limit=$2
  if [ "$limit" -gt 0 ] && { [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; }; then
    echo "no end within $limit s"
  elif grep -q 'wine client error' "$scratch/out" "$scratch/err"; then
    echo "wine client error"
  elif [ ! -s "$scratch/out" ] && [ ! -s "$scratch/err" ]; then
    echo "no output, exit status $status"
  fi
}

show() { cat "$scratch/out"; cat "$scratch/err" >&2; }

limit=${CONVERTER_WINE_HANG_SECONDS:-0}
status=0
attempt "$limit" "$@" || status=$?
if [ "$status" -eq 0 ]; then
  show
  exit 0
fi
reason=$(wine_signature "$status" "$limit")
if [ -z "$reason" ]; then
  show
  exit "$status"
fi

line="retried under Wine: $test_name: $reason"
echo "$line" >&2
if [ -n "${ORVIK_WINE_RETRY_LOG:-}" ]; then
  echo "$line" >>"$ORVIK_WINE_RETRY_LOG"
fi
status=0
"$@" </dev/null || status=$?
exit "$status"
