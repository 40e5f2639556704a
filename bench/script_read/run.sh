#!/usr/bin/env bash
# Script reading benchmark (not a test): the shell loads a 60 KB script
# (about 1100 comment lines, ASCII, and the same in UCS-2) and a 3-line one;
# the difference of the two runs' medians is what reading the lines costs.
# Beside it, in the same run, dash runs a script of the same lines (big.sh
# and small.sh, same subtraction). Sides: U-Boot under qemu (the AArch64 image,
# real firmware's FAT driver) and the emulator (the x64 image). Prints
# key=value lines:
#   script_bytes=... script_lines=...
#   uboot_read_ms / uboot_read16_ms      shell on U-Boot, ASCII / UCS-2 script
#   emu_read_ms / emu_read16_ms          shell on the emulator
#   dash_read_ms                         dash running big.sh
#   uboot_ratio / emu_ratio              shell over dash (ASCII script)
# and, on the emulator only, a 100,000-line straight-line script that runs
# (lines.nsh against dash running lines.sh), whole processes, medians:
#   lines_script_bytes / emu_lines_s / dash_lines_s
#   lines_ratio                          shell's lines per second over dash's
#   emu_lines_peak_kb / dash_lines_peak_kb   peak resident size
#
#   run.sh [-n RUNS] [-s uboot|emu|both]   (default 5 runs, both sides)
# UBOOT_SHELL / EMU_SHELL name other images (e.g. an older build to compare).
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here=$root/bench/script_read
runs=5
sides=both
while getopts "n:s:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    s) sides=$OPTARG ;;
    *) echo "usage: run.sh [-n RUNS] [-s uboot|emu|both]" >&2; exit 2 ;;
  esac
done
case $runs in ''|*[!0-9]*|0) echo "run.sh: -n wants a positive number" >&2; exit 2 ;; esac
case $sides in uboot|emu|both) ;; *) echo "run.sh: -s uboot, emu or both" >&2; exit 2 ;; esac
emu=$root/${BUILD:-build}/bin/uefi-emu
emu_shell=${EMU_SHELL:-$root/${BUILD:-build}/x64/Shell.efi}
uboot_shell=${UBOOT_SHELL:-$root/${BUILD:-build}/aarch64/Shell.efi}
command -v dash >/dev/null || { echo "run.sh: dash missing" >&2; exit 77; }
if [ "$sides" != emu ] && { ! command -v "${QEMU:-qemu-system-aarch64}" >/dev/null ||
     [ ! -f "${UBOOT_BIN:-/usr/lib/u-boot/qemu_arm64/u-boot.bin}" ]; }; then
  echo "run.sh: qemu-system-aarch64 or u-boot missing: U-Boot side skipped" >&2
  [ "$sides" = uboot ] && exit 77
  sides=emu
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/script-read.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/vol" || exit 1
python3 "$here/make_scripts.py" "$work/vol" || exit 1

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f\n", b - a }'; }
diff_ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f\n", (a - b) * 1000 }'; }

uboot_once() { # script -> qemu seconds on stdout
  "$root/tests/uboot/run-image.sh" -t 120 -T "$work/qemu" -a "Shell.efi -nostartup -nomap fs0:\\$1" \
    -f "$work/vol/$1=\\$1" "$uboot_shell" >"$work/out" 2>"$work/err" && grep -q '^done' "$work/out" || {
    echo "run.sh: U-Boot run of $1 failed:" >&2; cat "$work/out" "$work/err" >&2; exit 1; }
  cat "$work/qemu"
}
emu_once() { # script -> seconds on stdout
  local a b
  a=$EPOCHREALTIME
  "$emu" --virtual-clock --no-watchdog --vars "$work/vars" --volume "$work/vol" "$emu_shell" \
    -nostartup -nomap "fs0:\\$1" </dev/null >"$work/out" 2>"$work/err"
  b=$EPOCHREALTIME
  grep -q '^done' "$work/out" || { echo "run.sh: emulator run of $1 failed:" >&2; cat "$work/out" "$work/err" >&2; exit 1; }
  elapsed "$a" "$b"
}
dash_once() { # script -> seconds on stdout
  local a b
  a=$EPOCHREALTIME
  dash "$work/vol/$1" >"$work/dash.out"
  b=$EPOCHREALTIME
  grep -q '^done' "$work/dash.out" || { echo "run.sh: dash run of $1 failed" >&2; exit 1; }
  elapsed "$a" "$b"
}

