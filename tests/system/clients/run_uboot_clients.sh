#!/usr/bin/env bash
# The arm64 builds of Debian's GRUB, rEFInd, systemd-boot and shim started
# from the AArch64 shell on U-Boot's UEFI under qemu (real firmware; the
# emulator's runs are run_grub.sh, run_refind.sh, run_systemd_boot.sh and
# run_shim.sh). GRUB reaches its prompt, lists the disk,
# chainloads the probe application with load options and returns to our
# shell; rEFInd's menu boots our shell nested, whose exit brings the menu
# back, and its "Reboot Computer" resets the machine; systemd-boot starts
# its entry (our shell with the entry's options) and records it in
# LoaderEntrySelected; shim starts its second stage (our shell again) and
# leaves its MOK and SBAT variables. The packages are
# fetched at test time for arm64 (fetch_deb.sh, nothing installed) and kept
# in $CLIENTS_CACHE (default build/clients); without them, qemu or U-Boot
# the test skips with a message.
set -u
cd "$(dirname "$0")/../../.."
CACHE=${CLIENTS_CACHE:-build/clients}
SHELL_EFI=build/aarch64/Shell.efi
PROBE=build/aarch64/tests/app_probe.efi
if ! command -v "${QEMU:-qemu-system-aarch64}" >/dev/null || [ ! -f "${UBOOT_BIN:-/usr/lib/u-boot/qemu_arm64/u-boot.bin}" ]; then
  echo "skipped: qemu-system-aarch64 or U-Boot missing"
  exit 0
fi
[ -f "$SHELL_EFI" ] && [ -f "$PROBE" ] || { echo "FAILED: build first (no $SHELL_EFI or $PROBE)"; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
check() { # description, condition result
  if [ "$2" = 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}
holds() { # description, file, text: the file (blanks joined) holds the text
  local flat
  flat=$(tr -s ' \r\n' ' ' <"$2")
  case $flat in *"$3"*) check "$1" 0 ;; *) check "$1" 1 ;; esac
}

if why=$(tests/system/clients/fetch_deb.sh grub-efi-arm64-bin "$CACHE/grub-efi-arm64-bin" arm64); then
  grub=$CACHE/grub-efi-arm64-bin/usr/lib/grub/arm64-efi/monolithic/grubaa64.efi
  printf '%s\n' 'fs0:\grub.efi' 'echo grub-alive' 'ls' 'chainloader (hd0,msdos1)/probe.efi quick' 'boot' \
    'echo back-in-grub' 'exit' 'echo back-in-the-shell' 'exit' >"$out/grub.in"
  tests/uboot/run-image.sh -t 90 -a "-nostartup -nomap" -p '(Shell> |FS0:\\> |grub> )$' \
    -f "$grub=\\grub.efi" -f "$PROBE=\\probe.efi" -i "$out/grub.in" "$SHELL_EFI" >"$out/grub.out" 2>"$out/grub.err"
  check "GRUB: the run ends by itself (status $?)" $([ "$(tail -1 "$out/grub.err")" = "uboot: the image returned to U-Boot" ]; echo $?)
  holds "GRUB: its banner" "$out/grub.out" "GNU GRUB version 2."
  holds "GRUB: the prompt runs a command" "$out/grub.out" "grub> echo grub-alive grub-alive"
  holds "GRUB: ls lists the disk and its partition" "$out/grub.out" "(hd0) (hd0,msdos1)"
  holds "GRUB: the chainloaded probe runs with its load options" "$out/grub.out" "grub> boot probe: quick"
  holds "GRUB: back at its prompt after the probe" "$out/grub.out" "grub> echo back-in-grub back-in-grub"
  holds "GRUB: exit returns to our shell" "$out/grub.out" "grub> exit Shell> echo back-in-the-shell back-in-the-shell"
  [ $fail = 0 ] || { echo "--- GRUB transcript"; tail -30 "$out/grub.out"; cat "$out/grub.err"; }
else
  echo "skipped: GRUB for arm64: $why"
fi

if why=$(tests/system/clients/fetch_deb.sh refind "$CACHE/refind-arm64" arm64); then
  refind=$CACHE/refind-arm64/usr/share/refind/refind/refind_aa64.efi
  # No automatic boot: each key is typed once the menu has been drawn and
  # the output rests (-I).
  printf 'timeout 0\ntextonly\nscanfor internal,external\nuse_nvram false\n' >"$out/refind.conf"
  # The command line, Enter in the menu, a key for the nested shell's
  # start-up countdown, exit, then End and Enter ("Reboot Computer").
  printf '%s\n' 'fs0:\\EFI\\refind\\refind_aa64.efi' '' ' \c' 'exit' '\e[F\c' '' >"$out/refind.in"
  tests/uboot/run-image.sh -t 120 -e -I 2 -a "-nostartup -nomap" -f "$refind=\\EFI\\refind\\refind_aa64.efi" \
    -f "$out/refind.conf=\\EFI\\refind\\refind.conf" -i "$out/refind.in" "$SHELL_EFI" \
    >"$out/refind.out" 2>"$out/refind.err"
  grep -q '^uboot: the machine was reset' "$out/refind.err"
  check "rEFInd: Reboot Computer resets the machine" $?
  holds "rEFInd: its menu lists our shell as the fallback loader" "$out/refind.out" \
    "rEFInd - Main Menu Boot Fallback boot loader from"
  holds "rEFInd: it boots our shell nested" "$out/refind.out" "Starting bootaa64.efi"
  holds "rEFInd: the nested shell's exit brings the menu back" "$out/refind.out" "Shell> exit rEFInd - Main Menu"
  [ $fail = 0 ] || { echo "--- rEFInd transcript"; tail -c 3000 "$out/refind.out"; cat "$out/refind.err"; }
