#!/usr/bin/env bash
# TFTP download throughput: the shell's tftp (IPv4, UDPv4 and MTFTPv4
# drivers in the emulator, over a TAP device) next to the Linux TFTP
# clients tftp-hpa and curl fetching the same file from the same tftpd-hpa
# in the same run, over a veth pair, at each block size. MB/s (10^6 bytes)
# and the ratio to the faster Linux client (target >= 1.0). Needs root,
# in.tftpd, tftp and curl; 198.18.0.0/15 only.
#   SIZE_MB (default 256), RUNS (default 3, median shown), SIZES ("512 1468 8192").
# tftp-hpa's client has no block-size option: it runs at 512 only.
set -u
cd "$(dirname "$0")/../.."
ROOT=$PWD
EMU=$ROOT/build/bin/uefi-emu
ARCH=x64
[ "$(uname -m)" = aarch64 ] && ARCH=aarch64
B=$ROOT/build/$ARCH
[ "$(id -u)" -eq 0 ] || { echo "tftp_download: skipped (not root)"; exit 0; }
for tool in in.tftpd tftp curl; do command -v $tool >/dev/null || { echo "tftp_download: skipped (no $tool)"; exit 0; }; done
SIZE_MB=${SIZE_MB:-256} RUNS=${RUNS:-3} SIZES=${SIZES:-"512 1468 8192"}
P=tftpP$$ Q=tftpQ$$ WORK=$(mktemp -d /tmp/tftpbench.XXXXXX)
trap 'kill $TD 2>/dev/null; ip netns del $P 2>/dev/null; ip netns del $Q 2>/dev/null; rm -rf $WORK' EXIT
ip netns add $P && ip netns add $Q
ip -n $P link set lo up
ip -n $P tuntap add dev tp0 mode tap && ip -n $P addr add 198.18.26.1/24 dev tp0 && ip -n $P link set tp0 up
ip -n $P link add pv0 type veth peer name qv1 netns $Q
ip -n $P addr add 198.18.27.1/24 dev pv0 && ip -n $P link set pv0 up
ip -n $Q addr add 198.18.27.2/24 dev qv1 && ip -n $Q link set qv1 up && ip -n $Q link set lo up
mkdir -p $WORK/root $WORK/vol $WORK/linux
head -c $((SIZE_MB * 1048576)) /dev/urandom >$WORK/root/file.bin
chmod -R a+rX $WORK/root
ip netns exec $P in.tftpd --listen --foreground --address 0.0.0.0:69 --secure $WORK/root &
TD=$!
sleep 0.5

shell() { # LINE... -> seconds of the whole emulator run
  local t0 t1
  t0=$(date +%s.%N)
  printf '%s\n' "$@" exit | ip netns exec $P timeout 600 "$EMU" --script --no-watchdog --vars $WORK/emu.vars \
    --nic tap:tp0 --driver $B/Netfour.efi --driver $B/Udpfour.efi --driver $B/Mtftpfour.efi --volume $WORK/vol \
    $B/Shell.efi -nomap -noversion -nostartup >$WORK/emu.out 2>&1
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
shell "ifconfig -s eth0 static 198.18.26.2 255.255.255.0 198.18.26.1" >/dev/null
base=$(shell "fs0:")
emu() { # BLOCK -> MB/s
  rm -f $WORK/vol/file.bin
  local s
  s=$(shell fs0: "tftp -s $1 198.18.26.1 file.bin")
  cmp -s $WORK/root/file.bin $WORK/vol/file.bin || { echo "-"; return; }
  echo "$SIZE_MB * 1.048576 / ($s - $base)" | bc -l
}
timed() { # CMD... -> MB/s when the file arrived whole
  rm -f $WORK/linux/file.bin
  local t0 t1
  t0=$(date +%s.%N)
  (cd $WORK/linux && ip netns exec $Q "$@" >/dev/null 2>&1)
  t1=$(date +%s.%N)
  cmp -s $WORK/root/file.bin $WORK/linux/file.bin || { echo "-"; return; }
  echo "$SIZE_MB * 1.048576 / ($t1 - $t0)" | bc -l
}
hpa() { [ "$1" = 512 ] && timed tftp -m binary 198.18.27.1 -c get file.bin || echo "-"; }
curl_get() { timed curl -s --tftp-blksize "$1" -o file.bin tftp://198.18.27.1/file.bin; }
median() { printf "%s\n" "$@" | grep -v '^-$' | sort -n | awk '{v[NR] = $1} END {print NR ? v[int((NR + 1) / 2)] : "-"}'; }

printf "%-8s %14s %14s %14s %10s\n" "block" "emulator MB/s" "tftp-hpa MB/s" "curl MB/s" "ratio"
for bs in $SIZES; do
  e=() h=() c=()
  for _ in $(seq "$RUNS"); do  # the rows take turns in each round
    e+=("$(emu $bs)") h+=("$(hpa $bs)") c+=("$(curl_get $bs)")
  done
  me=$(median "${e[@]}") mh=$(median "${h[@]}") mc=$(median "${c[@]}")
  ratio=$(awk -v e="$me" -v h="$mh" -v c="$mc" 'BEGIN {b = (h + 0 > c + 0) ? h : c; if (e + 0 > 0 && b + 0 > 0) printf "%.2f", e / b; else print "-"}')
  printf "%-8s %14.1f %14s %14.1f %10s\n" "$bs" "$me" "$([ "$mh" = - ] && echo - || printf %.1f "$mh")" "$mc" "$ratio"
done
echo "(emulator: the whole shell run less one without the download, $(printf %.2f "$base") s)"
