#!/usr/bin/env bash
# The line editor's and console logger's screen-layout cases (screen_test.py).
exec python3 "$(dirname "$0")/screen_test.py" "$@"
