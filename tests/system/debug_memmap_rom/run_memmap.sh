#!/usr/bin/env bash
# memmap against the memory map the machine file lays out: the regions at the
# bottom of the arena appear with their exact start, end and page count, an
# OEM type is left out, and every summary figure (normal and -sfo) is
# recomputed here from the listed descriptors. The rest of the map (pool and
# image pages) depends on the build, so it is checked for form only.
set -u
cd "$(dirname "$0")/../../.."
EMU=$(realpath "${UEFI_EMU:-build/bin/uefi-emu}")
case "$(uname -m)" in x86_64) ARCH=x64 ;; aarch64) ARCH=aarch64 ;; *) echo "unknown host"; exit 1 ;; esac
SHELL_IMAGE=$PWD/build/$ARCH/Shell.efi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/machine.ini" <<'INI'
[memory]
descriptor-size = 56
regions = reserved:64K, mmio:1M, 0x70000000:8K, acpi-nvs:4K, unusable:12K, persistent:2M, mmio-port:16K
INI
mkdir "$work/fs0"
run() {
  (cd "$work" && "$EMU" --script --virtual-clock --fail-on-leak --vars "$work/store.vars" \
    --machine "$work/machine.ini" --volume "$work/fs0" "$SHELL_IMAGE" -nomap -noversion -nostartup -_exit "$@")
}
run memmap > "$work/normal.txt" || { echo "FAILED: memmap exited $?"; exit 1; }
run memmap -sfo > "$work/sfo.txt" || { echo "FAILED: memmap -sfo exited $?"; exit 1; }
python3 tests/system/debug_memmap_rom/check_memmap.py "$work/normal.txt" "$work/sfo.txt" --regions --same-map
