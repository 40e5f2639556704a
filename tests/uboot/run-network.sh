#!/usr/bin/env bash
# The network on U-Boot: the AArch64 driver images (Mnp.efi, Arp.efi,
# Dhcp4.efi, then Netfour.efi) loaded by startup.nsh, and the shell's
# ifconfig and ping against the Linux kernel and dnsmasq on a TAP device
# that qemu's virtio-net card is attached to: a DHCP lease, ping of the
# host (plain and 2000 bytes, fragmented both ways), and Linux pinging the
# machine while the shell waits at its prompt. Needs root, qemu, U-Boot,
# iproute2 and dnsmasq (skipped with a message otherwise). The TAP device
# is tagged with this script's PID and gets a /24 of 198.19.0.0/16 picked
# from it; everything started is stopped.
#   [CAPTURE=FILE] tests/uboot/run-network.sh
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD:-$root/build}/aarch64
skip() { echo "U-Boot network suite skipped: $*"; exit 0; }
[ "$(id -u)" = 0 ] || skip "needs root (a TAP device and dnsmasq)"
for t in qemu-system-aarch64 dnsmasq ip ping; do command -v "$t" >/dev/null || skip "$t is not installed"; done
[ -e "${UBOOT_BIN:-/usr/lib/u-boot/qemu_arm64/u-boot.bin}" ] || skip "U-Boot (u-boot-qemu) is not installed"
for f in Shell.efi Netfour.efi Mnp.efi Arp.efi Dhcp4.efi; do
  [ -e "$build/$f" ] || skip "$build/$f is not built (run make)"
done

work=$(mktemp -d /tmp/ubootnet.XXXXXX)
tap=ubn$$
net=198.19.$(($$ % 250 + 1))
host=$net.1 lease=$net.50
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  ip link del "$tap" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

ip tuntap add dev "$tap" mode tap || skip "cannot create a TAP device"
ip addr add "$host/24" dev "$tap" && ip link set "$tap" up || { echo "FAIL: TAP device $tap"; exit 1; }
# One address in the range: the lease is known in advance.
dnsmasq --no-daemon --port=0 --interface="$tap" --bind-interfaces --dhcp-authoritative \
  --dhcp-range="$lease,$lease,255.255.255.0,10m" --dhcp-leasefile="$work/leases" \
  --pid-file="$work/dnsmasq.pid" >"$work/dnsmasq.log" 2>&1 &
pids+=($!)

# CAPTURE=FILE: the TAP device's frames go to FILE (tshark), to look into a failure.
if [ -n "${CAPTURE:-}" ] && command -v tshark >/dev/null; then
  tshark -q -i "$tap" -w "$CAPTURE" >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
fi

# Lines typed at the prompts; the last one is the cue for the kernel's ping,
# which runs while the shell waits at its prompt after it.
cat >"$work/input" <<INPUT
ifconfig -s eth0 dhcp
stall 2000000
ifconfig -l eth0
ping -n 3 $host
ping -n 3 -l 2000 $host
echo waiting-at-the-prompt
INPUT

# The kernel pings once the cue shows on the serial console.
(
  for _ in $(seq 600); do
    grep -q "^waiting-at-the-prompt" "$work/serial" 2>/dev/null && break
    sleep 0.1
  done
  ping -c 3 -i 0.5 -W 2 "$lease" >"$work/linux-ping" 2>&1
) &
pinger=$!
pids+=($pinger)

"$here/run-image.sh" -t 120 -n "tap,ifname=$tap,script=no,downscript=no" -v -S 1 -P 6 \
  -f "$here/network/startup.nsh" -f "$build/Mnp.efi" -f "$build/Arp.efi" -f "$build/Dhcp4.efi" \
  -f "$build/Netfour.efi" -i "$work/input" "$build/Shell.efi" >"$work/transcript" 2>"$work/serial"
status=$?
wait "$pinger" 2>/dev/null

failed=0
expect() { # FILE PATTERN WHAT
  grep -Eq -- "$2" "$1" && return 0
  echo "    missing: $3 (/$2/ in $(basename "$1"))"
  failed=1
}
[ "$status" = 6 ] || { echo "    the run ended with status $status, not at the prompt"; failed=1; }
expect "$work/dnsmasq.log" "DHCPACK\\($tap\\) $lease " "dnsmasq's lease"
expect "$work/transcript" "^ipv4 address : $lease\$" "the leased address in ifconfig -l"
expect "$work/transcript" "^default gateway: $host\$" "the gateway from the lease"
expect "$work/transcript" "^16 bytes from $host : icmp_seq=3 " "the third plain reply"
expect "$work/transcript" "^3 packets transmitted, 3 received, 0% packet loss" "three plain replies"
expect "$work/transcript" "^2000 bytes from $host : icmp_seq=3 " "the third 2000-byte reply"
[ "$(grep -c '^3 packets transmitted, 3 received, 0% packet loss' "$work/transcript")" = 2 ] ||
  { echo "    missing: three replies of 2000 bytes"; failed=1; }
expect "$work/linux-ping" "3 packets transmitted, 3 received, 0% packet loss" "Linux's ping of the machine"
if [ "$failed" = 0 ]; then
  echo "U-Boot network suite: pass (lease, ping, ping -l 2000, Linux's ping at the prompt)"
  exit 0
fi
echo "U-Boot network suite: FAIL"
echo "--- transcript"; cat "$work/transcript"
echo "--- dnsmasq"; cat "$work/dnsmasq.log"
echo "--- Linux ping"; cat "$work/linux-ping" 2>/dev/null
exit 1
