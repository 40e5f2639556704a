// ICMP input: echo replies, errors and queries to children, redirects.
#include "byte_order.h"
#include "icmp_igmp.h"
#include "ip4_input.h"
#include "ip4_output.h"
#include "link_interface.h"
#include "packet_info.h"

namespace {
// Handles incoming ICMP messages. IcmpInput checks length, type and checksum, then uses ClassOf to
// decide between answering an echo request, applying a redirect and handing the packet to the
// children. It owns the packet's reference, and each path passes that on or drops it. Redirects
// alter cached routes of children, not the routing tables themselves.
enum IcmpClass { kIcmpQuery, kIcmpError, kIcmpRefused };

IcmpClass ClassOf(UINT8 Type) {
  switch (Type) {
  case 0: case 8: case 13: case 15: case 16: return kIcmpQuery;
  case 3: case 4: case 5: case 11: case 12: return kIcmpError;
  default: return kIcmpRefused;
  }
}

// Called once a sent reply is done with; when EmitDatagram fails, the caller drops the buffer
// instead.
void ReleaseSent(Ip4Child *, PacketBuffer *Packet, EFI_STATUS, UINT32, void *) { DropBuffer(Packet); }

void SendEchoReply(NicService *Service, PacketBuffer *Request) {
  // Read before the request is dropped, since the header belongs to it.
  const UINT32 requester = LoadHostHeader(Request->HeaderPtr).Source;
  if (!IsRemoteHostAddress(Service, requester)) { // input passes 0.0.0.0 to the limited broadcast
    ++Service->Counters.BadSource;
    DropBuffer(Request);
    return;
  }
  PacketBuffer *reply = CopyBuffer(Request, kIp4HeadSpace);
  DropBuffer(Request);
  if (!reply) return;
  UINT8 *p = reply->Segments[0].DataStart;
  p[0] = 0;
  // The checksum field must be zero while the sum is taken.
  p[2] = p[3] = 0;
  WriteLe16(p + 2, static_cast<UINT16>(~SumBytes(p, reply->ByteCount)));
  Ip4Header h{};
  h.TimeToLive = 64;
  h.Protocol = kProtoIcmp;
  h.Destination = requester;
  if (EFI_ERROR(EmitDatagram(Service, nullptr, reply, &h, nullptr, 0, 0, ReleaseSent, nullptr))) DropBuffer(reply);
}

// The caller has checked for 28 bytes: 8 of ICMP header and 20 of the quoted IP header, whose
// addresses tell which route to change.
void ApplyRedirect(NicService *Service, PacketBuffer *Message) {
  UINT8 m[28];
  ReadLeading(Message, 28, m);
  const UINT32 gateway = ReadBe32(m + 4);
  const UINT32 innerSource = ReadBe32(m + 8 + 12);
  const UINT32 innerDestination = ReadBe32(m + 8 + 16);
  const UINT32 sender = LoadHostHeader(Message->HeaderPtr).Source;
  DropBuffer(Message);
  LIST_FOR_EACH(e, &Service->Interfaces) {
    LinkInterface *If = InterfaceFromLink(e);
    if (!If->Configured || If->Ip != innerSource) continue;
    if (!InSubnetOf(If, gateway)) return;
    LIST_FOR_EACH(ce, &If->BoundChildren) {
      Ip4Child *child = ChildFromInterfaceLink(ce);
      if (!child->OwnRoutes) continue;
      CachedRoute *c = PeekCachedRoute(child->OwnRoutes, innerDestination, innerSource);
      // A redirect counts only when it comes from the gateway now in use.
      if (c && c->NextHop == sender) c->NextHop = gateway;
    }
    return;
  }
}
} // namespace

bool IsIcmpErrorType(UINT8 Type) { return Type <= 16 && ClassOf(Type) == kIcmpError; }

void IcmpInput(NicService *Service, PacketBuffer *Packet) {
  UINT8 head[4];
  // A message summed together with its correct checksum gives 0xFFFF.
  if (ReadLeading(Packet, 4, head) < 4 || head[0] > 16 ||
      ((head[2] | head[3]) != 0 && SumBuffer(Packet) != 0xFFFF)) {
    ++Service->Counters.BadIcmp;
    DropBuffer(Packet);
    return;
  }
  switch (ClassOf(head[0])) {
  case kIcmpError:
    if (Packet->ByteCount < 28) break;
    if (head[0] == 5) {
      ApplyRedirect(Service, Packet);
      return;
    }
    // Children receive the error as a packet with this status.
    InfoOf(Packet)->DeliveryStatus = EFI_ICMP_ERROR;
    FanOutToChildren(Service, Packet, nullptr, 0);
    return;
  case kIcmpQuery:
    if (Packet->ByteCount < 8) break;
    if (head[0] == 8) {
      SendEchoReply(Service, Packet);
      return;
    }
    FanOutToChildren(Service, Packet, nullptr, 0);
    return;
  case kIcmpRefused:
    break;
  }
  // Reached through break: refused types and messages too short for their class.
  ++Service->Counters.BadIcmp;
  DropBuffer(Packet);
}
