#!/usr/bin/env bash
# eficompress and efidecompress end to end: files generated here (a 1 MiB
# mixed file among them) on a writable FS0: and a read-only FS1:, the
# transcript compared with `expected`, then on the host: round trips byte
# for byte, the compressed files decoded by the tests' own decoder, an old
# longer output cut to its new contents, nothing created by failures.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
case "$(uname -m)" in x86_64) ARCH=x64 ;; aarch64) ARCH=aarch64 ;; *) echo "unknown host"; exit 1 ;; esac
emu=$root/build/bin/uefi-emu
decode=$root/build/bin/efi_reference_decode
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p v0/dir v1 vars
printf 'hello hello hello, compress me\r\n' >v0/small.txt
: >v0/empty.bin
python3 - <<'PY'
import random
r = random.Random(16)
out = bytearray()
words = [b"alpha", b"beta", b"gamma", b"delta", b"window", b"tree", b"\r\n"]
while len(out) < 1 << 20:
    kind = r.randrange(3)
    if kind == 0:
        out += b" ".join(r.choice(words) for _ in range(r.randrange(1, 400)))
    elif kind == 1:
        out += bytes(r.randrange(256) for _ in range(r.randrange(1, 3000)))
    else:
        out += bytes(r.randrange(1, 9000))
open("v0/big.bin", "wb").write(out[: 1 << 20])
open("v0/random.z", "wb").write(bytes(r.randrange(256) for _ in range(3000)))
# A sound header (compressed size, original size) over a stream of ones.
open("v0/badstream.z", "wb").write((40).to_bytes(4, "little") + (1000).to_bytes(4, "little") + b"\xff" * 40)
open("v0/stale.out", "wb").write(b"S" * 5000)
PY
echo ro >v1/r.txt
printf '[volume]\ndir = v0\n\n[volume]\ndir = v1\nread-only = yes\n' >machine.ini
fail=0
check() { # DESCRIPTION COMMAND...
  local what=$1
  shift
  if ! "$@" >/dev/null 2>&1; then
    echo "FAILED: $what"
    fail=1
  fi
}
"$emu" --script --virtual-clock --fail-on-leak --vars vars/store.vars --machine machine.ini \
  "$root/build/$ARCH/Shell.efi" -nomap -noversion -nostartup <"$here/input" >transcript 2>stderr
rc=$?
if [ $rc -ne 0 ]; then
  echo "FAILED: emulator exit status $rc"
  cat stderr
  fail=1
fi
tr -d '\r' <transcript >got
if ! diff -u "$here/expected" got; then
  echo "FAILED: transcript differs"
  fail=1
fi
check "small round trip" cmp v0/small.txt v0/small.out
check "1 MiB round trip" cmp v0/big.bin v0/big.out
check "stale output cut to the new contents" cmp v0/small.txt v0/stale.out
for f in small.txt big.bin; do
  check "${f%.*}.z decodes with the reference decoder" "$decode" v0/${f%.*}.z ref.$f
  check "${f%.*}.z reference-decoded bytes" cmp v0/$f ref.$f
done
# The empty input: the header (compressed size, original size 0) and one
# block of no codes.
check "empty.z decodes to nothing" "$decode" v0/empty.z ref.empty
check "empty.z decodes to nothing" cmp ref.empty v0/empty.bin
check "empty.z header" test "$(od -An -tx4 -N8 v0/empty.z | tr -s ' ')" = " $(printf '%08x' $(($(stat -c %s v0/empty.z) - 8))) 00000000"
check "1 MiB compresses" test "$(stat -c %s v0/big.z)" -lt 700000
for f in empty.out n.z n.out d.z r.out b.out; do check "no $f" test ! -e v0/$f; done
check "nothing on the read-only volume" test "$(ls v1)" = r.txt
# A firmware without the decompress protocol (U-Boot may have none).
printf '[volume]\ndir = v0\n\n[devices]\ndecompress = no\n' >nodecompress.ini
printf 'fs0:\nefidecompress small.z none.out\necho %%lasterror%%\nexit\n' >input.none
"$emu" --script --virtual-clock --fail-on-leak --vars vars/store.vars --machine nodecompress.ini \
  "$root/build/$ARCH/Shell.efi" -nomap -noversion -nostartup <input.none >transcript.none 2>stderr
rc=$?
[ $rc -eq 0 ] || { echo "FAILED: emulator exit status $rc without the decompress protocol"; fail=1; }
tr -d '\r' <transcript.none >got.none
if ! diff -u - got.none <<'TEXT'; then
Shell> fs0:
FS0:\> efidecompress small.z none.out
Unable to decompress: Not Found.
FS0:\> echo %lasterror%
0x7
FS0:\> exit
TEXT
  echo "FAILED: transcript without the decompress protocol differs"
  cat stderr
  fail=1
fi
check "no none.out" test ! -e v0/none.out
[ $fail -eq 0 ] && echo "debug_compress: passed"
exit $fail