else
  echo "skipped: rEFInd for arm64: $why"
fi
if why=$(tests/system/clients/fetch_deb.sh systemd-boot-efi "$CACHE/systemd-boot-efi-arm64" arm64); then
  sdboot=$CACHE/systemd-boot-efi-arm64/usr/lib/systemd/boot/efi/systemd-bootaa64.efi
  # One entry, chosen at once: a second copy of our shell running a script
  # that shows the entry systemd-boot recorded, then shuts the machine down.
  printf 'timeout 0\ndefault test.conf\n' >"$out/loader.conf"
  printf 'title Our shell\nefi /EFI/test/shell.efi\noptions -nostartup -nomap -noversion fs0:\\entry.nsh from-the-entry\n' \
    >"$out/test.conf"
  printf 'echo systemd-boot-entry %%1\r\ndmpstore LoaderEntrySelected -guid 4a67b082-0a4c-41cf-b6c7-440b29bb8c4f\r\nreset -s\r\n' \
    >"$out/entry.nsh"
  printf '%s\n' 'fs0:\EFI\systemd\systemd-bootaa64.efi' >"$out/sdboot.in"
  tests/uboot/run-image.sh -t 90 -a "-nostartup -nomap" -f "$sdboot=\\EFI\\systemd\\systemd-bootaa64.efi" \
    -f "$SHELL_EFI=\\EFI\\test\\shell.efi" -f "$out/loader.conf=\\loader\\loader.conf" \
    -f "$out/test.conf=\\loader\\entries\\test.conf" -f "$out/entry.nsh=\\entry.nsh" -i "$out/sdboot.in" \
    "$SHELL_EFI" >"$out/sdboot.out" 2>"$out/sdboot.err"
  check "systemd-boot: the run ends by itself (status $?)" $?
  grep -qx 'systemd-boot-entry from-the-entry' "$out/sdboot.out"
  check "systemd-boot: it starts the entry's program with the entry's options" $?
  grep -q "LoaderEntrySelected' DataSize = 0x14" "$out/sdboot.out" &&
    grep -q '74 00 65 00 73 00 74 00-2E 00 63 00 6F 00 6E 00  \*t.e.s.t...c.o.n.\*' "$out/sdboot.out"
  check "systemd-boot: it records the entry it started (LoaderEntrySelected test.conf)" $?
  grep -qx 'Shell> reset -s' "$out/sdboot.out"
  check "systemd-boot: the entry's script runs to its end" $?
  [ $fail = 0 ] || { echo "--- systemd-boot transcript"; tail -30 "$out/sdboot.out"; cat "$out/sdboot.err"; }
else
  echo "skipped: systemd-boot for arm64: $why"
fi
if why=$(tests/system/clients/fetch_deb.sh shim-unsigned "$CACHE/shim-unsigned-arm64" arm64); then
  shim=$CACHE/shim-unsigned-arm64/usr/lib/shim/shimaa64.efi
  # Without Secure Boot shim starts its second stage, grubaa64.efi beside it:
  # here a copy of our shell, which shows the variables shim left.
  printf '%s\n' 'fs0:\EFI\debian\shimaa64.efi' 'echo second-stage' \
    'dmpstore -guid 605dab50-e046-4300-abb6-3dd810dd8b23' 'exit' 'exit' >"$out/shim.in"
  tests/uboot/run-image.sh -t 90 -a "-nostartup -nomap" -f "$shim=\\EFI\\debian\\shimaa64.efi" \
    -f "$SHELL_EFI=\\EFI\\debian\\grubaa64.efi" -i "$out/shim.in" "$SHELL_EFI" >"$out/shim.out" 2>"$out/shim.err"
  check "shim: the run ends by itself (status $?)" $([ "$(tail -1 "$out/shim.err")" = "uboot: the image returned to U-Boot" ]; echo $?)
  [ "$(grep -c '^UEFI Interactive Shell v2.1' "$out/shim.out")" = 2 ]
  check "shim: it starts its second stage (our shell's banner a second time)" $?
  grep -A1 -x 'Shell> echo second-stage' "$out/shim.out" | grep -qx 'second-stage'
  check "shim: the second stage runs commands" $?
  for v in 'RT+BS .*:MokListRT' 'RT+BS .*:MokListXRT' 'RT+BS .*:MokListTrustedRT' 'RT+BS .*:SbatLevelRT' \
           'NV+BS .*:SbatLevel'; do
    grep -q "^Variable $v' DataSize" "$out/shim.out"
    check "shim: it left ${v##*:}" $?
  done
  [ $fail = 0 ] || { echo "--- shim transcript"; grep -v '^  0' "$out/shim.out" | tail -30; cat "$out/shim.err"; }
else
  echo "skipped: shim for arm64: $why"
fi
exit $fail
