#!/usr/bin/env bash
# shim (Debian's shim-unsigned, fetched at test time with apt-get download
# and dpkg -x, nothing installed) started from our shell on a FAT32 disk:
# without Secure Boot it starts its second stage, grubx64.efi next to it,
# which is our shell here. The nested shell prints a marker and lists what
# shim left in its variables (MokListRT with Debian's CA, MokListXRT,
# MokListTrustedRT, SbatLevelRT, the non-volatile SbatLevel), then exits;
# shim returns to our shell. Judged by the transcript, the exit status and
# fsck.fat -n on the disk afterwards. Shim keeps its pool when its second
# stage returns (it expects none to): no --fail-on-leak. Skipped with a
# message when the package cannot be had.
set -u
cd "$(dirname "$0")/../../.."
EMU=${UEFI_EMU:-build/bin/uefi-emu}
case "$(uname -m)" in x86_64) ARCH=x64 SHELL_ARCH=x64 ;; aarch64) ARCH=aa64 SHELL_ARCH=aarch64 ;; *) echo "unknown host"; exit 1 ;; esac
SHELL_EFI=build/$SHELL_ARCH/Shell.efi
[ -x "$EMU" ] && [ -f "$SHELL_EFI" ] || { echo "FAILED: build first (no $EMU or $SHELL_EFI)"; exit 1; }
CACHE=${CLIENTS_CACHE:-build/clients}
MKFS=$(PATH=$PATH:/usr/sbin:/sbin command -v mkfs.fat)
FSCK=$(PATH=$PATH:/usr/sbin:/sbin command -v fsck.fat)
if [ -z "$MKFS" ] || [ -z "$FSCK" ] || ! command -v mcopy >/dev/null; then
  echo "skipped: dosfstools or mtools missing"
  exit 0
fi
if ! why=$(tests/system/clients/fetch_deb.sh shim-unsigned "$CACHE/shim-unsigned"); then
  echo "skipped: the shim-unsigned package cannot be had ($why)"
  exit 0
fi
SHIM=$CACHE/shim-unsigned/usr/lib/shim/shim$ARCH.efi
[ -f "$SHIM" ] || { echo "skipped: the package has no shim$ARCH.efi"; exit 0; }

export MTOOLS_SKIP_CHECK=1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
check() { # description, condition result
  if [ "$2" = 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}

disk=$out/esp.img
truncate -s 40M "$disk"
"$MKFS" --invariant -F 32 -s 1 -n SHIMTEST "$disk" >/dev/null
mmd -i "$disk" ::/EFI ::/EFI/debian &&
  mcopy -i "$disk" "$SHIM" ::/EFI/debian/ &&
  mcopy -i "$disk" "$SHELL_EFI" "::/EFI/debian/grub$ARCH.efi" || { echo "FAILED: disk made"; exit 1; }
printf '[disk]\nimage = %s\n' "$disk" >"$out/machine.ini"
# Keys for the second stage's prompt (typed keys wait for it).
printf 'echo second-stage\ndmpstore -guid 605dab50-e046-4300-abb6-3dd810dd8b23\nexit\n' >"$out/in"
timeout 60 "$EMU" --script --virtual-clock --vars "$out/vars" --machine "$out/machine.ini" \
  "$SHELL_EFI" -nostartup -nomap -noversion -_exit "fs1:\\EFI\\debian\\shim$ARCH.efi" \
  <"$out/in" >"$out/out" 2>"$out/err"
rc=$?
check "exit status 0 (got $rc)" $([ $rc = 0 ]; echo $?)
! grep -q crash "$out/err"
check "no crash" $?
grep -q '^UEFI Interactive Shell v2.1' "$out/out"
check "shim started its second stage (our shell, with its banner)" $?
grep -A1 -x 'Shell> echo second-stage' "$out/out" | grep -qx 'second-stage'
check "the second stage runs commands" $?
for v in 'RT+BS .*:MokListRT' 'RT+BS .*:MokListXRT' 'RT+BS .*:MokListTrustedRT' 'RT+BS .*:SbatLevelRT' \
         'NV+BS .*:SbatLevel'; do
  grep -q "^Variable $v' DataSize" "$out/out"
  check "shim left ${v##*:}" $?
done
grep -A1 "SbatLevelRT' DataSize" "$out/out" | grep -q '\*sbat,1,'
check "SbatLevelRT holds the SBAT level" $?
grep -A80 "MokListRT' DataSize" "$out/out" | grep -q 'dsa.debian.org'
check "MokListRT holds Debian's CA certificate" $?
report=$("$FSCK" -n "$disk" 2>&1)
check "fsck.fat -n finds nothing" $([ $? = 0 ] && [ "$(printf '%s\n' "$report" | wc -l)" = 2 ]; echo $?)
[ $fail = 0 ] || { cat "$out/err"; printf '%s\n' "$report"; tail -c 3000 "$out/out"; }
exit $fail
