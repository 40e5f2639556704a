// Layout checks of the UEFI declarations that the static_asserts in the
// headers do not cover: GUID byte order, member offsets, packed bit layouts.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include "firmware/uefi.h"

namespace {

// The GUID as the 16 bytes that firmware stores: Data1-3 little-endian.
void ExpectGuidBytes(const EFI_GUID &g, const UINT8 (&bytes)[16]) {
  // Comparing raw memory and not members also catches a wrong field size, padding or byte order.
  EXPECT_EQ(0, memcmp(&g, bytes, 16));
}

TEST(FirmwareHeaders, GuidValuesAndByteOrder) {
  const EFI_GUID sfs = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
  // The first four bytes read as little-endian give Data1 = 0x964e5b22, the next pairs give 0x6459
  // and 0x11d2, and the last eight are stored in written order.
  const UINT8 sfs_bytes[16] = {0x22, 0x5b, 0x4e, 0x96, 0x59, 0x64, 0xd2, 0x11,
                               0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b};
  ExpectGuidBytes(sfs, sfs_bytes);

  // Comparing through the members catches mistyped digits in Data1 to Data3. Of Data4 only the
  // last byte is checked.
  struct Case {
    EFI_GUID guid;
    UINT32 data1;
    UINT16 data2, data3;
    UINT8 data4_last;
  };
  const Case cases[] = {
      {EFI_FILE_INFO_ID, 0x09576e92, 0x6d3f, 0x11d2, 0x3b},
      {EFI_HII_DATABASE_PROTOCOL_GUID, 0xef9fc172, 0xa1b2, 0x4693, 0x42},
      {EFI_SHELL_PROTOCOL_GUID, 0x6302d008, 0x7f9b, 0x4f30, 0x4e},
      {SHELL_VARIABLE_GUID, 0x158def5a, 0xf656, 0x419c, 0xd2},
      {SHELL_ALIAS_VARIABLE_GUID, 0x0053d9d6, 0x2659, 0x4599, 0xa9},
      {EFI_IP4_PROTOCOL_GUID, 0x41d94cd2, 0x35b6, 0x455a, 0xdd},
      {EFI_DPC_PROTOCOL_GUID, 0x480f8ae9, 0x0c46, 0x4aa9, 0x06},
      {EFI_GLOBAL_VARIABLE, 0x8be4df61, 0x93ca, 0x11d2, 0x8c},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.guid.Data1, c.data1);
    EXPECT_EQ(c.guid.Data2, c.data2);
    EXPECT_EQ(c.guid.Data3, c.data3);
    EXPECT_EQ(c.guid.Data4[7], c.data4_last);
  }
  const EFI_GUID collation1 = EFI_UNICODE_COLLATION_PROTOCOL_GUID;
  const EFI_GUID collation2 = EFI_UNICODE_COLLATION_PROTOCOL2_GUID;
  EXPECT_NE(collation1, collation2);
}

