#!/usr/bin/env bash
# Installs what the build and the suites need, from Debian's packages, when
# running as root. Without root it says what is missing and goes on; the
# suites that need a missing tool skip themselves and say so.
set -u
need=()
have() { command -v "$1" >/dev/null 2>&1; }
pkg_for() {
  case "$1" in
    clang++) echo clang ;; lld-link) echo lld ;; ninja) echo ninja-build ;;
    cmake) echo cmake ;; llvm-ar) echo llvm ;;
    qemu-system-aarch64) echo qemu-system-arm ;; mcopy) echo mtools ;;
    mkfs.fat) echo dosfstools ;; dnsmasq) echo dnsmasq-base ;; tshark) echo tshark ;;
    ip) echo iproute2 ;; ping) echo iputils-ping ;; dash) echo dash ;;
    python3) echo python3 ;; lspci) echo pciutils ;; dmidecode) echo dmidecode ;; xxd) echo xxd ;;
    iasl) echo acpica-tools ;; tmux) echo tmux ;;
    in.tftpd) echo tftpd-hpa ;; tftp) echo tftp-hpa ;; nft) echo nftables ;; openssl) echo openssl ;;
  esac
}
for tool in clang++ lld-link ninja cmake llvm-ar qemu-system-aarch64 mcopy mkfs.fat \
            dnsmasq tshark ip ping dash python3 lspci dmidecode xxd iasl tmux in.tftpd tftp nft openssl; do
  have "$tool" || need+=("$(pkg_for "$tool")")
done
[ -f /usr/lib/u-boot/qemu_arm64/u-boot.bin ] || need+=(u-boot-qemu)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# libcrypto checks the emulator's authenticated variable writes.
[ -f /usr/include/openssl/pkcs7.h ] || need+=(libssl-dev)
dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || need+=(libclang-rt-14-dev)

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: not root; missing packages: ${need[*]} (suites that need them will skip)"
  exit 0
fi
echo "install-deps: installing ${need[*]}"
export DEBIAN_FRONTEND=noninteractive
# qemu's recommended firmware packages must never be installed.
apt-get update -qq >/dev/null 2>&1 || true
echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections 2>/dev/null || true
apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null || {
  echo "install-deps: apt-get failed for: ${need[*]}" >&2
  exit 1
}
