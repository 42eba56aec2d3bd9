#!/usr/bin/env bash
# Installs the npm packages that bench/compare.sh runs as peers, rcedit (its Windows program runs
# under Wine) and resedit-cli (on Debian's nodejs), into DIR; idempotent. Prints DIR.
# Usage: bench/peers/npm_peers.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
if [ ! -x "$dir/node_modules/.bin/resedit" ] || [ ! -d "$dir/node_modules/rcedit" ]; then
  npm install --silent --no-audit --no-fund --prefix "$dir" rcedit resedit-cli >&2
fi
echo "$dir"
