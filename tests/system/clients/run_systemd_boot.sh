#!/usr/bin/env bash
# systemd-boot (Debian's systemd-boot-efi, fetched at test time with
# apt-get download and dpkg -x, nothing installed) started from our shell
# on a FAT32 disk: loader.conf picks the entry loader/entries/test.conf at
# once, whose efi program is our shell with options naming a script; the
# nested shell runs it (an echo of its argument, systemd-boot's record of
# the entry it started, LoaderEntrySelected, and a shutdown). Judged by the
# transcript, the reset, the exit status (no leak) and fsck.fat -n on the
# disk afterwards. Skipped with a message when the package cannot be had.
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
if ! why=$(tests/system/clients/fetch_deb.sh systemd-boot-efi "$CACHE/systemd-boot-efi"); then
  echo "skipped: the systemd-boot-efi package cannot be had ($why)"
  exit 0
fi
SDBOOT=$CACHE/systemd-boot-efi/usr/lib/systemd/boot/efi/systemd-boot$ARCH.efi
[ -f "$SDBOOT" ] || { echo "skipped: the package has no systemd-boot$ARCH.efi"; exit 0; }

export MTOOLS_SKIP_CHECK=1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
check() { # description, condition result
  if [ "$2" = 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}

disk=$out/esp.img
truncate -s 40M "$disk"
"$MKFS" --invariant -F 32 -s 1 -n SDBOOTTEST "$disk" >/dev/null
printf 'timeout 0\ndefault test.conf\n' >"$out/loader.conf"
printf 'title Our shell\nefi /EFI/test/shell.efi\noptions -nostartup -nomap -noversion fs1:\\entry.nsh from-the-entry\n' \
  >"$out/test.conf"
printf 'echo systemd-boot-entry %%1\r\ndmpstore LoaderEntrySelected -guid 4a67b082-0a4c-41cf-b6c7-440b29bb8c4f\r\nreset -s\r\n' \
  >"$out/entry.nsh"
mmd -i "$disk" ::/EFI ::/EFI/systemd ::/EFI/test ::/loader ::/loader/entries &&
  mcopy -i "$disk" "$SDBOOT" ::/EFI/systemd/ &&
  mcopy -i "$disk" "$SHELL_EFI" ::/EFI/test/shell.efi &&
  mcopy -i "$disk" "$out/loader.conf" ::/loader/ &&
  mcopy -i "$disk" "$out/test.conf" ::/loader/entries/ &&
  mcopy -i "$disk" "$out/entry.nsh" ::/ || { echo "FAILED: disk made"; exit 1; }
printf '[disk]\nimage = %s\n' "$disk" >"$out/machine.ini"
# No typed keys: systemd-boot would take them for its menu.
timeout 60 "$EMU" --script --virtual-clock --fail-on-leak --vars "$out/vars" --machine "$out/machine.ini" \
  "$SHELL_EFI" -nostartup -nomap -noversion -_exit "fs1:\\EFI\\systemd\\systemd-boot$ARCH.efi" \
  </dev/null >"$out/out" 2>"$out/err"
rc=$?
check "exit status 0 (got $rc)" $([ $rc = 0 ]; echo $?)
grep -qx 'uefi-emu: reset: shutdown, status 0x0' "$out/err"
check "the entry's shell shut the machine down" $?
grep -qx 'systemd-boot-entry from-the-entry' "$out/out"
check "systemd-boot started the entry's program with the entry's options" $?
grep -q "Variable RT+BS '4A67B082-0A4C-41CF-B6C7-440B29BB8C4F:LoaderEntrySelected' DataSize = 0x14" "$out/out" &&
  grep -q '74 00 65 00 73 00 74 00-2E 00 63 00 6F 00 6E 00  \*t.e.s.t...c.o.n.\*' "$out/out"
check "systemd-boot recorded the entry it started (LoaderEntrySelected test.conf)" $?
report=$("$FSCK" -n "$disk" 2>&1)
check "fsck.fat -n finds nothing" $([ $? = 0 ] && [ "$(printf '%s\n' "$report" | wc -l)" = 2 ]; echo $?)
[ $fail = 0 ] || { cat "$out/err"; printf '%s\n' "$report"; tail -c 3000 "$out/out"; }
exit $fail
