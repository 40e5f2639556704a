#!/usr/bin/env bash
# rEFInd (Debian's package, fetched at test time with apt-get download and
# unpacked with dpkg -x, nothing installed) started from our shell in the
# emulator. It sits on a FAT32 partition of a [disk] next to our shell as
# the fallback loader \EFI\BOOT\BOOTX64.EFI; it finds its volumes through
# EFI_BLOCK_IO_PROTOCOL and their files through the FAT driver. Its menu
# must list the fallback loader; Enter boots our shell nested, whose exit
# brings the menu back; End and Enter pick "Reboot Computer", which ends the
# emulator. Judged by the transcript, the reset, the exit status (no leak)
# and fsck.fat -n on the disk afterwards. Skipped with a message when the
# package cannot be had. The download is kept in $CLIENTS_CACHE (default
# build/clients).
set -u
cd "$(dirname "$0")/../../.."
EMU=${UEFI_EMU:-build/bin/uefi-emu}
case "$(uname -m)" in x86_64) ARCH=x64 ;; aarch64) ARCH=aa64 ;; *) echo "unknown host"; exit 1 ;; esac
SHELL_ARCH=$([ $ARCH = x64 ] && echo x64 || echo aarch64)
BOOTNAME=$([ $ARCH = x64 ] && echo BOOTX64.EFI || echo BOOTAA64.EFI)
CACHE=${CLIENTS_CACHE:-build/clients}
MKFS=$(PATH=$PATH:/usr/sbin:/sbin command -v mkfs.fat)
FSCK=$(PATH=$PATH:/usr/sbin:/sbin command -v fsck.fat)
if [ -z "$MKFS" ] || [ -z "$FSCK" ] || ! command -v mcopy >/dev/null; then
  echo "skipped: dosfstools or mtools missing"
  exit 0
fi

# The package, fetched and unpacked once into the cache.
if ! why=$(tests/system/clients/fetch_deb.sh refind "$CACHE/refind/root"); then
  echo "skipped: the refind package cannot be had ($why)"
  exit 0
fi
REFIND=$CACHE/refind/root/usr/share/refind/refind/refind_$ARCH.efi
[ -f "$REFIND" ] || { echo "skipped: the refind package has no refind_$ARCH.efi"; exit 0; }

export MTOOLS_SKIP_CHECK=1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
check() { # description, condition result
  if [ "$2" = 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}

part=$out/part.img
truncate -s 40M "$part"
"$MKFS" --invariant -F 32 -s 1 -n REFINDTEST "$part" >/dev/null
printf 'timeout 5\ntextonly\nscanfor internal,external\nuse_nvram false\n' >"$out/refind.conf"
mmd -i "$part" ::/EFI ::/EFI/refind ::/EFI/BOOT &&
  mcopy -i "$part" "$REFIND" "$out/refind.conf" ::/EFI/refind/ &&
  mcopy -i "$part" "build/$SHELL_ARCH/Shell.efi" "::/EFI/BOOT/$BOOTNAME" || { echo "FAILED: disk made"; exit 1; }
python3 - "$out/disk.img" "$part" <<'PY'
import struct, sys
disk, part = sys.argv[1], sys.argv[2]
data = open(part, 'rb').read()
mbr = bytearray(512)
mbr[446 + 4] = 0x0C
struct.pack_into('<II', mbr, 446 + 8, 2048, len(data) // 512)
mbr[510:512] = b'\x55\xaa'
with open(disk, 'wb') as f:
    f.write(mbr)
    f.seek(2048 * 512)
    f.write(data)
PY
printf '[disk]\nimage = %s\n' "$out/disk.img" >"$out/machine.ini"
# Enter (boot the loader), a key for the nested shell's countdown, exit,
# then End and Enter in the menu.
printf '\r exit\r\033[F\r' >"$out/input"
"$EMU" --script --virtual-clock --fail-on-leak --vars "$out/vars" --machine "$out/machine.ini" \
  "build/$SHELL_ARCH/Shell.efi" -nostartup -nomap -noversion -_exit "fs1:\\EFI\\refind\\refind_$ARCH.efi" \
  <"$out/input" >"$out/out" 2>"$out/err"
rc=$?
check "exit status 0 (got $rc)" $([ $rc = 0 ]; echo $?)
grep -q 'uefi-emu: reset: cold' "$out/err"
check "rEFInd reset the machine" $?
flat=$(tr -s ' \r\n' ' ' <"$out/out")
for want in "rEFInd - Main Menu Boot Fallback boot loader from REFINDTEST" "Reboot Computer" \
  "Starting $(echo $BOOTNAME | tr A-Z a-z)" "UEFI Interactive Shell v2.1" \
  "Shell> exit rEFInd - Main Menu Boot Fallback boot loader from REFINDTEST"; do
  case $flat in *"$want"*) r=0 ;; *) r=1 ;; esac
  check "transcript holds '$want'" $r
done
dd if="$out/disk.img" of="$part" bs=512 skip=2048 status=none
report=$("$FSCK" -n "$part" 2>&1)
check "fsck.fat -n finds nothing" $([ $? = 0 ] && [ "$(printf '%s\n' "$report" | wc -l)" = 2 ]; echo $?)
[ $fail = 0 ] || { cat "$out/err"; printf '%s\n' "$report"; tail -c 3000 "$out/out"; }
exit $fail
