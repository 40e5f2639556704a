#!/usr/bin/env bash
# help and the manual reader end to end: the cases of help.cases run on a
# scratch copy of the fixture volume, to which the build's test images
# (app_hiipage carries its page in its HII resource, drv_dynpages publishes
# dynamic commands with pages) and two generated manual files are added: a
# binary one and one of 6 MiB whose page lies past the part that is read.
# break/ has Ctrl-C typed behind help: the list ends at once. --regen
# rewrites help.cases (and break/) from the run. With
# HELP_KEEP_WORK=1 the scratch directory is kept and named.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
case "$(uname -m)" in x86_64) ARCH=x64 ;; aarch64) ARCH=aarch64 ;; *) echo "unknown host"; exit 1 ;; esac
img=$root/build/$ARCH/tests
work=$(mktemp -d)
[ -n "${HELP_KEEP_WORK:-}" ] && echo "work: $work" || trap 'rm -rf "$work"' EXIT
cp -r "$here/fs" "$here/boot" "$here/help.cases" "$work/" || exit 1
for f in app_hiipage drv_dynpages; do cp "$img/$f.efi" "$work/fs/" || exit 1; done
python3 - "$work/fs" <<'PY'
import random, sys
d = sys.argv[1]
rng = random.Random(15)
junk = bytes(rng.randrange(256) for _ in range(64 * 1024))
open(d + "/junk.man", "wb").write(b".TH junk\x00 0 \"x\"\n" + junk)
with open(d + "/huge.man", "wb") as f:
    line = b"filler line of a manual file that goes on and on\n"
    f.write(line * (6 * 1024 * 1024 // len(line)))
    f.write(b'.TH huge 0 "Past the part that is read"\n.SH NAME\nNever found.\n')
PY
python3 "$root/tests/system/run.py" "$@" "$work/help.cases" "$here/break"
status=$?
# --regen rewrote the scratch copy: it goes back to the tree.
for a in "$@"; do [ "$a" = --regen ] && cp "$work/help.cases" "$here/help.cases"; done
exit $status
