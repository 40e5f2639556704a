#!/usr/bin/env bash
# Reads back the disk the shell_files run left, both volumes (FS0: the files,
# FS1: the boot volume): each holds exactly the expected names, every file
# exactly the expected bytes, and fsck.fat finds each file system clean.
#   check.sh DISK   (run from the tree's root)
set -u
disk=$1 suite=tests/uboot/suites/shell_files
export MTOOLS_SKIP_CHECK=1
fsck_fat=$(PATH=$PATH:/usr/sbin:/sbin command -v fsck.fat) || { echo "no fsck.fat"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/shell_files-check.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0

# Partition N of the MBR into $work/partN.img.
extract() { # n
  local start count
  read -r start count < <(python3 -c '
import struct, sys
mbr = open(sys.argv[1], "rb").read(512)
entry = 446 + 16 * (int(sys.argv[2]) - 1)
start, count = struct.unpack_from("<II", mbr, entry + 8)
print(start, count)' "$disk" "$1") && [ "${count:-0}" -gt 0 ] &&
    dd if="$disk" of="$work/part$1.img" bs=512 skip="$start" count="$count" status=none ||
    { echo "cannot read partition $1"; exit 1; }
}

# Every name on partition N against the list on stdin. U-Boot keeps its
# variables in ubootefi.var, written only when a variable is set.
check_names() { # n
  LC_ALL=C sort >"$work/expected$1"
  mdir -/ -b -i "$work/part$1.img" ::/ | sed -e 's|^::||' -e 's|/$||' |
    grep -v -x '/ubootefi.var' | LC_ALL=C sort >"$work/names$1"
  if ! diff -u --label expected --label "on partition $1" "$work/expected$1" "$work/names$1"; then
    echo "the names on partition $1 differ"
    failed=1
  fi
}

# Each "N path origin" line of stdin: the file on partition N holds the bytes
# of origin (a path in the tree).
check_bytes() {
  local n on_disk origin
  while read -r n on_disk origin; do
    if ! mtype -i "$work/part$n.img" "::$on_disk" >"$work/file" 2>"$work/mtype.err"; then
      echo "cannot read $on_disk on partition $n: $(cat "$work/mtype.err")"
      failed=1
    elif ! cmp -s "$work/file" "$origin"; then
      echo "$on_disk on partition $n does not hold the bytes of $origin"
      failed=1
    fi
  done
}

# U-Boot's FAT driver leaves the FSInfo sector's free-cluster count as it
# found it (one mkdir is enough): fsck.fat may report that hint, nothing else.
check_fsck() { # n
  local status
  "$fsck_fat" -n "$work/part$1.img" >"$work/fsck" 2>&1
  status=$?
  grep -v -E -e '^fsck\.fat [0-9.]+ ' -e '^Free cluster summary wrong \([0-9]+ vs\. really [0-9]+\)$' \
    -e '^  Auto-correcting\.$' -e '^Leaving filesystem unchanged\.$' -e '^$' \
    -e '^/.*: [0-9]+ files, [0-9]+/[0-9]+ clusters$' "$work/fsck" >"$work/fsck.faults"
  if [ "$status" -gt 1 ] || [ -s "$work/fsck.faults" ]; then
    echo "fsck.fat -n finds faults on partition $1 (status $status):"
    cat "$work/fsck"
    failed=1
  fi
}

extract 1
extract 2
# The rename within FS0: failed, so keep.txt is where it was and there is no
# work/kept.txt; rm took old.txt and the docs tree; mv took moving.txt and
# work/sub/a.txt to FS1:.
check_names 1 <<'NAMES'
/data
/data/a.txt
/data/huge.nsh
/data/u.txt
/keep.txt
/work
/work/big.nsh
/work/sub
/work/sub/docs
/work/sub/docs/deep
/work/sub/docs/deep/two.txt
/work/sub/docs/notes.txt
/work/sub/u.txt
NAMES
check_names 2 <<'NAMES'
/EFI
/EFI/BOOT
/EFI/BOOT/BOOTAA64.EFI
/a.txt
/big.nsh
/moving.txt
NAMES
check_bytes <<FILES
1 /data/huge.nsh tests/system/shell_scripts/fs0/huge.nsh
1 /work/big.nsh tests/system/shell_scripts/fs0/huge.nsh
1 /data/a.txt tests/system/file_commands/fs0/a.txt
1 /data/u.txt tests/system/file_commands/fs0/u.txt
1 /work/sub/u.txt tests/system/file_commands/fs0/u.txt
1 /keep.txt $suite/disk/keep.txt
1 /work/sub/docs/notes.txt $suite/disk/docs/notes.txt
1 /work/sub/docs/deep/two.txt $suite/disk/docs/deep/two.txt
2 /big.nsh tests/system/shell_scripts/fs0/huge.nsh
2 /a.txt tests/system/file_commands/fs0/a.txt
2 /moving.txt $suite/disk/moving.txt
FILES
check_fsck 1
check_fsck 2
exit "$failed"
