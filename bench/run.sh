#!/usr/bin/env bash
# The benchmark, in one command:
#
#   bench/run.sh [--runs N] [--scenarios S1,S2,...] [--keep] [--compare CONVERTER]
#
# Builds a Release tree in build/bench, generates the corpora into a temporary
# directory (deleted afterwards), times the converter against `cat` of its input
# files, interleaved, --runs times each (default 11), and prints the table with
# the targets and the peak RSS against its cap of 64 MiB, and against a
# second baseline that reads every file into memory and writes it out again
# on two threads (copy_through_memory); then the parser
# micro-benchmarks when Google Benchmark is installed. Exits 1 when a target is
# missed. S5 (4 GiB in 32 files) is skipped, with its reason, where the disk
# lacks the room. --compare times another converter build (say, one of the
# code before a change) in the same rounds and sets the converter against it.
#
# Needs Python 3, about 7 GiB free in ${TMPDIR:-/tmp} (13 GiB for S5), and a
# few minutes.
set -euo pipefail
runs=11
scenarios=S1,S2,S3,S4,S6,S7,S1x2,S2x2,S5
keep=0
compare=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --scenarios) scenarios="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --compare) compare=(--compare "$(realpath "$2")"); shift 2 ;;
    *) echo "usage: bench/run.sh [--runs N] [--scenarios S1,S2,...] [--keep]" \
         "[--compare CONVERTER]" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."

build=build/bench
echo "== Release build in $build" >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCONVERTER_BUILD_TESTS=OFF >/dev/null
# Without tests, "all" is the converter, run_measured and, where Google
# Benchmark is found, converter_perftests.
cmake --build "$build" -j2 >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/converter-bench.XXXXXX")
if [ "$keep" = 0 ]; then trap 'rm -rf "$work"' EXIT; fi
echo "== corpora in $work" >&2

perftests=()
if [ -x "$build/bench/converter_perftests" ]; then
  perftests=(--perftests "$build/bench/converter_perftests")
else
  echo "== Google Benchmark not installed (libbenchmark-dev): no parser micro-benchmarks" >&2
fi

python3 bench/measure.py \
  --converter "$build/src/orvik_converter_datev_lodas" \
  --runner "$build/bench/run_measured" --floor "$build/bench/copy_through_memory" \
  --work "$work" --runs "$runs" --scenarios "$scenarios" "${perftests[@]}" "${compare[@]}"