side() { # name runner -> NAME_read_ms and NAME_read16_ms
  local s
  for s in small big big16; do : >"$work/$1.$s"; done
  for _ in $(seq "$runs"); do
    for s in small big big16; do "$2" "$s.nsh" >>"$work/$1.$s" || exit 1; done
  done
  echo "$1_read_ms=$(diff_ms "$(median <"$work/$1.big")" "$(median <"$work/$1.small")")"
  echo "$1_read16_ms=$(diff_ms "$(median <"$work/$1.big16")" "$(median <"$work/$1.small")")"
}

: >"$work/results"
echo "script_bytes=$(wc -c <"$work/vol/big.nsh")" >>"$work/results"
echo "script_lines=$(wc -l <"$work/vol/big.nsh")" >>"$work/results"
if [ "$sides" != emu ]; then
  [ -f "$uboot_shell" ] || { echo "run.sh: $uboot_shell is not built (make)" >&2; exit 1; }
  side uboot uboot_once >>"$work/results" || exit 1
fi
if [ "$sides" != uboot ]; then
  [ -x "$emu" ] && [ -f "$emu_shell" ] || { echo "run.sh: build first (make)" >&2; exit 1; }
  side emu emu_once >>"$work/results" || exit 1
fi
: >"$work/dash.big"; : >"$work/dash.small"
for _ in $(seq $((runs * 10))); do
  dash_once big.sh >>"$work/dash.big"
  dash_once small.sh >>"$work/dash.small"
done
echo "dash_read_ms=$(diff_ms "$(median <"$work/dash.big")" "$(median <"$work/dash.small")")" >>"$work/results"
if [ "$sides" != uboot ]; then
  : >"$work/emu.lines"; : >"$work/dash.lines"
  for _ in $(seq "$runs"); do
    emu_once lines.nsh >>"$work/emu.lines" || exit 1
    a=$EPOCHREALTIME; dash "$work/vol/lines.sh" >"$work/dash.out"; b=$EPOCHREALTIME
    elapsed "$a" "$b" >>"$work/dash.lines"
  done
  /usr/bin/time -f %M -o "$work/emu.peak" "$emu" --virtual-clock --no-watchdog --vars "$work/vars" \
    --volume "$work/vol" "$emu_shell" -nostartup -nomap 'fs0:\lines.nsh' </dev/null >/dev/null 2>&1
  /usr/bin/time -f %M -o "$work/dash.peak" dash "$work/vol/lines.sh" >/dev/null
  {
    echo "lines_script_bytes=$(wc -c <"$work/vol/lines.nsh")"
    echo "emu_lines_s=$(median <"$work/emu.lines")"
    echo "dash_lines_s=$(median <"$work/dash.lines")"
    echo "emu_lines_peak_kb=$(tail -1 "$work/emu.peak")"
    echo "dash_lines_peak_kb=$(tail -1 "$work/dash.peak")"
  } >>"$work/results"
fi
awk -F= '{ v[$1] = $2; print }
  END {
    if ("uboot_read_ms" in v) printf "uboot_ratio=%.2f\n", v["uboot_read_ms"] / v["dash_read_ms"]
    if ("emu_read_ms" in v) printf "emu_ratio=%.2f\n", v["emu_read_ms"] / v["dash_read_ms"]
    if ("emu_lines_s" in v) printf "lines_ratio=%.2f\n", v["dash_lines_s"] / v["emu_lines_s"]
  }' "$work/results"
