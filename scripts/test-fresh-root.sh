#!/usr/bin/env bash
# Runs the README's two commands as a new user would: in a brand-new Debian 12 root (debootstrap
# minbase with only git, sudo and ca-certificates added), into which the committed HEAD is cloned.
# Prints each command's result and time. Not part of the test command: it takes about 15 minutes
# and proves that scripts/setup.sh installs everything the build, the tests and the packages call.
#
# The root is made once per machine and kept as a tarball in /var/cache/tramevo, as
# test-package.sh keeps its own; each run unpacks a fresh copy.
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "test-fresh-root: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "run as root (it uses debootstrap and chroot)"
command -v debootstrap >/dev/null || bash scripts/setup.sh

cache=/var/cache/tramevo
tarball=$cache/debian12-minbase-git-sudo.tar
mkdir -p "$cache"
exec 8>"$cache/debian12.lock"
flock 8
if [ ! -s "$tarball" ] || [ -n "$(find "$tarball" -mtime +30)" ]; then
  staging=$(mktemp -d "$cache/staging.XXXXXX")
  debootstrap --variant=minbase --include=git,sudo,ca-certificates bookworm "$staging" \
    >"$staging.log" 2>&1 || { cat "$staging.log" >&2; rm -rf "$staging" "$staging.log"; fail "debootstrap failed"; }
  tar -C "$staging" -cf "$tarball.new" . && mv "$tarball.new" "$tarball"
  rm -rf "$staging" "$staging.log"
fi
flock -u 8

root=$(mktemp -d /var/tmp/fresh-root.XXXXXX)
mounts=()
cleanup() {
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
tar -C "$root" -xf "$tarball"
# It is /, which every user must pass through; mktemp made it 0700, and so did the tarball's "."
# (the staging folder), which tar gives back to it.
chmod 755 "$root"

# What a Debian 12 installation has and debootstrap leaves out: the update and security suites,
# a resolver, and the kernel file systems that Wine and Xvfb use.
cat >"$root/etc/apt/sources.list" <<'EOF'
deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
for fs in proc sys dev dev/pts; do
  mount --bind "/$fs" "$root/$fs"
  mounts+=("$root/$fs")
done
mount -t tmpfs tmpfs "$root/dev/shm" && mounts+=("$root/dev/shm")

git clone -q "$PWD" "$root/root/project"
git -C "$root/root/project" checkout -q "$(git rev-parse HEAD)"
echo "test-fresh-root: HEAD $(git rev-parse --short HEAD) cloned into a new Debian 12 root ($root)"

status=0
for command in "bash scripts/demo.sh" "bash scripts/test.sh"; do
  log=/var/tmp/fresh-root-$(tr ' /.' '---' <<<"$command").log
  start=$SECONDS
  if chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      bash -c "cd /root/project && $command" >"$log" 2>&1 </dev/null; then
    result=passed
  else
    result=failed status=1
  fi
  echo "test-fresh-root: $command $result in $((SECONDS - start)) s; last line: $(tail -n 1 "$log") (log: $log)"
done
exit "$status"