TEST(FirmwareHeaders, MemberOffsets) {
  EXPECT_EQ(offsetof(EFI_FILE_INFO, FileName), 80u);
  EXPECT_EQ(offsetof(EFI_FILE_INFO, ModificationTime), 56u);
  EXPECT_EQ(offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel), 36u);
  EXPECT_EQ(offsetof(EFI_FILE_PROTOCOL, OpenEx), 88u);
  // Offsets written as n * 8 count the 8-byte slots before the member, here 22 of them or 176
  // bytes. A member missing from or added to the table ahead of it would shift it, and callers
  // would then reach the wrong function.
  EXPECT_EQ(offsetof(EFI_SHELL_PROTOCOL, GetFileInfo), 22 * 8u);
  EXPECT_EQ(offsetof(EFI_SHELL_PROTOCOL, MajorVersion), 40 * 8u);
  EXPECT_EQ(offsetof(EFI_SHELL_PROTOCOL, GetEnvEx), 44 * 8u);
  EXPECT_EQ(offsetof(EFI_SHELL_PARAMETERS_PROTOCOL, StdIn), 16u);
  EXPECT_EQ(offsetof(EFI_SIMPLE_NETWORK_PROTOCOL, WaitForPacket), 14 * 8u);
  EXPECT_EQ(offsetof(EFI_IP4_HEADER, SourceAddress), 12u);
  EXPECT_EQ(offsetof(EFI_DHCP4_HEADER, ClientHwAddr), 28u);
  EXPECT_EQ(offsetof(EFI_HII_STRING_PACKAGE_HDR, Language), 46u);
  EXPECT_EQ(offsetof(EFI_HII_DATABASE_PROTOCOL, GetPackageListHandle), 10 * 8u);
  // The two spellings must name the same field, so that code using either one reads the same
  // bytes.
  EXPECT_EQ(offsetof(EFI_MTFTP4_MODE_DATA, SupportedOptions),
            offsetof(EFI_MTFTP4_MODE_DATA, SupportedOptoins));
  EXPECT_EQ(offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, HwAddress), 72u);
  // Device-path nodes are unaligned; field offsets are those on disk.
  EXPECT_EQ(offsetof(HARDDRIVE_DEVICE_PATH, Signature), 24u);
  // The 16-byte signature fills bytes 24 to 39 and one byte follows at 40, which puts this field
  // at 41.
  EXPECT_EQ(offsetof(HARDDRIVE_DEVICE_PATH, SignatureType), 41u);
  EXPECT_EQ(offsetof(IPv4_DEVICE_PATH, StaticIpAddress), 18u);
  EXPECT_EQ(offsetof(SAS_DEVICE_PATH, SasAddress), 24u);
  // A 4-byte node header and two 8-byte addresses come first: 4 + 8 + 8 = 20.
  EXPECT_EQ(offsetof(MEDIA_RAM_DISK_DEVICE_PATH, TypeGuid), 20u);
}

TEST(FirmwareHeaders, HiiPackageHeaderIsLength24Type8) {
  // The length takes the low three bytes, least significant first, so 56 34 12 reads as 0x123456.
  // The type is the fourth byte.
  const UINT8 wire[4] = {0x56, 0x34, 0x12, EFI_HII_PACKAGE_STRINGS};
  EFI_HII_PACKAGE_HEADER h;
  memcpy(&h, wire, sizeof h);
  EXPECT_EQ(HiiPackageLength(h), 0x123456u);
  EXPECT_EQ(h.Type, EFI_HII_PACKAGE_STRINGS);
  // Setting the length must leave the type byte alone, since both share one 32-bit word.
  HiiSetPackageLength(h, 0xABCDEF);
  UINT8 out[4];
  memcpy(out, &h, sizeof out);
  EXPECT_EQ(out[0], 0xEF);
  EXPECT_EQ(out[2], 0xAB);
  EXPECT_EQ(out[3], EFI_HII_PACKAGE_STRINGS);
}

TEST(FirmwareHeaders, IfrOpHeaderLengthAndScope) {
  EFI_IFR_OP_HEADER h{EFI_IFR_FORM_SET_OP, 0};
  IfrSetOpLengthAndScope(h, sizeof(EFI_IFR_FORM_SET), true);
  // The scope flag is bit 7 and the length the seven bits below it: 0x80 | 23 is 0x97.
  EXPECT_EQ(h.LengthAndScope, 0x80 | 23);
  EXPECT_EQ(IfrOpLength(h), 23);
  EXPECT_TRUE(IfrOpScope(h));
}

TEST(FirmwareHeaders, Ip4HeaderNibbles) {
  // In 0x45 the high nibble is the version and the low one the header length in 32-bit words, so 5
  // means 20 bytes. Swapped bit-fields would exchange the two.
  const UINT8 wire[20] = {0x45, 0x00, 0x00, 0x54};
  EFI_IP4_HEADER h;
  memcpy(&h, wire, sizeof h);
  EXPECT_EQ(h.HeaderLength, 5);
  EXPECT_EQ(h.Version, 4);
}

}  // namespace
