// Authenticated variables and the Secure Boot key databases: the
// time-based authentication descriptor that precedes the data of a
// SetVariable call, the signature lists that PK, KEK, db and dbx hold, and
// their GUIDs.
#pragma once
#include "system_table.h"
#include "uefi_base.h"

// Vendor GUID of db and dbx.
#define EFI_IMAGE_SECURITY_DATABASE_GUID \
  {0xd719b2cb, 0x3d3a, 0x4596, {0xa3, 0xbc, 0xda, 0xd0, 0x0e, 0x67, 0x65, 0x6f}}

// Signature types of EFI_SIGNATURE_LIST.
#define EFI_CERT_SHA256_GUID \
  {0xc1c41626, 0x504c, 0x4092, {0xac, 0xa9, 0x41, 0xf9, 0x36, 0x93, 0x43, 0x28}}
#define EFI_CERT_RSA2048_GUID \
  {0x3c5766e8, 0x269c, 0x4e34, {0xaa, 0x14, 0xed, 0x77, 0x6e, 0x85, 0xb3, 0xb6}}
#define EFI_CERT_SHA1_GUID \
  {0x826ca512, 0xcf10, 0x4ac9, {0xb1, 0x87, 0xbe, 0x01, 0x49, 0x66, 0x31, 0xbd}}
#define EFI_CERT_X509_GUID \
  {0xa5c059a1, 0x94e4, 0x4aa7, {0x87, 0xb5, 0xab, 0x15, 0x5c, 0x2b, 0xf0, 0x72}}

// CertType of WIN_CERTIFICATE_UEFI_GUID for a DER-encoded PKCS#7 SignedData.
#define EFI_CERT_TYPE_PKCS7_GUID \
  {0x4aafd29d, 0x68df, 0x49ee, {0x8a, 0xa9, 0x34, 0x7d, 0x37, 0x56, 0x65, 0xa7}}

#define WIN_CERT_REVISION_2_0 0x0200
#define WIN_CERT_TYPE_EFI_GUID 0x0EF1

#pragma pack(push, 1)
struct WIN_CERTIFICATE {
  UINT32 dwLength;  // the whole certificate, this header included
  UINT16 wRevision;
  UINT16 wCertificateType;
};

struct WIN_CERTIFICATE_UEFI_GUID {
  WIN_CERTIFICATE Hdr;
  EFI_GUID CertType;
  // UINT8 CertData[];
};

// Precedes the data of a write with EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
// the data follows AuthInfo (AuthInfo.Hdr.dwLength bytes).
struct EFI_VARIABLE_AUTHENTICATION_2 {
  EFI_TIME TimeStamp;
  WIN_CERTIFICATE_UEFI_GUID AuthInfo;
};

struct EFI_SIGNATURE_DATA {
  EFI_GUID SignatureOwner;
  // UINT8 SignatureData[];
};

struct EFI_SIGNATURE_LIST {
  EFI_GUID SignatureType;
  UINT32 SignatureListSize;    // the whole list, this header included
  UINT32 SignatureHeaderSize;  // bytes between this header and the first signature
  UINT32 SignatureSize;        // each EFI_SIGNATURE_DATA, its owner GUID included
  // UINT8 SignatureHeader[SignatureHeaderSize];
  // EFI_SIGNATURE_DATA Signatures[];
};
#pragma pack(pop)

static_assert(sizeof(WIN_CERTIFICATE_UEFI_GUID) == 24);
static_assert(sizeof(EFI_VARIABLE_AUTHENTICATION_2) == 40);
static_assert(sizeof(EFI_SIGNATURE_LIST) == 28);
