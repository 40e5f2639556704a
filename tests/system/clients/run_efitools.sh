#!/usr/bin/env bash
# efitools (Debian's package, fetched at test time with apt-get download and
# unpacked with dpkg -x, nothing installed) against the emulator's Secure
# Boot variables, started from our shell:
# - on a machine in setup mode: HashTool's menu says so; LockDown enrolls
#   its KEK, db and PK (SetupMode 1 -> 0, SecureBoot 0 -> 1); in the next
#   boot over the same store KeyTool lists the three databases it left and
#   shows the PK's certificate, and HashTool says user mode;
# - on a machine whose PK and KEK are machine keys (made with openssl and
#   cert-to-efi-sig-list at test time), updates signed by
#   sign-efi-sig-list are applied through our shell's dmpstore -l: db signed
#   by the KEK is taken, one signed by another key and one with an older
#   time stamp are refused, an append is taken; the db left behind holds the
#   two certificates (sig-list-to-certs and openssl judge); a PK deletion
#   signed by the PK returns to setup mode;
# - with verify-images, images signed with sbsign at test time (Debian's
#   sbsigntool, fetched the same way): our signed shell boots, the unsigned
#   one does not; HelloWorld runs signed by the db key or with its digest in
#   db, and is refused unsigned, signed by another key, or with its digest
#   in dbx.
# Judged by the transcripts, the screens, the mode variables and what the
# store holds. Skipped with a message when the package or openssl cannot be
# had. The download is kept in $CLIENTS_CACHE (default build/clients).
set -u
cd "$(dirname "$0")/../../.."
EMU=${UEFI_EMU:-build/bin/uefi-emu}
case "$(uname -m)" in x86_64) SHELL_ARCH=x64 ;; aarch64) SHELL_ARCH=aarch64 ;; *) echo "unknown host"; exit 1 ;; esac
CACHE=${CLIENTS_CACHE:-build/clients}
command -v openssl >/dev/null || { echo "skipped: openssl missing"; exit 0; }
if ! why=$(tests/system/clients/fetch_deb.sh efitools "$CACHE/efitools/root"); then
  echo "skipped: the efitools package cannot be had ($why)"
  exit 0
fi
ROOT=$(cd "$CACHE/efitools/root" && pwd)
PROGRAMS=$(dirname "$(ls "$ROOT"/usr/lib/efitools/*/LockDown.efi 2>/dev/null | head -1)")
[ -f "$PROGRAMS/LockDown.efi" ] || { echo "skipped: the efitools package has no LockDown.efi"; exit 0; }
BIN=$ROOT/usr/bin
"$BIN/sig-list-to-certs" 2>&1 | grep -q Usage || { echo "skipped: efitools' host tools do not run here"; exit 0; }

out=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$out"' EXIT
fail=0
check() { # description, condition result
  if [ "$2" = 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}
has() { # description, text, wanted
  case $2 in *"$3"*) check "$1" 0 ;; *) check "$1" 1 ;; esac
}
# The transcript as one line: box drawing and runs of blanks become one blank.
flat() { sed 's/[│┌┐└┘─]/ /g' "$1" | tr -s ' \r\n' ' '; }
boot() { # machine, vars, volume, input, name [emulator options]: transcript in $out/NAME.out
  local machine=$1 vars=$2 volume=$3 input=$4 name=$5
  shift 5
  printf '%b' "$input" >"$out/$name.in"
  "$EMU" --script --virtual-clock --machine "$machine" --vars "$vars" --volume "$volume" "$@" \
    "build/$SHELL_ARCH/Shell.efi" -nostartup -noversion <"$out/$name.in" >"$out/$name.out" 2>"$out/$name.err"
  echo $? >"$out/$name.rc"
}
DOWN='\033[B' ESC='\033'

# ---- LockDown, KeyTool and HashTool on a machine in setup mode ----
vol=$out/programs
mkdir -p "$vol"
cp "$PROGRAMS/LockDown.efi" "$PROGRAMS/KeyTool.efi" "$PROGRAMS/HashTool.efi" "$vol/"
printf '[secure-boot]\nenabled = yes\n' >"$out/setup.ini"
# HashTool's Exit is the last of its four items.
boot "$out/setup.ini" "$out/setup.vars" "$vol" \
  "fs0:\ndmpstore SetupMode\ndmpstore SecureBoot\nHashTool.efi\n$DOWN$DOWN$DOWN\r\nLockDown.efi\ndmpstore SetupMode\ndmpstore SecureBoot\nexit\n" \
  lockdown --fail-on-leak
