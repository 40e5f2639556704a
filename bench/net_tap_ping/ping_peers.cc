// Reference round trips for the TAP ping benchmark, timed the way the
// emulator's ping is timed: from just before the request is sent until the
// reply has been read by the program (iputils ping instead stops its clock at
// the kernel's receive timestamp, before the reply reaches the program).
//   bench_net_ping_peers socket ADDR COUNT SIZE PACE_US
//       ICMP datagram socket (Linux's own stack end to end)
//   bench_net_ping_peers tap DEV SRC DST COUNT SIZE PACE_US
//       hand-built echo requests written to a TAP device, replies read back
//       (the kernel's TAP path with no stack on this side: the floor for any
//       TAP user)
// Both read the reply before asking poll() (over veth and TAP alike the
// kernel has answered by the time the send returns), as the emulator does.
// PACE_US: least time from one request to the next, as ping -i, and waited
// for as ping waits it. Prints
// "avg NNN ns" over the replies received.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

// Paces as iputils ping does: a wait of up to one scheduler tick (4 ms at
// 250 Hz) spins, yielding the CPU; a longer one sleeps.
void WaitUntil(uint64_t ns) {
  uint64_t now = NowNs();
  if (now >= ns) return;
  if (ns - now > 4000000) {
    timespec ts{time_t((ns - now) / 1000000000ull), long((ns - now) % 1000000000ull)};
    nanosleep(&ts, nullptr);
    return;
  }
  while (NowNs() < ns) sched_yield();
}

uint16_t Checksum(const uint8_t *p, size_t n) {
  uint32_t s = 0;
  for (size_t i = 0; i + 1 < n; i += 2) s += uint32_t(p[i] << 8 | p[i + 1]);
  if (n & 1) s += uint32_t(p[n - 1] << 8);
  while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
  return uint16_t(~s);
}

// Waits up to ms for fd to become readable.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

struct Tally {
  uint64_t Total = 0, Received = 0;
  void Print(long count) const {
    printf("ping %llu/%ld", (unsigned long long)Received, count);
    if (Received) printf(" avg %llu ns", (unsigned long long)(Total / Received));
    printf("\n");
  }
};

int SocketPing(const char *addr, long count, size_t size, uint64_t paceUs) {
  int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  if (s < 0) {
    perror("ICMP socket (net.ipv4.ping_group_range)");
    return 1;
  }
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  if (inet_pton(AF_INET, addr, &dst.sin_addr) != 1) return 2;
  std::vector<uint8_t> req(8 + size), in(65536);
  Tally t;
  uint64_t sentAt = 0;
  for (long seq = 1; seq <= count; ++seq) {
    if (seq > 1) WaitUntil(sentAt + paceUs * 1000);
    sentAt = NowNs();
    req[0] = 8;
    req[6] = uint8_t(seq >> 8);
    req[7] = uint8_t(seq);
    if (sendto(s, req.data(), req.size(), 0, reinterpret_cast<sockaddr *>(&dst), sizeof dst) < 0) continue;
    for (bool first = true; first || Readable(s, 2000); first = false) {
      ssize_t n = recv(s, in.data(), in.size(), MSG_DONTWAIT);
      if (n < 0) continue;
      uint64_t rtt = NowNs() - sentAt;
      if (n >= 8 && in[0] == 0 && in[6] == req[6] && in[7] == req[7]) {
        t.Total += rtt;
        ++t.Received;
        break;
      }
    }
  }
  t.Print(count);
  return 0;
}

