// TAP, UDP and hub links.
#include "emulator/net/link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace emu::net {

// ---- Hub --------------------------------------------------------------------------
struct HubRegistry {
  std::map<std::string, std::vector<HubPort *>> Hubs;
  static HubRegistry &Get() {
    // Allocated and not destroyed, so a port whose destructor runs during process exit still finds
    // the map.
    static HubRegistry *r = new HubRegistry;  // lives for the process
    return *r;
  }
};

// Looks the hub up by the member Hub, because the parameter has already been moved from. The first
// port of a name creates the map entry. Ports can keep a raw pointer to it, since map entries do
// not move when other hubs are added or removed.
HubPort::HubPort(std::string hub) : Hub(std::move(hub)), Ports(&HubRegistry::Get().Hubs[Hub]) {
  Ports->push_back(this);
}

HubPort::~HubPort() {
  auto &ports = HubRegistry::Get().Hubs[Hub];
  ports.erase(std::remove(ports.begin(), ports.end(), this), ports.end());
  // The entry goes only with its last port, so the Ports pointer of each port still attached stays
  // valid. A later port of the same name starts a new, empty hub.
  if (ports.empty()) HubRegistry::Get().Hubs.erase(Hub);
}

bool HubPort::Send(const uint8_t *frame, size_t len) {
  if (!Connected) return false;
  // Deliver to a copy of the port list: a wakeup may attach or detach ports.
  constexpr size_t kFew = 8;
  // Hubs of up to eight ports use this stack array, which spares a heap allocation for each frame
  // sent; larger ones copy the list into the vector.
  HubPort *few[kFew];
  std::vector<HubPort *> many;
  HubPort **ports = few;
  size_t count = Ports->size();
  if (count <= kFew) std::copy(Ports->begin(), Ports->end(), few);
  else ports = (many = *Ports).data();
  for (size_t i = 0; i < count; ++i)
    if (ports[i] != this && ports[i]->Connected) ports[i]->Deliver(frame, len);
  // True means the frame was put on the hub. It is returned even when no other port is attached or
  // a receiver's queue was full; that loss shows only in the receiver's Dropped count.
  return true;
}

void HubPort::Deliver(const uint8_t *frame, size_t len) {
  // A full queue refuses the new frame and keeps the older ones. Wake is not called for a refused
  // frame.
  if (Queue.size() >= kHubQueueFrames) {
    ++Drops;
    return;
  }
  if (Spare.empty()) {
    Queue.emplace_back(frame, frame + len);
  } else {
    Queue.push_back(std::move(Spare.back()));
    Spare.pop_back();
    Queue.back().assign(frame, frame + len);
  }
  if (Wake) Wake();
}

size_t HubPort::Receive(uint8_t *buf, size_t cap, bool *truncated) {
  if (Queue.empty()) return 0;
  std::vector<uint8_t> &f = Queue.front();
  size_t n = std::min(cap, f.size());
  *truncated = n < f.size();
  memcpy(buf, f.data(), n);
  // The frame has been copied out by now, so its buffer can move to Spare, where Deliver reuses
  // its capacity. Beyond 64 spares the buffer is freed by the pop below, which bounds the memory
  // kept after a burst.
  if (Spare.size() < 64) Spare.push_back(std::move(f));
  Queue.pop_front();
  return n;
}