check "LockDown boot: exit status 0 (got $(cat "$out/lockdown.rc"))" $([ "$(cat "$out/lockdown.rc")" = 0 ]; echo $?)
t=$(flat "$out/lockdown.out")
has "setup mode at first" "$t" "SetupMode' DataSize = 0x01 00000000: 01 *.* FS0:\\> dmpstore SecureBoot Variable RT+BS '8BE4DF61-93CA-11D2-AA0D-00E098032B8C:SecureBoot' DataSize = 0x01 00000000: 00 *.*"
has "HashTool's menu in setup mode" "$t" "Hash Tool main menu Platform is in Setup Mode Secure Boot is off Enroll Hash Start UEFI Key Tool Reboot System Exit"
has "LockDown enrolls in setup mode" "$t" "Platform is in Setup Mode Created KEK Cert Created db Cert Created PK Cert Platform is in User Mode Platform is set to boot securely"
has "user mode after LockDown" "$t" "SetupMode' DataSize = 0x01 00000000: 00 *.* FS0:\\> dmpstore SecureBoot Variable RT+BS '8BE4DF61-93CA-11D2-AA0D-00E098032B8C:SecureBoot' DataSize = 0x01 00000000: 01 *.*"

# KeyTool over the store LockDown left: Edit Keys, PK (its one signature and
# its certificate), KEK, db, back to the main menu and Exit; then HashTool
# in user mode. Both leak two blocks of their own there (KeyTool on the
# certificate view, HashTool in user mode); the shell must leak nothing.
boot "$out/setup.ini" "$out/setup.vars" "$vol" \
  "fs0:\nKeyTool.efi\n$DOWN\r\r\r$ESC$DOWN\r$ESC$DOWN\r$ESC$ESC$DOWN$DOWN$DOWN\recho back in the shell\nHashTool.efi\n$DOWN$DOWN$DOWN\rexit\n" \
  keytool
check "KeyTool boot: exit status 0 (got $(cat "$out/keytool.rc"))" $([ "$(cat "$out/keytool.rc")" = 0 ]; echo $?)
! grep 'leak:' "$out/keytool.err" | grep -Evq 'image (KeyTool|HashTool).efi'
check "no leaks but KeyTool's and HashTool's own" $?
t=$(flat "$out/keytool.out")
owner=11111111-2222-3333-4444-123456789ABC
has "KeyTool in user mode" "$t" "KeyTool main menu Platform is in User Mode Secure Boot is on"
has "KeyTool lists the PK" "$t" "Manipulating Contents of The Platform Key (PK) $owner Replace Key(s)"
has "KeyTool shows the PK's certificate" "$t" "Sig[0] - owner: $owner Type: X509 Subject: CN=PK Issuer: CN=PK"
has "KeyTool lists the KEK" "$t" "Manipulating Contents of The Key Exchange Key Database (KEK) $owner Add New Key"
has "KeyTool lists db" "$t" "Manipulating Contents of The Allowed Signatures Database (db) $owner Add New Key"
has "back in the shell after KeyTool" "$t" "FS0:\\> echo back in the shell back in the shell"
has "HashTool's menu in user mode" "$t" "Hash Tool main menu Platform is in User Mode Secure Boot is on"

# ---- Signed updates from the host tools, applied with dmpstore -l ----
keys=$out/keys
mkdir -p "$keys"
for n in PK KEK DB OTHER DB2; do
  openssl req -new -x509 -newkey rsa:2048 -nodes -subj "/CN=efitools test $n/" -keyout "$keys/$n.key" \
    -out "$keys/$n.crt" -days 3650 2>/dev/null &&
    "$BIN/cert-to-efi-sig-list" -g 22222222-3333-4444-5555-666666666666 "$keys/$n.crt" "$keys/$n.esl" ||
    { echo "FAILED: key $n made"; exit 1; }
done
: >"$keys/empty.esl"
sign() { # signer, name, list, output, stamp [-a]
  "$BIN/sign-efi-sig-list" ${6:-} -t "$5" -c "$keys/$1.crt" -k "$keys/$1.key" "$2" "$keys/$3.esl" "$keys/$4.auth" \
    >/dev/null || { echo "FAILED: $4.auth signed"; exit 1; }
}
sign KEK db DB db '2030-01-01 00:00:00'
sign OTHER db DB2 db-wrong '2031-01-01 00:00:00'
sign KEK db DB2 db-stale '2029-06-01 00:00:00'
sign KEK db DB2 db-append '2020-01-01 00:00:00' -a
sign PK PK empty pk-delete '2040-01-01 00:00:00'
upd=$out/updates
mkdir -p "$upd"
# Each .auth as a dmpstore save file: one record with the time-based
# attributes (append too for the append) and the signed data.
python3 - "$keys" "$upd" <<'PY'
import struct, sys, zlib
keys, upd = sys.argv[1], sys.argv[2]
image_db = bytes.fromhex('cbb219d73a3d9645a3bcdad00e67656f')
global_guid = bytes.fromhex('61dfe48bca93d211aa0d00e098032b8c')
for name, var, guid, attrs in [('db', 'db', image_db, 0x27), ('db-wrong', 'db', image_db, 0x27),
                               ('db-stale', 'db', image_db, 0x27), ('db-append', 'db', image_db, 0x67),
                               ('pk-delete', 'PK', global_guid, 0x27)]:
    data = open(f'{keys}/{name}.auth', 'rb').read()
    n = (var + '\0').encode('utf-16-le')
    rec = struct.pack('<II', len(n), len(data)) + n + guid + struct.pack('<I', attrs) + data
    open(f'{upd}/{name}.dmp', 'wb').write(rec + struct.pack('<I', zlib.crc32(rec)))
