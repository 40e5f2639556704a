// Parsing of [nic] keys and the --nic quick option.
#include "emulator/net/nic_desc.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "emulator/machine/device_path_builder.h"

namespace emu {
namespace {

bool ParseNumber(const std::string &v, uint64_t max, uint64_t &out) {
  // strtoull would accept a minus sign and wrap the value round to a large unsigned number, so it
  // is refused here.
  if (v.empty() || v[0] == '-') return false;
  char *end = nullptr;
  // Base 0 takes the prefix into account: "0x10" is 16 and "010" is 8. Text left after the digits
  // fails the check on *end, and a number too large for the type comes back as the maximum, which
  // the callers' limits refuse.
  unsigned long long n = strtoull(v.c_str(), &end, 0);
  if (*end || n > max) return false;
  out = n;
  return true;
}

bool ParsePort(const std::string &v, uint16_t &out) {
  uint64_t n;
  if (!ParseNumber(v, 65535, n) || n == 0) return false;
  out = uint16_t(n);
  return true;
}

bool ValidLink(const std::string &v) {
  if (v == "none") return true;
  // The kernel's 16 bytes include the terminating zero, so a name has 1 to 15 characters.
  if (v.rfind("tap:", 0) == 0) return v.size() > 4 && v.size() - 4 < 16;  // IFNAMSIZ
  if (v.rfind("hub:", 0) == 0) return v.size() > 4;
  if (v.rfind("udp:", 0) == 0) {
    // In "udp:5000:5001" the search from 4 finds the colon at 8, giving "5000" and "5001". A third
    // colon would stay in the second part and make ParsePort fail.
    size_t colon = v.find(':', 4);
    uint16_t a, b;
    return colon != std::string::npos && ParsePort(v.substr(4, colon - 4), a) &&
           ParsePort(v.substr(colon + 1), b);
  }
  return false;
}

bool ParseMac(const std::string &v, uint8_t mac[6]) {
  unsigned b[6];
  char tail;
  // The extra %c detects trailing text: exactly six pairs return 6, while any character after them
  // makes it 7. mac is written only once all checks have passed.
  if (sscanf(v.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
             &tail) != 6)
    return false;
  if (b[0] & 1) return false;  // a multicast address cannot be a station address
  for (int i = 0; i < 6; ++i) mac[i] = uint8_t(b[i]);
  return true;
}

} // namespace

// The error returns use the comma operator: the message is assigned, then false is returned. A
// field of nic changes only after its value has been accepted.
bool ApplyNicKey(NicDesc &nic, const std::string &key, const std::string &v, std::string &error) {
  uint64_t n;
  if (key == "link") {
    if (!ValidLink(v))
      return error = "'link' needs tap:NAME, udp:LOCALPORT:REMOTEPORT, hub:NAME or none", false;
    nic.Link = v;
  } else if (key == "mac") {
    if (!ParseMac(v, nic.Mac)) return error = "'mac' needs a unicast XX:XX:XX:XX:XX:XX", false;
    nic.MacSet = true;
  } else if (key == "vlan") {
    if (!ParseNumber(v, 4094, n)) return error = "'vlan' needs a VLAN id from 0 to 4094", false;
    nic.VlanId = uint16_t(n);
  } else if (key == "mtu") {
    if (!ParseNumber(v, 9000, n) || n < 576) return error = "'mtu' needs 576 to 9000", false;
    nic.Mtu = uint32_t(n);
  } else if (key == "media") {
    if (v == "yes" || v == "true" || v == "on") nic.MediaPresent = true;
    else if (v == "no" || v == "false" || v == "off") nic.MediaPresent = false;
    else return error = "'media' needs yes or no", false;
  } else if (key == "dhcp4") {
    if (v == "yes") nic.Dhcp4 = NicDesc::Dhcp::Yes;
    else if (v == "no") nic.Dhcp4 = NicDesc::Dhcp::No;
    else if (v.rfind("after:", 0) == 0 && ParseNumber(v.substr(6), 3600, n)) {
      nic.Dhcp4 = NicDesc::Dhcp::After;
      nic.DhcpDelaySeconds = uint32_t(n);
    } else return error = "'dhcp4' needs yes, no or after:SECONDS", false;
  } else if (key == "device-path") {
    std::vector<uint8_t> scratch;
    // The path is built only to check the text; nic keeps the text itself and the bytes are thrown
    // away.
    if (!AppendDevicePathText(v, scratch, error)) return false;
    nic.DevicePath = v;
  } else if (key == "boot-file") {
    if (v.empty()) return error = "'boot-file' needs a host file", false;
    nic.BootFile = v;
  } else {
    return error = "unknown key '" + key + "' in [nic]", false;
  }
  return true;
}

bool ParseNicSpec(const std::string &text, NicDesc &nic, std::string &error) {
  size_t start = 0;
  bool first = true;
  // The comparison includes the end so that an empty last item is seen: "none," yields "none" and
  // then "", which is refused for lacking '='. Without the trailing comma, start ends one past the
  // size and the loop stops. Empty text fails as an empty link.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(start, comma - start);
    start = comma + 1;
    if (first) {
      first = false;
      if (!ApplyNicKey(nic, "link", item, error)) return error = "--nic: " + error, false;
      continue;
    }
    // Only the first '=' separates, so a value may itself contain one.
    size_t eq = item.find('=');
    if (eq == std::string::npos) return error = "--nic: expected key=value, got '" + item + "'", false;
    if (!ApplyNicKey(nic, item.substr(0, eq), item.substr(eq + 1), error))
      return error = "--nic: " + error, false;
  }
  return true;
}

} // namespace emu
