#!/usr/bin/env bash
# pci: the case tables (default machine, hostile configuration spaces) and
# the break case, then
# `pci B D F -i -_e` of every function compared field by field with
# `lspci -F -nnvvv` of the same configuration space (compare_lspci.py): the
# default machine's functions (dumped by app_pcismbios), this machine's own
# functions captured now (lspci -xxxx, BAR sizes from sysfs), and the set
# captured once and kept in captured/. A check whose tool or host data is
# missing is skipped with a message.
set -u
cd "$(dirname "$0")/../../.."
EMU=${UEFI_EMU:-build/bin/uefi-emu}
case "$(uname -m)" in x86_64) ARCH=x64 ;; aarch64) ARCH=aarch64 ;; *) echo "unknown host"; exit 1 ;; esac
SHELL_IMAGE=build/$ARCH/Shell.efi
APP=build/$ARCH/tests/app_pcismbios.efi
HERE=tests/system/debug_pci
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
check() { # description, status
  if [ "$2" = 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}

python3 tests/system/run.py "$HERE"/*.cases "$HERE"/break
check "pci case tables" $?

if ! command -v lspci >/dev/null; then
  echo "skip: lspci comparisons (pciutils not installed)"
  exit $fail
fi

# The default machine, its configuration spaces as app_pcismbios dumps them.
"$EMU" --virtual-clock "$APP" lspci </dev/null | tr -d '\r' |
  sed -n '/^--- lspci ---$/,/^--- end ---$/p' | sed '1d;$d' >"$out/default.lspci"
python3 "$HERE/compare_lspci.py" "$EMU" "$SHELL_IMAGE" "$APP" "$out/default.lspci"
check "default machine: pci -i agrees with lspci -F" $?

# This machine's functions, captured now.
if [ "$(id -u)" = 0 ] && lspci -xxxx >"$out/host.lspci" 2>/dev/null && [ -s "$out/host.lspci" ]; then
  {
    printf '[pci]\ndefault-devices = no\n[pci-root-bridge]\nbuses = 0-0xff\nio = 0-0xffff\n'
    printf 'memory = 0-0xffffffff\nmemory64 = 0x100000000-0xffffffffffff\n'
    grep -E '^([0-9a-f]{4}:)?[0-9a-f]{2}:[0-9a-f]{2}\.[0-7] ' "$out/host.lspci" | while read -r addr _; do
      printf '[pci-function]\ndump = host.lspci %s\n' "${addr#0000:}"
      res=/sys/bus/pci/devices/0000:${addr#0000:}/resource
      [ -r "$res" ] || continue
      i=0
      head -6 "$res" | while read -r start end flags; do
        if [ $((end)) -gt 0 ] && [ $((start)) -gt 0 ]; then printf 'bar%d = %d\n' $i $((end - start + 1)); fi
        i=$((i + 1))
      done
    done
  } >"$out/host.ini"
  python3 "$HERE/compare_lspci.py" "$EMU" "$SHELL_IMAGE" "$APP" "$out/host.lspci" "$out/host.ini"
  check "this machine's PCI functions: pci -i agrees with lspci -F" $?
else
  echo "skip: this machine's PCI functions (lspci -xxxx needs root and readable configuration space)"
fi

# The set captured once (a cloud VM's virtio functions).
python3 "$HERE/compare_lspci.py" "$EMU" "$SHELL_IMAGE" "$APP" "$HERE/captured/host.lspci" "$HERE/captured/machine.ini"
check "captured PCI functions: pci -i agrees with lspci -F" $?
exit $fail
