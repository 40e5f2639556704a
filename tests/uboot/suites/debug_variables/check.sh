#!/usr/bin/env bash
# Judges the disk the debug_variables run left: the save file dmpstore wrote
# on U-Boot's FAT holds the three variables, in the reverse of the order they
# were set, each record's CRC-32 right (read here with zlib); then the disk's
# \ubootefi.var, U-Boot's own store as it was at the reset, goes on a fresh
# disk that U-Boot boots again, and the shell there must show the
# non-volatile variable with its bytes and nothing else of that GUID.
#   check.sh DISK   (run from the tree's root)
set -u
disk=$1 suite=tests/uboot/suites/debug_variables
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d "${TMPDIR:-/tmp}/debug_variables-check.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
for f in vars.bin ubootefi.var; do
  mcopy -n -i "$disk@@1M" "::/$f" "$work/$f" || { echo "no $f on the disk"; exit 1; }
done

python3 - "$work/vars.bin" <<'PY' || failed=1
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
guid = struct.pack("<IHH", 0x11111111, 0x2222, 0x3333) + bytes.fromhex("445566778899aabb")
want = [("Volatile", 2, b"vol"), ("Gone", 7, b"\x01\x02"), ("Persist", 3, b"\xc0\xff\xee")]
got, pos = [], 0
while pos < len(data):
    name_size, data_size = struct.unpack_from("<II", data, pos)
    end = pos + name_size + data_size + 32
    if end > len(data) or zlib.crc32(data[pos:end - 4]) & 0xFFFFFFFF != struct.unpack_from("<I", data, end - 4)[0]:
        sys.exit("vars.bin: bad record at %d" % pos)
    at = pos + 8 + name_size
    if data[at:at + 16] != guid:
        sys.exit("vars.bin: another GUID at %d" % pos)
    got.append((data[pos + 8:at - 2].decode("utf-16-le"), struct.unpack_from("<I", data, at + 16)[0],
                data[at + 20:end - 4]))
    pos = end
if got != want:
    sys.exit("vars.bin holds %r, not %r" % (got, want))
PY

tests/uboot/run-image.sh -a "-nostartup -nomap -noversion" -f "$work/ubootefi.var" \
  -i "$suite/input.after-reset" -t 60 build/aarch64/Shell.efi >"$work/after" 2>"$work/after.err"
rc=$?
if [ $rc -ne 0 ]; then
  echo "the boot after the reset ended with status $rc:"
  cat "$work/after.err"
  failed=1
fi
if ! diff -u "$suite/expected.after-reset" "$work/after"; then
  echo "the boot after the reset shows other variables"
  failed=1
fi
exit $failed
