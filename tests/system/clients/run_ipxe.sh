#!/usr/bin/env bash
# iPXE (Debian's package ipxe, fetched at test time with apt-get download
# and dpkg -x, nothing installed) booted from a network card by the
# emulator's boot manager: BootOrder names the card's MAC() path first, the
# card's boot agent (EFI_LOAD_FILE_PROTOCOL, [nic] boot-file) hands out
# iPXE, which must drive the card it was loaded from, lease an address from
# dnsmasq on a TAP device, fetch a script over TFTP that echoes a marker and
# exits; the boot manager then starts our shell, the next option. Both
# snponly.efi (the card through SNP only) and the full ipxe.efi (its own
# drivers too, which read PCI BARs by address) are run; both idle with HLT. Judged by the transcript, the
# lease dnsmasq gave and the file it sent. The network cases need root,
# iproute2 and dnsmasq, and each runs in a network namespace of its own
# (PID-tagged names, 198.19.40.0/24), so nothing else on the host sees it;
# without them, or without the package, they are skipped with a message.
# The cases of a boot option that cannot be loaded run everywhere.
set -u
cd "$(dirname "$0")/../../.."
ROOT=$PWD
EMU=${UEFI_EMU:-build/bin/uefi-emu}
[ "$(uname -m)" = x86_64 ] || { echo "skipped: iPXE's EFI images of the package are x86-64"; exit 0; }
SHELL_EFI=build/x64/Shell.efi
[ -x "$EMU" ] && [ -f "$SHELL_EFI" ] || { echo "FAILED: build first (no $EMU or $SHELL_EFI)"; exit 1; }
CACHE=${CLIENTS_CACHE:-build/clients}
TAG=ix$$
WORK=$(mktemp -d)
pids=()
namespaces=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  for n in "${namespaces[@]}"; do ip netns del "$n" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail=0
check() { # description, condition result
  if [ "$2" = 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}
has() { grep -qF -- "$2" "$1"; }

# machine FILE BOOTFILE: two cards, the first without a link or agent, the
# second (the one booted) on the TAP device with the boot agent; Boot0001
# the second card, Boot0000 our shell on the boot volume, which echoes and
# exits.
machine() {
  cat >"$1" <<EOF
[nic]
link = none
mac = 52:54:00:19:40:01
[nic]
link = tap:${TAG}t
mac = 52:54:00:19:40:02
boot-file = $2
[boot]
manager = yes
image = $ROOT/$SHELL_EFI
boot-order = 0001,0000
[boot-option]
number = 1
description = Network
device-path = PciRoot(0x0)/Pci(0x1D,0x0)/MAC(525400194002,0x1)
[boot-option]
number = 0
description = Shell
device-path = PciRoot(0x0)/Pci(0x2,0x0)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0xB0070000,0x800,0x200000)
file = \\Shell.efi
optional-data = wstring:Shell.efi -nostartup -nomap -noversion -_exit echo back-in-shell
EOF
}

# The boot manager's way past options it cannot boot: a malformed load
# option (its file path list runs past its end), an inactive one, an
# application, a card without a boot agent; then the shell boots. A boot
# file that is not there: the machine is refused.
machine "$WORK/noagent.ini" /dev/null
sed -i '/^boot-file/d; s/^link = tap:.*/link = none/; s/^boot-order = .*/boot-order = 0002,0003,0004,0001,0000/' \
  "$WORK/noagent.ini"
cat >>"$WORK/noagent.ini" <<EOF
[variable]
name = Boot0002
value = hex:01000000FF7F410000007F01
[boot-option]
number = 3
description = Inactive
attributes = 0
device-path = PciRoot(0x0)/Pci(0x1D,0x0)/MAC(525400194002,0x1)
[boot-option]
number = 4
description = Application
attributes = active,app
device-path = PciRoot(0x0)/Pci(0x1D,0x0)/MAC(525400194002,0x1)
EOF
"$EMU" --script --virtual-clock --fail-on-leak --vars "$WORK/noagent.vars" --machine "$WORK/noagent.ini" \
  </dev/null >"$WORK/noagent.out" 2>"$WORK/noagent.err"
rc=$?
check "no agent: exit status 0 (got $rc)" $([ $rc = 0 ]; echo $?)
has "$WORK/noagent.err" 'boot manager: Boot0002 is not a valid load option'
check "no agent: the malformed Boot0002 is refused" $?
! grep -Eq 'Boot000[34]' "$WORK/noagent.err"
check "no agent: the inactive option and the application are passed over" $?
has "$WORK/noagent.err" 'boot manager: Boot0001 "Network" cannot be loaded (status 0x800000000000000e)'
check "no agent: Boot0001 cannot be loaded (EFI_NOT_FOUND)" $?
has "$WORK/noagent.out" back-in-shell
check "no agent: the shell, the next option, runs" $?
machine "$WORK/missing.ini" "$WORK/no-such-file.efi"
"$EMU" --script --machine "$WORK/missing.ini" </dev/null >"$WORK/missing.out" 2>"$WORK/missing.err"
rc=$?
check "missing boot file: exit status 120 (got $rc)" $([ $rc = 120 ]; echo $?)
has "$WORK/missing.err" "uefi-emu: network card 1: boot file $WORK/no-such-file.efi: No such file or directory"
check "missing boot file: the card and the file named" $?
[ $fail = 0 ] || { cat "$WORK"/noagent.err "$WORK"/missing.err; tail -5 "$WORK/noagent.out"; }

