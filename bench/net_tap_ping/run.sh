#!/usr/bin/env bash
# Ping round-trip time over a TAP device: the test application in the
# emulator (IPv4 driver, ICMP child) pings the Linux kernel of a namespace
# through the TAP device, next to Linux ping from a second namespace to the
# same kernel over a veth pair, in the same run. Ratio = emulator / Linux
# (target <= 1.2). Needs root; 198.18.0.0/15 only.
set -u
cd "$(dirname "$0")/../.."
EMU=build/bin/uefi-emu
DRV=build/x64/Netfour.efi APP=build/x64/tests/app_nettest.efi
[ "$(uname -m)" = aarch64 ] && DRV=build/aarch64/Netfour.efi APP=build/aarch64/tests/app_nettest.efi
[ "$(id -u)" -eq 0 ] || { echo "net_tap_ping: skipped (not root)"; exit 0; }
COUNT=${COUNT:-200}
P=ntpP$$ Q=ntpQ$$ VARS=$(mktemp -u /tmp/netping.XXXXXX)
trap 'ip netns del $P 2>/dev/null; ip netns del $Q 2>/dev/null; rm -f $VARS' EXIT
ip netns add $P && ip netns add $Q
ip -n $P link set lo up
ip -n $P tuntap add dev tp0 mode tap && ip -n $P addr add 198.18.22.1/24 dev tp0 && ip -n $P link set tp0 up
ip -n $P link add pv0 type veth peer name qv1 netns $Q
ip -n $P addr add 198.18.23.1/24 dev pv0 && ip -n $P link set pv0 up
ip -n $Q addr add 198.18.23.2/24 dev qv1 && ip -n $Q link set qv1 up
emu=$(ip netns exec $P timeout 120 $EMU --script --no-watchdog --vars $VARS --nic tap:tp0 --driver $DRV $APP \
  child 198.18.22.2/24 icmp ping 198.18.22.1 1 56 ping 198.18.22.1 $COUNT 56 </dev/null | grep "ping $COUNT/")
lin=$(ip netns exec $Q ping -q -c $COUNT -i 0.002 -s 56 198.18.23.1 | grep rtt)
emu_us=$(echo "$emu" | sed -E 's/.*avg ([0-9]+) ns.*/\1/' | awk '{printf "%.1f", $1 / 1000}')
lin_us=$(echo "$lin" | awk -F/ '{printf "%.1f", $5 * 1000}')
printf "%-28s %10s\n" "" "avg RTT us"
printf "%-28s %10s\n" "emulator -> kernel (TAP)" "$emu_us"
printf "%-28s %10s\n" "linux -> kernel (veth)" "$lin_us"
printf "%-28s %10.2f\n" "ratio" "$(echo "$emu_us / $lin_us" | bc -l)"
