#!/usr/bin/env bash
# Builds and runs the whole test suite under AddressSanitizer with
# UndefinedBehaviorSanitizer (preset asan), then under ThreadSanitizer (preset
# tsan). Every sanitizer report lands in build/<preset>/sanitizer-logs/, also
# one from a converter run by an end-to-end test with its standard error
# closed, and fails the script. Usage: .ci/sanitizers.sh [asan] [tsan]
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || need+=(libgtest-dev libgmock-dev)
if command -v g++ >/dev/null; then
  for runtime in libasan.so libubsan.so libtsan.so; do
    # Prints the bare name when the runtime is missing.
    [ -e "$(g++ -print-file-name="$runtime")" ] || { need+=(libasan8 libubsan1 libtsan2); break; }
  done
fi
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi

export CI="${CI:-true}"
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(asan tsan)

status=0
for preset in "${presets[@]}"; do
  echo "== $preset: configure and build"
  start=$SECONDS
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"

  # Reports go to files: a converter started by an end-to-end test may have no
  # usable standard error. The directory must take reports from the tests that
  # run the converter as an unprivileged user too.
  logs="build/$preset/sanitizer-logs"
  mkdir -p "$logs"
  chmod 1777 "$logs"
  rm -f "$logs"/*

  runner=()
  if [ "$preset" = tsan ]; then
    # ThreadSanitizer cannot map its shadow memory under the address-space
    # randomisation of some kernels; it then dies at once with "unexpected
    # memory mapping". Running without randomisation avoids that.
    if ! build/tsan/src/converter_tests --gtest_list_tests >/dev/null 2>"$logs/probe.err"; then
      if grep -q "unexpected memory mapping" "$logs/probe.err"; then
        echo "ThreadSanitizer needs address-space randomisation off here: using setarch -R"
        runner=(setarch "$(uname -m)" -R)
      fi
    fi
    rm -f "$logs/probe.err"
  fi

  echo "== $preset: test"
  if ! "${runner[@]}" ctest --preset "$preset"; then status=1; fi
  if compgen -G "$logs/*" >/dev/null; then
    echo "== $preset: sanitizer reports"
    for report in "$logs"/*; do
      echo "---- $report"
      cat "$report"
    done
    status=1
  fi
  echo "== $preset: done in $((SECONDS - start)) s"
done
exit $status
