#!/usr/bin/env bash
# FAT volumes on [disk] partitions, judged by real peers. For FAT12, FAT16
# and FAT32: mkfs.fat makes the file system and mtools fills it (long
# names, directories); app_fileops reads it in the emulator and writes to
# it (long names, growing, truncating, a gap, renames and moves, deletes, a
# directory grown across clusters by many files, the label); its transcript
# is compared with expected/fatN.out, then `fsck.fat -n` must find nothing
# and mdir/mtype must see exactly what was written (expected/fatN.mdir).
# Then a volume filled up and emptied again, a read-only disk, and corrupt
# images (a cycle in a chain, a size past the chain, a bad boot sector),
# which are refused as firmware refuses them while the emulator goes on.
# Last, the shell's cases on a FAT partition (shell.cases). REGEN=1 rewrites
# the expected files from the run.
set -u
cd "$(dirname "$0")/../../.."
EMU=${UEFI_EMU:-build/bin/uefi-emu}
case "$(uname -m)" in x86_64) ARCH=x64 ;; aarch64) ARCH=aarch64 ;; *) echo "unknown host"; exit 1 ;; esac
APP=$PWD/build/$ARCH/tests/app_fileops.efi
DIR=$PWD/tests/system/fat
MKFS=$(PATH=$PATH:/usr/sbin:/sbin command -v mkfs.fat)
FSCK=$(PATH=$PATH:/usr/sbin:/sbin command -v fsck.fat)
if [ -z "$MKFS" ] || [ -z "$FSCK" ] || ! command -v mcopy >/dev/null; then
  echo "skipped: dosfstools or mtools missing"
  exit 0
