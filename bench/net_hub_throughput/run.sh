#!/usr/bin/env bash
# Datagrams/s and MB/s through the IPv4 driver's Transmit and Receive over
# the emulator's in-process hub (two cards, one child on each), next to the
# Linux kernel moving the same sizes between the ends of a veth pair in two
# namespaces, in the same run. Ratio = emulator / Linux (target >= 1.0).
# Each round measures every size on both sides back to back (the emulator,
# then Linux), so both see the same machine load; the table gives the
# medians over ROUNDS rounds, and as ratio the median of the rounds' ratios.
# Needs root for the namespaces; 198.18.0.0/15 only.
#   SIZES="64 512 ..." COUNT=N ROUNDS=N run.sh
set -u
cd "$(dirname "$0")/../.."
EMU=build/bin/uefi-emu LINUX=build/bin/bench/bench_net_linux_udp
DRV=build/x64/Netfour.efi APP=build/x64/tests/app_nettest.efi
[ "$(uname -m)" = aarch64 ] && DRV=build/aarch64/Netfour.efi APP=build/aarch64/tests/app_nettest.efi
[ "$(id -u)" -eq 0 ] || { echo "net_hub_throughput: skipped (not root)"; exit 0; }
for f in $EMU $LINUX $DRV $APP; do [ -e $f ] || { echo "net_hub_throughput: $f not built"; exit 1; }; done
A=nbA$$ B=nbB$$ VARS=$(mktemp -u /tmp/netbench.XXXXXX)
trap 'ip netns del $A 2>/dev/null; ip netns del $B 2>/dev/null; rm -f $VARS' EXIT
ip netns add $A && ip netns add $B
ip -n $A link add v0 type veth peer name v1 netns $B
ip -n $A addr add 198.18.21.1/24 dev v0 && ip -n $A link set v0 up && ip -n $A link set lo up
ip -n $B addr add 198.18.21.2/24 dev v1 && ip -n $B link set v1 up && ip -n $B link set lo up
SIZES=${SIZES:-"64 512 1472 8000 30000"}
COUNT=${COUNT:-20000}
ROUNDS=${ROUNDS:-5}
# "DATAGRAMS_PER_S KB_PER_S" from a result line of either side.
rates() { sed -nE 's/.*: ([0-9]+) datagrams\/s ([0-9]+) KB\/s.*/\1 \2/p'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
m() { tr ' ' '\n' <<<"$1" | grep . | median; }  # median of a list of words
declare -A ed ek ld lk rr
for _ in $(seq "$ROUNDS"); do
  for s in $SIZES; do
    e=$(timeout 300 $EMU --script --no-watchdog --vars $VARS --nic hub:bench --nic hub:bench --driver $DRV $APP \
      child 198.18.20.1/24 udp peer 198.18.20.2/24 blast 198.18.20.2 $s $COUNT </dev/null | grep "blast $s bytes" | rates)
    l=$($LINUX $A 198.18.21.1 $B 198.18.21.2 $s $COUNT | rates)
    [ -n "$e" ] && [ -n "$l" ] || { echo "net_hub_throughput: size $s: no result"; exit 1; }
    read -r a b <<<"$e"; ed[$s]+="$a "; ek[$s]+="$b "
    read -r a b <<<"$l"; ld[$s]+="$a "; lk[$s]+="$b "
    rr[$s]+="$(echo "${e%% *} / $a" | bc -l) "
  done
done
printf "%-7s %14s %14s %14s %14s %7s\n" size "emu dgram/s" "linux dgram/s" "emu KB/s" "linux KB/s" ratio
for s in $SIZES; do
  printf "%-7s %14.0f %14.0f %14.0f %14.0f %7.2f\n" $s "$(m "${ed[$s]}")" "$(m "${ld[$s]}")" "$(m "${ek[$s]}")" \
    "$(m "${lk[$s]}")" "$(m "${rr[$s]}")"
done
