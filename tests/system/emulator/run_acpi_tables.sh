#!/usr/bin/env bash
# The ACPI tables as an image finds them (app_portio dump writes each one to
# its volume), judged by ACPICA's iasl: each disassembles (iasl -d) and the
# disassembly compiles again with no error or warning. The default machine
# and one with other [acpi] values. Skips without iasl (acpica-tools).
set -u
cd "$(dirname "$0")/../../.."
EMU=${UEFI_EMU:-build/bin/uefi-emu}
if [ "$(uname -m)" != x86_64 ]; then echo "skip: ACPI tables are built for x86-64 machines"; exit 0; fi
if ! command -v iasl >/dev/null; then echo "skip: ACPI tables: no iasl (acpica-tools)"; exit 0; fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
check() { # description, condition result
  if [ "$2" = 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}

judge() { # name, machine options...
  local name=$1 dir=$out/$1 t
  shift
  mkdir -p "$dir"
  cp build/x64/tests/app_portio.efi "$dir/"
  "$EMU" "$@" --virtual-clock --fail-on-leak --volume "$dir" "$dir/app_portio.efi" dump </dev/null >"$dir/run.out" 2>&1
  check "$name: tables dumped (status $?)" $(grep -qx 'dump: done' "$dir/run.out"; echo $?)
  for t in xsdt rsdt facp dsdt facs apic; do
    (cd "$dir" && iasl -d "$t.dat" >"$t.d.log" 2>&1 && iasl "$t.dsl" >"$t.c.log" 2>&1)
    local rc=$?
    grep -q ' 0 Errors, 0 Warnings' "$dir/$t.c.log" && [ $rc = 0 ]
    check "$name: $t disassembles and compiles cleanly" $?
    [ $fail = 0 ] || cat "$dir/$t.d.log" "$dir/$t.c.log"
  done
}

judge default
printf '[acpi]\noem-id = TESTCO\npm-base = 0x1000\npm-timer-bits = 32\nprocessors = 8\n' >"$out/other.ini"
judge other --machine "$out/other.ini"
grep -q 'PM Timer Block Address : 00001008' "$out/other/facp.dsl" && grep -q '32-bit PM Timer (V1) : 1' "$out/other/facp.dsl"
check "other: iasl reads the PM timer at 0x1008, 32 bits" $?
[ "$(grep -c 'Subtable Type : 00 \[Processor Local APIC\]' "$out/other/apic.dsl")" = 8 ]
check "other: iasl counts 8 local APICs" $?
exit $fail
