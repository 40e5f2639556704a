#!/usr/bin/env bash
# hexedit driven by keys: the screens and the bytes left on the host
# (hex_test.py), then the terminal front end under tmux (terminal_hex.py).
here=$(dirname "$0")
status=0
python3 "$here/hex_test.py" "$@" || status=1
python3 "$here/terminal_hex.py" || status=1
exit $status
