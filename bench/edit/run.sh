#!/usr/bin/env bash
# edit benchmark (not a test), on the emulator with the x64 shell in script
# mode (keys from a file), whole processes, in the same run and on the same
# host file system:
#   open a 10 MiB ASCII file to its first screen and save it unchanged
#   (edit, Ctrl-S, Enter, Ctrl-Q; the shell started and left around it),
#   next to vim -u NONE -es opening, writing and quitting the same file;
#   search for a string on the file's last line: the run that also searches
#   (Ctrl-F, the string, Enter, N) less the run that opens and quits.
# Medians of RUNS runs (page cache warm for every side). Prints key=value
# lines:
#   file_mib  edit_open_save_s  vim_open_write_s  edit_vs_vim (target <= 1.0)
#   edit_open_quit_s  edit_search_last_line_s
#
#   run.sh [-n RUNS]   (default 5 runs)
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
runs=5
while getopts "n:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    *) echo "usage: run.sh [-n RUNS]" >&2; exit 2 ;;
  esac
done
emu=$root/${BUILD:-build}/bin/uefi-emu
shell=${EMU_SHELL:-$root/${BUILD:-build}/x64/Shell.efi}
[ -x "$emu" ] && [ -f "$shell" ] || { echo "run.sh: build first (make all)" >&2; exit 77; }
command -v vim >/dev/null || { echo "run.sh: vim is not installed" >&2; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/edit-bench.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fs0" || exit 1
python3 - "$work/fs0/big.txt" <<'PY' || exit 1
import sys
line = b"The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOP\r\n"
with open(sys.argv[1], "wb") as f:
    f.write(line * ((10 << 20) // len(line)) + b"needle at the end")
PY
bytes=$(stat -c %s "$work/fs0/big.txt")
cp "$work/fs0/big.txt" "$work/vim.txt"
cp "$work/fs0/big.txt" "$work/original.txt"
printf 'fs0:\nedit big.txt\n\x13\r\x11exit\n' >"$work/save.keys"
printf 'fs0:\nedit big.txt\n\x11exit\n' >"$work/quit.keys"
printf 'fs0:\nedit big.txt\n\x06needle\rn\x11exit\n' >"$work/search.keys"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now() { date +%s.%N; }
seconds() { # input command... -> elapsed seconds
  local input=$1 t0 t1
  shift
  t0=$(now)
  "$@" >/dev/null 2>&1 <"$input" || { echo "run.sh: failed: $*" >&2; exit 1; }
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}
edit_run() { # keys
  seconds "$work/$1.keys" "$emu" --script --volume "$work/fs0" --vars "$work/vars" "$shell" -nomap -noversion -nostartup
}
vim_run() { seconds /dev/null vim -u NONE -es -c w -c q "$work/vim.txt"; }

edit_run save >/dev/null; vim_run >/dev/null  # warm
save=() quit=() search=() vim=()
for _ in $(seq "$runs"); do
  save+=("$(edit_run save)")
  vim+=("$(vim_run)")
  quit+=("$(edit_run quit)")
  search+=("$(edit_run search)")
done
cmp -s "$work/fs0/big.txt" "$work/original.txt" || { echo "run.sh: edit changed the file it saved" >&2; exit 1; }
save_s=$(printf '%s\n' "${save[@]}" | median)
vim_s=$(printf '%s\n' "${vim[@]}" | median)
quit_s=$(printf '%s\n' "${quit[@]}" | median)
search_s=$(printf '%s\n' "${search[@]}" | median)
awk -v b="$bytes" -v s="$save_s" -v v="$vim_s" -v q="$quit_s" -v f="$search_s" 'BEGIN {
  printf "file_mib=%.1f\nedit_open_save_s=%.3f\nvim_open_write_s=%.3f\nedit_vs_vim=%.2f\n", b / 1048576, s, v, s / v
  printf "edit_open_quit_s=%.3f\nedit_search_last_line_s=%.3f\n", q, f - q }'
