#!/usr/bin/env bash
# Real-peer network tests: the IPv4 driver in the emulator against the Linux
# kernel (TAP devices, namespaces), dnsmasq and a second emulator. The UDP
# pair runs everywhere; the rest needs root, iproute2, python3 and dnsmasq,
# and is skipped with a message otherwise. Every test creates and removes its
# own devices and namespaces, uses 198.18.0.0/15 only and stops what it starts.
#   [NET_SERVICES=images] tests/net/run.sh [CASE...]     (cases: udp_pair idle_prompt tap_ping
#                                   linux_ping big multicast icmp_error dhcp
#                                   gateway hostile_source shell_ping
#                                   ping_bad_replies shell_ifconfig_dhcp
#                                   shell_ifconfig_static shell_tftp
#                                   tftp_bad_server udp_mtftp_protocols)
set -u
cd "$(dirname "$0")/../.."
ROOT=$PWD
EMU=$ROOT/build/bin/uefi-emu
ARCH=x64
[ "$(uname -m)" = aarch64 ] && ARCH=aarch64
DRV=$ROOT/build/$ARCH/Netfour.efi
APP=$ROOT/build/$ARCH/tests/app_nettest.efi
PEER=$ROOT/tests/net/netpeer.py
# NET_SERVICES=images: the managed network, ARP and DHCP4 come from the
# driver images (Mnp.efi, Arp.efi, Dhcp4.efi) in place of the emulator's own.
EMUCMD=("$EMU")
if [ "${NET_SERVICES:-host}" = images ]; then
  EMUCMD+=(--net-drivers "$ROOT/build/$ARCH")
  [ -e "$ROOT/build/$ARCH/Mnp.efi" ] || { echo "network tests skipped: the driver images are not built (run make)"; exit 0; }
fi
WORK=$(mktemp -d /tmp/nettest.XXXXXX)
TAG=n$$
pids=()
waits=()  # short helpers that end by themselves: waited for, not stopped
links=()
namespaces=()
tables=()  # nftables tables (family name)
failed=()
passed=()

