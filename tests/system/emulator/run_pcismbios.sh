#!/usr/bin/env bash
# PCI and SMBIOS of the emulator, shown by app_pcismbios and judged by the
# real decoders: the report of the default machine against its expected
# transcript; the configuration spaces decoded by `lspci -F` and the SMBIOS
# tables by `dmidecode --from-dump`, against what the machine describes;
# this host's PCI functions (lspci -xxxx, sysfs BAR sizes) and SMBIOS table
# (/sys/firmware/dmi/tables) replayed through the dump loaders; hostile
# dumps refused with FILE:LINE or served without harm. A check whose tool
# or host data is missing is skipped with a message.
set -u
cd "$(dirname "$0")/../../.."
EMU=${UEFI_EMU:-build/bin/uefi-emu}
case "$(uname -m)" in x86_64) ARCH=x64 ;; aarch64) ARCH=aarch64 ;; *) echo "unknown host"; exit 1 ;; esac
APP=build/$ARCH/tests/app_pcismbios.efi
HERE=tests/system/emulator/pcismbios
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
check() { # description, condition result
  if [ "$2" = 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}
run() { # name, emulator arguments... (stdout: out/NAME.out without CRs)
  local name=$1
  shift
  "$EMU" --virtual-clock --fail-on-leak "$@" </dev/null >"$out/$name.raw" 2>"$out/$name.err"
  local rc=$?
  tr -d '\r' <"$out/$name.raw" >"$out/$name.out"
  return $rc
}
section() { # file, marker: the lines between "--- MARKER ---" and "--- end ---"
  sed -n "/^--- $2 ---\$/,/^--- end ---\$/p" "$1" | sed '1d;$d'
}
contains_all() { # wanted-lines file, text file: every wanted line is a line of the text
  local missing=0
  [ -s "$1" ] || { echo "  no wanted lines in $1"; return 1; }
  while IFS= read -r line; do
    [ -z "$line" ] && continue
    grep -qxF -- "$line" "$2" || { echo "  missing: $line"; missing=1; }
  done <"$1"
  return $missing
}

# The default machine.
run report "$APP"
rc=$?
diff -u tests/system/emulator/pcismbios.expected "$out/report.out"
check "report of the default machine" $?
check "report exit status 0 (got $rc)" $([ $rc = 0 ]; echo $?)

run lspci "$APP" lspci
section "$out/lspci.out" lspci >"$out/emu.lspci"
run smbios "$APP" smbios
for k in smbios smbios3; do section "$out/smbios.out" $k | xxd -r -p >"$out/$k.bin"; done

if command -v lspci >/dev/null; then
  lspci -F "$out/emu.lspci" -n >"$out/emu.n" 2>/dev/null
  diff -u "$HERE/lspci-n.expected" "$out/emu.n"
  check "lspci -F: vendor, device and class of every function" $?
  lspci -F "$out/emu.lspci" -vv 2>/dev/null | sed 's/^\t*//' >"$out/emu.vv"
  contains_all "$HERE/lspci-vv.wanted" "$out/emu.vv"
  check "lspci -F -vv: BARs, windows, ROM and capabilities as described" $?
else
  echo "skip: lspci -F checks (pciutils not installed)"
fi

if command -v dmidecode >/dev/null; then
  for k in smbios smbios3; do
    dmidecode --from-dump "$out/$k.bin" >"$out/$k.dmi" 2>&1
    sed 's/^\t*//' "$out/$k.dmi" >"$out/$k.dmi.flat"
    contains_all "$HERE/dmidecode.wanted" "$out/$k.dmi.flat"
    check "dmidecode --from-dump ($k entry point): the structures as described" $?
    ! grep -qi "invalid\|checksum\|wrong\|truncated" "$out/$k.dmi"
    check "dmidecode ($k): no complaint about the entry point or table" $?
  done
  grep -q "^SMBIOS 3.3.0 present" "$out/smbios3.dmi" && grep -q "^SMBIOS 3.3 present" "$out/smbios.dmi"
  check "dmidecode sees both entry points' version" $?
else
  echo "skip: dmidecode checks (dmidecode not installed)"
fi

# Round trip: the emulator's own table replayed as a dmidecode dump gives
# the same dump back.
printf '[smbios]\ndump = %s\n' "$out/smbios3.bin" >"$out/replay3.ini"
run replay3 --machine "$out/replay3.ini" "$APP" smbios
section "$out/replay3.out" smbios3 | xxd -r -p >"$out/replay3.bin"
cmp -s "$out/smbios3.bin" "$out/replay3.bin"
check "a dmidecode dump replayed gives the same dump" $?
! grep -q -- "--- smbios ---" "$out/replay3.out"
check "a replayed 64-bit table is published under its own entry point only" $?

# The sysfs pair (entry point file and table file) made from the same dump:
# the entry point keeps the address it had, as Linux shows it.
head -c 24 "$out/smbios3.bin" >"$out/smbios_entry_point"
tail -c +33 "$out/smbios3.bin" >"$out/DMI"
printf '[smbios]\nentry-point = smbios_entry_point\ntable = DMI\n' >"$out/pair.ini"
run pair --machine "$out/pair.ini" "$APP" smbios
section "$out/pair.out" smbios3 | xxd -r -p >"$out/pair.bin"
cmp -s "$out/smbios3.bin" "$out/pair.bin"
check "an entry-point and table pair replayed gives the same dump" $?

# This host's PCI functions through the lspci dump loader, with their BAR
# sizes from sysfs: lspci decodes the replay as it decodes the host.
if command -v lspci >/dev/null && [ "$(id -u)" = 0 ] && lspci -xxxx >"$out/host.lspci" 2>/dev/null &&
   [ -s "$out/host.lspci" ]; then
  {
    printf '[pci]\ndefault-devices = no\n[pci-root-bridge]\nbuses = 0-0xff\nio = 0-0xffff\n'
    printf 'memory = 0-0xffffffff\nmemory64 = 0x100000000-0xffffffffffff\n'
    grep -E '^[0-9a-f]{2}:[0-9a-f]{2}\.[0-7] ' "$out/host.lspci" | while read -r addr _; do
      printf '[pci-function]\ndump = host.lspci %s\n' "$addr"
      res=/sys/bus/pci/devices/0000:$addr/resource
      [ -r "$res" ] || continue
      i=0
      head -6 "$res" | while read -r start end flags; do
        if [ $((end)) -gt 0 ] && [ $((start)) -gt 0 ]; then printf 'bar%d = %d\n' $i $((end - start + 1)); fi
        i=$((i + 1))
      done
    done
  } >"$out/host.ini"
  run host --machine "$out/host.ini" "$APP" lspci
  rc=$?
  check "host replay boots (exit status $rc)" $([ $rc = 0 ]; echo $?)
  section "$out/host.out" lspci >"$out/host-emu.lspci"
  lspci -F "$out/host.lspci" -nnvvv 2>/dev/null >"$out/host.vvv"
  lspci -F "$out/host-emu.lspci" -nnvvv 2>/dev/null >"$out/host-emu.vvv"
  diff -u "$out/host.vvv" "$out/host-emu.vvv"
  check "host PCI functions replayed: lspci -F decodes them alike ($(grep -c '^[0-9a-f]' "$out/host.vvv") functions)" $?
  run hostreport --machine "$out/host.ini" "$APP" report
  sizes_ok=0
  for dev in /sys/bus/pci/devices/*; do
    addr=${dev##*/0000:}
    i=0
    while read -r start end flags; do
      if [ $((end)) -gt 0 ] && [ $((start)) -gt 0 ]; then
        want=$(printf '%x' $((end - start + 1)))
        awk -v a="0000:$addr" -v b="bar$i" -v w="$want" '
          $1 == a { inside = 1; next } /^[0-9a-f]{4}:/ { inside = 0 }
          inside && $1 == b { for (k = 1; k <= NF; k++) if ($k == "size" && $(k + 1) == w) found = 1 }
          END { exit !found }' "$out/hostreport.out" || { echo "  $addr bar$i: size $want not found"; sizes_ok=1; }
      fi
      i=$((i + 1))
    done < <(head -6 "$dev/resource")
  done
  check "host BAR sizes (sysfs) found by sizing the replayed BARs" $sizes_ok
