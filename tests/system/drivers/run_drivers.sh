#!/usr/bin/env bash
# The driver-model commands against the sample drivers (tests/images/
# drv_sample*) and the emulator's devices: the cases of drivers.cases run
# on a machine that loads the drivers, their transcripts regenerated in a
# scratch copy and compared with the table, with the values that move from
# run to run (handle and image addresses, image sizes) read as ADDR.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
case "$(uname -m)" in x86_64) ARCH=x64 ;; aarch64) ARCH=aarch64 ;; *) echo "unknown host"; exit 1 ;; esac
img=$root/build/$ARCH/tests
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/m"
{
  echo "[boot]"
  for d in samplebus samplediag samplecfg sampleform sampleplain; do echo "driver = $img/drv_$d.efi"; done
} >"$work/m/machine.ini"
cp -r "$here/hii_files" "$work/"
status=0
for table in "$here"/*.cases; do
  name=$(basename "$table")
  cp "$table" "$work/$name"
  python3 "$root/tests/system/run.py" --regen "$@" "$work/$name" >"$work/regen.log" 2>&1 || {
    cat "$work/regen.log"
    exit 1
  }
  sed -E -e 's/^([0-9A-F]{2,}): [0-9A-F]+$/\1: ADDR/' \
    -e 's/((ParentHandle|SystemTable|DeviceHandle|FilePath|ImageBase|ImageSize|Unload)\.*: )[0-9A-F]+/\1ADDR/' \
    -e 's/(Address: )[0-9A-F]+/\1ADDR/' -e 's/(Frame Buffer Base\.*: 0x)[0-9A-F]+/\1ADDR/' \
    -e 's/^(Handle [0-9A-F]+ \()[0-9A-F]+\)$/\1ADDR)/' "$work/$name" >"$work/got.cases"
  [ -n "${DRIVERS_KEEP:-}" ] && cp "$work/got.cases" "$DRIVERS_KEEP/$name"
  if diff -u "$table" "$work/got.cases" >"$work/diff"; then
    echo "$name: $(grep -c '^===' "$table") cases passed"
  else
    cat "$work/diff"
    echo "FAILED: $name transcripts differ"
    status=1
  fi
done

# An HII export re-imported gives the same export: the bytes compared on
# the host.
mkdir "$work/vol"
printf '%s\n' 'drvcfg -o fs0:\first.hii 28' 'drvcfg -i fs0:\first.hii' 'drvcfg -o fs0:\second.hii 28' \
  'drvcfg -o fs0:\all.hii' exit |
  "$root/build/bin/uefi-emu" --script --virtual-clock --fail-on-leak --machine "$work/m/machine.ini" \
    --volume "$work/vol" "$root/build/$ARCH/Shell.efi" -nomap -noversion -nostartup >"$work/roundtrip.out" 2>&1
rc=$?
if [ $rc = 0 ] && [ -s "$work/vol/first.hii" ] && cmp -s "$work/vol/first.hii" "$work/vol/second.hii" &&
  [ "$(grep -c 'successfully updated' "$work/roundtrip.out")" = 1 ] &&
  [ "$(stat -c %s "$work/vol/all.hii")" -gt "$(stat -c %s "$work/vol/first.hii")" ]; then
  echo "drvcfg export, import, export: same bytes"
else
  cat "$work/roundtrip.out"
  echo "FAILED: drvcfg export, import, export (status $rc)"
  status=1
fi
exit $status