cleanup() {
  for p in "${waits[@]}"; do wait "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  for l in "${links[@]}"; do ip link del "$l" 2>/dev/null; done
  for n in "${namespaces[@]}"; do ip netns del "$n" 2>/dev/null; done
  for x in "${tables[@]}"; do nft delete table $x 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

for f in "$EMU" "$DRV" "$APP"; do
  [ -e "$f" ] || { echo "network tests skipped: $f is not built (run make)"; exit 0; }
done

# emu VARS NIC STEP... : runs the test application on the emulator with the driver.
emu() {
  local vars=$1 nic=$2; shift 2
  timeout 60 "${EMUCMD[@]}" --script --no-watchdog --vars "$WORK/$vars.vars" --nic "$nic" --driver "$DRV" "$APP" "$@" </dev/null
}
# bg NAME CMD... : starts CMD (a program, not a function: its pid is the one
# stopped) in the background, output in $WORK/NAME.out.
bg() {
  local name=$1; shift
  "$@" >"$WORK/$name.out" 2>&1 &
  pids+=($!)
}
# capture IFACE SECONDS [NETNS]: records IFACE's frames into $WORK/cap.txt in the
# background and returns once the capture is listening (it opens the file
# after binding), so that nothing sent afterwards is missed.
capture() {
  local iface=$1 seconds=$2 ns=${3:-}
  rm -f "$WORK/cap.txt"
  if [ -n "$ns" ]; then
    bg cap ip netns exec "$ns" python3 "$PEER" capture "$iface" "$WORK/cap.txt" "$seconds"
  else
    bg cap python3 "$PEER" capture "$iface" "$WORK/cap.txt" "$seconds"
  fi
  for _ in $(seq 100); do
    [ -e "$WORK/cap.txt" ] && return 0
    sleep 0.1
  done
  echo "    the capture on $iface did not start"
  return 1
}
# expect FILE PATTERN WHAT : checks a line of FILE matches PATTERN (grep -E).
expect() {
  if grep -Eq -- "$2" "$1"; then return 0; fi
  echo "    missing: $3 (/$2/ in $(basename "$1"))"
  return 1
}
result() { # name status
  if [ "$2" -eq 0 ]; then echo "--- $1: pass"; passed+=("$1"); else echo "--- $1: FAIL"; failed+=("$1"); fi
}
show() { sed 's/^/    | /' "$1"; }

# A TAP device with the Linux side at 198.18.X.1/24 in the root namespace.
make_tap() { # name third-octet
  ip tuntap add dev "$1" mode tap && links+=("$1") &&
    ip addr add "198.18.$2.1/24" dev "$1" && ip link set "$1" up
}

case_udp_pair() {
  local p=$((20000 + RANDOM % 20000)) ok=0
  bg a "${EMUCMD[@]}" --script --no-watchdog --vars "$WORK/ua.vars" --nic "udp:$p:$((p + 1))" --driver "$DRV" "$APP" \
    policy static addr 198.18.1.1/24 child 198.18.1.1/24 icmp serve 8
  sleep 1
  emu ub "udp:$((p + 1)):$p" policy static addr 198.18.1.2/24 child 198.18.1.2/24 icmp ping 198.18.1.1 3 1000 \
    >"$WORK/b.out" 2>&1
  expect "$WORK/b.out" "ping 3/3" "three replies from the other emulator" || ok=1
  [ $ok -eq 0 ] || show "$WORK/b.out"
  return $ok
}

case_tap_ping() {
  local t=${TAG}a ok=0
  make_tap $t 2 || return 1
  capture $t 8 || return 1
  emu tp tap:$t policy static addr 198.18.2.2/24 child 198.18.2.2/24 icmp ping 198.18.2.1 3 56 >"$WORK/e.out" 2>&1
  sleep 0.5
  expect "$WORK/e.out" "ping 3/3" "replies from the kernel delivered to the child" || ok=1
  expect "$WORK/cap.txt" " 198.18.2.2 198.18.2.1 proto=1 ttl=64 id=[0-9]+ df=0 mf=0 off=0 len=84 ihl=20 csum=ok icmp=8/0" \
    "a well-formed echo request on the wire" || ok=1
  local ids
  ids=$(grep -Eo "198.18.2.2 198.18.2.1 proto=1 ttl=64 id=[0-9]+" "$WORK/cap.txt" | sort -u | wc -l)
  [ "$ids" -ge 3 ] || { echo "    identification does not change between datagrams"; ok=1; }
  [ $ok -eq 0 ] || { show "$WORK/e.out"; show "$WORK/cap.txt"; }
  return $ok
}

case_linux_ping() {
  local t=${TAG}b ok=0
  make_tap $t 5 || return 1
  bg lp timeout 60 "${EMUCMD[@]}" --script --no-watchdog --vars "$WORK/lp.vars" --nic tap:$t --driver "$DRV" "$APP" \
    policy static addr 198.18.5.2/24 child 198.18.5.2/24 icmp serve 14
  sleep 2
  ping -c 3 -i 0.3 -W 2 198.18.5.2 >"$WORK/p1.out" 2>&1
  ping -c 2 -i 0.5 -W 3 -s 8000 198.18.5.2 >"$WORK/p2.out" 2>&1
  ping -c 2 -i 0.5 -W 2 -R 198.18.5.2 >"$WORK/p3.out" 2>&1
  ping -c 2 -i 0.5 -W 2 -T tsonly 198.18.5.2 >"$WORK/p4.out" 2>&1
  expect "$WORK/p1.out" " 0% packet loss" "plain ping answered" || { ok=1; show "$WORK/p1.out"; }
  expect "$WORK/p2.out" "8008 bytes from 198.18.5.2" "ping -s 8000 answered (both ways fragmented)" || { ok=1; show "$WORK/p2.out"; }
  ! grep -q "wrong data byte" "$WORK/p2.out" || { echo "    the fragmented reply's data differs from the request's"; ok=1; }
  expect "$WORK/p3.out" "bytes from 198.18.5.2" "ping with the record-route option answered" || { ok=1; show "$WORK/p3.out"; }
  expect "$WORK/p4.out" "bytes from 198.18.5.2" "ping with the timestamp option answered" || { ok=1; show "$WORK/p4.out"; }
  return $ok
}

udp_csum_errors() { awk '/^Udp:/ { if (h) print $8; h = 1 }' /proc/net/snmp; }

case_big() {
  local t=${TAG}c ok=0 csum0
  make_tap $t 6 || return 1
  csum0=$(udp_csum_errors)
  bg r python3 "$PEER" udp-recv 198.18.6.1 5555 12
  sleep 1 # the socket is bound before the datagram arrives (else: port unreachable)
  ( sleep 5; python3 "$PEER" udp-send 198.18.6.1 198.18.6.2 40000 30000 ) &
  waits+=($!)
  emu bg tap:$t policy static addr 198.18.6.2/24 child 198.18.6.2/24 udp udp 198.18.6.1 5555 30000 recv 10 \
    >"$WORK/e.out" 2>&1
  sleep 0.5
  expect "$WORK/r.out" "udp 30000 bytes from 198.18.6.2 pattern ok" "30 KB datagram arrived whole at Linux" || {
    ok=1
    echo "    kernel UDP checksum errors during the case: $(($(udp_csum_errors) - csum0))"
  }
  expect "$WORK/e.out" "received 30008 bytes from 198.18.6.1 proto 17 .*pattern ok" \
    "30 KB datagram from Linux arrived whole at the child" || ok=1
  [ $ok -eq 0 ] || { show "$WORK/e.out"; show "$WORK/r.out"; }
  return $ok
}

case_multicast() {
  local t=${TAG}d ok=0
  make_tap $t 7 || return 1
  capture $t 16 || return 1
  # The query comes while the child serves (8 s after its join).
  ( sleep 5; python3 "$PEER" igmp-query $t 198.18.7.1 ) &
  waits+=($!)
  emu mc tap:$t policy static addr 198.18.7.2/24 child 198.18.7.2/24 udp join 239.1.2.3 serve 8 leave 239.1.2.3 \
    serve 1 >"$WORK/e.out" 2>&1
  sleep 0.5
  expect "$WORK/e.out" "join: ok" "join through Groups" || ok=1
  expect "$WORK/cap.txt" " 198.18.7.2 239.1.2.3 proto=2 ttl=1 .* igmp=0x16 group=239.1.2.3" "IGMPv2 report on join" || ok=1
  local reports
  reports=$(grep -c "igmp=0x16 group=239.1.2.3" "$WORK/cap.txt")
  [ "$reports" -ge 2 ] || { echo "    no report answering the query ($reports reports)"; ok=1; }
  expect "$WORK/cap.txt" " 198.18.7.2 224.0.0.2 proto=2 .* igmp=0x17 group=239.1.2.3" "IGMPv2 leave" || ok=1
  [ $ok -eq 0 ] || { show "$WORK/e.out"; show "$WORK/cap.txt"; }
  return $ok
}

case_icmp_error() {
  local t=${TAG}e ok=0
  make_tap $t 8 || return 1
  emu ie tap:$t policy static addr 198.18.8.2/24 child 198.18.8.2/24 udp udp 198.18.8.1 9 16 recv 5 >"$WORK/e.out" 2>&1
  expect "$WORK/e.out" "icmp error type 3 code 3" "port unreachable delivered to the child" || { ok=1; show "$WORK/e.out"; }
  return $ok
}

case_dhcp() {
  local t=${TAG}f ok=0
  make_tap $t 9 || return 1
  bg dns dnsmasq --no-daemon --port=0 --interface=$t --bind-interfaces --except-interface=lo \
    --dhcp-range=198.18.9.100,198.18.9.150,255.255.255.0,1h --dhcp-option=3,198.18.9.1 \
    --dhcp-option=6,198.18.9.53,198.18.9.54 --dhcp-leasefile="$WORK/leases" --pid-file="$WORK/dnsmasq.pid" \
    --conf-file=/dev/null
  sleep 1
  emu dh tap:$t policy dhcp waitaddr 20 show child default icmp ping 198.18.9.1 2 56 >"$WORK/e.out" 2>&1
  expect "$WORK/e.out" "address 198.18.9.1([0-4][0-9]|50) mask 255.255.255.0" "leased address and mask in the interface info" || ok=1
  expect "$WORK/e.out" "route 0.0.0.0/0.0.0.0 via 198.18.9.1$" "default route via the lease's router" || ok=1
  expect "$WORK/e.out" "dns 198.18.9.53 198.18.9.54" "DNS servers from the lease" || ok=1
  expect "$WORK/e.out" "ping 2/2" "a UseDefaultAddress child works" || ok=1
  # The DHCP4 service binding appears 3 s after start: the driver waits for it.
  emu dl "tap:$t,dhcp4=after:3" policy dhcp waitaddr 20 show >"$WORK/late.out" 2>&1
  expect "$WORK/late.out" "address 198.18.9.1([0-4][0-9]|50) mask 255.255.255.0" \
    "a lease through a DHCP4 service binding installed later" || { ok=1; show "$WORK/late.out"; }
  [ $ok -eq 0 ] || { show "$WORK/e.out"; show "$WORK/dns.out"; }
  return $ok
}

case_gateway() {
  local r=${TAG}r h=${TAG}h t=${TAG}g ok=0
  ip netns add $r && namespaces+=($r) && ip netns add $h && namespaces+=($h) || return 1
  ip -n $r tuntap add dev $t mode tap && ip -n $r addr add 198.18.10.1/24 dev $t && ip -n $r link set $t up || return 1
  ip -n $r link add ${TAG}v0 type veth peer name ${TAG}v1 netns $h || return 1
  ip -n $r addr add 198.18.11.1/24 dev ${TAG}v0 && ip -n $r link set ${TAG}v0 up
  ip -n $h addr add 198.18.11.2/24 dev ${TAG}v1 && ip -n $h link set ${TAG}v1 up && ip -n $h link set lo up
  ip -n $h route add 198.18.10.0/24 via 198.18.11.1
  ip netns exec $r sysctl -qw net.ipv4.ip_forward=1
  local rmac
  rmac=$(ip -n $r -o link show $t | grep -Eo "link/ether [0-9a-f:]+" | cut -d' ' -f2)
  capture $t 10 $r || return 1
  ip netns exec $r timeout 60 "${EMUCMD[@]}" --script --no-watchdog --vars "$WORK/gw.vars" --nic tap:$t --driver "$DRV" "$APP" \
    policy static addr 198.18.10.2/24 gw 198.18.10.1 dns 198.18.10.53 child 198.18.10.2/24 icmp \
    ping 198.18.11.2 2 56 </dev/null >"$WORK/e.out" 2>&1
  sleep 0.5
  expect "$WORK/e.out" "ping 2/2" "replies from the host behind the router" || ok=1
  expect "$WORK/cap.txt" " [0-9a-f:]+ $rmac 198.18.10.2 198.18.11.2 proto=1 .*icmp=8/0" \
    "the echo request goes to the router's MAC $rmac" || ok=1
  ip netns exec $r timeout 30 "${EMUCMD[@]}" --script --no-watchdog --vars "$WORK/gw.vars" --nic tap:$t --driver "$DRV" "$APP" \
    show </dev/null >"$WORK/again.out" 2>&1
  expect "$WORK/again.out" "policy static" "policy read back after a restart" || ok=1
  expect "$WORK/again.out" "manual 198.18.10.2 mask 255.255.255.0" "manual address read back" || ok=1
  expect "$WORK/again.out" "gateway 198.18.10.1$" "gateway read back" || ok=1
  expect "$WORK/again.out" "dns 198.18.10.53$" "DNS server read back" || ok=1
  [ $ok -eq 0 ] || { show "$WORK/e.out"; show "$WORK/again.out"; show "$WORK/cap.txt"; }
  return $ok
}

# Echo requests from sources that name no single host, sent as raw frames to
# the emulator's MAC: nothing may answer them (RFC 1122 3.2.1.3), neither a
# reply (broadcast, multicast, through the gateway) nor ARP for the driver's
# own address; the one from the peer's real address is answered.
case_hostile_source() {
  local t=${TAG}s ok=0 emac cap bad
  make_tap $t 13 || return 1
  bg hs timeout 60 "${EMUCMD[@]}" --script --no-watchdog --vars "$WORK/hs.vars" --nic tap:$t --driver "$DRV" "$APP" \
    policy static addr 198.18.13.2/24 gw 198.18.13.1 child 198.18.13.2/24 icmp serve 14
  sleep 2
  ping -c 1 -w 8 198.18.13.2 >"$WORK/p.out" 2>&1 # the kernel learns the emulator's MAC
  emac=$(ip neigh show 198.18.13.2 dev $t | grep -Eo "lladdr [0-9a-f:]+" | cut -d' ' -f2)
  [ -n "$emac" ] || { echo "    the emulator's MAC was not learnt"; show "$WORK/p.out"; return 1; }
  capture $t 4 || return 1
  cap=${pids[-1]}
  python3 "$PEER" spoof-echo $t "$emac" 198.18.13.2 255.255.255.255 224.1.1.1 127.0.0.1 240.0.0.1 0.0.0.0 \
    198.18.13.255 198.18.13.2 198.18.13.1
  wait "$cap"
  expect "$WORK/cap.txt" " $emac [0-9a-f:]+ 198.18.13.2 198.18.13.1 proto=1 .*icmp=0/0" \
    "the echo request from 198.18.13.1 answered" || ok=1
  bad=$(grep -E "^[0-9.]+ $emac " "$WORK/cap.txt" |
    grep -Ev " 198.18.13.2 198.18.13.1 proto=1 | arp op=1 198.18.13.2 198.18.13.1$")
  [ -z "$bad" ] || { echo "    frames answering impossible sources:"; echo "$bad" | sed 's/^/    | /'; ok=1; }
  [ $ok -eq 0 ] || show "$WORK/cap.txt"
  return $ok
}

case_idle_prompt() {
  local t=${TAG}i ok=0
  [ -e "$ROOT/build/$ARCH/Shell.efi" ] || { echo "    no Shell.efi"; return 1; }
  make_tap $t 12 || return 1
  emu ip tap:$t policy static addr 198.18.12.2/24 >"$WORK/e.out" 2>&1
  # The shell waits for a key at its prompt; the driver must still answer.
  ( sleep 5; echo exit ) | timeout 30 "${EMUCMD[@]}" --script --no-watchdog --vars "$WORK/ip.vars" --nic tap:$t --driver "$DRV" \
    "$ROOT/build/$ARCH/Shell.efi" >"$WORK/shell.out" 2>&1 &
  pids+=($!)
  sleep 2
  ping -c 3 -i 0.3 -W 1 198.18.12.2 >"$WORK/p.out" 2>&1
  expect "$WORK/p.out" " 0% packet loss" "ping answered while the shell idles at its prompt" || { ok=1; show "$WORK/p.out"; }
  return $ok
}

SHELL=$ROOT/build/$ARCH/Shell.efi
# shell VARS NIC LINE... : the shell with the driver, each LINE typed at its
# prompt, then exit; transcript on stdout.
shell() {
  local vars=$1 nic=$2; shift 2
  printf '%s\n' "$@" exit | timeout 120 "${EMUCMD[@]}" --script --no-watchdog --fail-on-leak --vars "$WORK/$vars.vars" \
    --nic "$nic" --driver "$DRV" "$SHELL" -nomap -noversion -nostartup
}

# The shell's ping against the kernel: plain, 2000 bytes and 32768 bytes
# (fragmented both ways), with the kernel pinging the shell meanwhile; a
# host that does not answer ARP (a timeout each, 100% loss); no route.
case_shell_ping() {
  local t=${TAG}p ok=0
  make_tap $t 14 || return 1
  capture $t 40 || return 1
  ( sleep 6; ping -c 4 -i 0.5 -W 2 198.18.14.2 >"$WORK/lp.out" 2>&1 ) &
  waits+=($!)
  shell sp tap:$t "ifconfig -s eth0 static 198.18.14.2 255.255.255.0 198.18.14.1" "ping -n 3 198.18.14.1" \
    "ping -n 5 -l 2000 198.18.14.1" "ping -n 2 -l 32768 198.18.14.1" "ping -n 2 198.18.14.9" \
    "echo status %lasterror%" >"$WORK/e.out" 2>&1
  local rc=$?
  sleep 0.5
  [ $rc -eq 0 ] || { echo "    shell exit status $rc"; ok=1; }
  expect "$WORK/e.out" "^Ping 198.18.14.1 16 data bytes." "the header line" || ok=1
  expect "$WORK/e.out" "^16 bytes from 198.18.14.1 : icmp_seq=3 ttl=64 time[0-9]+~[0-9]+ms" "plain replies" || ok=1
  expect "$WORK/e.out" "^3 packets transmitted, 3 received, 0% packet loss, time [0-9]+ms" "plain summary" || ok=1
  expect "$WORK/e.out" "^Rtt\(round trip time\) min=[0-9]+~[0-9]+ms max=[0-9]+~[0-9]+ms avg=[0-9]+~[0-9]+ms" \
    "the round-trip line" || ok=1
  expect "$WORK/e.out" "^2000 bytes from 198.18.14.1 : icmp_seq=5 " "2000-byte replies" || ok=1
  expect "$WORK/e.out" "^5 packets transmitted, 5 received, 0% packet loss" "2000-byte summary" || ok=1
  expect "$WORK/e.out" "^32768 bytes from 198.18.14.1 : icmp_seq=2 " "32768-byte replies" || ok=1
  expect "$WORK/e.out" "^2 packets transmitted, 2 received, 0% packet loss" "32768-byte summary" || ok=1
  expect "$WORK/cap.txt" " 198.18.14.2 198.18.14.1 proto=1 .* mf=1 off=0 len=1500 " "fragmented requests" || ok=1
  expect "$WORK/cap.txt" " 198.18.14.1 198.18.14.2 proto=1 .* mf=1 off=0 len=1500 " "fragmented replies" || ok=1
  expect "$WORK/cap.txt" " 198.18.14.2 198.18.14.1 proto=1 .* mf=0 off=[1-9][0-9]+ " "the last request fragment" || ok=1
  expect "$WORK/e.out" "^Echo request sequence 2 timeout." "timeouts for the silent host" || ok=1
  expect "$WORK/e.out" "^2 packets transmitted, 0 received, 100% packet loss" "100% loss" || ok=1
  local arps
  arps=$(grep -c "arp op=1 198.18.14.2 198.18.14.9" "$WORK/cap.txt")
  [ "$arps" -ge 3 ] || { echo "    ARP for the silent host not retried ($arps requests)"; ok=1; }
  expect "$WORK/e.out" "status 0x0$" "ping's status" || ok=1
  expect "$WORK/lp.out" " 0% packet loss" "the kernel's ping answered while the shell pings" || {
    ok=1
    show "$WORK/lp.out"
  }
  shell nr tap:$t "ifconfig -s eth0 static 198.18.14.2 255.255.255.0 0.0.0.0" "ping 198.19.14.1" \
    "echo status %lasterror%" >"$WORK/nr.out" 2>&1
  expect "$WORK/nr.out" "^There are no sources in 198.19.14.1's multicast domain." "no route" || ok=1
  expect "$WORK/nr.out" "status 0xF$" "no route's status" || ok=1
  # Ctrl-C once the second reply is shown: the summary of the requests sent.
  rm -f "$WORK/br.out"
  {
    printf 'ping -n 10 198.18.14.1\n'
    for _ in $(seq 300); do grep -q "icmp_seq=2 " "$WORK/br.out" 2>/dev/null && break; sleep 0.1; done
    printf '\003'
    sleep 1
    printf 'exit\n'
  } |
    timeout 60 "${EMUCMD[@]}" --script --no-watchdog --fail-on-leak --vars "$WORK/sp.vars" --nic tap:$t --driver "$DRV" \
      "$SHELL" -nomap -noversion -nostartup >"$WORK/br.out" 2>&1
  expect "$WORK/br.out" "^([23]) packets transmitted, \1 received, 0% packet loss" "the summary after a break" || ok=1
  ! grep -q "icmp_seq=4 " "$WORK/br.out" || { echo "    ping went on after the break"; ok=1; }
  [ $ok -eq 0 ] || { show "$WORK/e.out"; show "$WORK/nr.out"; show "$WORK/br.out"; }
  return $ok
}

# Replies wrong in one way each (identifier, size, checksum, sequence,
# type, source) are not counted; the first request times out, the second
# is answered once.
case_ping_bad_replies() {
  local t=${TAG}q ok=0
  make_tap $t 15 || return 1
  bg be python3 "$PEER" bad-echo $t 198.18.15.9 30
  sleep 1
  shell pb tap:$t "ifconfig -s eth0 static 198.18.15.2 255.255.255.0 198.18.15.1" "ping -n 2 198.18.15.9" \
    >"$WORK/e.out" 2>&1
  expect "$WORK/be.out" "request 2 seq 2 answered" "the fake host saw both requests" || ok=1
  expect "$WORK/e.out" "^Echo request sequence 1 timeout." "no wrong reply counted for the first" || ok=1
  local replies
  replies=$(grep -c "bytes from 198.18.15.9" "$WORK/e.out")
  [ "$replies" -eq 1 ] || { echo "    $replies replies counted, expected 1"; ok=1; }
  expect "$WORK/e.out" "^16 bytes from 198.18.15.9 : icmp_seq=2 ttl=64 " "the right reply counted" || ok=1
  expect "$WORK/e.out" "^2 packets transmitted, 1 received, 50% packet loss" "the summary" || ok=1
  [ $ok -eq 0 ] || { show "$WORK/e.out"; show "$WORK/be.out"; }
  return $ok
}

# ifconfig -s eth0 dhcp against dnsmasq: the lease's address, mask, router
# and DNS servers shown by ifconfig -l; a renew (-r) gets a lease again.
case_shell_ifconfig_dhcp() {
  local t=${TAG}k ok=0
  make_tap $t 16 || return 1
  bg dns dnsmasq --no-daemon --port=0 --interface=$t --bind-interfaces --except-interface=lo \
    --dhcp-range=198.18.16.100,198.18.16.150,255.255.255.0,1h --dhcp-option=3,198.18.16.1 \
    --dhcp-option=6,198.18.16.53,198.18.16.54 --dhcp-leasefile="$WORK/leases" --pid-file="$WORK/dnsmasq.pid" \
    --conf-file=/dev/null
  sleep 1
  shell id tap:$t "ifconfig -s eth0 dhcp" "stall 5000000" "ifconfig -l eth0" "ping -n 2 198.18.16.1" \
    "ifconfig -s eth0 static 198.18.16.7 255.255.255.0 198.18.16.1" "ifconfig -r" "stall 5000000" "ifconfig -l" \
    >"$WORK/e.out" 2>&1
  expect "$WORK/e.out" "^policy       : dhcp" "the dhcp policy" || ok=1
  expect "$WORK/e.out" "^ipv4 address : 198.18.16.1([0-4][0-9]|50)$" "the leased address" || ok=1
  expect "$WORK/e.out" "^subnet mask  : 255.255.255.0$" "the lease's mask" || ok=1
  expect "$WORK/e.out" "^default gateway: 198.18.16.1$" "the lease's router" || ok=1
  expect "$WORK/e.out" "^     Gateway: 198.18.16.1$" "the default route" || ok=1
  local dns
  dns=$(grep -cE "^     198.18.16.5[34]$" "$WORK/e.out")
  [ "$dns" -eq 4 ] || { echo "    DNS servers of the lease shown $dns times, expected 4 (2 servers, 2 listings)"; ok=1; }
  expect "$WORK/e.out" "^2 packets transmitted, 2 received" "ping over the leased address" || ok=1
  local leases
  leases=$(grep -cE "^ipv4 address : 198.18.16.1([0-4][0-9]|50)$" "$WORK/e.out")
  [ "$leases" -eq 2 ] || { echo "    a lease after the renew missing ($leases listings with a lease)"; ok=1; }
  [ $ok -eq 0 ] || { show "$WORK/e.out"; show "$WORK/dns.out"; }
  return $ok
}

# A static address set by ifconfig survives a restart of the emulator and
# the kernel reaches it; with the TAP device down (the emulator's carrier
# off) ifconfig shows the media disconnected and ping finds no interface.
case_shell_ifconfig_static() {
  local t=${TAG}m ok=0
  make_tap $t 17 || return 1
  shell is tap:$t "ifconfig -s eth0 static 198.18.17.2 255.255.255.0 198.18.17.1 dns 198.18.17.53" \
    >"$WORK/set.out" 2>&1
  ( sleep 3; ping -c 3 -i 0.3 -W 2 198.18.17.2 >"$WORK/p.out" 2>&1 ) &
  waits+=($!)
  shell is tap:$t "stall 6000000" "ifconfig -l" >"$WORK/again.out" 2>&1
  expect "$WORK/p.out" " 0% packet loss" "the kernel reaches the static address after the restart" || {
    ok=1
    show "$WORK/p.out"
  }
  expect "$WORK/again.out" "^policy       : static" "the policy after the restart" || ok=1
  expect "$WORK/again.out" "^ipv4 address : 198.18.17.2$" "the address after the restart" || ok=1
  expect "$WORK/again.out" "^default gateway: 198.18.17.1$" "the gateway after the restart" || ok=1
  expect "$WORK/again.out" "^     198.18.17.53$" "the DNS server after the restart" || ok=1
  expect "$WORK/again.out" "^Media State  : Media present$" "the media with the carrier on" || ok=1
  # The emulator's TAP link has carrier while the kernel side is up.
  ( sleep 2; ip link set $t down ) &
  waits+=($!)
  { sleep 4; printf '%s\n' "ifconfig -l eth0" "ping 198.18.17.1" exit; } |
    timeout 60 "${EMUCMD[@]}" --script --no-watchdog --fail-on-leak --vars "$WORK/is.vars" --nic tap:$t --driver "$DRV" \
      "$SHELL" -nomap -noversion -nostartup >"$WORK/off.out" 2>&1
  expect "$WORK/off.out" "^Media State  : Media disconnected$" "the media with the carrier off" || ok=1
  expect "$WORK/off.out" "^ping: No configured interfaces were found.$" "ping skips an interface without media" || ok=1
  [ $ok -eq 0 ] || { show "$WORK/set.out"; show "$WORK/again.out"; show "$WORK/off.out"; }
  return $ok
}

SHELL_DRIVERS=(--driver "$DRV" --driver "$ROOT/build/$ARCH/Udpfour.efi" --driver "$ROOT/build/$ARCH/Mtftpfour.efi")
# tftp_shell VARS NIC VOLUME LINE... : the shell with the IPv4, UDPv4 and
# MTFTPv4 drivers and VOLUME as FS0:, each LINE typed at FS0:.
tftp_shell() {
  local vars=$1 nic=$2 vol=$3; shift 3
  printf '%s\n' fs0: "$@" exit | timeout 280 "$EMU" --script --no-watchdog --fail-on-leak --vars "$WORK/$vars.vars" \
    --nic "$nic" "${SHELL_DRIVERS[@]}" --volume "$vol" "$SHELL" -nomap -noversion -nostartup
}
same_file() { # SENT WRITTEN WHAT
  cmp -s "$1" "$2" && return 0
  echo "    $3: sha256 $(sha256sum <"$1" | cut -c1-16) sent, $([ -e "$2" ] && sha256sum <"$2" | cut -c1-16 || echo none) written"
  return 1
}

# tftp from tftpd-hpa: 1 MiB and 64 MiB (compared whole), block sizes 1468
# and 8192 (fragmented blocks on the wire), an empty file, a missing file, a
# server refusing tsize, and a lossy link (nftables drops every 5th
# datagram to the emulator and every 7th from it, on the device itself:
# a drop on the output path would fail the server's send instead).
case_shell_tftp() {
  local t=${TAG}t ok=0 root=$WORK/tftproot vol=$WORK/vol
  command -v in.tftpd >/dev/null && command -v nft >/dev/null || { echo "    no in.tftpd or nft"; return 1; }
  make_tap $t 20 && ip addr add 198.18.20.3/24 dev $t || return 1
  mkdir -p "$root" "$vol"
  head -c 1048576 /dev/urandom >"$root/one.bin"
  head -c 67108864 /dev/urandom >"$root/big.bin"
  head -c 40000 /dev/urandom >"$root/lossy.bin"
  : >"$root/empty.bin"
  chmod -R a+rX "$root"
  bg td in.tftpd --listen --foreground --address 198.18.20.1:69 --secure --retransmit 200000 "$root"
  bg tr in.tftpd --listen --foreground --address 198.18.20.3:69 --secure --refuse tsize "$root"
  sleep 0.5
  tftp_shell tf tap:$t "$vol" "ifconfig -s eth0 static 198.18.20.2 255.255.255.0 198.18.20.1" \
    "tftp 198.18.20.1 one.bin" "tftp 198.18.20.1 big.bin" "tftp -s 1468 198.18.20.1 one.bin one1468.bin" \
    "tftp 198.18.20.1 empty.bin" "tftp 198.18.20.1 missing.bin" "echo missing %lasterror%" \
    "tftp 198.18.20.3 one.bin refused.bin" "echo refused %lasterror%" >"$WORK/e.out" 2>&1
  same_file "$root/one.bin" "$vol/one.bin" "1 MiB file" || ok=1
  same_file "$root/big.bin" "$vol/big.bin" "64 MiB file" || ok=1
  same_file "$root/one.bin" "$vol/one1468.bin" "1 MiB file in 1468-byte blocks" || ok=1
  same_file "$root/empty.bin" "$vol/empty.bin" "empty file" || ok=1
  expect "$WORK/e.out" "^Downloading the file 'big.bin'" "the download line" || ok=1
  expect "$WORK/e.out" "\[=+>\]   65536 Kb" "the full progress bar" || ok=1
  expect "$WORK/e.out" "^Unable to get the size of the file 'missing.bin' on 'eth0' - TFTP Error" "a missing file" || ok=1
  expect "$WORK/e.out" "^missing 0xE" "a missing file's status" || ok=1
  [ ! -e "$vol/missing.bin" ] || { echo "    a file was left for the missing one"; ok=1; }
  expect "$WORK/e.out" "^Unable to get the size of the file 'one.bin' on 'eth0' - Unsupported" "tsize refused" || ok=1
  expect "$WORK/e.out" "^refused 0xE" "tsize refused: status" || ok=1
  [ ! -e "$vol/refused.bin" ] || { echo "    a file was written without a size"; ok=1; }
  # Blocks of 8192 bytes come in IPv4 fragments.
  capture $t 20 || return 1
  tftp_shell tf tap:$t "$vol" "tftp -s 8192 198.18.20.1 one.bin one8192.bin" >"$WORK/f.out" 2>&1
  sleep 0.5
  same_file "$root/one.bin" "$vol/one8192.bin" "1 MiB file in 8192-byte blocks" || ok=1
  expect "$WORK/cap.txt" " 198.18.20.1 198.18.20.2 proto=17 .* mf=1 off=0 len=1500 " "fragmented data blocks" || ok=1
  tables+=("netdev ${TAG}loss")
  nft -f - <<NFT || { echo "    nft failed"; return 1; }
table netdev ${TAG}loss {
  chain out { type filter hook egress device "$t" priority 0; ip protocol udp numgen inc mod 5 == 0 drop; }
  chain in { type filter hook ingress device "$t" priority 0; ip protocol udp numgen inc mod 7 == 0 drop; }
}
NFT
  tftp_shell tf tap:$t "$vol" "tftp -t 1 198.18.20.1 lossy.bin" >"$WORK/l.out" 2>&1
  nft delete table netdev ${TAG}loss
  same_file "$root/lossy.bin" "$vol/lossy.bin" "a file over a lossy link" || ok=1
  [ $ok -eq 0 ] || { show "$WORK/e.out"; show "$WORK/f.out"; show "$WORK/l.out"; }
  return $ok
}

# A TFTP server that misbehaves (tests/net/netpeer.py tftp-serve): blocks
# too large, out of order, sent twice, an error packet, OACKs with options
# not asked for or out of range, a tsize that lies, no tsize at all.
case_tftp_bad_server() {
  local t=${TAG}u ok=0 vol=$WORK/vol
  make_tap $t 21 || return 1
  mkdir -p "$vol"
  bg ts python3 "$PEER" tftp-serve 198.18.21.1 60
  sleep 0.5
  local lines=("ifconfig -s eth0 static 198.18.21.2 255.255.255.0 198.18.21.1") f
  for f in right oversized skip duplicate error unasked range tsize-long tsize-short no-tsize; do
    lines+=("tftp -s 1468 198.18.21.1 $f.bin" "echo $f %lasterror%")
  done
  tftp_shell tb tap:$t "$vol" "${lines[@]}" >"$WORK/e.out" 2>&1
  python3 -c "import sys; sys.stdout.buffer.write(bytes(((j + 8) * 7) & 0xFF for j in range(3000)))" >"$WORK/want"
  for f in right skip duplicate; do
    same_file "$WORK/want" "$vol/$f.bin" "$f" || ok=1
    expect "$WORK/e.out" "^$f 0x0$" "$f: status" || ok=1
  done
  for f in oversized unasked range tsize-long; do
    expect "$WORK/e.out" "^Unable to download the file '$f.bin' on 'eth0' - Protocol Error" "$f refused" || ok=1
  done
  expect "$WORK/e.out" "^Unable to download the file 'error.bin' on 'eth0' - TFTP Error" "an error packet" || ok=1
  expect "$WORK/e.out" "^Unable to download the file 'tsize-short.bin' on 'eth0' - Buffer Too Small" \
    "more data than announced" || ok=1
  expect "$WORK/e.out" "^Unable to get the size of the file 'no-tsize.bin' on 'eth0' - Unsupported" "no tsize" || ok=1
  for f in oversized error unasked range tsize-long tsize-short no-tsize; do
    expect "$WORK/e.out" "^$f 0xE$" "$f: status" || ok=1
    [ ! -e "$vol/$f.bin" ] || { echo "    $f: a file was left"; ok=1; }
  done
  [ $ok -eq 0 ] || { show "$WORK/e.out"; show "$WORK/ts.out"; }
  return $ok
}

# The UDPv4 and MTFTPv4 drivers through their protocols (app_udptest): port
# allocation and conflicts, cancel and reset of receives, 30000-byte
# datagrams echoed by the kernel (fragmented both ways), datagrams queued
# before a receive and left queued at destroy, a TFTP read with an event.
case_udp_mtftp_protocols() {
  local t=${TAG}w ok=0 root=$WORK/tftproot
  make_tap $t 22 || return 1
  mkdir -p "$root"
  python3 -c "import sys; sys.stdout.buffer.write(bytes(((j + 8) * 7) & 0xFF for j in range(100000)))" >"$root/p.bin"
  chmod -R a+rX "$root"
  bg td in.tftpd --listen --foreground --address 198.18.22.1:69 --secure "$root"
  bg ue python3 "$PEER" udp-echo 198.18.22.1 7007 40
  sleep 0.5
  tftp_shell ut tap:$t "$WORK" "ifconfig -s eth0 static 198.18.22.2 255.255.255.0 198.18.22.1" >/dev/null 2>&1
  timeout 60 "$EMU" --script --no-watchdog --fail-on-leak --vars "$WORK/ut.vars" --nic tap:$t "${SHELL_DRIVERS[@]}" \
    "$ROOT/build/$ARCH/tests/app_udptest.efi" 198.18.22.1 7007 198.18.22.1 p.bin 100000 </dev/null >"$WORK/e.out" 2>&1
  local rc=$?
  [ $rc -eq 0 ] || { echo "    exit status $rc"; ok=1; }
  local failed
  failed=$(grep "^udptest: " "$WORK/e.out" | grep -v ": ok" || true)
  [ -z "$failed" ] || { echo "    failed checks:"; echo "$failed" | sed 's/^/    | /'; ok=1; }
  [ "$(grep -c ': ok' "$WORK/e.out")" -eq 19 ] || { echo "    not every check ran"; ok=1; }
  [ $ok -eq 0 ] || { show "$WORK/e.out"; show "$WORK/ue.out"; }
  return $ok
}

ROOT_CASES="idle_prompt tap_ping linux_ping big multicast icmp_error dhcp gateway hostile_source shell_ping ping_bad_replies
  shell_ifconfig_dhcp shell_ifconfig_static shell_tftp tftp_bad_server
  udp_mtftp_protocols"
cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=(udp_pair $ROOT_CASES)
missing=""
[ "$(id -u)" -eq 0 ] || missing="not root"
for tool in ip python3 dnsmasq ping; do command -v $tool >/dev/null || missing="$missing${missing:+, }no $tool"; done
[ -c /dev/net/tun ] || missing="$missing${missing:+, }no /dev/net/tun"
for c in "${cases[@]}"; do
  if [ "$c" != udp_pair ] && [ -n "$missing" ]; then
    echo "--- $c: skipped ($missing)"
    continue
  fi
  echo "=== $c"
  case_$c
  result "$c" $?
  for p in "${waits[@]}"; do wait "$p" 2>/dev/null; done
  waits=()
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  pids=()
  for l in "${links[@]}"; do ip link del "$l" 2>/dev/null; done
  links=()
  for n in "${namespaces[@]}"; do ip netns del "$n" 2>/dev/null; done
  namespaces=()
  for x in "${tables[@]}"; do nft delete table $x 2>/dev/null; done
  tables=()
done
echo "network tests: ${#passed[@]} passed${failed:+, failed: ${failed[*]}}"
[ ${#failed[@]} -eq 0 ]
