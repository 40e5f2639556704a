#!/usr/bin/env bash
# load against the build's test drivers: the cases of load.cases run with the
# images on the boot volume, their transcripts regenerated in a scratch copy
# and compared with the table, each image base (which moves with the size of
# the images loaded before it) read as ADDR.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
case "$(uname -m)" in x86_64) ARCH=x64 ;; aarch64) ARCH=aarch64 ;; *) echo "unknown host"; exit 1 ;; esac
img=$root/build/$ARCH/tests
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/images"
for f in drv_probe drv_sampleplain drv_refusestart app_probe; do cp "$img/$f.efi" "$work/images/" || exit 1; done
echo 'not an image' >"$work/images/notimage.efi"
cp "$here/load.cases" "$work/load.cases"
python3 "$root/tests/system/run.py" --regen "$@" "$work/load.cases" >"$work/regen.log" 2>&1 || {
  cat "$work/regen.log"
  exit 1
}
sed -E 's/loaded at [0-9A-F]+000 /loaded at ADDR /' "$work/load.cases" >"$work/got.cases"
if diff -u "$here/load.cases" "$work/got.cases"; then
  echo "load: $(grep -c '^===' "$here/load.cases") cases passed"
else
  echo "FAILED: load transcripts differ"
  exit 1
fi
