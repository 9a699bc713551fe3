#!/usr/bin/env bash
# The Windows program: cross-builds the 32-bit program with MinGW-w64 (preset
# mingw-i686) and checks that it is a statically linked, large-address-aware PE32
# console program; the same sources built for 64 bits (preset mingw-x86_64) get
# the same check. Then it runs the unit tests and the end-to-end suite under
# Wine and converts examples/ with the Windows and the Linux build, which must
# agree byte for byte. Installs the cross toolchains and Wine where they are
# missing. The program tested:
#   native    the 32-bit program, where the host executes 32-bit programs;
#   emulated  the 32-bit program all the same, where it does not: Wine's 32-bit
#             loader then runs through qemu-i386 user-mode emulation
#             (wine32_emulation.sh);
#   64bit     the 64-bit build under Wine's 64-bit loader, where that emulation
#             cannot be had (a kernel before 6.7, no mirror) or is turned off.
#
# Environment: ORVIK_HOST_BUILD_DIR, a Linux build directory that already holds
# tests/e2e/e2e_tests and src/orvik_converter_datev_lodas (default: one is built
# in build/mingw-host); ORVIK_CI_WINE32_PROBE and ORVIK_CI_WINE32_EMULATION, see
# wine32_probe.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/wine32_probe.sh
source .ci/wine32_emulation.sh
started=$SECONDS
export CI="${CI:-true}"
warnings_as_errors=$([ "$CI" = true ] && echo ON || echo OFF)

# --- Tools ------------------------------------------------------------------
install_missing() {
  [ $# -gt 0 ] || return 0
  echo "== install $*"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-i686-posix)
# The 64-bit build is built on every host, so that a warning that only it has
# fails CI on both kinds of host alike.
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
# The cross build compiles GoogleTest from Debian's sources; the host build links the packaged one.
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
[ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || need+=(libgtest-dev)
# The 32-bit loader both runs the 32-bit program and is the probe.
if ! command -v wine >/dev/null || ! dpkg -s wine32:i386 >/dev/null 2>&1; then
  dpkg --add-architecture i386
  need+=(wine wine32:i386)
fi
install_missing "${need[@]}"

# --- Which Windows program the tests run -----------------------------------------
# The choice is made once, before the emulation is active: in its namespace the
# 32-bit loader runs, and the probe would answer otherwise.
emulation=${ORVIK_CI_WINE32_EMULATION:-auto}
case "$emulation" in
  auto | force | off) ;;
  *) echo "ORVIK_CI_WINE32_EMULATION must be auto, force or off, not '$emulation'"; exit 2 ;;
esac
# Tests under emulation take several times their time under Wine: ctest's
# timeouts (and the runner's hang bound derived from them) get this factor on
# top. The native paths keep theirs.
emulation_time_factor=1
if [ -n "${ORVIK_CI_WINE32_EMULATED:-}" ]; then
  # Only the first process of the script's own namespace: anywhere else the
  # registration below would reach the host's binfmt_misc.
  [ $$ -eq 1 ] || { echo "ORVIK_CI_WINE32_EMULATED is set by this script for its own namespace only"; exit 2; }
  path=emulated
  path_reason=$ORVIK_CI_WINE32_EMULATED_REASON
  register_qemu_i386 "$ORVIK_CI_WINE32_EMULATED"
  emulation_time_factor=8
elif [ "$emulation" != force ] && host_runs_32bit; then
  path=native
  path_reason="this host executes 32-bit programs"
else
  if [ "$emulation" = force ]; then
    path_reason="ORVIK_CI_WINE32_EMULATION=force"
  else
    path_reason="this host does not execute 32-bit programs ($no_32bit_reason)"
  fi
  emulation_reason="ORVIK_CI_WINE32_EMULATION=off"
  if [ "$emulation" != off ] && private_binfmt_available && fetch_qemu_i386 "$PWD/build/qemu-user"; then
    echo "== Windows tests run the 32-bit program under Wine through qemu-i386, because $path_reason;" \
      "this script goes on in a namespace of its own where 32-bit programs start through qemu-i386"
    export ORVIK_CI_WINE32_EMULATED="$PWD/build/qemu-user/qemu-i386" ORVIK_CI_WINE32_EMULATED_REASON="$path_reason"
    exec unshare --user --map-root-user --mount --pid --fork --kill-child --mount-proc bash .ci/windows.sh
  fi
  if [ "$emulation" = force ]; then
    echo "ORVIK_CI_WINE32_EMULATION=force, but the emulation cannot be had: $emulation_reason"
    exit 1
  fi
  path=64bit