namespace {

// ---- A descriptor-backed link -------------------------------------------------------------
class FdLink : public Link {
public:
  ~FdLink() override {
    if (Sock >= 0) close(Sock);
  }
  int Fd() const override { return Sock; }
  bool Failed() const override { return Broken; }
  size_t Receive(uint8_t *buf, size_t cap, bool *truncated) override {
    for (;;) {
      // MSG_TRUNC makes recv return the datagram's real length even when it exceeds cap. With cap
      // 1514 and a 2000-byte datagram, n is 2000, so *truncated becomes true and 1514 is returned.
      // When nothing waits, *truncated is left untouched.
      ssize_t n = recv(Sock, buf, cap, MSG_DONTWAIT | MSG_TRUNC);
      if (n < 0 && errno == EINTR) continue;
      // A refused datagram (no peer yet) leaves the socket usable.
      if (n < 0 && errno != EAGAIN && errno != ECONNREFUSED) Broken = true;
      if (n <= 0) return 0;
      *truncated = size_t(n) > cap;
      return std::min(size_t(n), cap);
    }
  }

protected:
  int Sock = -1;
  bool Broken = false;
};

class TapLink : public FdLink {
public:
  bool Open(const std::string &name, std::string &error) {
    Name = name;
    Sock = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (Sock < 0) return error = "cannot open /dev/net/tun: " + std::string(strerror(errno)), false;
    ifreq ifr{};
    // IFF_NO_PI leaves out the four-byte packet information header, so reads and writes carry bare
    // Ethernet frames.
    ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
    // Copies at most IFNAMSIZ - 1 characters into the zeroed struct, so the name stays terminated;
    // a longer one is cut.
    strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (ioctl(Sock, TUNSETIFF, &ifr) < 0)
      return error = "cannot attach TAP device " + name + ": " + strerror(errno), false;
    // Used by Carrier to query the interface flags. Failing to get it does not fail Open: Carrier
    // then reports true until the link breaks.
    Ctl = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return true;
  }
  ~TapLink() override {
    if (Ctl >= 0) close(Ctl);
  }
  // The TAP fd is not a socket: read/write instead of recv/send.
  size_t Receive(uint8_t *buf, size_t cap, bool *truncated) override {
    // Reads into a buffer larger than the caller's, because read, unlike recv with MSG_TRUNC, does
    // not tell how much of a frame was cut off.
    uint8_t big[65536 + 64];
    for (;;) {
      ssize_t n = read(Sock, big, sizeof big);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) Broken = true;
      if (n <= 0) return 0;
      size_t k = std::min(size_t(n), cap);
      *truncated = k < size_t(n);
      memcpy(buf, big, k);
      return k;
    }
  }
  bool Send(const uint8_t *frame, size_t len) override {
    for (;;) {
      ssize_t n = write(Sock, frame, len);
      if (n < 0 && errno == EINTR) continue;
      return n == ssize_t(len);
    }
  }
  // Carrier: the kernel side is administratively up. A TAP device's carrier
  // is on while this descriptor is attached; IFF_RUNNING follows it only
  // after the kernel's link watch runs (up to a second later, longer right
  // after other link changes), and frames sent in between would be lost.
  bool Carrier() override {
    if (Broken) return false;
    if (Ctl < 0) return true;
    ifreq ifr{};
    strncpy(ifr.ifr_name, Name.c_str(), IFNAMSIZ - 1);
    if (ioctl(Ctl, SIOCGIFFLAGS, &ifr) < 0) return false;
    return (ifr.ifr_flags & IFF_UP) != 0;
  }

private:
  std::string Name;
  int Ctl = -1;
};

class UdpLink : public FdLink {
public:
  bool Open(uint16_t local, uint16_t remote, std::string &error) {
    Sock = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (Sock < 0) return error = "cannot create a UDP socket: " + std::string(strerror(errno)), false;
    int big = 4 << 20;
    setsockopt(Sock, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    setsockopt(Sock, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(local);
    if (bind(Sock, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0)
      return error = "cannot bind 127.0.0.1:" + std::to_string(local) + ": " + strerror(errno), false;
    a.sin_port = htons(remote);
    // Connecting a UDP socket sends nothing, so it works before the peer exists. It fixes the
    // destination for send, limits reception to that peer, and lets the kernel report a refused
    // datagram on a later call.
    if (connect(Sock, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0)
      return error = "cannot connect to 127.0.0.1:" + std::to_string(remote) + ": " + strerror(errno),
             false;
    return true;
  }
  bool Send(const uint8_t *frame, size_t len) override {
    // A peer not started yet refuses (ECONNREFUSED): the frame is lost as on
    // a wire without a listener.
    return send(Sock, frame, len, MSG_DONTWAIT) == ssize_t(len);
  }
  bool Carrier() override { return true; }
};

class NoLink : public Link {
public:
  bool Send(const uint8_t *, size_t) override { return false; }
  size_t Receive(uint8_t *, size_t, bool *) override { return 0; }
  bool Carrier() override { return false; }
};

} // namespace

std::unique_ptr<Link> OpenLink(const std::string &text, std::string &error) {
  if (text == "none") return std::make_unique<NoLink>();
  if (text.rfind("hub:", 0) == 0) return std::make_unique<HubPort>(text.substr(4));
  if (text.rfind("tap:", 0) == 0) {
    auto l = std::make_unique<TapLink>();
    if (!l->Open(text.substr(4), error)) return nullptr;
    return l;
  }
  if (text.rfind("udp:", 0) == 0) {
    // The local port comes first: in "udp:5000:5001" the search from index 4 finds the colon at
    // index 8, giving local 5000 and remote 5001. The other end of the pair needs the two swapped.
    size_t colon = text.find(':', 4);
    if (colon == std::string::npos) return error = "bad udp link " + text, nullptr;
    auto l = std::make_unique<UdpLink>();
    if (!l->Open(uint16_t(atoi(text.substr(4, colon - 4).c_str())),
                 uint16_t(atoi(text.substr(colon + 1).c_str())), error))
      return nullptr;
    return l;
  }
  error = "unknown link " + text;
  return nullptr;
}

} // namespace emu::net