PY
printf '[secure-boot]\npk = %s\nkek = %s\n' "$keys/PK.crt" "$keys/KEK.esl" >"$out/user.ini"
boot "$out/user.ini" "$out/user.vars" "$upd" \
  "fs0:\ndmpstore SetupMode\ndmpstore -guid D719B2CB-3D3A-4596-A3BC-DAD00E67656F -l db-wrong.dmp\ndmpstore -guid D719B2CB-3D3A-4596-A3BC-DAD00E67656F -l db.dmp\ndmpstore -guid D719B2CB-3D3A-4596-A3BC-DAD00E67656F -l db-stale.dmp\ndmpstore -guid D719B2CB-3D3A-4596-A3BC-DAD00E67656F -l db-append.dmp\ndmpstore db -guid D719B2CB-3D3A-4596-A3BC-DAD00E67656F -s db-left.dmp\ndmpstore -l pk-delete.dmp\ndmpstore SetupMode\ndmpstore SecureBoot\nexit\n" \
  updates --fail-on-leak
check "updates boot: exit status 0 (got $(cat "$out/updates.rc"))" $([ "$(cat "$out/updates.rc")" = 0 ]; echo $?)
# One line per command typed at the prompt.
flat "$out/updates.out" | sed 's/FS0:\\> /\n/g' >"$out/updates.lines"
said() { # command: what the shell printed for it
  grep -F -m1 "$1 " "$out/updates.lines"
}
refused() { # description, command
  case $(said "$2") in *"Failed to set variable "*": Security Violation."*) check "$1" 0 ;; *) check "$1" 1 ;; esac
}
taken() { # description, command
  case $(said "$2") in *"Variable NV+RT+BS+AT"*Failed*|"") check "$1" 1 ;; *"Variable NV+RT+BS+AT"*) check "$1" 0 ;;
  *) check "$1" 1 ;; esac
}
L="dmpstore -guid D719B2CB-3D3A-4596-A3BC-DAD00E67656F -l"
has "user mode from the machine keys" "$(said "dmpstore SetupMode")" "SetupMode' DataSize = 0x01 00000000: 00 *.*"
refused "db signed by another key refused" "$L db-wrong.dmp"
taken "db signed by the KEK taken" "$L db.dmp"
refused "an older time stamp refused" "$L db-stale.dmp"
taken "an append with an older stamp taken" "$L db-append.dmp"
taken "the PK deletion signed by the PK taken" "dmpstore -l pk-delete.dmp"
has "setup mode again" "$(grep -F "dmpstore SetupMode " "$out/updates.lines" | tail -1)" "SetupMode' DataSize = 0x01 00000000: 01 *.*"
has "Secure Boot off again" "$(said "dmpstore SecureBoot")" "SecureBoot' DataSize = 0x01 00000000: 00 *.*"
# What db holds: the save file's data, split by sig-list-to-certs.
python3 - "$upd/db-left.dmp" "$out/db-left.esl" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read()
name_size, data_size = struct.unpack_from('<II', b)
open(sys.argv[2], 'wb').write(b[8 + name_size + 16 + 4:8 + name_size + 16 + 4 + data_size])
PY
(cd "$out" && "$BIN/sig-list-to-certs" db-left.esl left >/dev/null 2>&1)
fp() { openssl x509 -noout -fingerprint -sha256 -inform "$1" -in "$2" 2>/dev/null; }
check "db holds two certificates" $([ -f "$out/left-0.der" ] && [ -f "$out/left-1.der" ] && [ ! -f "$out/left-2.der" ]; echo $?)
check "the first is DB's" $([ -n "$(fp der "$out/left-0.der")" ] && [ "$(fp der "$out/left-0.der")" = "$(fp pem "$keys/DB.crt")" ]; echo $?)
check "the appended one is DB2's" $([ -n "$(fp der "$out/left-1.der")" ] && [ "$(fp der "$out/left-1.der")" = "$(fp pem "$keys/DB2.crt")" ]; echo $?)

