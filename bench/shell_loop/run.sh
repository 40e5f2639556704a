#!/usr/bin/env bash
# Shell loop benchmark (not a test): a script of 100,000 iterations of set,
# if and echo > nul in the shell on the emulator, next to dash running the
# same loop, in the same run. The shell's `echo > nul` makes no system call;
# the fair row's dash loop makes none either (`: "$i"`, loop_fair.sh), the
# second row's dash loop redirects each echo to /dev/null as written (nine
# system calls per iteration, loop.sh). Then the whole-process time from starting the
# emulator to the shell's first prompt (exit typed at once) next to
# `dash -c exit`; then a print loop (100,000 echo lines to the console, which
# script mode writes to standard output) next to dash echoing the same lines.
# Both outputs go to a file. Prints key=value lines:
#   loop_lines=...                 script lines executed per run (6 per iteration)
#   shell_loop_s / dash_loop_s     medians over RUNS runs (start-up subtracted
#                                  for the shell: the median of the exit-only run)
#   shell_lines_per_s / dash_lines_per_s / loop_ratio (shell over dash, fair row)
#   dash_redirect_loop_s / redirect_loop_ratio (shell over dash echoing > /dev/null)
#   shell_start_median_ms / dash_start_median_ms / start_ratio
#   shell_print_s / dash_print_s / print_ratio (lines per second, shell over dash)
#   shell_expand_s / dash_expand_s / expand_ratio: 20,000 lines each expanding
#     50 variables (the shell's `echo %v1% ... %v50% > nul` in a for loop,
#     dash's `: "$v1" ... "$v50"` in a while loop; lines per second, shell
#     over dash), 50 variables defined
#   shell_expand1000_s / dash_expand1000_s / expand1000_ratio: the same with
#     1,000 variables defined
#
#   run.sh [-n RUNS]   (default 3 loop runs, 30 start-up runs)
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here=$root/bench/shell_loop
runs=3
starts=30
while getopts "n:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    *) echo "usage: run.sh [-n RUNS]" >&2; exit 2 ;;
  esac
done
emu=$root/${BUILD:-build}/bin/uefi-emu
shell=$root/${BUILD:-build}/x64/Shell.efi
[ -x "$emu" ] && [ -f "$shell" ] || { echo "run.sh: build first (make)" >&2; exit 1; }
command -v dash >/dev/null || { echo "run.sh: dash missing" >&2; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/shell-loop.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
# The volume and a fresh variable store of this run's own (the shared default
# store may hold variables that slow the shell's side); both go with $work.
mkdir "$work/vol" || exit 1
cp "$here/loop.nsh" "$work/vol/loop.nsh"
cp "$here/print.nsh" "$work/vol/print.nsh"
vars=$work/bench.vars

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f\n", b - a }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run_shell() { # keys [output file]
  printf '%s' "$1" | "$emu" --virtual-clock --no-watchdog --vars "$vars" --volume "$work/vol" "$shell" -nostartup >"${2:-/dev/null}" 2>"$work/err"
}

# Start-up: emulator to the first prompt, exit typed at once.
: >"$work/shell_start"; : >"$work/dash_start"
for _ in $(seq "$starts"); do
  a=$(now); run_shell $'exit\n' || { echo "run.sh: shell start failed" >&2; cat "$work/err" >&2; exit 1; }
  b=$(now); elapsed "$a" "$b" >>"$work/shell_start"
  a=$(now); dash -c exit; b=$(now); elapsed "$a" "$b" >>"$work/dash_start"
done
shell_start=$(median <"$work/shell_start")
dash_start=$(median <"$work/dash_start")

: >"$work/shell_loop"; : >"$work/dash_loop"; : >"$work/dash_redirect_loop"
for _ in $(seq "$runs"); do
  a=$(now); run_shell $'fs0:\nloop.nsh\nexit\n' || { echo "run.sh: shell run failed" >&2; cat "$work/err" >&2; exit 1; }
  b=$(now); awk -v t="$(elapsed "$a" "$b")" -v s="$shell_start" 'BEGIN { printf "%.6f\n", t - s }' >>"$work/shell_loop"
  a=$(now); dash "$here/loop_fair.sh"; b=$(now); elapsed "$a" "$b" >>"$work/dash_loop"
  a=$(now); dash "$here/loop.sh"; b=$(now); elapsed "$a" "$b" >>"$work/dash_redirect_loop"