int TapPing(const char *dev, const char *src, const char *dstText, long count, size_t size, uint64_t paceUs) {
  int fd = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ifreq ifr{};
  ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
  strncpy(ifr.ifr_name, dev, IFNAMSIZ - 1);
  if (fd < 0 || ioctl(fd, TUNSETIFF, &ifr) < 0) {
    perror("TAP device");
    return 1;
  }
  uint8_t me[6] = {0x02, 0x50, 0x45, 0x45, 0x52, 0x01}, peer[6];
  uint8_t sip[4], dip[4];
  if (inet_pton(AF_INET, src, sip) != 1 || inet_pton(AF_INET, dstText, dip) != 1) return 2;
  std::vector<uint8_t> f(14 + 20 + 8 + size), in(65536);
  // Resolve the kernel's address (requests repeat while the link comes up).
  uint8_t arp[42] = {};
  memset(arp, 0xFF, 6);
  memcpy(arp + 6, me, 6);
  const uint8_t arpHead[10] = {0x08, 0x06, 0, 1, 0x08, 0, 6, 4, 0, 1};
  memcpy(arp + 12, arpHead, 10);
  memcpy(arp + 22, me, 6);
  memcpy(arp + 28, sip, 4);
  memcpy(arp + 38, dip, 4);
  for (int tries = 0;; ++tries) {
    if (tries == 50) {
      fprintf(stderr, "no ARP reply from %s\n", dstText);
      return 1;
    }
    if (write(fd, arp, sizeof arp) < 0 && errno != EIO) perror("write");
    bool got = false;
    while (!got && Readable(fd, 100)) {
      ssize_t n = read(fd, in.data(), in.size());
      got = n >= 42 && in[12] == 0x08 && in[13] == 0x06 && in[21] == 2 && memcmp(in.data() + 28, dip, 4) == 0;
    }
    if (got) break;
  }
  memcpy(peer, in.data() + 22, 6);
  Tally t;
  uint64_t sentAt = 0;
  for (long seq = 1; seq <= count; ++seq) {
    if (seq > 1) WaitUntil(sentAt + paceUs * 1000);
    sentAt = NowNs();
    uint8_t *ip = f.data() + 14, *icmp = ip + 20;
    memcpy(f.data(), peer, 6);
    memcpy(f.data() + 6, me, 6);
    f[12] = 0x08;
    f[13] = 0;
    memset(ip, 0, 20);
    ip[0] = 0x45;
    ip[2] = uint8_t((20 + 8 + size) >> 8);
    ip[3] = uint8_t(20 + 8 + size);
    ip[4] = uint8_t(seq >> 8);
    ip[5] = uint8_t(seq);
    ip[8] = 64;
    ip[9] = 1;
    memcpy(ip + 12, sip, 4);
    memcpy(ip + 16, dip, 4);
    uint16_t c = Checksum(ip, 20);
    ip[10] = uint8_t(c >> 8);
    ip[11] = uint8_t(c);
    memset(icmp, 0, 8);
    icmp[0] = 8;
    icmp[6] = uint8_t(seq >> 8);
    icmp[7] = uint8_t(seq);
    for (size_t i = 0; i < size; ++i) icmp[8 + i] = uint8_t(i);
    c = Checksum(icmp, 8 + size);
    icmp[2] = uint8_t(c >> 8);
    icmp[3] = uint8_t(c);
    if (write(fd, f.data(), f.size()) != ssize_t(f.size())) continue;
    // The kernel answers inside write(): the reply is read at once, and
    // poll() is asked only when it is not there yet.
    for (bool first = true; first || Readable(fd, 2000); first = false) {
      ssize_t n = read(fd, in.data(), in.size());
      if (n < 0) continue;
      uint64_t rtt = NowNs() - sentAt;
      if (n == ssize_t(f.size()) && in[12] == 0x08 && in[13] == 0 && in[34] == 0 && in[40] == icmp[6] &&
          in[41] == icmp[7]) {
        t.Total += rtt;
        ++t.Received;
        break;
      }
    }
  }
  t.Print(count);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 6 && strcmp(argv[1], "socket") == 0)
    return SocketPing(argv[2], strtol(argv[3], nullptr, 0), strtoul(argv[4], nullptr, 0),
                      strtoull(argv[5], nullptr, 0));
  if (argc == 8 && strcmp(argv[1], "tap") == 0)
    return TapPing(argv[2], argv[3], argv[4], strtol(argv[5], nullptr, 0), strtoul(argv[6], nullptr, 0),
                   strtoull(argv[7], nullptr, 0));
  fprintf(stderr, "usage: %s socket ADDR COUNT SIZE PACE_US\n       %s tap DEV SRC DST COUNT SIZE PACE_US\n",
          argv[0], argv[0]);
  return 2;
}
