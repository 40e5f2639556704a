#!/usr/bin/env bash
# The shell spine suite (start-up, command lines, redirection, the system
# commands, the clean-up) in the emulator.
exec python3 "$(dirname "$0")/spine_test.py" "$@"