# ---- Images checked against db and dbx (verify-images) ----
# Our shell and efitools' programs signed with sbsign (Debian's sbsigntool,
# fetched like efitools) by the db key or another one; an unsigned
# HelloWorld whose digest hash-to-efi-sig-list puts in db; a db-signed
# program whose digest is in dbx. HelloWorld's dialog takes one Enter.
images=run
if ! why=$(tests/system/clients/fetch_deb.sh sbsigntool "$CACHE/sbsigntool/root"); then
  echo "skipped: image verification: the sbsigntool package cannot be had ($why)"
  images=
fi
if [ -n "$images" ]; then
  SBSIGN=$CACHE/sbsigntool/root/usr/bin/sbsign
  iv=$out/images
  mkdir -p "$iv"
  hello=$PROGRAMS/HelloWorld.efi
  signed() { # key, input, output
    "$SBSIGN" --key "$keys/$1.key" --cert "$keys/$1.crt" --output "$3" "$2" >/dev/null 2>&1 ||
      { echo "FAILED: $3 signed"; exit 1; }
  }
  signed DB "build/$SHELL_ARCH/Shell.efi" "$out/Shell.efi"
  # Four programs, four digests (a signature is no part of its digest): the
  # refused ones never start.
  cp "$PROGRAMS/ReadVars.efi" "$iv/Hello.efi"
  cp "$hello" "$iv/Hashed.efi"
  signed DB "$hello" "$iv/Signed.efi"
  signed OTHER "$PROGRAMS/ShimReplace.efi" "$iv/Other.efi"
  signed DB "$PROGRAMS/SetNull.efi" "$iv/Revoked.efi"
  "$BIN/hash-to-efi-sig-list" "$iv/Hashed.efi" "$keys/hashed.esl" >/dev/null &&
    "$BIN/hash-to-efi-sig-list" "$iv/Revoked.efi" "$keys/revoked.esl" >/dev/null ||
    { echo "FAILED: hash lists made"; exit 1; }
  cat "$keys/DB.esl" "$keys/hashed.esl" >"$keys/db-images.esl"
  printf '[secure-boot]\npk = %s\nkek = %s\ndb = %s\ndbx = %s\nverify-images = yes\n' "$keys/PK.crt" \
    "$keys/KEK.esl" "$keys/db-images.esl" "$keys/revoked.esl" >"$out/verify.ini"
  printf 'fs0:\nHello.efi\nSigned.efi\n\rOther.efi\nHashed.efi\n\rRevoked.efi\nexit\n' >"$out/verify.in"
  "$EMU" --script --virtual-clock --fail-on-leak --machine "$out/verify.ini" --vars "$out/verify.vars" \
    --volume "$iv" "$out/Shell.efi" -nostartup -noversion <"$out/verify.in" >"$out/verify.out" 2>"$out/verify.err"
  rc=$?
  check "verify boot: exit status 0 (got $rc)" $([ $rc = 0 ]; echo $?)
  flat "$out/verify.out" | sed 's/FS0:\\> /\n/g' >"$out/verify.lines"
  outcome() { grep -F -m1 "$1" "$out/verify.lines"; }
  case $(outcome "Hello.efi") in *"Command Error Status: Security Violation"*) r=0 ;; *) r=1 ;; esac
  check "an unsigned image refused" $r
  case $(outcome "Signed.efi") in *"HelloWorld This file is used to prove"*) r=0 ;; *) r=1 ;; esac
  check "an image signed by the db key runs" $r
  case $(outcome "Other.efi") in *"Security Violation"*) r=0 ;; *) r=1 ;; esac
  check "an image signed by another key refused" $r
  case $(outcome "Hashed.efi") in *"HelloWorld This file is used to prove"*) r=0 ;; *) r=1 ;; esac
  check "an unsigned image whose digest db holds runs" $r
  case $(outcome "Revoked.efi") in *"Security Violation"*) r=0 ;; *) r=1 ;; esac
  check "a db-signed image whose digest dbx holds refused" $r
  "$EMU" --script --virtual-clock --machine "$out/verify.ini" --vars "$out/verify.vars" --volume "$iv" \
    "build/$SHELL_ARCH/Shell.efi" </dev/null >/dev/null 2>"$out/unsigned.err"
  rc=$?
  check "the unsigned shell is not booted (status $rc)" $([ $rc = 121 ] &&
    grep -q 'cannot load Shell.efi: refused by the Secure Boot policy' "$out/unsigned.err"; echo $?)
fi

if [ $fail != 0 ]; then
  for n in lockdown keytool updates verify; do
    echo "--- $n: stderr"; cat "$out/$n.err"; echo "--- $n: transcript"; flat "$out/$n.out" | tail -c 3000; echo
  done
fi
exit $fail
