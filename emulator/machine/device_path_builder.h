// Binary device paths for the platform's devices, built from the text form
// used in machine files. The accepted nodes: PciRoot(uid), Pci(dev,fn),
// Ctrl(n), VenHw(guid), Acpi(hid,uid), Sata(hba,pm,lun), Scsi(pun,lun),
// Usb(port,iface), NVMe(nsid), Uart(baud,bits,parity,stop), VenMsg(guid),
// VenPcAnsi(), VenVt100(), VenVt100Plus(), VenUtf8(),
// HD(part,MBR|GPT,sig,start,size), CDROM(entry,start,size); numbers in
// decimal or 0x hexadecimal.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace emu {

// Appends the nodes of text (no end node) to out. false and a message when
// a node is unknown or its arguments are malformed (out is then unchanged).
bool AppendDevicePathText(const std::string &text, std::vector<uint8_t> &out, std::string &error);

// Node builders (each appends one node).
void AppendNode(std::vector<uint8_t> &out, uint8_t type, uint8_t subType, const void *body,
                size_t bodySize);
void AppendEndNode(std::vector<uint8_t> &out);
// HD node: signatureType 1 (MBR: signature in the first 4 bytes) or 2 (GUID).
void AppendHardDriveNode(std::vector<uint8_t> &out, uint32_t partition, uint64_t startLba,
                         uint64_t sizeLba, const uint8_t signature[16], uint8_t mbrType,
                         uint8_t signatureType);
void AppendCdromNode(std::vector<uint8_t> &out, uint32_t bootEntry, uint64_t startLba,
                     uint64_t sizeLba);

// GUID text "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" to its memory layout.
bool ParseGuidText(const std::string &text, uint8_t guid[16]);

} // namespace emu
