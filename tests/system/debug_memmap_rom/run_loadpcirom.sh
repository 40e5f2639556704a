#!/usr/bin/env bash
# loadpcirom over option-ROM files built here from a test driver (make_rom.py):
# a legacy image followed by the driver (image 1), the driver UEFI-compressed
# by the shell's eficompress, and damaged ROMs (no signature, no PCI data
# structure, a zero image length, a pointer past the end, an application
# image, a last image without its last-image bit). The driver publishes the
# dynamic command "dynhello", so a started image shows in the next command.
# The transcript is compared with transcripts/loadpcirom.out; REGEN=1 rewrites it.
set -u
cd "$(dirname "$0")/../../.."
EMU=$(realpath "${UEFI_EMU:-build/bin/uefi-emu}")
case "$(uname -m)" in x86_64) ARCH=x64 ;; aarch64) ARCH=aarch64 ;; *) echo "unknown host"; exit 1 ;; esac
BUILD=$PWD/build/$ARCH
DIR=$PWD/tests/system/debug_memmap_rom
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fs0/roms"
cp "$BUILD/tests/drv_dyncmd.efi" "$work/fs0/drv.efi"
cp "$BUILD/tests/app_probe.efi" "$work/fs0/app.efi"
run() { # TYPED-LINES: the shell on fs0 with those lines typed
  (cd "$work" && printf '%s' "$1" | "$EMU" --script --virtual-clock --fail-on-leak --vars "$work/store.vars" \
    --volume "$work/fs0" "$BUILD/Shell.efi" -nomap -noversion -nostartup)
  echo "[exit $?]"
}
out=$work/transcript
run $'fs0:\neficompress drv.efi drv.cmp\nexit\n' > /dev/null
rom() { python3 "$DIR/make_rom.py" "$work/fs0/$1" "${@:2}"; }
rom two.rom legacy efi:"$work/fs0/drv.efi"
rom comp.rom cefi:"$work/fs0/drv.cmp"
rom roms/nosig.rom legacy legacy::nosig
rom roms/nopcir.rom efi:"$work/fs0/drv.efi":nopcir
rom roms/zerolen.rom efi:"$work/fs0/drv.efi":zerolen
rom roms/bigpcir.rom efi:"$work/fs0/drv.efi":bigpcir
rom roms/app.rom app:"$work/fs0/app.efi"
rom roms/notlast.rom legacy legacy::notlast
{
  echo "--- a legacy image, then the driver as image 1"
  run $'fs0:\nloadpcirom -nc two.rom\ndynhello one\necho %lasterror%\nexit\n'
  echo "--- the driver compressed; every controller connected after it"
  run $'fs0:\nloadpcirom comp.rom\ndynhello two\nexit\n'
  echo "--- damaged ROMs: nothing started, the walk always ends"
  run $'fs0:\nloadpcirom roms\\*.rom\necho %lasterror%\ndynhello\nexit\n'
  echo "--- refusals"
  run $'fs0:\nloadpcirom\necho %lasterror%\nloadpcirom none*.rom\necho %lasterror%\nloadpcirom roms\necho %lasterror%\nloadpcirom -x two.rom\necho %lasterror%\nexit\n'
} > "$out" 2>&1
if [ "${REGEN:-}" = 1 ]; then cp "$out" "$DIR/transcripts/loadpcirom.out"; fi
if diff -u "$DIR/transcripts/loadpcirom.out" "$out"; then
  echo "ok: loadpcirom"
else
  echo "FAILED: loadpcirom transcript"
  exit 1
fi
