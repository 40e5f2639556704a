#!/usr/bin/env bash
# The terminal front end under a pseudo-terminal (terminal_front_end.py).
set -u
cd "$(dirname "$0")/../../.."
case "$(uname -m)" in x86_64) ARCH=x64 ;; aarch64) ARCH=aarch64 ;; *) echo "unknown host"; exit 1 ;; esac
exec python3 tests/system/emulator/terminal_front_end.py "${UEFI_EMU:-build/bin/uefi-emu}" \
  "build/$ARCH/tests/app_probe.efi"
