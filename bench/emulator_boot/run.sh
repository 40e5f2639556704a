#!/usr/bin/env bash
# Emulator boot benchmark (not a test): the whole uefi-emu process booting
# the test application (with the test driver) to its ResetSystem, RUNS times,
# median; next to the same image's AArch64 build on U-Boot under qemu in the
# same run (uboot_side.sh) when qemu and U-Boot are there. Prints key=value:
#   emu_runs, emu_virtual_median_ms   --virtual-clock (the probe's 30 ms of
#                                     timers and stalls take no time)
#   emu_real_median_ms                real clock (the probe waits 30 ms)
#   emu_target_ms=20, emu_within_target=yes|no (virtual-clock median)
#   uboot_* (see uboot_side.sh), uboot_over_emu_ratio (qemu median over the
#   emulator's real-clock median)
#
#   run.sh [-n RUNS]   (default 30 emulator runs, 5 U-Boot runs)
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
runs=30
while getopts "n:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    *) echo "usage: run.sh [-n RUNS]" >&2; exit 2 ;;
  esac
done
case "$(uname -m)" in x86_64) arch=x64 ;; aarch64) arch=aarch64 ;; *) echo "unknown host CPU" >&2; exit 1 ;; esac
build=$root/${BUILD:-build}
emu=$build/bin/uefi-emu
app=$build/$arch/tests/app_probe.efi
drv=$build/$arch/tests/drv_probe.efi
for f in "$emu" "$app" "$drv"; do
  [ -e "$f" ] || { echo "run.sh: $f is not built (run make)" >&2; exit 1; }
done

median() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f\n", m }'; }

# Milliseconds of each run, one per line.
time_runs() { # args for uefi-emu...
  for _ in $(seq "$runs"); do
    local a=$EPOCHREALTIME
    "$emu" "$@" </dev/null >/dev/null 2>&1
    local b=$EPOCHREALTIME
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f\n", (b - a) * 1000 }'
  done
}

"$emu" --virtual-clock --driver "$drv" "$app" </dev/null >/dev/null 2>&1 ||
  { echo "run.sh: the probe does not boot cleanly" >&2; exit 1; }
virt=$(time_runs --virtual-clock --driver "$drv" "$app" | median)
real=$(time_runs --driver "$drv" "$app" | median)
echo "emu_runs=$runs"
echo "emu_virtual_median_ms=$virt"
echo "emu_real_median_ms=$real"
echo "emu_target_ms=20"
echo "emu_within_target=$(awk -v v="$virt" 'BEGIN { print (v < 20) ? "yes" : "no" }')"

uboot=$("$root/bench/emulator_boot/uboot_side.sh" 2>/dev/null)
case $? in
  0)
    echo "$uboot"
    q=$(printf '%s\n' "$uboot" | sed -n 's/^uboot_qemu_median_ms=//p')
    awk -v q="$q" -v e="$real" 'BEGIN { if (e > 0) printf "uboot_over_emu_ratio=%.1f\n", q / e }'
    ;;
  77) echo "uboot=skipped (qemu-system-aarch64 or U-Boot missing)" ;;
  *) echo "uboot=failed" ;;
esac
