#!/usr/bin/env bash
# One disk image boots on two firmwares. Its FAT32 partition holds the
# AArch64 shell as \EFI\BOOT\BOOTAA64.EFI, the host's shell as
# \EFI\BOOT\BOOTX64.EFI and boot/startup.nsh next to them. U-Boot under
# qemu boots it (tests/uboot/run-image.sh, which also makes the disk); the
# script writes \ran-on-u-boot.txt through U-Boot's FAT. Then the emulator
# boots the same image as its [disk]: our shell starts \EFI\BOOT\BOOTX64.EFI
# from the FAT volume, which finds startup.nsh next to itself; the script
# writes \ran-in-emulator.txt through our FAT driver. fsck.fat -n and mtype
# judge the image. Without qemu or U-Boot the disk is made with mtools and
# only the emulator half runs (said so).
set -u
cd "$(dirname "$0")/../../.."
EMU=${UEFI_EMU:-build/bin/uefi-emu}
case "$(uname -m)" in x86_64) ARCH=x64 BOOTNAME=BOOTX64.EFI ;; aarch64) ARCH=aarch64 BOOTNAME=BOOTAA64.EFI ;;
  *) echo "unknown host"; exit 1 ;; esac
DIR=$PWD/tests/system/fat
FSCK=$(PATH=$PATH:/usr/sbin:/sbin command -v fsck.fat)
MKFS=$(PATH=$PATH:/usr/sbin:/sbin command -v mkfs.fat)
if [ -z "$MKFS" ] || [ -z "$FSCK" ] || ! command -v mcopy >/dev/null; then
  echo "skipped: dosfstools or mtools missing"
  exit 0
fi
export MTOOLS_SKIP_CHECK=1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
[ -n "${KEEP:-}" ] && trap - EXIT && echo "work: $out"
fail=0
check() { # description, condition result
  if [ "$2" = 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}
disk=$out/disk.img
part=$out/part.img
uboot_bin=${UBOOT_BIN:-/usr/lib/u-boot/qemu_arm64/u-boot.bin}

if command -v qemu-system-aarch64 >/dev/null && [ -f "$uboot_bin" ] && [ -f build/aarch64/Shell.efi ]; then
  tests/uboot/run-image.sh -t 60 -a '-delay 0' -f "$DIR/boot/startup.nsh=\\EFI\\BOOT\\startup.nsh" \
    -f "build/$ARCH/Shell.efi=\\EFI\\BOOT\\$BOOTNAME" -o "$disk" build/aarch64/Shell.efi >"$out/uboot.out" 2>&1
  rc=$?
  check "U-Boot: the run ended by itself (status $rc)" $([ $rc = 0 ]; echo $?)
  grep -q '^startup.nsh ran on U-Boot' "$out/uboot.out"
  check "U-Boot: startup.nsh ran from the disk" $?
  [ $fail = 0 ] || cat "$out/uboot.out"
  on_uboot=1
else
  echo "U-Boot half skipped: qemu-system-aarch64, $uboot_bin or build/aarch64/Shell.efi missing"
  truncate -s 40M "$part"
  "$MKFS" --invariant -F 32 -s 1 "$part" >/dev/null
  mmd -i "$part" ::/EFI ::/EFI/BOOT
  mcopy -i "$part" "build/$ARCH/Shell.efi" "::/EFI/BOOT/$BOOTNAME"
  mcopy -i "$part" "$DIR/boot/startup.nsh" ::/EFI/BOOT/startup.nsh
  dd if="$part" of="$disk" bs=1M seek=1 status=none
  python3 - "$disk" <<'PY'
import struct, sys
with open(sys.argv[1], 'r+b') as f:
    mbr = bytearray(512)
    mbr[446 + 4] = 0x0C
    struct.pack_into('<II', mbr, 446 + 8, 2048, 40 * 2048)
    mbr[510:512] = b'\x55\xaa'
    f.write(mbr)
PY
  on_uboot=0
fi

printf '[disk]\nimage = %s\n' "$disk" >"$out/machine.ini"
"$EMU" --script --virtual-clock --fail-on-leak --vars "$out/vars" --machine "$out/machine.ini" \
  "build/$ARCH/Shell.efi" -nostartup -nomap -noversion -_exit "fs1:\\EFI\\BOOT\\$BOOTNAME" -delay 0 -nomap \
  -noversion </dev/null >"$out/emu.out" 2>"$out/emu.err"
rc=$?
check "emulator: exit status 0 (got $rc)" $([ $rc = 0 ]; echo $?)
grep -q '^startup.nsh ran in the emulator' "$out/emu.out"
check "emulator: startup.nsh ran from the disk" $?
[ $fail = 0 ] || cat "$out/emu.out" "$out/emu.err"

dd if="$disk" of="$part" bs=1M skip=1 count=40 status=none
report=$("$FSCK" -n "$part" 2>&1)
check "fsck.fat -n finds nothing" $([ $? = 0 ] && [ "$(printf '%s\n' "$report" | wc -l)" = 2 ]; echo $?)
[ $fail = 0 ] || printf '%s\n' "$report"
# The shell's redirection writes UCS-2 with a byte-order mark.
text() { mtype -i "$part" "::$1" 2>/dev/null | iconv -f UTF-16 -t UTF-8 | tr -d '\r'; }
check "the emulator's file holds what the script wrote" $([ "$(text ran-in-emulator.txt)" = emulator ]; echo $?)
if [ $on_uboot = 1 ]; then
  check "U-Boot's file is still there" $([ "$(text ran-on-u-boot.txt)" = u-boot ]; echo $?)
fi
exit $fail
