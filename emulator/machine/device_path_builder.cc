// Device-path text of machine files to binary nodes.
#include "emulator/machine/device_path_builder.h"

#include <cstring>

#include "firmware/device_path.h"

namespace emu {
namespace {

bool ParseNumber(const std::string &s, uint64_t &v) {
  if (s.empty()) return false;
  size_t i = 0;
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    i = 2;
  }
  v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
    else return false;
    if (v > (UINT64_MAX - d) / unsigned(base)) return false;
    v = v * unsigned(base) + d;
  }
  return true;
}

std::string Trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::vector<std::string> SplitArgs(const std::string &s) {
  std::vector<std::string> args;
  if (Trim(s).empty()) return args;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    args.push_back(Trim(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return args;
}

template <typename T> void Put(std::vector<uint8_t> &b, T v) {
  uint8_t raw[sizeof(T)];
  memcpy(raw, &v, sizeof(T));
  b.insert(b.end(), raw, raw + sizeof(T));
}

} // namespace

void AppendNode(std::vector<uint8_t> &out, uint8_t type, uint8_t subType, const void *body,
                size_t bodySize) {
  uint16_t len = uint16_t(4 + bodySize);
  out.push_back(type);
  out.push_back(subType);
  out.push_back(uint8_t(len & 0xFF));
  out.push_back(uint8_t(len >> 8));
  const uint8_t *p = static_cast<const uint8_t *>(body);
  out.insert(out.end(), p, p + bodySize);
}

void AppendEndNode(std::vector<uint8_t> &out) {
  AppendNode(out, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, nullptr, 0);
}

void AppendHardDriveNode(std::vector<uint8_t> &out, uint32_t partition, uint64_t startLba,
                         uint64_t sizeLba, const uint8_t signature[16], uint8_t mbrType,
                         uint8_t signatureType) {
  std::vector<uint8_t> b;
  Put(b, partition);
  Put(b, startLba);
  Put(b, sizeLba);
  b.insert(b.end(), signature, signature + 16);
  b.push_back(mbrType);
  b.push_back(signatureType);
  AppendNode(out, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, b.data(), b.size());
}

void AppendCdromNode(std::vector<uint8_t> &out, uint32_t bootEntry, uint64_t startLba,
                     uint64_t sizeLba) {
  std::vector<uint8_t> b;
  Put(b, bootEntry);
  Put(b, startLba);
  Put(b, sizeLba);
  AppendNode(out, MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, b.data(), b.size());
}

bool ParseGuidText(const std::string &t, uint8_t guid[16]) {
  if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return false;
  uint64_t d1, d2, d3, d4;
  if (!ParseNumber("0x" + t.substr(0, 8), d1) || !ParseNumber("0x" + t.substr(9, 4), d2) ||
      !ParseNumber("0x" + t.substr(14, 4), d3) || !ParseNumber("0x" + t.substr(19, 4), d4))
    return false;
  uint32_t a = uint32_t(d1);
  uint16_t b = uint16_t(d2), c = uint16_t(d3);
  memcpy(guid, &a, 4);
  memcpy(guid + 4, &b, 2);
  memcpy(guid + 6, &c, 2);
  guid[8] = uint8_t(d4 >> 8);
  guid[9] = uint8_t(d4);
  for (int i = 0; i < 6; ++i) {
    uint64_t v;
    if (!ParseNumber("0x" + t.substr(24 + size_t(i) * 2, 2), v)) return false;
    guid[10 + i] = uint8_t(v);
  }
  return true;
}

bool AppendDevicePathText(const std::string &text, std::vector<uint8_t> &out, std::string &error) {
  std::vector<uint8_t> built;
  size_t pos = 0;
  std::string t = Trim(text);
  while (pos < t.size()) {
    size_t slash = t.find('/', pos);
    std::string node = Trim(t.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos));
    pos = slash == std::string::npos ? t.size() : slash + 1;
    if (node.empty()) continue;
    size_t open = node.find('(');
    if (open == std::string::npos || node.back() != ')') {
      error = "malformed device-path node '" + node + "'";
      return false;
    }
    std::string name = node.substr(0, open);
    std::string argText = node.substr(open + 1, node.size() - open - 2);
    std::vector<std::string> args = SplitArgs(argText);
    std::vector<uint64_t> n;
    bool numeric = true;
    for (auto &a : args) {
      uint64_t v;
      if (!ParseNumber(a, v)) numeric = false;
      n.push_back(numeric ? v : 0);
    }
    // count numbers, none above max (the width of the node's fields).
    auto want = [&](size_t count, uint64_t max) {
      if (args.size() != count || !numeric) {
        error = "device-path node '" + node + "' needs " + std::to_string(count) + " numbers";
        return false;
      }
      for (uint64_t v : n)
        if (v > max) {
          error = "device-path node '" + node + "': a number is too large for the node";
          return false;
        }
      return true;
    };
    std::vector<uint8_t> b;
    if (name == "PciRoot") {
      if (!want(1, 0xFFFFFFFFU)) return false;
      Put(b, EISA_PNP_ID(0x0A03));
      Put(b, uint32_t(n[0]));
      AppendNode(built, ACPI_DEVICE_PATH, ACPI_DP, b.data(), b.size());
    } else if (name == "Pci") {
      if (!want(2, 0xFFU)) return false;
      b.push_back(uint8_t(n[1]));  // function first in the node
      b.push_back(uint8_t(n[0]));
      AppendNode(built, HARDWARE_DEVICE_PATH, HW_PCI_DP, b.data(), b.size());
    } else if (name == "Ctrl") {
      if (!want(1, 0xFFFFFFFFU)) return false;
      Put(b, uint32_t(n[0]));
      AppendNode(built, HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, b.data(), b.size());
    } else if (name == "VenHw") {
      uint8_t g[16];
      if (args.size() != 1 || !ParseGuidText(args[0], g)) {
        error = "device-path node '" + node + "' needs a GUID";
        return false;
      }
      AppendNode(built, HARDWARE_DEVICE_PATH, HW_VENDOR_DP, g, 16);
    } else if (name == "Acpi") {
      // Acpi(HID,UID): HID a number or PNPxxxx (four hex digits).
      uint64_t hid = 0, uid = 0;
      bool ok = args.size() == 2 && ParseNumber(args[1], uid) && uid <= 0xFFFFFFFFU;
      if (ok && args[0].size() == 7 && args[0].compare(0, 3, "PNP") == 0) {
        ok = ParseNumber("0x" + args[0].substr(3), hid);
        hid = EISA_PNP_ID(uint32_t(hid));
      } else if (ok) {
        ok = ParseNumber(args[0], hid) && hid <= 0xFFFFFFFFU;
      }
      if (!ok) {
        error = "device-path node '" + node + "' needs (HID,UID), HID a number or PNPxxxx";
        return false;
      }
      Put(b, uint32_t(hid));
      Put(b, uint32_t(uid));
      AppendNode(built, ACPI_DEVICE_PATH, ACPI_DP, b.data(), b.size());
    } else if (name == "Uart") {
      // Uart(BAUD,DATABITS,PARITY,STOPBITS): parity D N E O M S, stop bits D 1 1.5 2.
      static const char *const kParity[] = {"D", "N", "E", "O", "M", "S"};
      static const char *const kStop[] = {"D", "1", "1.5", "2"};
      uint64_t baud = 0, data = 0;
      int parity = -1, stop = -1;
      if (args.size() == 4) {
        for (int k = 0; k < 6; ++k)
          if (args[2] == kParity[k]) parity = k;
        for (int k = 0; k < 4; ++k)
          if (args[3] == kStop[k]) stop = k;
      }
      if (args.size() != 4 || !ParseNumber(args[0], baud) || !ParseNumber(args[1], data) || data > 0xFF ||
          parity < 0 || stop < 0) {
        error = "device-path node '" + node + "' needs (baud,data bits,N|E|O|M|S|D,1|1.5|2|D)";
        return false;
      }
      Put(b, uint32_t(0));
      Put(b, baud);
      b.push_back(uint8_t(data));
      b.push_back(uint8_t(parity));
      b.push_back(uint8_t(stop));
      AppendNode(built, MESSAGING_DEVICE_PATH, MSG_UART_DP, b.data(), b.size());
    } else if (name == "VenMsg" || name == "VenPcAnsi" || name == "VenVt100" || name == "VenVt100Plus" ||
               name == "VenUtf8") {
      static const EFI_GUID kPcAnsi = DEVICE_PATH_MESSAGING_PC_ANSI, kVt100 = DEVICE_PATH_MESSAGING_VT_100,
                            kVt100Plus = DEVICE_PATH_MESSAGING_VT_100_PLUS, kUtf8 = DEVICE_PATH_MESSAGING_VT_UTF8;
      uint8_t g[16];
      bool ok = true;
      if (name == "VenMsg") ok = args.size() == 1 && ParseGuidText(args[0], g);
      else {
        const EFI_GUID &known = name == "VenPcAnsi" ? kPcAnsi : name == "VenVt100" ? kVt100
                                : name == "VenVt100Plus" ? kVt100Plus : kUtf8;
        memcpy(g, &known, 16);
        ok = args.empty();
      }
      if (!ok) {
        error = "device-path node '" + node + "' needs " + (name == "VenMsg" ? "a GUID" : "no arguments");
        return false;
      }
      AppendNode(built, MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, g, 16);
    } else if (name == "Sata") {
      if (!want(3, 0xFFFFU)) return false;
      Put(b, uint16_t(n[0]));
      Put(b, uint16_t(n[1]));
      Put(b, uint16_t(n[2]));
      AppendNode(built, MESSAGING_DEVICE_PATH, MSG_SATA_DP, b.data(), b.size());
    } else if (name == "Scsi") {
      if (!want(2, 0xFFFFU)) return false;
      Put(b, uint16_t(n[0]));
      Put(b, uint16_t(n[1]));
      AppendNode(built, MESSAGING_DEVICE_PATH, MSG_SCSI_DP, b.data(), b.size());
    } else if (name == "Usb") {
      if (!want(2, 0xFFU)) return false;
      b.push_back(uint8_t(n[0]));
      b.push_back(uint8_t(n[1]));
      AppendNode(built, MESSAGING_DEVICE_PATH, MSG_USB_DP, b.data(), b.size());
    } else if (name == "MAC") {
      // MAC(HEX,IFTYPE): the address as hex digits, up to 32 bytes.
      uint8_t mac[33] = {};
      bool ok = args.size() == 2 && !args[0].empty() && args[0].size() % 2 == 0 && args[0].size() <= 64 &&
                args[0].find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
      uint64_t ifType = 0;
      ok = ok && ParseNumber(args[1], ifType) && ifType <= 0xFF;
      for (size_t k = 0; ok && k < args[0].size() / 2; ++k) {
        uint64_t byte = 0;
        ok = ParseNumber("0x" + args[0].substr(k * 2, 2), byte);
        mac[k] = uint8_t(byte);
      }
      if (!ok) {
        error = "device-path node '" + node + "' needs (hex address,interface type)";
        return false;
      }
      mac[32] = uint8_t(ifType);
      AppendNode(built, MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, mac, sizeof mac);
    } else if (name == "NVMe") {
      if (!want(1, 0xFFFFFFFFU)) return false;
      Put(b, uint32_t(n[0]));
      Put(b, uint64_t(0));
      AppendNode(built, MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, b.data(), b.size());
    } else if (name == "HD") {
      if (args.size() != 5 || (args[1] != "MBR" && args[1] != "GPT")) {
        error = "device-path node '" + node + "' needs (part,MBR|GPT,signature,start,size)";
        return false;
      }
      uint64_t part, sig = 0, start, size;
      uint8_t signature[16] = {};
      bool gpt = args[1] == "GPT";
      bool ok = ParseNumber(args[0], part) && part <= 0xFFFFFFFFU && ParseNumber(args[3], start) &&
                ParseNumber(args[4], size) &&
                (gpt ? ParseGuidText(args[2], signature) : ParseNumber(args[2], sig) && sig <= 0xFFFFFFFFU);
      if (!ok) {
        error = "malformed device-path node '" + node + "'";
        return false;
      }
      if (!gpt) memcpy(signature, &sig, 4);
      AppendHardDriveNode(built, uint32_t(part), start, size, signature,
                          gpt ? MBR_TYPE_EFI_PARTITION_TABLE_HEADER : MBR_TYPE_PCAT,
                          gpt ? SIGNATURE_TYPE_GUID : SIGNATURE_TYPE_MBR);
    } else if (name == "CDROM") {
      if (!want(3, UINT64_MAX)) return false;
      if (n[0] > 0xFFFFFFFFU) {
        error = "device-path node '" + node + "': a number is too large for the node";
        return false;
      }
      AppendCdromNode(built, uint32_t(n[0]), n[1], n[2]);
    } else {
      error = "unknown device-path node '" + name + "'";
      return false;
    }
  }
  out.insert(out.end(), built.begin(), built.end());
  return true;
}

} // namespace emu
