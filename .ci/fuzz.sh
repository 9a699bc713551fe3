#!/usr/bin/env bash
# Builds the parser fuzzer with clang (the "fuzz" preset), replays the seed
# corpus, then fuzzes for FUZZ_SECONDS (default 60). A crash leaves its input in
# build/fuzz/artifacts/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v clang++ >/dev/null || need+=(clang)
# libFuzzer and the sanitizer runtimes of clang.
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
  need+=(libclang-rt-dev)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi

export CI="${CI:-true}"
seconds="${FUZZ_SECONDS:-60}"
build=build/fuzz
fuzzer="$build/fuzz/parser_fuzzer"

echo "== build the parser fuzzer (preset fuzz)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# Seeds: the committed corpus and every example input file. An input's first
# byte is the size of the pieces the files are read in (0: whole): each
# example gets one of a few sizes in front of it.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds" "$build/corpus" "$build/artifacts"
cp fuzz/corpus/* "$seeds/"
steps=(0 1 7 64)
i=0
while IFS= read -r -d '' file; do
  step=${steps[$((i % ${#steps[@]}))]}
  { printf "\\$(printf '%03o' "$step")"; cat "$file"; } >"$seeds/example_$i"
  i=$((i + 1))
done < <(find examples -type f \( -name '*.csv' -o -name '*.txt' \) -print0)

echo "== replay the seeds"
"$fuzzer" -runs=0 "$seeds"

echo "== fuzz for ${seconds}s"
"$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
  -dict=fuzz/parser.dict -artifact_prefix="$build/artifacts/" "$build/corpus" "$seeds"
