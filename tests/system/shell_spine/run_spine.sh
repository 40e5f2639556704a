#!/usr/bin/env bash
# The shell spine suite in the emulator: the typed-line tables through the
# shared runner, then the cases that need volume files, screen checks, other
# images or drivers (spine_test.py).
here=$(dirname "$0")
status=0
python3 "$here/../run.py" "$here/lines.cases" || status=1
python3 "$here/spine_test.py" "$@" || status=1
exit $status