missing=
[ "$(id -u)" = 0 ] || missing="not root"
for tool in ip dnsmasq; do
  PATH=$PATH:/usr/sbin:/sbin command -v $tool >/dev/null || missing="$missing${missing:+, }no $tool"
done
if [ -n "$missing" ]; then
  echo "skipped: the iPXE network cases ($missing)"
  exit $fail
fi
export PATH=$PATH:/usr/sbin:/sbin
if ! why=$(tests/system/clients/fetch_deb.sh ipxe "$CACHE/ipxe"); then
  echo "skipped: the iPXE network cases: the ipxe package cannot be had ($why)"
  exit $fail
fi
# The package's ipxe.efi is /boot/ipxe.efi (usr/lib/ipxe holds a link).
SNPONLY=$CACHE/ipxe/usr/lib/ipxe/snponly.efi
FULL=$CACHE/ipxe/boot/ipxe.efi
[ -f "$SNPONLY" ] && [ -f "$FULL" ] || { echo "skipped: the ipxe package has no snponly.efi or ipxe.efi"; exit $fail; }

# run NAME BOOTFILE [machine lines...]: one boot in a namespace of its own
# with a TAP device at 198.19.40.1/24 and dnsmasq serving DHCP and TFTP;
# iPXE (user class "iPXE") gets the script, anything else the boot file.
run() {
  local name=$1 boot=$2 ns=${TAG}$1 dir=$WORK/$1
  shift 2
  mkdir -p "$dir/tftp"
  printf '#!ipxe\necho ipxe-marker ip=${netX/ip} mac=${netX/mac}\nexit\n' >"$dir/tftp/script.ipxe"
  machine "$dir/machine.ini" "$ROOT/$boot"
  for line in "$@"; do printf '%s\n' "$line" >>"$dir/machine.ini"; done
  ip netns add "$ns" && namespaces+=("$ns") &&
    ip -n "$ns" link set lo up &&
    ip -n "$ns" tuntap add dev ${TAG}t mode tap &&
    ip -n "$ns" addr add 198.19.40.1/24 dev ${TAG}t &&
    ip -n "$ns" link set ${TAG}t up || { check "$name: namespace and TAP device made" 1; return; }
  ip netns exec "$ns" dnsmasq --no-daemon --port=0 --interface=${TAG}t --bind-interfaces --except-interface=lo \
    --dhcp-range=198.19.40.100,198.19.40.150,255.255.255.0,1h --dhcp-userclass=set:ipxe,iPXE \
    --dhcp-boot=tag:ipxe,script.ipxe --dhcp-boot=tag:!ipxe,$(basename "$boot") --enable-tftp \
    --tftp-root="$dir/tftp" --dhcp-leasefile="$dir/leases" --pid-file="$dir/dnsmasq.pid" \
    --conf-file=/dev/null >"$dir/dns.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do has "$dir/dns.out" "TFTP root is" 2>/dev/null && break; sleep 0.1; done
  # The card's media follows the TAP device's carrier: the real clock.
  ip netns exec "$ns" timeout 120 "$ROOT/$EMU" --script --vars "$dir/vars" --machine "$dir/machine.ini" \
    </dev/null >"$dir/out" 2>"$dir/err"
  local rc=$?
  check "$name: exit status 0 (got $rc)" $([ $rc = 0 ]; echo $?)
  ! grep -q crash "$dir/err"
  check "$name: no crash" $?
  has "$dir/out" "iPXE initialising devices...ok"
  check "$name: iPXE started from the card's boot agent" $?
  grep -Eq "^(Press Ctrl-B for the iPXE command line\.\.\.)?net[0-9]: 52:54:00:19:40:02 using SNP" "$dir/out"
  check "$name: iPXE drives the card it was loaded from" $?
  if [ "$name" = snponly ]; then
    ! has "$dir/out" "52:54:00:19:40:01"
    check "$name: and no other card" $?
  fi
  local ip
  ip=$(awk '$2 == "52:54:00:19:40:02" { print $3 }' "$dir/leases")
  [ -n "$ip" ]
  check "$name: dnsmasq leased an address to the card ($ip)" $?
  grep -Eq "^net[0-9]: $ip/255.255.255.0 gw 198.19.40.1$" "$dir/out"
  check "$name: iPXE configured the lease" $?
  has "$dir/dns.out" "sent $dir/tftp/script.ipxe to $ip"
  check "$name: dnsmasq sent the script over TFTP" $?
  has "$dir/out" "ipxe-marker ip=$ip mac=52:54:00:19:40:02"
  check "$name: the script ran" $?
  grep -A100 -F "ipxe-marker" "$dir/out" | grep -q "back-in-shell$"
  check "$name: back from iPXE, the next boot option (our shell) runs" $?
  has "$dir/err" 'boot manager: Boot0001 "Network" returned (status 0x0)'
  check "$name: iPXE returned EFI_SUCCESS to the boot manager" $?
  [ $fail = 0 ] || { echo "--- $name transcript"; tail -25 "$dir/out"; echo "--- stderr"; cat "$dir/err"; cat "$dir/dns.out"; }
}

run snponly "$SNPONLY"
# The full image drives every card (the first one too, which has no link)
# and probes the PCI functions with its own drivers, reading their BARs by
# address (its Intel driver the register block of 00:1C.0, the default
# machine's 8086:10D3): the BARs' memory is there.
run full "$FULL"
exit $fail
