#!/usr/bin/env bash
# smbiosview: the case tables (default machine, one entry point alone,
# damaged and unusual tables), then `smbiosview -t N` of every structure
# compared field by field with `dmidecode --from-dump` of the same table
# (compare_dmidecode.py): the default machine's two tables (dumped by
# app_pcismbios), the tables of the cases, this machine's own table when its
# firmware exposes one (/sys/firmware/dmi/tables), and the tables captured
# once and kept in captured/. A check whose tool or host data is missing is
# skipped with a message.
set -u
cd "$(dirname "$0")/../../.."
EMU=${UEFI_EMU:-build/bin/uefi-emu}
case "$(uname -m)" in x86_64) ARCH=x64 ;; aarch64) ARCH=aarch64 ;; *) echo "unknown host"; exit 1 ;; esac
SHELL_IMAGE=build/$ARCH/Shell.efi
APP=build/$ARCH/tests/app_pcismbios.efi
HERE=tests/system/debug_smbios
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
check() { # description, status
  if [ "$2" = 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}
compare() { # description, dump, options
  python3 "$HERE/compare_dmidecode.py" "$EMU" "$SHELL_IMAGE" "$2" "${@:3}"
  check "$1: smbiosview -t N agrees with dmidecode --from-dump" $?
}

python3 tests/system/run.py "$HERE"/*.cases "$HERE"/break
check "smbiosview case tables" $?

if ! command -v dmidecode >/dev/null; then
  echo "skip: dmidecode comparisons (dmidecode not installed)"
  exit $fail
fi

"$EMU" --virtual-clock "$APP" smbios </dev/null | tr -d '\r' >"$out/app.out"
for k in smbios smbios3; do
  sed -n "/^--- $k ---\$/,/^--- end ---\$/p" "$out/app.out" | sed '1d;$d' | xxd -r -p >"$out/$k.bin"
  compare "default machine ($k entry point)" "$out/$k.bin"
done
"$EMU" --virtual-clock --machine "$HERE/more_types/machine.ini" "$APP" smbios </dev/null | tr -d '\r' |
  sed -n '/^--- smbios3 ---$/,/^--- end ---$/p' | sed '1d;$d' | xxd -r -p >"$out/more_types.bin"
compare "less common types (more_types/machine.ini)" "$out/more_types.bin"
compare "table large_64" "$HERE/tables/large_64/table.bin"
compare "table version_2_3 (fields of 2.4 left out)" "$HERE/tables/version_2_3/table.bin" --absent-ok

# This machine's table, as Linux exposes it.
dmi=/sys/firmware/dmi/tables
if [ -r "$dmi/DMI" ] && [ -r "$dmi/smbios_entry_point" ]; then
  ep=$(wc -c <"$dmi/smbios_entry_point")
  { cat "$dmi/smbios_entry_point"; head -c $((0x20 - ep)) /dev/zero; cat "$dmi/DMI"; } >"$out/host.bin"
  python3 - "$out/host.bin" <<'PY'
import struct, sys
# The entry point's table address: 0x20, where the dump holds the table.
p = sys.argv[1]
d = bytearray(open(p, "rb").read())
if d[:5] == b"_SM3_":
    d[0x10:0x18] = struct.pack("<Q", 0x20)
    d[5] = 0; d[5] = (-sum(d[:d[6]])) & 0xFF
else:
    d[0x18:0x1C] = struct.pack("<I", 0x20)
    d[0x15] = 0; d[0x15] = (-sum(d[0x10:d[5]])) & 0xFF
    d[4] = 0; d[4] = (-sum(d[:d[5]])) & 0xFF
open(p, "wb").write(d)
PY
  compare "this machine's SMBIOS table" "$out/host.bin"
else
  echo "skip: this machine's SMBIOS table (no readable $dmi)"
fi

for f in "$HERE"/captured/*.bin; do
  [ -e "$f" ] || continue
  compare "captured table $(basename "$f")" "$f"
done
exit $fail
