#!/usr/bin/env bash
# dmpstore and setvar: the transcripts of setvar.cases and dmpstore.cases
# (hostile save files in fs0/, written by make_fixtures.py), then the checks
# made on the host from the emulator's store file and the save files
# (store_checks.py).
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
case "$(uname -m)" in x86_64) ARCH=x64 ;; aarch64) ARCH=aarch64 ;; *) echo "unknown host"; exit 1 ;; esac
fail=0
python3 "$root/tests/system/run.py" "$@" "$here/setvar.cases" "$here/dmpstore.cases" || fail=1
python3 "$here/store_checks.py" "$root/build/bin/uefi-emu" "$root/build/$ARCH/Shell.efi" || fail=1
exit $fail
