#!/usr/bin/env bash
# Reads back the files the edit_serial run saved on FS0: (partition 1, at
# 1 MiB) with mtools: each holds exactly the expected bytes, and no copy of
# a save is left beside them.
#   check.sh DISK   (run from the tree's root)
set -u
disk=$1
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d "${TMPDIR:-/tmp}/edit_serial-check.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
expect() { # name, python bytes literal
  python3 -c "import sys; sys.stdout.buffer.write($2)" >"$work/want"
  if ! mcopy -n -i "$disk@@1M" "::/$1" "$work/got" 2>"$work/err"; then
    echo "$1: cannot read it: $(cat "$work/err")"; failed=1; return
  fi
  cmp -s "$work/want" "$work/got" || { echo "$1: holds $(xxd -p "$work/got" | tr -d '\n'), expected $(xxd -p "$work/want" | tr -d '\n')"; failed=1; }
  rm -f "$work/got"
}
expect a.txt "b'one Hello, 2\r\n2 threeY\r\n'"
expect u.txt "b'\xff\xfe' + 'alpha\r\nZbeta\r\n'.encode('utf-16-le')"
expect new.txt "b'new'"
names=$(mdir -b -i "$disk@@1M" ::/ 2>/dev/null | tr -d '\r')
if grep -qi 'EditSave' <<<"$names"; then echo "a save's copy is left: $names"; failed=1; fi
exit $failed