fi
case "$path" in
  native | emulated)
    bits=32
    preset=mingw-i686
    launcher=wine
    export WINEARCH=win32
    if [ "$path" = native ]; then
      echo "== Windows tests run the 32-bit program under Wine: $path_reason; the 64-bit build is only built and checked"
    else
      echo "== Windows tests run the 32-bit program under Wine through $("$ORVIK_CI_WINE32_EMULATED" --version | head -n1)" \
        "(wineserver natively), because $path_reason; the 64-bit build is only built and checked"
    fi
    ;;
  64bit)
    bits=64
    preset=mingw-x86_64
    # Called directly: the wine wrapper would pick the 32-bit loader.
    launcher=$wine64_loader
    export WINEARCH=win64
    echo "== Windows tests run the 64-bit build under wine64, because $path_reason," \
      "and the 32-bit program cannot run under emulation here: $emulation_reason;" \
      "the 32-bit program is only built and checked"
    [ -x "$wine64_loader" ] || install_missing wine64
    ;;
esac
exe=build/$preset/src/orvik_converter_datev_lodas.exe

# --- Wine -------------------------------------------------------------------
# A fresh prefix, no debug chatter, and no Mono or Gecko installer dialogs.
export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/orvik-wine.XXXXXX)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX" "$WINEPREFIX".*
  [ "$path" != emulated ] || unregister_qemu_i386
}
trap stop_wine EXIT
# The first start creates the prefix and takes a while; it runs during the build,
# to its very end: wineboot returns while the processes it started (services,
# device drivers, a second services.exe of the loader's own first start) go on
# for seconds, and tests that started among them were lost now and then. So the
# boot has a server of its own, and `wineserver -w` waits until that server has
# quit, which it does only once every process of the boot has ended.
( "$launcher" wineboot -i && wineserver -w ) >"$WINEPREFIX.boot.log" 2>&1 </dev/null &
wineboot_pid=$!
# The tests then get one persistent server, which keeps Wine's services running
# between their many short runs, with the services started once before the first
# test and given time to settle. The services must not inherit this script's
# output: a test that reads the converter's output until the end would wait for
# them forever.
start_test_server() {
  local last=-1 count steady=0 i
  wineserver -p >/dev/null 2>&1 </dev/null
  "$launcher" cmd /c exit >/dev/null 2>&1 </dev/null
  for i in $(seq 60); do # at most 30 s: until the number of Wine's processes stays put for 2 s
    count=$(pgrep -c -f 'C:\\windows\\system32\\' || true)
    if [ "$count" = "$last" ]; then
      steady=$((steady + 1))
      [ "$steady" -lt 4 ] || return 0
    else
      steady=0
    fi
    last=$count
    sleep 0.5
  done
}

# --- Cross build --------------------------------------------------------------
cross_build() { # preset
  echo "== cross-build the Windows program (preset $1)"
  cmake --preset "$1" -DCONVERTER_TEST_TIME_EMULATION_FACTOR="$emulation_time_factor" >/dev/null
  cmake --build --preset "$1"
}
# A console program, statically linked (it imports only what Windows ships) and
# large-address-aware (a 64-bit program is without asking).
check_program() { # exe objdump magic format
  local exe=$1 headers dlls dll
  echo "== check the PE header and imports of $exe"
  headers=$("$2" -p "$exe")
  grep -q "^Magic[[:space:]]*$3[[:space:]]*($4)" <<<"$headers" || { echo "not $4"; exit 1; }
  grep -q 'Subsystem[[:space:]]*00000003[[:space:]]*(Windows CUI)' <<<"$headers" ||
    { echo "not a console program"; exit 1; }
  grep -q 'large address aware' <<<"$headers" || { echo "not large-address-aware"; exit 1; }
  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
  echo "imports: $(tr '\n' ' ' <<<"$dlls")"
  for dll in $dlls; do
    case "$dll" in
      kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ntdll.dll) ;;
      *) echo "imports $dll, which Windows does not ship"; exit 1 ;;
    esac
  done
}
# The 32-bit program is the one that ships: it is built and checked on every host.
cross_build mingw-i686
check_program build/mingw-i686/src/orvik_converter_datev_lodas.exe i686-w64-mingw32-objdump 010b PE32
# Every function the shipped program imports must exist on Windows 7.
.ci/check_windows_imports.sh build/mingw-i686/src/orvik_converter_datev_lodas.exe
# The 64-bit build: tested only on the 64-bit path, built and checked on all.
cross_build mingw-x86_64
check_program build/mingw-x86_64/src/orvik_converter_datev_lodas.exe x86_64-w64-mingw32-objdump 020b PE32+