else
  echo "skip: host PCI replay (needs lspci and root)"
fi

# This host's SMBIOS table through the sysfs-pair loader.
dmi=/sys/firmware/dmi/tables
if [ -r "$dmi/DMI" ] && [ -r "$dmi/smbios_entry_point" ] && command -v dmidecode >/dev/null; then
  printf '[smbios]\nentry-point = %s\ntable = %s\n' "$dmi/smbios_entry_point" "$dmi/DMI" >"$out/hostdmi.ini"
  run hostdmi --machine "$out/hostdmi.ini" "$APP" smbios
  section "$out/hostdmi.out" "smbios3\|smbios" | xxd -r -p >"$out/hostdmi.bin"
  dmidecode --from-dump "$out/hostdmi.bin" 2>/dev/null | sed '1,/^$/d' >"$out/hostdmi.dmi"
  dmidecode 2>/dev/null | sed '1,/^$/d' >"$out/host.dmi"
  diff -u "$out/host.dmi" "$out/hostdmi.dmi"
  check "host SMBIOS table replayed: dmidecode decodes it alike" $?
else
  echo "skip: host SMBIOS replay (no $dmi on this machine, or no dmidecode)"
fi

# Hostile and damaged input.
for c in "$HERE"/bad-*.ini; do
  name=$(basename "$c" .ini)
  cp "$HERE"/*.lspci "$HERE"/*.hex "$out"/ 2>/dev/null
  for h in "$out"/*.hex; do xxd -r -p "$h" >"${h%.hex}.bin"; done
  cp "$c" "$out/$name.ini"
  want=$(sed -n 's/^# want: //p' "$c")
  run "$name" --machine "$out/$name.ini" "$APP" report
  rc=$?
  case "$want" in
    refused*)
      msg=${want#refused }
      check "$name: refused with status 120 (got $rc)" $([ $rc = 120 ]; echo $?)
      grep -qF -- "$msg" "$out/$name.err"
      check "$name: message '$msg'" $?
      ;;
    served*)
      check "$name: served, the application ends normally (got $rc)" $([ $rc = 0 ]; echo $?)
      line=${want#served }
      grep -qF -- "$line" "$out/$name.out"
      check "$name: shows '$line'" $?
      ;;
  esac
done
exit $fail
