#!/usr/bin/env bash
# File copy and type benchmark (not a test), on the emulator with the x64
# shell. In the same run and on the same host file system:
#   cp -q of a 256 MiB file from one emulator volume to another, next to
#   coreutils cp and dd bs=4096 of the same file;
#   type of a 10 MiB ASCII file into nul, next to cat into /dev/null.
# The shell's times are whole emulator runs less a run that only starts and
# exits (echo). Medians of RUNS runs (page cache warm for every side).
# Prints key=value lines:
#   copy_mib  emu_cp_mbs  coreutils_cp_mbs  dd4096_mbs
#   cp_vs_dd (shell MB/s over dd's; target >= 1.0)  cp_vs_cp (over cp's)
#   type_mib  emu_type_mbs  cat_mbs  type_vs_cat
#
#   run.sh [-n RUNS] [-m COPY_MIB]   (default 5 runs, 256 MiB)
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
runs=5
mib=256
while getopts "n:m:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    m) mib=$OPTARG ;;
    *) echo "usage: run.sh [-n RUNS] [-m COPY_MIB]" >&2; exit 2 ;;
  esac
done
emu=$root/${BUILD:-build}/bin/uefi-emu
shell=${EMU_SHELL:-$root/${BUILD:-build}/x64/Shell.efi}
[ -x "$emu" ] && [ -f "$shell" ] || { echo "run.sh: build first (make all)" >&2; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/file-copy.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/a" "$work/b" || exit 1
head -c $((mib << 20)) /dev/urandom >"$work/a/big.bin" || exit 1
python3 - "$work/a/text.txt" <<'PY' || exit 1
import sys
line = b"The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOP\r\n"
with open(sys.argv[1], "wb") as f:
    f.write(line * ((10 << 20) // len(line)))
PY
type_bytes=$(stat -c %s "$work/a/text.txt")

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now() { date +%s.%N; }
seconds() { # command... -> elapsed seconds
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1 </dev/null || { echo "run.sh: failed: $*" >&2; exit 1; }
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}
shell_run() { "$emu" --script --volume "$work/a" --volume "$work/b" "$shell" -nomap -noversion -nostartup -_exit "$@"; }
mbs() { awk -v bytes="$1" -v s="$2" 'BEGIN { printf "%.1f\n", bytes / 1e6 / s }'; }

base=() cp_emu=() cp_host=() dd_host=() type_emu=() cat_host=()
for ((i = 0; i < runs; ++i)); do
  base+=("$(seconds shell_run echo x)")
  rm -f "$work/b/big.bin"; cp_emu+=("$(seconds shell_run cp -q 'fs0:\big.bin' 'fs1:\big.bin')")
  cmp -s "$work/a/big.bin" "$work/b/big.bin" || { echo "run.sh: the shell's copy differs" >&2; exit 1; }
  rm -f "$work/b/big.bin"; cp_host+=("$(seconds cp "$work/a/big.bin" "$work/b/big.bin")")
  rm -f "$work/b/big.bin"; dd_host+=("$(seconds dd if="$work/a/big.bin" of="$work/b/big.bin" bs=4096)")
  rm -f "$work/b/big.bin"
  type_emu+=("$(seconds shell_run type 'fs0:\text.txt' '>' nul)")
  cat_host+=("$(seconds cat "$work/a/text.txt")")
done
b=$(printf '%s\n' "${base[@]}" | median)
ce=$(printf '%s\n' "${cp_emu[@]}" | median)
ch=$(printf '%s\n' "${cp_host[@]}" | median)
dh=$(printf '%s\n' "${dd_host[@]}" | median)
te=$(printf '%s\n' "${type_emu[@]}" | median)
ct=$(printf '%s\n' "${cat_host[@]}" | median)
bytes=$((mib << 20))
emu_cp=$(mbs "$bytes" "$(awk -v a="$ce" -v b="$b" 'BEGIN { print a - b }')")
emu_type=$(mbs "$type_bytes" "$(awk -v a="$te" -v b="$b" 'BEGIN { print a - b }')")
echo "copy_mib=$mib"
echo "emu_start_exit_s=$b"
echo "emu_cp_mbs=$emu_cp"
echo "coreutils_cp_mbs=$(mbs "$bytes" "$ch")"
echo "dd4096_mbs=$(mbs "$bytes" "$dh")"
echo "cp_vs_dd=$(awk -v a="$emu_cp" -v b="$(mbs "$bytes" "$dh")" 'BEGIN { printf "%.2f\n", a / b }')"
echo "cp_vs_cp=$(awk -v a="$emu_cp" -v b="$(mbs "$bytes" "$ch")" 'BEGIN { printf "%.2f\n", a / b }')"
echo "type_mib=$(awk -v b="$type_bytes" 'BEGIN { printf "%.1f\n", b / 1048576 }')"
echo "emu_type_mbs=$emu_type"
echo "cat_mbs=$(mbs "$type_bytes" "$ct")"
echo "type_vs_cat=$(awk -v a="$emu_type" -v b="$(mbs "$type_bytes" "$ct")" 'BEGIN { printf "%.3f\n", a / b }')"