# --- Linux build hosting the end-to-end suite ------------------------------------
host="${ORVIK_HOST_BUILD_DIR:-}"
if [ -z "$host" ]; then
  host=build/mingw-host
  echo "== build the Linux end-to-end suite and program ($host)"
  # Debug: quick to compile, and the suite only drives programs.
  cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=Debug -DCONVERTER_BUILD_BENCHMARKS=OFF \
    -DCONVERTER_WARNINGS_AS_ERRORS="$warnings_as_errors" >/dev/null
  cmake --build "$host" -j2 --target e2e_tests orvik_converter_datev_lodas
fi
linux_exe="$host/src/orvik_converter_datev_lodas"

echo "== wait for Wine's first start"
wait "$wineboot_pid" || { cat "$WINEPREFIX.boot.log"; exit 1; }
rm -f "$WINEPREFIX.boot.log"
start_test_server

# --- Tests under Wine ---------------------------------------------------------------
# Wine now and then loses a process of its own: it ends without a byte of
# output, with "wine client error", or hangs. Such a test runs once more, and no
# other failed test does: the unit tests through the build's test runner
# (cmake/wine_test_runner.sh), the end-to-end suite by the rule below. Every
# retry is listed by name with its reason.
retries="$WINEPREFIX.retries"
: >"$retries"
export ORVIK_WINE_RETRY_LOG="$retries"
list_retries() { # stage
  if [ -s "$retries" ]; then
    echo "== $1: $(wc -l <"$retries") test(s) retried under Wine"
    cat "$retries"
  else
    echo "== $1: no test retried under Wine"
  fi
  : >"$retries"
}

echo "== unit tests of the $bits-bit Windows build under Wine (test preset $preset)"
unit_status=0
ctest --preset "$preset" || unit_status=$?
list_retries "unit tests"
[ "$unit_status" -eq 0 ] || exit "$unit_status"

echo "== end-to-end suite against the $bits-bit Windows program under Wine"
# Left out: the fault tests, which start the program themselves and inject
# POSIX faults (resource limits, /dev/full, signals), and the long tests.
e2e_under_wine() {
  ORVIK_CONVERTER_LAUNCHER="$launcher" ORVIK_CONVERTER_UNDER_TEST="$PWD/$exe" \
    ORVIK_WINE_LOST_RUNS="$lost_runs" "$host/tests/e2e/e2e_tests" --gtest_brief=1 "$@"
}
e2e_log="$WINEPREFIX.e2e.log"
# The suite names here each test in which Wine lost a run of the converter
# (tests/e2e/run_program_posix.cc): no output at all, or "wine client error".
lost_runs="$WINEPREFIX.lost"
: >"$lost_runs"
if ! e2e_under_wine --gtest_filter='-FaultsTest.*:*LongTest.*' 2>&1 | tee "$e2e_log"; then
  failed=$(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_/]*\.[A-Za-z0-9_/.]*\)[ ,].*/\1/p' "$e2e_log" | sort -u)
  [ -n "$failed" ] || { echo "the end-to-end suite failed without a failed test"; exit 1; }
  while IFS= read -r test; do
    reason=$(awk -v t="$test: " 'index($0, t) == 1 { print substr($0, length(t) + 1); exit }' "$lost_runs")
    if [ -z "$reason" ]; then
      echo "== $test failed with its own output under Wine: not retried"
      exit 1
    fi
    echo "retried under Wine: $test: $reason" | tee -a "$retries"
  done <<<"$failed"
  : >"$lost_runs"
  e2e_under_wine --gtest_filter="$(paste -sd: <<<"$failed")"
