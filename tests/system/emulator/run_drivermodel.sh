#!/usr/bin/env bash
# The sample drivers (tests/images/drv_sample*) loaded by a machine
# description, shown by app_drivermodel in script mode on the virtual clock:
# drivers, component names, the bus and its children, diagnostics,
# configuration, connect and disconnect, unload; then the setup form opened,
# changed and saved by typed keys (first boot), and seen again, changed and
# discarded (second boot, same variable store). Transcripts are compared
# with drivermodel/expected.N; the drivers must unload without leaks. A
# machine without the form browser gives the app's refusal.
set -u
cd "$(dirname "$0")/../../.."
EMU=${UEFI_EMU:-build/bin/uefi-emu}
case "$(uname -m)" in x86_64) ARCH=x64 ;; aarch64) ARCH=aarch64 ;; *) echo "unknown host"; exit 1 ;; esac
IMG=$PWD/build/$ARCH/tests
DIR=tests/system/emulator/drivermodel
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
check() { # description, condition result
  if [ "$2" = 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}

{
  echo "[boot]"
  for d in samplebus samplediag samplecfg sampleform sampleplain; do echo "driver = $IMG/drv_$d.efi"; done
} >"$out/drivers.ini"

for boot in 1 2; do
  "$EMU" --script --virtual-clock --fail-on-leak --vars "$out/store.vars" --machine "$out/drivers.ini" \
    "$IMG/app_drivermodel.efi" <"$DIR/input.$boot" >"$out/out.$boot" 2>"$out/err.$boot"
  rc=$?
  diff -u "$DIR/expected.$boot" "$out/out.$boot"
  check "boot $boot transcript" $?
  check "boot $boot exit status 0 (got $rc)" $([ $rc = 0 ]; echo $?)
  [ ! -s "$out/err.$boot" ] || cat "$out/err.$boot"
  check "boot $boot nothing on stderr" $([ ! -s "$out/err.$boot" ]; echo $?)
done

# Without the form browser the form cannot be shown: the app says so.
cat "$out/drivers.ini" - >"$out/nobrowser.ini" <<'INI'
[protocols]
form-browser = no
INI
"$EMU" --script --virtual-clock --fail-on-leak --vars "$out/store2.vars" --machine "$out/nobrowser.ini" \
  "$IMG/app_drivermodel.efi" </dev/null >"$out/out.nb" 2>"$out/err.nb"
rc=$?
check "no form browser: exit status 14 (got $rc)" $([ $rc = 14 ]; echo $?)
grep -q '^no configuration routing, form browser or HII database$' "$out/out.nb"
check "no form browser: the app's message" $?

exit $fail
