# Sourced by windows.sh: runs Wine's 32-bit loader through qemu-i386 user-mode
# emulation on a host whose kernel executes no 32-bit code.
#
# Every start of a 32-bit i386 ELF program (Wine's loader and each Windows
# process it starts) goes to qemu-i386 through a binfmt_misc entry that exists
# only inside a private user and mount namespace: the host's own registrations
# are never read or changed, and the entry goes away with the namespace. The
# namespace has its own process IDs too, so that when the script in it ends,
# the kernel ends every process that is left (Wine's server and services).
# wineserver is a 64-bit program and runs natively.
#
# qemu-i386 must be 10 or later: 7.2 (Debian 12's) takes MAP_FIXED_NOREPLACE as
# a hint, and Wine's loader then fails to map the shared user data. Debian 12
# has 10 in its backports suite, which is fetched from the mirror that the
# host's own apt sources name, into a private apt state: the host's sources
# and installed packages stay as they are, and only the one static binary is
# used.

qemu_i386_min_major=10

# Downloads qemu-user from the backports suite and puts its static qemu-i386
# into the directory given. Returns 1 with the reason in $emulation_reason.
fetch_qemu_i386() { # target directory
  local target=$1 existing suite mirror signed_by apt_dir version
  existing="$target/qemu-i386"
  if [ -x "$existing" ] && qemu_i386_is_usable "$existing"; then
    return 0
  fi
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$suite" ] || { emulation_reason="no VERSION_CODENAME in /etc/os-release"; return 1; }
  read -r mirror signed_by < <(debian_mirror "$suite") || true
  [ -n "${mirror:-}" ] || { emulation_reason="no Debian mirror for $suite in the apt sources"; return 1; }
  apt_dir=$(mktemp -d /tmp/orvik-apt.XXXXXX)
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  echo "deb ${signed_by:+[signed-by=$signed_by] }$mirror $suite-backports main" >"$apt_dir/sources.list"
  local apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User=root)
  echo "== fetch qemu-user from $suite-backports ($mirror)"
  if ! apt-get "${apt_options[@]}" -qq update >"$apt_dir/log" 2>&1 ||
    ! (cd "$apt_dir" && apt-get "${apt_options[@]}" -qq download qemu-user) >>"$apt_dir/log" 2>&1; then
    emulation_reason="qemu-user could not be fetched from $suite-backports: $(tail -n1 "$apt_dir/log")"
    rm -rf "$apt_dir"
    return 1
  fi
  mkdir -p "$apt_dir/x" "$target"
  dpkg-deb -x "$apt_dir"/qemu-user_*.deb "$apt_dir/x"
  cp "$apt_dir/x/usr/bin/qemu-i386" "$target/qemu-i386.new" 2>/dev/null && mv "$target/qemu-i386.new" "$existing"
  rm -rf "$apt_dir"
  [ -x "$existing" ] || { emulation_reason="the qemu-user package holds no qemu-i386"; return 1; }
  qemu_i386_is_usable "$existing" || return 1
  version=$("$existing" --version | head -n1)
  echo "== $version"
}

# The mirror (and its keyring, if named) of the first apt source that serves
# the suite given, from deb822 .sources files or one-line sources.list files.
debian_mirror() { # suite
  local suite=$1 file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v suite="$suite" '
      function flush() {
        if (uri != "" && index(" " suites " ", " " suite " ") > 0 && !found) { print uri, keys; found = 1 }
        uri = ""; suites = ""; keys = ""
      }
      /^[[:space:]]*$/ { flush(); next }
      /^URIs:/ { uri = $2 }
      /^Suites:/ { $1 = ""; suites = $0 }
      /^Signed-By:/ { keys = $2 }
      END { flush() }' "$file" | head -n1 | grep . && return 0
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    # deb [options] URI suite components...
    sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\)[[:space:]]\+'"$suite"'[[:space:]].*/\2/p' \
      "$file" | head -n1 | grep . && return 0
  done
  return 1
}

qemu_i386_is_usable() { # qemu-i386
  local major
  major=$("$1" --version 2>/dev/null | sed -n '1s/^qemu-i386 version \([0-9]*\)\..*/\1/p')
  if [ -z "$major" ] || [ "$major" -lt "$qemu_i386_min_major" ]; then
    emulation_reason="$1 is not qemu-i386 $qemu_i386_min_major or later"
    return 1
  fi
}

# Whether this kernel gives a user namespace a binfmt_misc of its own (Linux 6.7
# and later). Older kernels have only the host-wide one, which CI leaves alone.
private_binfmt_available() {
  if ! unshare --user --map-root-user --mount \
    sh -c 'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc' >/dev/null 2>&1; then
    emulation_reason="this kernel gives a user namespace no binfmt_misc of its own"
    return 1
  fi
}

# In the namespace: sends every i386 ELF program (executables and PIE alike) to
# qemu. F opens qemu now, so that it is found whatever the program's root.
register_qemu_i386() { # qemu-i386
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  echo ":orvik-qemu-i386:M::$magic:$mask:$1:F" >/proc/sys/fs/binfmt_misc/register
}

# Removes the entry again (the namespace's end would, too).
unregister_qemu_i386() {
  [ ! -e /proc/sys/fs/binfmt_misc/orvik-qemu-i386 ] || echo -1 >/proc/sys/fs/binfmt_misc/orvik-qemu-i386
}