fi
list_retries "end-to-end suite"
rm -f "$e2e_log" "$lost_runs" "$retries"

# --- examples/: the Windows and the Linux program must agree --------------------------
echo "== convert examples/ with the $bits-bit Windows and the Linux program and compare"
# Windows lists a directory in the order of its names compared in upper case
# (Wine does the same); the order decides the order of the data in a summary
# file and the summary files' extension. The Linux copy goes to a tmpfs, which
# lists the newest entry first, created newest-last in that order, so that both
# programs see the same order.
windows_order() { LC_ALL=C sort -f -r; }
copy_in_listing_order() { # source target [extra names to create empty]
  local source=$1 target=$2
  shift 2
  local name
  { ls -A "$source"; [ $# -eq 0 ] || printf '%s\n' "$@"; } | windows_order | while IFS= read -r name; do
    if [ -d "$source/$name" ]; then
      mkdir "$target/$name"
      copy_in_listing_order "$source/$name" "$target/$name"
    elif [ -e "$source/$name" ]; then
      cp -p "$source/$name" "$target/$name"
    else
      : >"$target/$name"
    fi
  done
}
work=$(mktemp -d /tmp/orvik-examples.XXXXXX)
trap 'stop_wine; rm -rf "$work" "${linux_dir:-}"' EXIT
linux_dir=$(mktemp -d /dev/shm/orvik-examples.XXXXXX 2>/dev/null || true)
same_order=false
if [ -n "$linux_dir" ]; then
  # log.txt is created by the run; made beforehand it keeps its place in the listing.
  copy_in_listing_order examples "$linux_dir" log.txt
  same_order=true
  while IFS= read -r dir; do
    listed=$(ls -AU "$dir")
    [ "$listed" = "$(LC_ALL=C sort -f <<<"$listed")" ] || same_order=false
  done < <(find "$linux_dir" -type d)
fi
# Converts a fresh copy of examples/ under Wine; returns the program's exit status.
convert_under_wine() {
  rm -rf "$work/windows"
  cp -r examples "$work/windows"
  (cd "$work/windows" && "$launcher" "$OLDPWD/$exe" >../windows.out 2>../windows.err </dev/null)
}
status=0
convert_under_wine || status=$?
# A run that Wine lost (no output at all, or "wine client error") runs once more.
reason=
if grep -q 'wine client error' "$work/windows.out" "$work/windows.err"; then
  reason="wine client error"
elif [ "$status" -ne 0 ] && [ ! -s "$work/windows.out" ] && [ ! -s "$work/windows.err" ]; then
  reason="no output, exit status $status"
fi
if [ -n "$reason" ]; then
  echo "retried under Wine: the conversion of examples/: $reason"
  status=0
  convert_under_wine || status=$?
fi
[ "$status" -eq 0 ] || { cat "$work/windows.err"; exit 1; }
[ ! -s "$work/windows.err" ] || { cat "$work/windows.err"; exit 1; }
if grep -q $'\r' "$work/windows.out" "$work/windows/log.txt"; then
  echo "a log line of the Windows program ends in CR LF"
  exit 1
fi
cmp "$work/windows.out" "$work/windows/log.txt"
if $same_order; then
  (cd "$linux_dir" && "$OLDPWD/$linux_exe" >"$work/linux.out")
  # Log lines without their timestamps ("YYYY-MM-DD HH:MM:SS ").
  diff <(cut -c21- "$work/linux.out") <(cut -c21- "$work/windows.out")
  summaries=$(cd "$linux_dir" && ls Zusammenfassung_*)
  [ "$summaries" = "$(cd "$work/windows" && ls Zusammenfassung_*)" ] ||
    { echo "the programs wrote different summary files"; exit 1; }
  for summary in $summaries; do
    cmp "$linux_dir/$summary" "$work/windows/$summary"
  done
  echo "same log lines and byte-identical summary files: $(tr '\n' ' ' <<<"$summaries")"
else
  echo "note: this host cannot list a directory in Windows' order; the byte-for-byte" \
    "comparison with the Linux program was left out"
fi

echo "== windows.sh passed in $((SECONDS - started)) s (tests of the $bits-bit program, path: $path)"
