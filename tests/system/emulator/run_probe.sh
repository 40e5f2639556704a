#!/usr/bin/env bash
# Boots the test application (with the test driver) in script mode on the
# virtual clock and compares its transcript; then checks that the driver is
# unloaded without leaks at the normal end and when input runs out, and the
# exit-status mapping.
set -u
cd "$(dirname "$0")/../../.."
EMU=${UEFI_EMU:-build/bin/uefi-emu}
case "$(uname -m)" in x86_64) ARCH=x64 ;; aarch64) ARCH=aarch64 ;; *) echo "unknown host"; exit 1 ;; esac
IMG=build/$ARCH/tests
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
check() { # description, condition result
  if [ "$2" = 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}

"$EMU" --virtual-clock --fail-on-leak --driver "$IMG/drv_probe.efi" "$IMG/app_probe.efi" \
  </dev/null >"$out/probe.out" 2>"$out/probe.err"
rc=$?
diff -u tests/system/emulator/probe.expected "$out/probe.out"
check "probe transcript" $?
check "probe exit status 0 (got $rc)" $([ $rc = 0 ]; echo $?)
grep -q '^uefi-emu: reset: shutdown, status 0x0$' "$out/probe.err"
check "reset line on stderr" $?
! grep -q 'leak' "$out/probe.err"
check "no leak report" $?

# Normal end: the boot image returns EFI_WARN_STALE_DATA (5); the driver's
# Unload then runs and leaves nothing behind.
"$EMU" --virtual-clock --fail-on-leak --driver "$IMG/drv_probe.efi" "$IMG/app_probe.efi" quick \
  </dev/null >"$out/quick.out" 2>"$out/quick.err"
rc=$?
check "quick exit status 5 (got $rc)" $([ $rc = 5 ]; echo $?)
grep -q '^drv_probe: unloaded' "$out/quick.out"
check "driver unloaded at the end" $?

# Input exhausted (stdin ends while the image waits for a key): the boot image
# is abandoned, the driver still stopped and unloaded before the services go.
"$EMU" --virtual-clock --fail-on-leak --driver "$IMG/drv_probe.efi" "$IMG/app_probe.efi" keys \
  </dev/null >"$out/eof.out" 2>"$out/eof.err"
rc=$?
check "input exhausted exit status 122 (got $rc)" $([ $rc = 122 ]; echo $?)
[ "$(grep '^drv_probe: \(stopped\|unloaded\)' "$out/eof.out" | tr '\n' ' ')" = "drv_probe: stopped drv_probe: unloaded " ]
check "driver stopped, then unloaded, at input exhausted" $?
# The same with the IPv4 driver bound to a card: its managed-network children
# go before the network services do; nothing but the reason on stderr.
if [ -f "build/$ARCH/Netfour.efi" ] && [ -f "build/$ARCH/Shell.efi" ]; then
  "$EMU" --virtual-clock --fail-on-leak --driver "build/$ARCH/Netfour.efi" --nic hub:a "build/$ARCH/Shell.efi" \
    -nostartup -nomap </dev/null >"$out/eof-net.out" 2>"$out/eof-net.err"
  rc=$?
  check "input exhausted with the IPv4 driver: exit status 122 (got $rc)" $([ $rc = 122 ]; echo $?)
  [ "$(cat "$out/eof-net.err")" = "uefi-emu: input exhausted" ]
  check "input exhausted with the IPv4 driver: no other message" $?
fi

# An application started from the shell: the shell takes its parameters off
# the handle after StartImage returned (the image is unloaded by then), a
# correct order about which the emulator says nothing.
if [ -f "build/$ARCH/Shell.efi" ]; then
  "$EMU" --virtual-clock --fail-on-leak "build/$ARCH/Shell.efi" -nomap -noversion -nostartup \
    -_exit 'fs0:\tests\app_probe.efi' quick </dev/null >"$out/app.out" 2>"$out/app.err"
  rc=$?
  check "application from the shell: exit status 5 (got $rc)" $([ $rc = 5 ]; echo $?)
  grep -q '^probe: quick' "$out/app.out"
  check "application from the shell: it ran" $?
  [ ! -s "$out/app.err" ]
  check "application from the shell: nothing on stderr ($(head -c 200 "$out/app.err"))" $?
fi

# A leak with --fail-on-leak.
"$EMU" --virtual-clock --fail-on-leak "$IMG/app_probe.efi" leak </dev/null >"$out/leak.out" 2>"$out/leak.err"
rc=$?
check "leak exit status 123 (got $rc)" $([ $rc = 123 ]; echo $?)
grep -q '^uefi-emu: leak: image app_probe.efi: 1 pool blocks, 24 bytes' "$out/leak.err"
check "leak line" $?

# A crashing image: what it printed is out, then the crash line and 126
# (the sanitizer build leaves crashes to the sanitizer).
"$EMU" "$IMG/app_probe.efi" crash </dev/null >"$out/crash.out" 2>"$out/crash.err"
rc=$?
if grep -q Sanitizer "$out/crash.err"; then
  echo "skip: crash report (sanitizer build)"
else
  check "crash exit status 126 (got $rc)" $([ $rc = 126 ]; echo $?)
  grep -q '^probe: crashing$' "$out/crash.out"
  check "output before the crash kept" $?
  grep -Eq '^uefi-emu: crash: signal (11|7) at pc 0x[0-9a-f]+ \(app_probe\.efi\+0x[0-9a-f]+\), address 0x0$' \
    "$out/crash.err"
  check "crash line" $?
fi

# A foreign image is refused.
printf 'MZ' >"$out/bad.efi"
"$EMU" "$out/bad.efi" </dev/null >/dev/null 2>"$out/bad.err"
rc=$?
check "bad image exit status 121 (got $rc)" $([ $rc = 121 ]; echo $?)
grep -q 'cannot load' "$out/bad.err"
check "bad image message" $?
# An image for the other CPU is refused with a clear message.
other=build/aarch64/tests/app_probe.efi
[ "$ARCH" = aarch64 ] && other=build/x64/tests/app_probe.efi
if [ -f "$other" ]; then
  "$EMU" "$other" </dev/null >/dev/null 2>"$out/other.err"
  rc=$?
  check "foreign CPU exit status 121 (got $rc)" $([ $rc = 121 ]; echo $?)
  grep -q 'image is for machine type 0x' "$out/other.err"
  check "foreign CPU message" $?
fi
exit $fail
