# Sourced by windows.sh and package.sh: whether this host executes 32-bit
# programs. Some hosts run 64-bit user code only (the kernel's IA-32 emulation is
# off); Wine's 32-bit loader then ends with "Exec format error", and the 32-bit
# Windows program cannot run there. Starting that loader once tells.
#
# ORVIK_CI_WINE32_PROBE names the loader to start instead, so that a host that
# does run 32-bit programs can take the other path (ORVIK_CI_WINE32_PROBE=/bin/false).
#
# ORVIK_CI_WINE32_EMULATION says what windows.sh does where the loader does not
# run (see wine32_emulation.sh):
#   auto  (default) the 32-bit program under Wine through qemu-i386 user-mode
#         emulation where this host can have it, else the 64-bit build under wine64;
#   force the emulated path even where the loader runs natively (and fail if it
#         cannot be had), so that any developer can check that path on any host;
#   off   never emulation: the 64-bit build under wine64.
wine32_loader=/usr/lib/wine/wine
wine64_loader=/usr/lib/wine/wine64

# Returns 0 if the loader runs; else 1, with the reason in $no_32bit_reason.
host_runs_32bit() {
  local probe=${ORVIK_CI_WINE32_PROBE:-$wine32_loader} output status=0
  if ! command -v "$probe" >/dev/null; then
    no_32bit_reason="$probe is not installed"
    return 1
  fi
  output=$(timeout 10 "$probe" --version 2>&1 </dev/null) || status=$?
  [ "$status" -ne 0 ] || return 0
  [ "$status" -ne 124 ] || output="no answer within 10 s"
  no_32bit_reason="'$probe --version' failed with exit status $status${output:+: $(head -n1 <<<"$output")}"
  return 1
}
