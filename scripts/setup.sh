#!/usr/bin/env bash
# Installs everything the native and win32 builds and all tests need, on Debian 12 as root.
# Idempotent: packages already present are left alone, and apt is only asked when one is missing.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config zlib1g-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev llvm
  g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  libz-mingw-w64-dev
  wine wine32:i386 wine64 xvfb xauth x11-apps imagemagick xdotool
  python3 python3-pefile icoutils hyperfine valgrind time
  # The write tests watch the flushes with strace and give Wine a terminal with script.
  strace bsdutils
  libcli11-dev nlohmann-json3-dev libstb-dev
  # CPack's Debian generator calls file and dpkg-shlibdeps; test-package.sh checks the packages
  # with dpkg-deb and lintian and in a debootstrap root, and the manual is formatted by groff.
  file dpkg-dev groff-base man-db debootstrap lintian
  osslsigncode openssl
)
# bench/compare.sh's peers for several edits in one write: npm's rcedit (under Wine) and resedit-cli.
# A Node.js from NodeSource carries its own npm and conflicts with Debian's: npm is asked for only
# where there is none.
command -v npm >/dev/null || packages+=(nodejs npm)

if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: run as root (it installs packages)" >&2
  exit 1
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ] || [ -n "${need_update:-}" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
fi
if [ "${#missing[@]}" -gt 0 ]; then
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
