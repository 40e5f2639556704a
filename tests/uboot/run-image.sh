#!/usr/bin/env bash
# Boots an AArch64 EFI image on U-Boot's UEFI under qemu-system-aarch64 and
# prints what the image wrote on the serial console.
#
# The image goes on a fresh FAT32 disk as \EFI\BOOT\BOOTAA64.EFI; U-Boot starts
# it at once (environment in pflash bank 1: no countdown, no distro scan) and
# powers off when it returns. Input lines are typed only once the image's
# prompt ends its output: a byte sent earlier could reach U-Boot instead.
set -u

usage() {
  cat <<'EOF'
usage: run-image.sh [options] IMAGE
  -f SRC[=DEST]  put SRC (a file or a directory) on the disk: at the root, or
                 at DEST (e.g. '\scripts\a.nsh'); may be repeated
  -d DIR         put the contents of DIR at the disk's root; may be repeated
  -b SRC[=DEST]  like -f, for a boot volume of its own: the disk then has two
                 partitions, 1 with the -d and -f files, 2 with the image
                 (booted from there) and the -b files; may be repeated
  -B             two partitions, as with -b, even without -b files
  -a TEXT        the image's load options (U-Boot's bootargs), e.g. '-nostartup'
  -i FILE        lines to type, each one once the prompt appears, each
                 followed by Enter
  -e             the input lines hold escapes: \e \r \n \t \\ \xHH; a line
                 ending in \c is sent without Enter
  -p REGEX       the prompt (Python regex matched at the end of the output;
                 default: 'Shell> ' or 'FS0:\...> ' style prompts)
  -t SECONDS     give up after this long (default 30)
  -n NETDEV      add a virtio-net card on this qemu -netdev, e.g.
                 'user,id=n0,restrict=on,net=198.18.2.0/24' (default: no NIC)
  -x MODE        escape sequences: strip (default), show (as \e[...),
                 raw (the whole serial output, unchanged, U-Boot's included)
  -s MIB         size of the FAT32 partition in MiB (default 40, at least 34)
  -T FILE        write qemu's run time in seconds to FILE
  -o FILE        save the disk image, as the run left it, to FILE (partition
                 1 starts at 1 MiB)
  -I SECONDS     also type the next line once the image has printed nothing
                 for this long (for keys read outside the prompt, e.g. pause)
  -S SECONDS     type at a prompt only once nothing more has come for this
                 long (a script's echoed command line shows a prompt too)
  -P SECONDS     end the run once every line is typed and the prompt has
                 waited this long (exit status 6)
  -v             copy the serial output to stderr as it arrives
  -k             keep the work directory (its path goes to stderr)
Exit status: 0 the run ended by itself (shutdown, reset, or the image returned
to U-Boot); 124 timeout; 2 usage or setup error; 3 U-Boot did not start the
image; 4 qemu failed; 5 the image crashed; 6 the image waited at its prompt
(-P).
Environment: UBOOT_BIN (default /usr/lib/u-boot/qemu_arm64/u-boot.bin),
QEMU (default qemu-system-aarch64), PYTHON (default /usr/bin/python3).
EOF
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lib=$here/lib
uboot_bin=${UBOOT_BIN:-/usr/lib/u-boot/qemu_arm64/u-boot.bin}
qemu=${QEMU:-qemu-system-aarch64}
# Standard library only; the system interpreter starts fastest.
python=${PYTHON:-$( [ -x /usr/bin/python3 ] && echo /usr/bin/python3 || echo python3 )}

files=() dirs=() load_options=() input="" input_escapes=() prompt=() timeout=30 netdev=()
escapes=strip part_mib=40 time_file=() verbose=() keep=0 idle_type=()
boot_files=() two_partitions=0 stop_at_prompt=() disk_out="" settle=()
while getopts "a:f:d:b:Bi:ep:t:n:x:s:T:I:P:S:o:vkh" opt; do
  case $opt in
    f) files+=("$OPTARG") ;;
    d) dirs+=("$OPTARG") ;;
    b) boot_files+=("$OPTARG"); two_partitions=1 ;;
    B) two_partitions=1 ;;
    a) load_options=("$OPTARG") ;;
    i) input=$OPTARG ;;
    e) input_escapes=(--input-escapes) ;;
    p) prompt=(--prompt "$OPTARG") ;;
    t) timeout=$OPTARG ;;
    n) netdev=(--netdev "$OPTARG") ;;
    x) escapes=$OPTARG ;;
    s) part_mib=$OPTARG ;;
    T) time_file=(--time-file "$OPTARG") ;;
    I) idle_type=(--idle-type "$OPTARG") ;;
    P) stop_at_prompt=(--stop-at-prompt "$OPTARG") ;;
    o) disk_out=$OPTARG ;;
    S) settle=(--settle "$OPTARG") ;;
    v) verbose=(--verbose) ;;
    k) keep=1 ;;
    h) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { usage >&2; exit 2; }
image=$1

fail() { echo "uboot: $*" >&2; exit 2; }
mkfs_fat=$(PATH=$PATH:/usr/sbin:/sbin command -v mkfs.fat) || fail "mkfs.fat missing (dosfstools)"
command -v mcopy >/dev/null || fail "mcopy missing (mtools)"
command -v "$qemu" >/dev/null || fail "$qemu missing (qemu-system-arm)"
[ -f "$uboot_bin" ] || fail "$uboot_bin missing (u-boot-qemu)"
case $part_mib in ''|*[!0-9]*) fail "-s wants a number of MiB" ;; esac
[ "$part_mib" -ge 34 ] || fail "-s: FAT32 needs at least 34 MiB here"
case $escapes in strip|show|raw) ;; *) fail "-x wants strip, show or raw" ;; esac
[ -z "$input" ] || [ -f "$input" ] || fail "no input file $input"
"$python" "$lib/boot_media.py" check-image "$image" || exit 2

