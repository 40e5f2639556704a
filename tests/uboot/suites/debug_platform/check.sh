#!/usr/bin/env bash
# Judges the memory map U-Boot gave memmap: the files the run wrote to FS0:
# (normal and -sfo forms, UCS-2) agree with each other and with the sums of
# their rows.   check.sh DISK   (run from the tree's root)
set -u
disk=$1
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d "${TMPDIR:-/tmp}/debug_platform-check.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
for f in memmap.txt memmap.sfo; do
  mtype -i "$disk@@1M" "::$f" > "$work/$f" 2>"$work/err" || { echo "cannot read $f: $(cat "$work/err")"; exit 1; }
done
python3 tests/system/debug_memmap_rom/check_memmap.py "$work/memmap.txt" "$work/memmap.sfo"
