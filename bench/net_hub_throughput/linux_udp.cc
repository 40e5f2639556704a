// The Linux side of the hub throughput benchmark: the kernel moves UDP
// datagrams between the two ends of a veth pair (each end in its own
// network namespace), with the same pattern the emulator's run uses: bursts
// of 32 sent, then taken off the receiving socket.
//   bench_net_linux_udp NS_A ADDR_A NS_B ADDR_B SIZE COUNT
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int SocketIn(const char *ns, const char *addr, int port) {
  int self = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  int target = open((std::string("/run/netns/") + ns).c_str(), O_RDONLY | O_CLOEXEC);
  if (self < 0 || target < 0 || setns(target, CLONE_NEWNET) != 0) {
    perror("setns");
    exit(1);
  }
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  int big = 8 << 20;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, addr, &a.sin_addr);
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    perror("bind");
    exit(1);
  }
  setns(self, CLONE_NEWNET);
  close(self);
  close(target);
  return s;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: %s NS_A ADDR_A NS_B ADDR_B SIZE COUNT\n", argv[0]);
    return 2;
  }
  size_t size = strtoul(argv[5], nullptr, 0);
  long count = strtol(argv[6], nullptr, 0);
  int tx = SocketIn(argv[1], argv[2], 40000);
  int rx = SocketIn(argv[3], argv[4], 40001);
  timeval tv{2, 0};
  setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(40001);
  inet_pton(AF_INET, argv[4], &dst.sin_addr);
  std::vector<char> buf(size ? size : 1), in(65536);
  long sent = 0, received = 0;
  auto start = std::chrono::steady_clock::now();
  while (sent < count) {
    long burst = count - sent < 32 ? count - sent : 32;
    for (long i = 0; i < burst; ++i)
      if (sendto(tx, buf.data(), size, 0, reinterpret_cast<sockaddr *>(&dst), sizeof dst) == ssize_t(size)) ++sent;
    for (long i = 0; i < burst; ++i)
      if (recv(rx, in.data(), in.size(), 0) == ssize_t(size)) ++received;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("linux %zu bytes: sent %ld received %ld in %.0f us: %.0f datagrams/s %.0f KB/s\n", size, sent, received,
         s * 1e6, double(received) / s, double(received) * double(size) / s / 1000.0);
  return 0;
}
