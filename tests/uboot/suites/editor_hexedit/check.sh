#!/usr/bin/env bash
# Reads back what the editor_hexedit run saved: data.bin edited in place,
# copy.bin the same bytes under a new name, no save copy left beside them,
# a clean file system, and the disk's first block (the MBR) with 0xEB typed
# into its first byte and its partition entry and signature as they were.
#   check.sh DISK   (run from the tree's root)
set -u
disk=$1 suite=tests/uboot/suites/editor_hexedit
export MTOOLS_SKIP_CHECK=1
fsck_fat=$(PATH=$PATH:/usr/sbin:/sbin command -v fsck.fat) || { echo "no fsck.fat"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/editor_hexedit-check.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
read -r start count < <(python3 -c '
import struct, sys
start, count = struct.unpack_from("<II", open(sys.argv[1], "rb").read(512), 446 + 8)
print(start, count)' "$disk")
dd if="$disk" of="$work/part.img" bs=512 skip="$start" count="$count" status=none || { echo "no partition"; exit 1; }
failed=0
python3 - "$disk" <<'PY' || failed=1
import sys
mbr = open(sys.argv[1], "rb").read(512)
if mbr[0] != 0xEB or mbr[1:446] != bytes(445) or mbr[510:512] != b"\x55\xaa" or mbr[446 + 4] != 0xEF:
    print("the first block after the disk session: " + mbr.hex())
    sys.exit(1)
PY
names=$(mdir -/ -b -i "$work/part.img" ::/ | sed -e 's|^::/||' | grep -v -x 'ubootefi.var' | LC_ALL=C sort | tr '\n' ' ')
[ "$names" = "EFI/ EFI/BOOT/ EFI/BOOT/BOOTAA64.EFI copy.bin data.bin " ] || { echo "names on the volume: $names"; failed=1; }
# The bytes the keys make of the original (i * 7 mod 256, 40 bytes): 41 in
# byte 0, 7 into byte 2's low nibble, c into byte 31's.
python3 - "$suite/disk/data.bin" "$work/want" <<'PY'
import sys
b = bytearray(open(sys.argv[1], "rb").read())
b[0] = 0x41
b[2] = ((b[2] << 4) | 0x7) & 0xFF
b[31] = ((b[31] << 4) | 0xC) & 0xFF
open(sys.argv[2], "wb").write(b)
PY
for name in data.bin copy.bin; do
  mcopy -n -i "$work/part.img" "::/$name" "$work/$name" 2>/dev/null || { echo "cannot read $name"; failed=1; continue; }
  cmp -s "$work/want" "$work/$name" || { echo "$name: $(xxd -p "$work/$name" | tr -d '\n'), want $(xxd -p "$work/want" | tr -d '\n')"; failed=1; }
done
"$fsck_fat" -n "$work/part.img" >"$work/fsck" 2>&1 || {
  grep -v -i 'free cluster summary' "$work/fsck" | grep -q -i -E 'wrong|bad|lost|invalid|mismatch' && { cat "$work/fsck"; failed=1; }
}
exit $failed
