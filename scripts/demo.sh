#!/usr/bin/env bash
# The main job: builds both presets and shows what exists so far.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset native >/dev/null && cmake --build --preset native
cmake --preset win32 >/dev/null && cmake --build --preset win32
echo "Built: build/native (native tools) and build/win32 (PE32 programs)."