done
shell_loop=$(median <"$work/shell_loop")
dash_loop=$(median <"$work/dash_loop")
dash_redirect_loop=$(median <"$work/dash_redirect_loop")

: >"$work/shell_print"; : >"$work/dash_print"
for _ in $(seq "$runs"); do
  a=$(now); run_shell $'fs0:\nprint.nsh\nexit\n' "$work/print.out" || { echo "run.sh: shell run failed" >&2; exit 1; }
  b=$(now); awk -v t="$(elapsed "$a" "$b")" -v s="$shell_start" 'BEGIN { printf "%.6f\n", t - s }' >>"$work/shell_print"
  a=$(now); dash "$here/print.sh" >"$work/print.out"; b=$(now); elapsed "$a" "$b" >>"$work/dash_print"
done
shell_print=$(median <"$work/shell_print")
dash_print=$(median <"$work/dash_print")

# Expansion: 20,000 lines that expand 50 variables each, with 50 and with
# 1,000 variables defined (the same 50 referenced).
write_expand() { # defined -> expandN.nsh in the volume, expandN.sh in $work
  local n=$1 refs="" drefs="" i
  for i in $(seq 50); do refs="$refs %v$i%"; drefs="$drefs \"\$v$i\""; done
  {
    printf '@echo -off\r\n'
    for i in $(seq "$n"); do printf 'set -v v%d value%d\r\n' "$i" "$i"; done
    printf 'for %%i run (1 20000)\r\n  echo%s > nul\r\nendfor\r\n' "$refs"
  } >"$work/vol/expand$n.nsh"
  {
    for i in $(seq "$n"); do printf 'v%d=value%d\n' "$i" "$i"; done
    printf 'i=1\nwhile [ "$i" -le 20000 ]; do\n  :%s\n  i=$((i + 1))\ndone\n' "$drefs"
  } >"$work/expand$n.sh"
}
for n in 50 1000; do
  write_expand "$n"
  : >"$work/shell_expand$n"; : >"$work/dash_expand$n"
  for _ in $(seq "$runs"); do
    a=$(now); run_shell "fs0:"$'\n'"expand$n.nsh"$'\n'"exit"$'\n' || { echo "run.sh: shell run failed" >&2; exit 1; }
    b=$(now); awk -v t="$(elapsed "$a" "$b")" -v s="$shell_start" 'BEGIN { printf "%.6f\n", t - s }' >>"$work/shell_expand$n"
    a=$(now); dash "$work/expand$n.sh"; b=$(now); elapsed "$a" "$b" >>"$work/dash_expand$n"
  done
done
shell_expand50=$(median <"$work/shell_expand50")
dash_expand50=$(median <"$work/dash_expand50")
shell_expand1000=$(median <"$work/shell_expand1000")
dash_expand1000=$(median <"$work/dash_expand1000")
lines=600000
awk -v sl="$shell_loop" -v dl="$dash_loop" -v drl="$dash_redirect_loop" -v ss="$shell_start" -v ds="$dash_start" -v n="$lines" \
    -v sp="$shell_print" -v dp="$dash_print" -v se="$shell_expand50" -v de="$dash_expand50" \
    -v sk="$shell_expand1000" -v dk="$dash_expand1000" 'BEGIN {
  printf "loop_lines=%d\n", n
  printf "shell_loop_s=%.3f\ndash_loop_s=%.3f\n", sl, dl
  printf "shell_lines_per_s=%.0f\ndash_lines_per_s=%.0f\n", n / sl, n / dl
  printf "loop_ratio=%.3f\n", (n / sl) / (n / dl)
  printf "dash_redirect_loop_s=%.3f\nredirect_loop_ratio=%.3f\n", drl, (n / sl) / (n / drl)
  printf "shell_start_median_ms=%.1f\ndash_start_median_ms=%.1f\n", ss * 1000, ds * 1000
  printf "start_ratio=%.2f\n", ss / ds
  printf "shell_print_s=%.3f\ndash_print_s=%.3f\n", sp, dp
  printf "print_ratio=%.3f\n", dp / sp
  printf "shell_expand_s=%.3f\ndash_expand_s=%.3f\nexpand_ratio=%.3f\n", se, de, de / se
  printf "shell_expand1000_s=%.3f\ndash_expand1000_s=%.3f\nexpand1000_ratio=%.3f\n", sk, dk, dk / sk
}'
