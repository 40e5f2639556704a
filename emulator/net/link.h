// What a network card is attached to: a Linux TAP device, a UDP socket pair
// on 127.0.0.1, or an in-process hub. A link moves whole Ethernet frames
// (destination MAC first, no FCS) and knows whether it has carrier.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace emu::net {

class Link {
public:
  virtual ~Link() = default;
  // Sends one frame. false when the link dropped it (no carrier, host error).
  virtual bool Send(const uint8_t *frame, size_t len) = 0;
  // Takes the next waiting frame into buf (cap bytes). Returns its length
  // (longer frames are cut to cap and *truncated set), 0 when none waits.
  virtual size_t Receive(uint8_t *buf, size_t cap, bool *truncated) = 0;
  // A host descriptor that becomes readable when frames wait; -1 for none.
  virtual int Fd() const { return -1; }
  virtual bool Carrier() = 0;
  // The host side is gone (the TAP device was deleted): stop polling it.
  virtual bool Failed() const { return false; }
  // Called when frames arrive without a descriptor (the hub); may run
  // inside another card's Send.
  void SetWakeup(std::function<void()> wake) { Wake = std::move(wake); }

protected:
  std::function<void()> Wake;
};

// Opens the link a [nic] 'link' value names ("none" gives a link without
// carrier). null and a message on failure.
std::unique_ptr<Link> OpenLink(const std::string &text, std::string &error);

// ---- The in-process hub -------------------------------------------------------------
// Every frame sent through one port is copied to every other port of the
// same hub. Ports queue at most kHubQueueFrames frames; extra ones are
// dropped and counted.
constexpr size_t kHubQueueFrames = 4096;

class HubPort : public Link {
public:
  explicit HubPort(std::string hub);
  ~HubPort() override;
  bool Send(const uint8_t *frame, size_t len) override;
  size_t Receive(uint8_t *buf, size_t cap, bool *truncated) override;
  bool Carrier() override { return Connected; }
  // Test controls: pull the cable; frames dropped because the queue was full.
  void SetConnected(bool on) { Connected = on; }
  uint64_t Dropped() const { return Drops; }
  size_t Waiting() const { return Queue.size(); }
  const std::string &HubName() const { return Hub; }

private:
  friend struct HubRegistry;
  void Deliver(const uint8_t *frame, size_t len);
  std::string Hub;
  std::vector<HubPort *> *Ports;  // the hub's ports (this one among them)
  std::deque<std::vector<uint8_t>> Queue;
  std::vector<std::vector<uint8_t>> Spare;  // buffers of taken frames, reused
  bool Connected = true;
  uint64_t Drops = 0;
};

} // namespace emu::net
