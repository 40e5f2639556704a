#!/usr/bin/env bash
# dmpstore -s and -l of 1,000 variables (not a test), on the emulator with
# the x64 shell, next to a host peer doing the same work in the same run.
#   The shell: 1,000 volatile variables (Var0000 ... Var0999, 8 bytes each,
#   one vendor GUID, seeded by the machine file) saved with
#   `dmpstore -guid G -s fs0:\all.bin`, then loaded back over themselves
#   with `dmpstore -guid G -l fs0:\all.bin`, each typed REPEAT times in one
#   emulator run; the time of one is that run less a run on the same machine
#   that types `echo x` as many times (start-up and the seeding cost the
#   same in both), divided by REPEAT. The console output (a line per
#   variable) goes to /dev/null.
#   The peer (peer.py): Python writing the same save file (records in the
#   same order, CRC-32 by zlib) from an in-memory table, and reading it back
#   (every CRC checked, every record put in a dict). Its file must equal
#   the shell's byte for byte.
# Medians of RUNS runs. Prints key=value lines:
#   variables  file_bytes  emu_save_ms  emu_load_ms  peer_save_ms  peer_load_ms
#
#   run.sh [-n RUNS] [-r REPEAT]   (default 5 runs, 20 repeats)
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=5
repeat=20
while getopts "n:r:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    r) repeat=$OPTARG ;;
    *) echo "usage: run.sh [-n RUNS] [-r REPEAT]" >&2; exit 2 ;;
  esac
done
emu=$root/${BUILD:-build}/bin/uefi-emu
shell=${EMU_SHELL:-$root/${BUILD:-build}/x64/Shell.efi}
[ -x "$emu" ] && [ -f "$shell" ] || { echo "run.sh: build first (make all)" >&2; exit 77; }
count=1000
guid=5A1E0000-0000-4000-8000-00000000D5D5

work=$(mktemp -d "${TMPDIR:-/tmp}/dmpstore-bench.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fs0" || exit 1
{
  printf '[volume]\ndir = fs0\n\n[variables]\nstore = store.vars\n\n'
  for ((i = 0; i < count; ++i)); do
    printf '[variable]\nname = Var%04d\nguid = %s\nattributes = BS\nvalue = hex:%016x\n\n' "$i" "$guid" "$i"
  done
} >"$work/machine.ini"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now() { date +%s.%N; }
seconds() { # input-file command... -> elapsed seconds
  local t0 t1 input=$1
  shift
  t0=$(now)
  "$@" >/dev/null 2>&1 <"$input" || { echo "run.sh: failed: $*" >&2; exit 1; }
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}
shell_run() { (cd "$work" && "$emu" --script --machine machine.ini "$shell" -nomap -noversion -nostartup); }
typed() { # file line: the line REPEAT times, then exit
  for ((k = 0; k < repeat; ++k)); do printf '%s\n' "$2"; done >"$1"
  echo exit >>"$1"
}
typed "$work/base.in" "echo x"
typed "$work/save.in" "dmpstore -guid $guid -s fs0:\\all.bin"
typed "$work/load.in" "dmpstore -guid $guid -l fs0:\\all.bin"
ms() { awk -v s="$1" -v b="$2" -v r="$repeat" 'BEGIN { printf "%.1f\n", (s - b) * 1000 / r }'; }

base=() save=() load=() peer_save=() peer_load=()
for ((i = 0; i < runs; ++i)); do
  base+=("$(seconds "$work/base.in" shell_run)")
  rm -f "$work/fs0/all.bin"
  save+=("$(seconds "$work/save.in" shell_run)")
  load+=("$(seconds "$work/load.in" shell_run)")
  read -r ps pl < <(python3 "$here/peer.py" "$count" "$guid" "$work/peer.bin") || exit 1
  peer_save+=("$ps")
  peer_load+=("$pl")
done
cmp -s "$work/fs0/all.bin" "$work/peer.bin" || { echo "run.sh: the shell's save file differs from the peer's" >&2; exit 1; }
b=$(printf '%s\n' "${base[@]}" | median)
echo "variables=$count"
echo "file_bytes=$(stat -c %s "$work/fs0/all.bin")"
echo "emu_save_ms=$(ms "$(printf '%s\n' "${save[@]}" | median)" "$b")"
echo "emu_load_ms=$(ms "$(printf '%s\n' "${load[@]}" | median)" "$b")"
echo "peer_save_ms=$(printf '%s\n' "${peer_save[@]}" | median)"
echo "peer_load_ms=$(printf '%s\n' "${peer_load[@]}" | median)"