fi
export MTOOLS_SKIP_CHECK=1 TZ=UTC
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
# compare EXPECTED ACTUAL: a diff; REGEN=1 in the environment rewrites EXPECTED.
compare() {
  if [ "${REGEN:-}" = 1 ]; then cp "$2" "$1"; fi
  diff -u "$1" "$2"
}
check() { # description, condition result
  if [ "$2" = 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}

# disk IMAGE PART: an MBR disk with PART as partition 1 at 1 MiB.
disk() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
disk, part = sys.argv[1], sys.argv[2]
data = open(part, 'rb').read()
mbr = bytearray(512)
mbr[446 + 4] = 0x0C
struct.pack_into('<II', mbr, 446 + 8, 2048, len(data) // 512)
struct.pack_into('<I', mbr, 440, 0x0FA7D15C)
mbr[510:512] = b'\x55\xaa'
with open(disk, 'wb') as f:
    f.write(mbr)
    f.seek(2048 * 512)
    f.write(data)
PY
}
# partition IMAGE PART: partition 1 of the disk, as the emulator left it.
partition() { dd if="$1" of="$2" bs=512 skip=2048 status=none; }
# emu DISK-IMAGE [READ-ONLY] -- OPS...: app_fileops on a machine with that disk.
emu() {
  local image=$1 ro=$2
  shift 2
  printf '[disk]\nimage = %s\nread-only = %s\n' "$image" "$ro" >"$out/machine.ini"
  "$EMU" --script --virtual-clock --fail-on-leak --vars "$out/vars" --machine "$out/machine.ini" "$APP" "$@" \
    </dev/null 2>"$out/err"
}
# fsck_clean PART: fsck.fat -n reports nothing but its banner and summary.
fsck_clean() {
  local report rc
  report=$("$FSCK" -n "$1" 2>&1)
  rc=$?
  [ $rc = 0 ] && [ "$(printf '%s\n' "$report" | wc -l)" = 2 ] && return 0
  printf '%s\n' "$report"
  return 1
}

# The peer's files, all dated 2025-06-15 12:00 UTC.
mkdir -p "$out/src/Old Stuff" "$out/src/Docs"
printf 'hello from mtools\n' >"$out/src/Long File Name.txt"
printf 'read me\n' >"$out/src/readme.txt"
printf 'the 2025 report\n' >"$out/src/Docs/Report 2025.txt"
head -c 10000 /dev/zero | tr '\0' 'D' >"$out/src/data.bin"
for i in 1 2 3; do printf 'old %s\n' $i >"$out/src/Old Stuff/old file $i.txt"; done
find "$out/src" -exec touch -d '2025-06-15 12:00:00' {} +

OPS=(ls '\' cat '\Long File Name.txt' cat '\docs\REPORT 2025.TXT' stat '\data.bin'
  write '\A new file with a rather long name.txt' 'Hello from the firmware'
  mkdir '\New Directory' write '\New Directory\nested.txt' nested
  append '\Long File Name.txt' 'appended by the firmware'
  size '\data.bin' 3000 pattern '\grown.bin' 70000 size '\grown.bin' 100000
  seekwrite '\gap.bin' 5000 END
  mv '\Docs\Report 2025.txt' 'Report 2026.txt'
  mv '\readme.txt' '\New Directory\README moved.txt'
  mv '\Old Stuff' '\New Directory\Old Stuff'
  rm '\New Directory\Old Stuff\old file 2.txt'
  expect w2 rm '\Docs'
  mkdir '\Many' many '\Many' 150 rm '\Many\long file name 075.txt'
  label NEWLABEL info
  ls '\New Directory' ls '\New Directory\Old Stuff\..\Old Stuff' stat '\grown.bin')

for t in 12 16 32; do
  case $t in 12) kib=4096 args="-F 12" ;; 16) kib=32768 args="-F 16" ;; 32) kib=40960 args="-F 32 -s 1" ;; esac
  part=$out/part$t.img
  rm -f "$part"
  truncate -s ${kib}K "$part"
  "$MKFS" --invariant $args -n FAT$t "$part" >/dev/null &&
    mcopy -m -i "$part" "$out/src/Long File Name.txt" "$out/src/readme.txt" "$out/src/data.bin" :: &&
    mcopy -m -s -i "$part" "$out/src/Docs" "$out/src/Old Stuff" :: || { check "FAT$t: image made" 1; continue; }
  disk "$out/disk$t.img" "$part"
  emu "$out/disk$t.img" no "${OPS[@]}" >"$out/fat$t.out"
  rc=$?
  compare "$DIR/expected/fat$t.out" "$out/fat$t.out"
  check "FAT$t: transcript" $?
  check "FAT$t: exit status 0 (got $rc)" $([ $rc = 0 ]; echo $?)
  [ ! -s "$out/err" ] || cat "$out/err"
  partition "$out/disk$t.img" "$part"
  fsck_clean "$part"
  check "FAT$t: fsck.fat -n finds nothing" $?
  mdir -/ -a -i "$part" :: >"$out/fat$t.mdir" 2>&1
  compare "$DIR/expected/fat$t.mdir" "$out/fat$t.mdir"
  check "FAT$t: mdir sees what was written" $?
  got=$(for f in "Long File Name.txt" "A new file with a rather long name.txt" "New Directory/nested.txt" \
    "New Directory/README moved.txt" "Docs/Report 2026.txt" "New Directory/Old Stuff/old file 3.txt" \
    "Many/long file name 149.txt"; do mtype -i "$part" "::$f"; done)
  want=$(printf 'hello from mtools\nappended by the firmwareHello from the firmwarenestedread me\nthe 2025 report\nold 3\n149')
  check "FAT$t: mtype reads the contents" $([ "$got" = "$want" ]; echo $?)
  check "FAT$t: the truncated, grown and gapped files" $(
    [ "$(mtype -i "$part" ::data.bin)" = "$(head -c 3000 "$out/src/data.bin")" ] &&
      [ "$(mtype -i "$part" ::grown.bin | head -c 70000 | md5sum)" = \
        "$(python3 -c "import sys; sys.stdout.write(''.join(chr(65 + i % 26) for i in range(70000)))" | md5sum)" ] &&
      [ "$(mtype -i "$part" ::grown.bin | tail -c 30000 | tr -d '\0' | wc -c)" = 0 ] &&
      [ "$(mtype -i "$part" ::gap.bin | od -An -c | tr -s ' \n' ' ')" = \
        "$(printf '%5000s' '' | tr ' ' '\0' | cat - <(printf END) | od -An -c | tr -s ' \n' ' ')" ]
    echo $?)
