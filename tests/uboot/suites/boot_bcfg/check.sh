#!/usr/bin/env bash
# Boots the disk the boot_bcfg run left a second time, with U-Boot's boot
# manager as the boot command ("bootefi bootmgr": BootOrder, then the
# Boot#### it names), and checks that it started the probe application from
# the option the shell wrote, with the option's optional data as its load
# options.
#   check.sh DISK   (run from the tree's root)
set -u
disk=$1 lib=tests/uboot/lib
uboot_bin=${UBOOT_BIN:-/usr/lib/u-boot/qemu_arm64/u-boot.bin}
work=$(mktemp -d "${TMPDIR:-/tmp}/boot_bcfg-check.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The environment of the second boot: the boot manager instead of the
# image at \EFI\BOOT\BOOTAA64.EFI.
python3 - "$lib" "$work/env.img" <<'PY' || { echo "cannot build the environment"; exit 1; }
import struct, sys, zlib
sys.path.insert(0, sys.argv[1])
import boot_media
pairs = ["bootdelay=-2", "bootcmd=virtio scan; bootefi bootmgr ${fdtcontroladdr}; poweroff"]
data = ("\0".join(pairs) + "\0\0").encode().ljust(boot_media.ENV_SIZE - 4, b"\0")
with open(sys.argv[2], "wb") as f:
    f.write(struct.pack("<I", zlib.crc32(data)) + data)
    f.truncate(boot_media.FLASH_BANK_SIZE)
PY

# The run does not start \EFI\BOOT\BOOTAA64.EFI, so the session reports that
# U-Boot started no image (status 3); the raw output is what counts.
python3 "$lib/qemu_session.py" --disk "$disk" --env "$work/env.img" --bios "$uboot_bin" \
  --escapes raw --timeout 60 >"$work/serial.txt" 2>/dev/null
tr -d '\r' <"$work/serial.txt" >"$work/serial"
# U-Boot names the option it boots by its description and hands the
# option's optional data to the image as its load options: "quick" makes
# the probe print one line and return.
if grep -q -x 'Booting: App' "$work/serial" &&
   sed -n '/^Booting: App$/,$p' "$work/serial" | grep -q -x 'probe: quick'; then
  exit 0
fi
echo "U-Boot's boot manager did not start app.efi from Boot0000; its output:"
sed 's/^/  /' "$work/serial"
exit 1
