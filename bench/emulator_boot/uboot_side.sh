#!/usr/bin/env bash
# The U-Boot side of the emulator boot benchmark: boots the test application's
# AArch64 build on U-Boot under qemu-system-aarch64 RUNS times, one run at a
# time, and prints the medians as key=value lines:
#   uboot_runs=N
#   uboot_qemu_median_ms=...    the qemu process, from start to exit
#   uboot_whole_median_ms=...   the whole run, disk image building included
#
#   uboot_side.sh [-n RUNS] [IMAGE]   (default: 5 runs of
#                                      build/aarch64/tests/app_probe.efi)
# Exit status 77 (and a message on stderr) when qemu or U-Boot is missing;
# 1 when a run fails.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
runs=5
while getopts "n:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    *) echo "usage: uboot_side.sh [-n RUNS] [IMAGE]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
image=${1:-$root/${BUILD:-build}/aarch64/tests/app_probe.efi}
case $runs in ''|*[!0-9]*|0) echo "uboot_side: -n wants a positive number" >&2; exit 2 ;; esac

if ! command -v "${QEMU:-qemu-system-aarch64}" >/dev/null ||
   [ ! -f "${UBOOT_BIN:-/usr/lib/u-boot/qemu_arm64/u-boot.bin}" ]; then
  echo "uboot_side: qemu-system-aarch64 or u-boot missing: skipping" >&2
  exit 77
fi
[ -f "$image" ] || { echo "uboot_side: $image is not built (run make)" >&2; exit 1; }

times=$(mktemp -d "${TMPDIR:-/tmp}/uboot-bench.XXXXXX") || exit 1
trap 'rm -rf "$times"' EXIT
for i in $(seq "$runs"); do
  began=$EPOCHREALTIME
  "$root/tests/uboot/run-image.sh" -t 60 -T "$times/qemu.$i" "$image" >/dev/null 2>"$times/err" || {
    echo "uboot_side: run $i failed:" >&2
    cat "$times/err" >&2
    exit 1
  }
  awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f\n", b - a }' >"$times/whole.$i"
done

median_ms() { # files...
  cat "$@" | sort -g | awk '{ v[NR] = $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f\n", m * 1000 }'
}
echo "uboot_runs=$runs"
echo "uboot_qemu_median_ms=$(median_ms "$times"/qemu.*)"
echo "uboot_whole_median_ms=$(median_ms "$times"/whole.*)"