done

# A small volume filled up: the write that does not fit fails with
# EFI_VOLUME_FULL; after the file is deleted the free space is what it was.
part=$out/small.img
rm -f "$part"
truncate -s 512K "$part"
"$MKFS" --invariant -F 12 "$part" >/dev/null
disk "$out/small-disk.img" "$part"
emu "$out/small-disk.img" no info fill '\fill.bin' stat '\fill.bin' rm '\fill.bin' info >"$out/small.out"
rc=$?
compare "$DIR/expected/full.out" "$out/small.out"
check "full volume: transcript" $?
check "full volume: exit status 0 (got $rc)" $([ $rc = 0 ]; echo $?)
partition "$out/small-disk.img" "$part"
fsck_clean "$part"
check "full volume: fsck.fat -n finds nothing" $?

# A read-only disk: reads work, writes are refused, the image is untouched.
cp "$out/disk16.img" "$out/ro.img"
before=$(md5sum <"$out/ro.img")
emu "$out/ro.img" yes cat '\Long File Name.txt' expect 8 write '\x.txt' x expect 8 mkdir '\d' info >"$out/ro.out"
rc=$?
compare "$DIR/expected/read-only.out" "$out/ro.out"
check "read-only disk: transcript" $?
check "read-only disk: exit status 0 (got $rc)" $([ $rc = 0 ]; echo $?)
check "read-only disk: image unchanged" $([ "$(md5sum <"$out/ro.img")" = "$before" ]; echo $?)

# Corrupt images: a cycle in the chain of one file and a size past the chain
# of another (the other files are served), and a bad boot sector (no volume).
part=$out/bad.img
rm -f "$part"
truncate -s 16M "$part"
"$MKFS" --invariant -F 16 -s 4 "$part" >/dev/null
head -c 6000 /dev/zero >"$out/three"
printf 'fine\n' >"$out/ok.txt"
mcopy -i "$part" "$out/three" ::CYCLE.BIN && mcopy -i "$part" "$out/three" ::LONG.BIN &&
  mcopy -i "$part" "$out/ok.txt" ::OK.TXT
python3 - "$part" <<'PY'
import struct, sys
p = sys.argv[1]
b = bytearray(open(p, 'rb').read())
reserved, fats, fat_sectors = struct.unpack_from('<H', b, 14)[0], b[16], struct.unpack_from('<H', b, 22)[0]
for k in range(fats):
    fat = (reserved + k * fat_sectors) * 512
    struct.pack_into('<H', b, fat + 2 * 4, 2)      # CYCLE.BIN: clusters 2, 3, 4, back to 2
    struct.pack_into('<H', b, fat + 2 * 6, 0xFFFF)  # LONG.BIN: 5, 6 and the end, for 6000 bytes
root = (reserved + fats * fat_sectors) * 512
struct.pack_into('<I', b, root + 32 + 28, 6000)
open(p, 'wb').write(b)
PY
disk "$out/bad-disk.img" "$part"
emu "$out/bad-disk.img" no ls '\' expect 10 cat '\CYCLE.BIN' expect 10 cat '\LONG.BIN' cat '\OK.TXT' \
  write '\new.txt' new >"$out/bad.out"
rc=$?
compare "$DIR/expected/corrupt.out" "$out/bad.out"
check "corrupt chains: transcript" $?
check "corrupt chains: exit status 0 (got $rc)" $([ $rc = 0 ]; echo $?)
printf '\x00\x00' | dd of="$out/bad-disk.img" bs=1 seek=$((2048 * 512 + 11)) conv=notrunc status=none
emu "$out/bad-disk.img" no info >"$out/noboot.out"
rc=$?
check "bad boot sector: no volume (exit status 14, got $rc)" $([ $rc = 14 ]; echo $?)
grep -q '^no volume on a block device' "$out/noboot.out"
check "bad boot sector: the app's message" $?

# The shell's view (run.py leaves a directory with a runner of its own alone).
python3 tests/system/run.py "$DIR/shell.cases"
check "shell cases on a FAT partition" $?

exit $fail
