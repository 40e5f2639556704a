#!/usr/bin/env bash
# Ping round-trip time over a TAP device: the test application in the
# emulator (IPv4 driver, ICMP child) pings the Linux kernel of a namespace
# through the TAP device, next to Linux ping from a second namespace to the
# same kernel over a veth pair, in the same run. Ratio = emulator / Linux
# (target <= 1.2). Needs root; 198.18.0.0/15 only.
#
# Same pattern on both sides: COUNT echo requests of 56 bytes, each reply
# printed, the next request PACE_US after the previous one (ping -i), once
# with ping's smallest unprivileged interval (2 ms) and once back to back.
# The mean is taken over the printed replies on both sides (ping's summary
# truncates to whole microseconds). Every side waits out the pace the same
# way: iputils ping spins (sched_yield, non-blocking reads) when the next
# request is due within a scheduler tick, the emulator's Stall spins up to
# 4 ms, and bench_net_ping_peers spins up to 4 ms.
#
# iputils ping stops its clock at the kernel's receive timestamp of the
# reply; the emulator's ping (and bench_net_ping_peers) stop theirs once the
# program has the reply. Two more references are printed so the figures can
# be read apart: Linux's own stack timed in the program (ICMP socket, veth),
# and a program that writes echo requests straight to a TAP device (the
# kernel's TAP path alone: the floor for any TAP user).
#   RUNS=N (default 3): runs per row, median shown; COUNT (default 500).
#   BASELINE_EMU=PATH: one more row and ratio, another uefi-emu binary (an
#   earlier build) run alike in the same rounds, for before/after figures.
set -u
cd "$(dirname "$0")/../.."
EMU=build/bin/uefi-emu PEERS=build/bin/bench/bench_net_ping_peers
BASE=${BASELINE_EMU:-}
DRV=build/x64/Netfour.efi APP=build/x64/tests/app_nettest.efi
[ "$(uname -m)" = aarch64 ] && DRV=build/aarch64/Netfour.efi APP=build/aarch64/tests/app_nettest.efi
[ "$(id -u)" -eq 0 ] || { echo "net_tap_ping: skipped (not root)"; exit 0; }
COUNT=${COUNT:-500} RUNS=${RUNS:-3}
P=ntpP$$ Q=ntpQ$$ VARS=$(mktemp -u /tmp/netping.XXXXXX) OUT=$(mktemp /tmp/netping.XXXXXX.out)
trap 'ip netns del $P 2>/dev/null; ip netns del $Q 2>/dev/null; rm -f $VARS $OUT' EXIT
ip netns add $P && ip netns add $Q
ip -n $P link set lo up
ip -n $P tuntap add dev tp0 mode tap && ip -n $P addr add 198.18.22.1/24 dev tp0 && ip -n $P link set tp0 up
ip -n $P link add pv0 type veth peer name qv1 netns $Q
ip -n $P addr add 198.18.23.1/24 dev pv0 && ip -n $P link set pv0 up
ip -n $Q addr add 198.18.23.2/24 dev qv1 && ip -n $Q link set qv1 up
ip netns exec $Q sysctl -qw net.ipv4.ping_group_range="0 0"

ns_of() { sed -E 's/.*avg ([0-9]+) ns.*/\1/' | awk '{printf "%.2f", $1 / 1000}'; }
emu() {  # PACE_US [EMULATOR] -> avg us
  ip netns exec $P timeout 120 "${2:-$EMU}" --script --no-watchdog --vars $VARS --nic tap:tp0 --driver $DRV $APP \
    child 198.18.22.2/24 icmp ping 198.18.22.1 1 56 pace "$1" ping 198.18.22.1 $COUNT 56 </dev/null >$OUT
  grep "ping $COUNT/$COUNT" $OUT | ns_of
}
linux_ping() {  # PACE_US -> avg us over the replies
  ip netns exec $Q ping -c $COUNT -i "$(echo "$1 / 1000000" | bc -l)" -s 56 198.18.23.1 >$OUT
  grep -oE 'time=[0-9.]+' $OUT | awk -F= '{s += $2; n++} END {if (n == '$COUNT') printf "%.2f", s / n * 1000}'
}
baseline() { emu "$1" "$BASE"; }
linux_socket() { ip netns exec $Q $PEERS socket 198.18.23.1 $COUNT 56 "$1" | grep "ping $COUNT/$COUNT" | ns_of; }
raw_tap() { ip netns exec $P $PEERS tap tp0 198.18.22.3 198.18.22.1 $COUNT 56 "$1" | grep "ping $COUNT/$COUNT" | ns_of; }
median() { printf "%s\n" "$@" | sort -n | awk '{v[NR] = $1} END {print NR ? v[int((NR + 1) / 2)] : "-"}'; }

printf "%-44s %12s %12s\n" "avg RTT us (median of $RUNS runs)" "pace 2 ms" "back to back"
# Rows take turns within each round, so a change in the host's load falls
# on every row alike.
declare -A R V
ROWS="emu linux_ping linux_socket raw_tap"
[ -n "$BASE" ] && ROWS="emu baseline linux_ping linux_socket raw_tap"
for pace in 2000 0; do
  for _ in $(seq "$RUNS"); do
    for row in $ROWS; do x=$($row $pace); [ -n "$x" ] && V[$row.$pace]+=" $x"; done
  done
  for row in $ROWS; do R[$row.$pace]=$(median ${V[$row.$pace]:-}); done
done
line() { printf "%-44s %12s %12s\n" "$1" "${R[$2.2000]}" "${R[$2.0]}"; }
line "emulator -> kernel (TAP)" emu
[ -n "$BASE" ] && line "baseline emulator -> kernel (TAP)" baseline
line "linux ping -> kernel (veth)" linux_ping
line "linux ICMP socket, program-timed (veth)" linux_socket
line "raw TAP writer, program-timed (floor)" raw_tap
ratio() { awk -v a="${R[$1.$3]}" -v b="${R[$2.$3]}" 'BEGIN {if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else printf "-"}'; }
printf "%-44s %12s %12s\n" "ratio emulator / linux ping" "$(ratio emu linux_ping 2000)" "$(ratio emu linux_ping 0)"
printf "%-44s %12s %12s\n" "ratio emulator / linux program-timed" "$(ratio emu linux_socket 2000)" "$(ratio emu linux_socket 0)"
printf "%-44s %12s %12s\n" "ratio emulator / raw TAP floor" "$(ratio emu raw_tap 2000)" "$(ratio emu raw_tap 0)"
if [ -n "$BASE" ]; then
  printf "%-44s %12s %12s\n" "ratio baseline / linux ping" "$(ratio baseline linux_ping 2000)" "$(ratio baseline linux_ping 0)"
  printf "%-44s %12s %12s\n" "ratio baseline / linux program-timed" "$(ratio baseline linux_socket 2000)" "$(ratio baseline linux_socket 0)"
fi
