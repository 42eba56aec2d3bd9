#!/usr/bin/env bash
# Builds the packages as the README says and checks them. The Debian package of peres holds exactly
# peres, its manual page, its bash completion, its copyright file and its changelog; lintian finds
# nothing to say about it, and it installs with dpkg -i in a clean Debian 12 root, where
# peres --version, man peres and the completion work. The win32 zip holds peres.exe,
# InstalaTramevo.exe as built and the manual as text, the win64 zip the 64-bit peres.exe and the
# manual, each in one folder named after the zip.
#
# The clean root is a debootstrap (minbase and man-db) made once per machine and kept as a tarball
# in /var/cache/tramevo; each run unpacks a fresh copy, so no run sees what another installed.
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "test-package: $*" >&2; exit 1; }

log=$(mktemp)
root=
trap 'rm -f "$log"; [ -n "$root" ] && rm -rf "$root"' EXIT
{ cmake --preset native && cmake --build --preset native --target package; } >"$log" 2>&1 ||
  { cat "$log" >&2; fail "building the package failed"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/native/CMakeCache.txt)
deb=build/native/peres_${version}_amd64.deb
[ -f "$deb" ] || fail "$deb is missing"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort | tr '\n' ' ')
expected="./usr/bin/peres ./usr/share/bash-completion/completions/peres ./usr/share/doc/peres/changelog.gz \
./usr/share/doc/peres/copyright ./usr/share/man/man1/peres.1.gz "
[ "$files" = "$expected" ] || fail "the package holds $files, expected $expected"
# lintian's notice that it runs as root is about this machine, not the package.
lintian "$deb" 2>&1 | grep -vx 'running with root privileges is not recommended!' >"$log" || true
[ ! -s "$log" ] || { cat "$log" >&2; fail "lintian finds fault with $(basename "$deb")"; }
[ "$(dpkg-deb -f "$deb" Package)" = peres ] && [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
  fail "the package is not peres $version"
echo "test-package: $(basename "$deb") depends on: $(dpkg-deb -f "$deb" Depends)"

# Each zip unpacks into one folder named after it, holding exactly the files given.
check_zip() {  # ZIP FILE... (FILE=BUILT: the file is BUILT as built; peres.txt is the manual as text)
  /usr/bin/python3 - "$@" <<'PY' || fail "$1 is not as expected"
import os, sys, zipfile
path, wanted = sys.argv[1], dict((arg.split("=") + [None])[:2] for arg in sys.argv[2:])
folder = os.path.basename(path)[:-len(".zip")]
archive = zipfile.ZipFile(path)
names = archive.namelist()
assert all(name.startswith(folder + "/") for name in names), (folder, names)
files = sorted(name[len(folder) + 1:] for name in names if not name.endswith("/"))
assert files == sorted(wanted), (files, sorted(wanted))
for name, built in wanted.items():
    assert built is None or archive.read(folder + "/" + name) == open(built, "rb").read(), name + " is not the one built"
manual = archive.read(folder + "/peres.txt")
assert b"peres set IMAGE TYPE NAME LANGUAGE FILE" in manual and b"\r\n" in manual and b"\x08" not in manual, "peres.txt"
PY
}
{ cmake --preset win32 && cmake --build --preset win32 --target package; } >"$log" 2>&1 ||
  { cat "$log" >&2; fail "building the win32 zip failed"; }
check_zip "build/win32/tramevo-${version}-win32.zip" InstalaTramevo.exe=build/win32/InstalaTramevo.exe peres.exe peres.txt
{ cmake --preset win64 && cmake --build --preset win64 --target package; } >"$log" 2>&1 ||
  { cat "$log" >&2; fail "building the win64 zip failed"; }
check_zip "build/win64/peres-${version}-win64.zip" peres.exe peres.txt

# The clean root, made under a lock: several test runs may share the machine.
cache=/var/cache/tramevo
tarball=$cache/debian12-minbase-man-db.tar
mkdir -p "$cache"
exec 8>"$cache/debian12.lock"
flock 8
if [ ! -s "$tarball" ] || [ -n "$(find "$tarball" -mtime +30)" ]; then
  staging=$(mktemp -d "$cache/staging.XXXXXX")
  debootstrap --variant=minbase --include=man-db bookworm "$staging" >"$log" 2>&1 ||
    { rm -rf "$staging"; cat "$log" >&2; fail "debootstrap of Debian 12 failed"; }
  tar -C "$staging" -cf "$tarball.new" . && mv "$tarball.new" "$tarball"
  rm -rf "$staging"
fi
flock -u 8

root=$(mktemp -d)
tar -C "$root" -xf "$tarball"
cp "$deb" "$root/tmp/peres.deb"
in_root() { LC_ALL=C.UTF-8 chroot "$root" "$@"; }
in_root dpkg -i /tmp/peres.deb >"$log" 2>&1 || { cat "$log" >&2; fail "dpkg -i failed in the clean root"; }
[ "$(in_root peres --version)" = "peres $version" ] || fail "peres --version in the clean root: $(in_root peres --version)"
in_root man -P cat peres >"$log" 2>&1 || { cat "$log" >&2; fail "man peres failed in the clean root"; }
grep -q "^NAME" "$log" && grep -q "peres set IMAGE TYPE NAME LANGUAGE FILE" "$log" ||
  { cat "$log" >&2; fail "man peres does not show the manual"; }
grep -q "^EXAMPLES" "$log" && grep -q "peres list --names app.exe" "$log" && grep -q "^JSON" "$log" ||
  { cat "$log" >&2; fail "man peres shows no EXAMPLES or JSON section"; }
for command in $(in_root peres --help | awk '/^Subcommands:/ {on = 1; next} on && NF {print $1}'); do
  grep -Eq "^ +peres $command( |$)" "$log" || fail "man peres has no synopsis of \"$command\", which peres --help lists"
done
completion=$(in_root bash -c 'source /usr/share/bash-completion/completions/peres
  COMP_WORDS=(peres extract x.exe GROUP_); COMP_CWORD=3; _peres; echo "${COMPREPLY[*]}"')
[ "$completion" = "GROUP_CURSOR GROUP_ICON" ] || fail "the completion of a type gives \"$completion\""
completion=$(in_root bash -c 'source /usr/share/bash-completion/completions/peres
  COMP_WORDS=(peres set-manifest x.exe --execution-level h); COMP_CWORD=4; _peres; echo "${COMPREPLY[*]}"
  COMP_WORDS=(peres list --type MAN); COMP_CWORD=3; _peres; echo "${COMPREPLY[*]}"')
[ "$completion" = $'highestAvailable\nMANIFEST' ] || fail "the completion of option values gives \"$completion\""
in_root dpkg -r peres >"$log" 2>&1 || { cat "$log" >&2; fail "dpkg -r failed in the clean root"; }
echo "test-package: $(basename "$deb") installs, runs, shows its manual and completes in a clean Debian 12 root"
