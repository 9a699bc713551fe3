#!/usr/bin/env bash
# Builds the three release packages with the documented commands and checks
# what is inside: file lists, the version in the names, the guide's byte order
# mark and CR LF line breaks in the ZIP, and the Windows executable's version
# resource and manifest.
# Each program from a package converts examples/; the one from the ZIP only where
# the host can run it (see wine32_probe.sh, which reads ORVIK_CI_WINE32_PROBE).
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v unzip >/dev/null || need+=(unzip)
command -v dpkg-deb >/dev/null || need+=(dpkg)
command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-i686-posix)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi

version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "unexpected project version '$version'"; exit 1; }

fail() { echo "package check failed: $*" >&2; exit 1; }

echo "== Linux packages (cmake --workflow --preset package)"
rm -rf build/package
cmake --workflow --preset package >/dev/null
tgz=build/package/orvik_converter_datev_lodas-$version-linux-x86_64.tar.gz
deb=build/package/orvik_converter_datev_lodas-$version-linux-x86_64.deb
[ -f "$tgz" ] || fail "missing $tgz"
[ -f "$deb" ] || fail "missing $deb"
# Listings are read whole first: grep -q stopping early would break the pipe.
tgz_files=$(tar tzf "$tgz")
deb_files=$(dpkg-deb -c "$deb")
grep -qx "orvik_converter_datev_lodas-$version-linux-x86_64/bin/orvik_converter_datev_lodas" <<<"$tgz_files" ||
  fail "the .tar.gz has no bin/orvik_converter_datev_lodas"
grep -q ' ./usr/bin/orvik_converter_datev_lodas$' <<<"$deb_files" || fail "the .deb has no /usr/bin entry"
grep -q '/usr/share/doc/orvik_converter_datev_lodas/guide.txt$' <<<"$deb_files" || fail "no guide in the .deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the .deb has the wrong version"
# The packaged program runs: it converts the examples.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/run"
tar xzf "$tgz" -C "$scratch/bin"
cp -r examples/. "$scratch/run"
(cd "$scratch/run" && "$scratch/bin/orvik_converter_datev_lodas-$version-linux-x86_64/bin/orvik_converter_datev_lodas" >/dev/null)
[ -f "$scratch/run/Zusammenfassung_29098_12345.csv" ] || [ -f "$scratch/run/Zusammenfassung_29098_12345.txt" ] ||
  fail "the packaged Linux program wrote no summary"

echo "== Windows ZIP (cmake --workflow --preset package-windows)"
rm -rf build/package-windows
cmake --workflow --preset package-windows >/dev/null
zip=build/package-windows/orvik_converter_datev_lodas-$version-win32.zip
[ -f "$zip" ] || fail "missing $zip"
listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
[ "$listing" = "ANLEITUNG.txt LICENSE.txt orvik_converter_datev_lodas.exe " ] || fail "ZIP holds: $listing"
unzip -p "$zip" ANLEITUNG.txt | python3 -c '
import sys
version = sys.argv[1].encode()
text = sys.stdin.buffer.read()
# Notepad before Windows 10 (1903) shows the umlauts right only after a UTF-8 byte order mark.
assert text.startswith(b"\xef\xbb\xbf") and not text.startswith(b"\xef\xbb\xbf" * 2), \
    "the guide must begin with one UTF-8 byte order mark"
lines = text.count(b"\n")
assert lines > 50 and text.count(b"\r\n") == lines, "the guide must have CR LF line breaks"
assert "Kurzanleitung".encode() in text and "schließt".encode() in text and b"quick guide" in text, "the guide is German and English"
assert version in text, "the guide names the version"
' "$version"
unzip -p "$zip" orvik_converter_datev_lodas.exe > "$scratch/program.exe"
headers=$(i686-w64-mingw32-objdump -p "$scratch/program.exe")
grep -q 'file format pei-i386' <<<"$headers" || fail "not a PE32 program"
grep -q '^Subsystem.*(Windows CUI)' <<<"$headers" || fail "not a console program"
grep -q 'large address aware' <<<"$headers" || fail "not large-address-aware"
python3 - "$scratch/program.exe" "$version" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
version = sys.argv[2]
def utf16(text):
    return text.encode("utf-16-le")
# VS_VERSION_INFO: the fixed part and the strings that Explorer shows.
assert utf16("VS_VERSION_INFO") in data, "no version resource"
for key in ("FileVersion", "ProductVersion"):
    assert utf16(key) + b"\0\0" in data, "no " + key
    value = data.split(utf16(key) + b"\0\0", 1)[1][:64]
    assert utf16(version) in value, key + " is not " + version
assert utf16("orvik DATEV LODAS converter") in data, "no product/file description"
assert data.count(b"<?xml") == 1, "exactly one manifest"
assert b"<ws2:longPathAware>true</ws2:longPathAware>" in data, "manifest is not long-path aware"
PY
# The program from the ZIP runs: under Wine, where this host executes 32-bit
# programs (windows.sh tests the same sources built for 64 bits elsewhere).
source .ci/wine32_probe.sh
if host_runs_32bit; then
  export WINEPREFIX="$scratch/wine" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
  wineboot -i >/dev/null 2>&1 </dev/null
  rm -rf "$scratch/run" && mkdir "$scratch/run" && cp -r examples/. "$scratch/run"
  (cd "$scratch/run" && wine "$scratch/program.exe" >/dev/null 2>&1 </dev/null)
  [ -f "$scratch/run/Zusammenfassung_29098_12345.csv" ] || [ -f "$scratch/run/Zusammenfassung_29098_12345.txt" ] ||
    fail "the program from the ZIP wrote no summary under Wine"
  echo "the program from the ZIP converted examples/ under Wine"
else
  echo "note: left out the one check that the .exe from the ZIP converts examples/ under Wine:" \
    "it is a 32-bit program, which this host cannot run ($no_32bit_reason)"
fi

echo "packages OK: $(basename "$tgz") $(basename "$deb") $(basename "$zip")"
