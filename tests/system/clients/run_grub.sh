#!/usr/bin/env bash
# Debian's GRUB for EFI (the monolithic grub image of grub-efi-*-bin),
# started from the shell in the emulator: it calibrates its timer through
# port I/O (the ACPI PM timer the FADT names, or the 8254 channel 2 gated
# through port 0x61 when the machine has no ACPI), reaches its prompt, runs
# commands and exits back to the shell; GRUB's lsacpi judges the ACPI
# tables. The packages are fetched at test time and kept under
# build/clients; without them the test skips.
set -u
cd "$(dirname "$0")/../../.."
EMU=${UEFI_EMU:-build/bin/uefi-emu}
case "$(uname -m)" in
  x86_64) ARCH=x64 PKG=grub-efi-amd64-bin GRUB=usr/lib/grub/x86_64-efi/monolithic/grubx64.efi ;;
  aarch64) ARCH=aarch64 PKG=grub-efi-arm64-bin GRUB=usr/lib/grub/arm64-efi/monolithic/grubaa64.efi ;;
  *) echo "skip: unknown host"; exit 0 ;;
esac
SHELL_EFI=build/$ARCH/Shell.efi
[ -x "$EMU" ] && [ -f "$SHELL_EFI" ] || { echo "FAILED: build first (no $EMU or $SHELL_EFI)"; exit 1; }
cache=build/clients/$PKG
if ! why=$(tests/system/clients/fetch_deb.sh "$PKG" "$cache"); then
  echo "skip: GRUB: $why"
  exit 0
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir "$out/fs0"
cp "$cache/$GRUB" "$out/fs0/grub.efi"
printf '[acpi]\npresent = no\n' >"$out/no-acpi.ini"
fail=0
check() { # description, condition result
  if [ "$2" = 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}

run() { # name, machine options...
  local name=$1
  shift
  printf 'fs0:\\grub.efi\necho grub-alive\nexit\nexit\n' >"$out/$name.in"
  # GRUB leaves a pool block and a protocol on its image handle at exit:
  # no --fail-on-leak.
  timeout 60 "$EMU" "$@" --virtual-clock --script --vars "$out/$name.vars" --volume "$out/fs0" "$SHELL_EFI" \
    -nostartup <"$out/$name.in" >"$out/$name.out" 2>"$out/$name.err"
  local rc=$?
  check "$name: exit status 0 (got $rc)" $([ $rc = 0 ]; echo $?)
  ! grep -q 'crash' "$out/$name.err"
  check "$name: no crash" $?
  grep -q '^GNU GRUB  version' "$out/$name.out"
  check "$name: GRUB's banner" $?
  grep -A1 -x 'grub> echo grub-alive' "$out/$name.out" | grep -qx 'grub-alive'
  check "$name: the prompt runs a command" $?
  grep -A1 -x 'grub> exit' "$out/$name.out" | grep -qx 'Shell> exit'
  check "$name: exit returns to the shell" $?
  [ $fail = 0 ] || { echo "--- transcript"; tail -20 "$out/$name.out"; echo "--- stderr"; cat "$out/$name.err"; }
}

run acpi
run pit --machine "$out/no-acpi.ini"

# GRUB's lsacpi reads the tables from the configuration table and checks
# their checksums: an image with that module, made by grub-mkimage of
# grub-common (x86-64 only: the tables describe a PC).
[ "$ARCH" = x64 ] || exit $fail
tools=build/clients/grub-common
if ! why=$(tests/system/clients/fetch_deb.sh grub-common "$tools"); then
  echo "skip: GRUB lsacpi: $why"
  exit $fail
fi
if ! "$tools/usr/bin/grub-mkimage" -d "$cache/usr/lib/grub/x86_64-efi" -O x86_64-efi -p / \
     -o "$out/fs0/grubacpi.efi" lsacpi echo minicmd >"$out/mkimage.log" 2>&1; then
  echo "skip: GRUB lsacpi: grub-mkimage failed: $(tail -1 "$out/mkimage.log")"
  exit $fail
fi
printf 'fs0:\\grubacpi.efi\nlsacpi -2\nexit\nexit\n' >"$out/lsacpi.in"
timeout 60 "$EMU" --virtual-clock --script --vars "$out/lsacpi.vars" --volume "$out/fs0" "$SHELL_EFI" -nostartup \
  <"$out/lsacpi.in" >"$out/lsacpi.out" 2>"$out/lsacpi.err"
rc=$?
check "lsacpi: exit status 0 (got $rc)" $([ $rc = 0 ]; echo $?)
for table in 'RSDPv2 signature:RSD PTR  chksum:.. (valid)' 'len=36 chksum=.. (valid) XSDT=' \
             'XSDT   52B rev=1 chksum=0x.. (valid) OEM=VERDNT VERDEMU' 'FACP  276B rev=6 chksum=0x.. (valid)' \
             'APIC   90B rev=4 chksum=0x.. (valid)' '  IOAPIC ID=01 address=fec00000 GSI=00000000'; do
  grep -q "^$table" "$out/lsacpi.out"
  check "lsacpi: $table" $?
done
! grep -q 'invalid' "$out/lsacpi.out"
check "lsacpi: no invalid checksum" $?
exit $fail
