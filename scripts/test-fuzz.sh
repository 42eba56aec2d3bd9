#!/usr/bin/env bash
# The test command's fuzz run: every target for about 30 seconds, side by side, so the whole
# run stays bounded.
exec bash "$(dirname "$0")/fuzz.sh" 30
