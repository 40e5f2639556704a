#!/usr/bin/env bash
# hexedit driven by keys: the screens and the bytes left on the host (hex_test.py).
exec python3 "$(dirname "$0")/hex_test.py" "$@"