work=$(mktemp -d "${TMPDIR:-/tmp}/uboot-run.XXXXXX") || fail "cannot make a work directory"
session=""
cleanup() {
  if [ -n "$session" ]; then
    kill "$session" 2>/dev/null
    wait "$session" 2>/dev/null
  fi
  if [ "$keep" -eq 1 ]; then
    echo "uboot: work directory kept: $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Each FAT32 partition is built as a file of its own, then written into the
# disk; the copying below works on "$part".
export MTOOLS_SKIP_CHECK=1
new_partition() { # file
  truncate -s "${part_mib}M" "$1" &&
    "$mkfs_fat" --invariant -F 32 -s 1 "$1" >/dev/null ||
    fail "mkfs.fat failed"
}
files_part=$work/part1.img
new_partition "$files_part"
boot_part=$files_part boot_partition=1
if [ "$two_partitions" -eq 1 ]; then
  boot_part=$work/part2.img boot_partition=2
  new_partition "$boot_part"
fi
part=$boot_part
mmd -i "$part" ::/EFI ::/EFI/BOOT &&
  mcopy -i "$part" "$image" ::/EFI/BOOT/BOOTAA64.EFI || fail "cannot copy the image"

# Makes each parent directory of a path on the disk; existing ones are fine.
make_parents() {
  local path=$1 prefix="" part_name
  local IFS=/
  for part_name in ${path%/*}; do
    [ -n "$part_name" ] || continue
    prefix=$prefix/$part_name
    mmd -i "$part" "::$prefix" 2>/dev/null
  done
}
# Directory contents go in by name, one directory at a time, so that the FAT
# directory order (what the firmware lists) does not depend on the host's.
copy_dir() { # host-dir disk-dir
  local src=$1 dest=$2 entry names=() subdirs=()
  while IFS= read -r -d '' entry; do
    if [ -d "$entry" ]; then subdirs+=("$entry"); else names+=("$entry"); fi
  done < <(find -L "$src" -mindepth 1 -maxdepth 1 -print0 | sort -z)
  if [ ${#names[@]} -gt 0 ]; then
    mcopy -o -i "$part" "${names[@]}" "::$dest/" || fail "cannot copy files of $src"
  fi
  for entry in ${subdirs[@]+"${subdirs[@]}"}; do
    mmd -i "$part" "::$dest/${entry##*/}" 2>/dev/null
    copy_dir "$entry" "$dest/${entry##*/}"
  done
}
# SRC or SRC=DEST (a path on the disk, '\' or '/' separated).
copy_entry() { # entry
  local entry=$1 src dest
  src=${entry%%=*}
  [ -e "$src" ] || fail "no file $src"
  if [ "$src" = "$entry" ]; then
    dest=/${src##*/}
  else
    dest=${entry#*=}
    dest=/${dest//\\//}
    dest=${dest#/}
    dest=/${dest#/}
    make_parents "$dest"
  fi
  mcopy -s -o -i "$part" "$src" "::$dest" || fail "cannot copy $src to $dest"
}
part=$files_part
for d in ${dirs[@]+"${dirs[@]}"}; do
  [ -d "$d" ] || fail "no directory $d"
  copy_dir "$d" ""
done
for entry in ${files[@]+"${files[@]}"}; do copy_entry "$entry"; done
part=$boot_part
for entry in ${boot_files[@]+"${boot_files[@]}"}; do copy_entry "$entry"; done

# The disk: an MBR with its EFI system partitions, the first at 1 MiB.
disk=$work/disk.img
sectors=$((part_mib * 2048))
layout=(2048 "$sectors")
[ "$two_partitions" -eq 0 ] || layout+=($((2048 + sectors)) "$sectors")
"$python" "$lib/boot_media.py" mbr "$disk" "${layout[@]}" &&
  dd if="$files_part" of="$disk" bs=1M seek=1 conv=notrunc,sparse status=none &&
  rm -f "$files_part" || fail "cannot build the disk"
if [ "$two_partitions" -eq 1 ]; then
  dd if="$boot_part" of="$disk" bs=1M seek=$((1 + part_mib)) conv=notrunc,sparse status=none &&
    rm -f "$boot_part" || fail "cannot build the disk"
fi
"$python" "$lib/boot_media.py" env "$work/env.img" "${load_options[0]:-}" "$boot_partition" ||
  fail "cannot build the environment"

input_arg=()
[ -z "$input" ] || input_arg=(--input "$input")
"$python" "$lib/qemu_session.py" --disk "$disk" --env "$work/env.img" \
  --bios "$uboot_bin" --qemu "$qemu" --timeout "$timeout" --escapes "$escapes" \
  ${input_arg[@]+"${input_arg[@]}"} ${input_escapes[@]+"${input_escapes[@]}"} \
  ${prompt[@]+"${prompt[@]}"} ${netdev[@]+"${netdev[@]}"} \
  ${time_file[@]+"${time_file[@]}"} ${verbose[@]+"${verbose[@]}"} \
  ${idle_type[@]+"${idle_type[@]}"} ${stop_at_prompt[@]+"${stop_at_prompt[@]}"} \
  ${settle[@]+"${settle[@]}"} &
session=$!
wait "$session"
status=$?
session=""
if [ -n "$disk_out" ]; then
  cp --sparse=always "$disk" "$disk_out" || fail "cannot save the disk to $disk_out"
fi
exit "$status"
