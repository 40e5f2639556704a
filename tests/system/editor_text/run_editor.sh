#!/usr/bin/env bash
# The text editor's cases (editor_test.py) and, in a real terminal, its
# screens under tmux (tmux_screens.py).
set -e
here="$(dirname "$0")"
python3 "$here/editor_test.py" "$@"
python3 "$here/tmux_screens.py"
