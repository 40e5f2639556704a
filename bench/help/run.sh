#!/usr/bin/env bash
# help benchmark (not a test): whole processes, in the same run,
#   the emulator booting the x64 shell to run `help` (the whole sorted
#   list) and `help ls -v` (every section of one page), each to nul,
#   next to `man -P cat ls` on the host into /dev/null;
# and, for scale, a shell run that only starts and exits (`echo x`).
# Medians of RUNS runs. Prints key=value lines:
#   emu_start_exit_s  emu_help_list_s  emu_help_ls_v_s  man_ls_s
#   list_vs_man  ls_v_vs_man  (the shell's whole-process time over man's;
#   below 1 the shell is faster)
#
#   run.sh [-n RUNS]   (default 11)
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
runs=11
while getopts "n:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    *) echo "usage: run.sh [-n RUNS]" >&2; exit 2 ;;
  esac
done
emu=$root/${BUILD:-build}/bin/uefi-emu
shell=${EMU_SHELL:-$root/${BUILD:-build}/x64/Shell.efi}
[ -x "$emu" ] && [ -f "$shell" ] || { echo "run.sh: build first (make all)" >&2; exit 77; }
command -v man >/dev/null && man -P cat ls >/dev/null 2>&1 || { echo "run.sh: no man page for ls on this host (apt-get install man-db coreutils)" >&2; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/help-bench.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now() { date +%s.%N; }
seconds() { # command... -> elapsed seconds
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1 </dev/null || { echo "run.sh: failed: $*" >&2; exit 1; }
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}
shell_run() { "$emu" --script --volume "$work" "$shell" -nomap -noversion -nostartup -_exit "$@"; }

# The list must really be there (and not a page of "No help" lines).
shell_run help >"$work/list.txt" 2>&1
grep -q '^ls  *- Lists the contents' "$work/list.txt" || { echo "run.sh: help printed no list" >&2; exit 1; }

base=() list=() lsv=() man=()
for ((i = 0; i < runs; ++i)); do
  base+=("$(seconds shell_run echo x)")
  list+=("$(seconds shell_run help '>' nul)")
  lsv+=("$(seconds shell_run help ls -v '>' nul)")
  man+=("$(seconds man -P cat ls)")
done
b=$(printf '%s\n' "${base[@]}" | median)
l=$(printf '%s\n' "${list[@]}" | median)
v=$(printf '%s\n' "${lsv[@]}" | median)
m=$(printf '%s\n' "${man[@]}" | median)
echo "runs=$runs"
echo "emu_start_exit_s=$b"
echo "emu_help_list_s=$l"
echo "emu_help_ls_v_s=$v"
echo "man_ls_s=$m"
echo "list_vs_man=$(awk -v a="$l" -v b="$m" 'BEGIN { printf "%.2f\n", a / b }')"
echo "ls_v_vs_man=$(awk -v a="$v" -v b="$m" 'BEGIN { printf "%.2f\n", a / b }')"
