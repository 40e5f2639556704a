#!/usr/bin/env bash
# ls -r benchmark (not a test): a tree of 10,000 files in 100 directories on
# an emulator volume. The shell's `ls -r` of the volume's root, its transcript
# into a file, beside GNU `ls -lR` of the same host directory into a file, in
# the same run. Prints key=value lines:
#   shell_lines / gnu_lines            lines each printed
#   shell_s / gnu_s                    medians; the shell's is the whole
#                                      process less the start-up median
#   shell_start_s                      emulator start to exit, nothing listed
#   shell_lines_per_s / gnu_lines_per_s
#   ratio                              shell's lines per second over GNU's
#
#   run.sh [-n RUNS]    (default 5)
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
runs=5
while getopts "n:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    *) echo "usage: run.sh [-n RUNS]" >&2; exit 2 ;;
  esac
done
case $runs in ''|*[!0-9]*|0) echo "run.sh: -n wants a positive number" >&2; exit 2 ;; esac
emu=$root/${BUILD:-build}/bin/uefi-emu
shell=${EMU_SHELL:-$root/${BUILD:-build}/x64/Shell.efi}
[ -x "$emu" ] && [ -f "$shell" ] || { echo "run.sh: build first (make)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ls-tree.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/vol" || exit 1
for d in $(seq -w 0 99); do
  mkdir "$work/vol/dir$d" || exit 1
  for f in $(seq -w 0 99); do printf 'file %s %s\r\n' "$d" "$f" >"$work/vol/dir$d/file$f.txt"; done
done
vars=$work/bench.vars

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f\n", b - a }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run_shell() { # keys, output file
  printf '%s' "$1" | "$emu" --virtual-clock --no-watchdog --vars "$vars" --volume "$work/vol" "$shell" \
    -nostartup -nomap -noversion >"$2" 2>"$work/err"
}

: >"$work/start"; : >"$work/shell"; : >"$work/gnu"
for _ in $(seq "$runs"); do
  a=$(now); run_shell $'exit\n' "$work/start.out" || { echo "run.sh: shell start failed" >&2; cat "$work/err" >&2; exit 1; }
  b=$(now); elapsed "$a" "$b" >>"$work/start"
done
start=$(median <"$work/start")
for _ in $(seq "$runs"); do
  a=$(now); run_shell $'ls -r fs0:\\\nexit\n' "$work/shell.out" || { echo "run.sh: shell run failed" >&2; cat "$work/err" >&2; exit 1; }
  b=$(now); awk -v t="$(elapsed "$a" "$b")" -v s="$start" 'BEGIN { printf "%.6f\n", t - s }' >>"$work/shell"
  a=$(now); (cd "$work/vol" && ls -lR . >"$work/gnu.out"); b=$(now); elapsed "$a" "$b" >>"$work/gnu"
done
grep -q 'file99.txt' "$work/shell.out" || { echo "run.sh: the shell's listing is incomplete" >&2; tail "$work/shell.out" >&2; exit 1; }
shell_lines=$(wc -l <"$work/shell.out")
gnu_lines=$(wc -l <"$work/gnu.out")
awk -v sl="$shell_lines" -v gl="$gnu_lines" -v st="$(median <"$work/shell")" -v gt="$(median <"$work/gnu")" -v s="$start" 'BEGIN {
  printf "shell_lines=%d\ngnu_lines=%d\nshell_s=%.4f\ngnu_s=%.4f\nshell_start_s=%.4f\n", sl, gl, st, gt, s
  printf "shell_lines_per_s=%.0f\ngnu_lines_per_s=%.0f\nratio=%.3f\n", sl / st, gl / gt, (sl / st) / (gl / gt)
}'
