// UEFI base types, status codes, GUIDs, task priorities, memory and event
// types. Shared by the images (PE32+, LLP64) and the host emulator (LP64);
// every width is pinned by a static_assert so a mismatch fails the build.
#pragma once

#if defined(__x86_64__) || defined(_M_X64)
// Firmware on x86-64 uses the Microsoft calling convention. A compiler that defaults to the System
// V one would pass arguments in other registers, so every function or function pointer that
// crosses the firmware boundary needs this mark.
#define EFIAPI __attribute__((ms_abi))
#else
#define EFIAPI
#endif

#define IN
#define OUT
#define OPTIONAL
#define CONST const

// A byte rather than bool, so it can hold values other than 0 and 1. Test it for zero or nonzero;
// a comparison with TRUE misses a value such as 2.
typedef unsigned char BOOLEAN;
typedef signed char INT8;
typedef unsigned char UINT8;
typedef short INT16;
typedef unsigned short UINT16;
typedef int INT32;
typedef unsigned int UINT32;
// long is avoided because it has 32 bits under LLP64 and 64 under LP64; long long has 64 under
// both.
typedef long long INT64;
typedef unsigned long long UINT64;
typedef long long INTN;
typedef unsigned long long UINTN;
typedef char CHAR8;
// char16_t keeps 16 bits on both targets, whereas the width of wchar_t depends on the platform.
typedef char16_t CHAR16;
typedef void VOID;

static_assert(sizeof(BOOLEAN) == 1);
static_assert(sizeof(INT8) == 1 && sizeof(UINT8) == 1);
static_assert(sizeof(INT16) == 2 && sizeof(UINT16) == 2);
static_assert(sizeof(INT32) == 4 && sizeof(UINT32) == 4);
static_assert(sizeof(INT64) == 8 && sizeof(UINT64) == 8);
// Ties INTN and UINTN to the pointer size. As both are long long, a 32-bit build stops here.
static_assert(sizeof(INTN) == sizeof(void *) && sizeof(UINTN) == sizeof(void *));
static_assert(sizeof(CHAR8) == 1 && sizeof(CHAR16) == 2);

#define TRUE ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)
#ifndef NULL
#define NULL nullptr
#endif

typedef UINTN EFI_STATUS;
// Handles and events are both plain VOID pointers, so the compiler accepts one in place of the
// other.
typedef VOID *EFI_HANDLE;
typedef VOID *EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_LBA;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

// The first three fields are integers in host order and Data4 is a byte array, so on a
// little-endian machine the bytes of Data1 to Data3 lie in memory in the reverse of their written
// order.
struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);

// Compares all 16 bytes. This is exact because the fields 4 + 2 + 2 + 8 leave no padding, and byte
// access puts no alignment demand on the operands.
inline bool operator==(const EFI_GUID &a, const EFI_GUID &b) {
  const UINT8 *x = reinterpret_cast<const UINT8 *>(&a);
  const UINT8 *y = reinterpret_cast<const UINT8 *>(&b);
  for (int i = 0; i < 16; ++i)
    if (x[i] != y[i]) return false;
  return true;
}
inline bool operator!=(const EFI_GUID &a, const EFI_GUID &b) { return !(a == b); }

// Sized for the longest hardware address; an Ethernet address fills only the first 6 bytes.
struct EFI_MAC_ADDRESS {
  UINT8 Addr[32];
};
struct EFI_IPv4_ADDRESS {
  UINT8 Addr[4];
};
struct EFI_IPv6_ADDRESS {
  UINT8 Addr[16];
};
// The UINT32 member raises the alignment of the union to 4, while the v4 and v6 structs alone have
// alignment 1. An IPv4 address uses the first 4 of the 16 bytes.
union EFI_IP_ADDRESS {
  UINT32 Addr[4];
  EFI_IPv4_ADDRESS v4;
  EFI_IPv6_ADDRESS v6;
};
static_assert(sizeof(EFI_MAC_ADDRESS) == 32 && sizeof(EFI_IPv4_ADDRESS) == 4 &&
              sizeof(EFI_IPv6_ADDRESS) == 16 && sizeof(EFI_IP_ADDRESS) == 16);

// ---- Status codes ---------------------------------------------------------
#define EFI_MAX_BIT (1ULL << 63)
#define EFIERR(a) (EFI_MAX_BIT | (UINT64)(a))
// Errors carry bit 63, so as a signed number they are negative. EFIERR(14) is 0x800000000000000E
// and tests true; success and the warnings have the bit clear and test false, so a warning passes
// as non-error.
#define EFI_ERROR(s) (((INTN)(EFI_STATUS)(s)) < 0)

#define EFI_SUCCESS 0ULL
#define EFI_LOAD_ERROR EFIERR(1)
#define EFI_INVALID_PARAMETER EFIERR(2)
#define EFI_UNSUPPORTED EFIERR(3)
#define EFI_BAD_BUFFER_SIZE EFIERR(4)
#define EFI_BUFFER_TOO_SMALL EFIERR(5)
#define EFI_NOT_READY EFIERR(6)
#define EFI_DEVICE_ERROR EFIERR(7)
#define EFI_WRITE_PROTECTED EFIERR(8)
#define EFI_OUT_OF_RESOURCES EFIERR(9)
#define EFI_VOLUME_CORRUPTED EFIERR(10)
#define EFI_VOLUME_FULL EFIERR(11)
#define EFI_NO_MEDIA EFIERR(12)
#define EFI_MEDIA_CHANGED EFIERR(13)
#define EFI_NOT_FOUND EFIERR(14)
#define EFI_ACCESS_DENIED EFIERR(15)
#define EFI_NO_RESPONSE EFIERR(16)
#define EFI_NO_MAPPING EFIERR(17)
#define EFI_TIMEOUT EFIERR(18)
#define EFI_NOT_STARTED EFIERR(19)
#define EFI_ALREADY_STARTED EFIERR(20)
#define EFI_ABORTED EFIERR(21)
#define EFI_ICMP_ERROR EFIERR(22)
#define EFI_TFTP_ERROR EFIERR(23)
#define EFI_PROTOCOL_ERROR EFIERR(24)
#define EFI_INCOMPATIBLE_VERSION EFIERR(25)
#define EFI_SECURITY_VIOLATION EFIERR(26)
#define EFI_CRC_ERROR EFIERR(27)
#define EFI_END_OF_MEDIA EFIERR(28)
// The numbering jumps from 28 to 31; these values are shared with the firmware and must not be
// closed up.
#define EFI_END_OF_FILE EFIERR(31)
#define EFI_INVALID_LANGUAGE EFIERR(32)
#define EFI_COMPROMISED_DATA EFIERR(33)
#define EFI_IP_ADDRESS_CONFLICT EFIERR(34)
#define EFI_HTTP_ERROR EFIERR(35)

// Warnings reuse the small numbers of the errors without bit 63: 1 is a warning, EFIERR(1) is
// EFI_LOAD_ERROR.
#define EFI_WARN_UNKNOWN_GLYPH 1ULL
#define EFI_WARN_DELETE_FAILURE 2ULL
#define EFI_WARN_WRITE_FAILURE 3ULL
#define EFI_WARN_BUFFER_TOO_SMALL 4ULL
#define EFI_WARN_STALE_DATA 5ULL
#define EFI_WARN_FILE_SYSTEM 6ULL
#define EFI_WARN_RESET_REQUIRED 7ULL

// ---- Task priority levels -------------------------------------------------
#define TPL_APPLICATION 4
// A higher number preempts a lower one. RaiseTPL may only go up or stay level, so code at
// TPL_CALLBACK can raise to TPL_NOTIFY but not the reverse.
#define TPL_CALLBACK 8
#define TPL_NOTIFY 16
#define TPL_HIGH_LEVEL 31

// ---- Memory ---------------------------------------------------------------
enum EFI_MEMORY_TYPE : UINT32 {
  // Values follow from position, starting at 0, so EfiConventionalMemory is 7 and EfiMaxMemoryType
  // 16. Inserting or reordering an entry would change the numbers exchanged with the firmware.
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory,
  EfiUnusableMemory,
  EfiACPIReclaimMemory,
  EfiACPIMemoryNVS,
  EfiMemoryMappedIO,
  EfiMemoryMappedIOPortSpace,
  EfiPalCode,
  EfiPersistentMemory,
  EfiUnacceptedMemoryType,
  EfiMaxMemoryType
};

enum EFI_ALLOCATE_TYPE : UINT32 {
  AllocateAnyPages,
  AllocateMaxAddress,
  AllocateAddress,
  MaxAllocateType
};

// Attributes are single bits in a 64-bit mask and can be combined with OR.
#define EFI_MEMORY_UC 0x0000000000000001ULL
#define EFI_MEMORY_WC 0x0000000000000002ULL
#define EFI_MEMORY_WT 0x0000000000000004ULL
#define EFI_MEMORY_WB 0x0000000000000008ULL
#define EFI_MEMORY_UCE 0x0000000000000010ULL
#define EFI_MEMORY_WP 0x0000000000001000ULL
#define EFI_MEMORY_RP 0x0000000000002000ULL
#define EFI_MEMORY_XP 0x0000000000004000ULL
#define EFI_MEMORY_NV 0x0000000000008000ULL
#define EFI_MEMORY_MORE_RELIABLE 0x0000000000010000ULL
#define EFI_MEMORY_RO 0x0000000000020000ULL
#define EFI_MEMORY_SP 0x0000000000040000ULL
#define EFI_MEMORY_CPU_CRYPTO 0x0000000000080000ULL
#define EFI_MEMORY_RUNTIME 0x8000000000000000ULL

#define EFI_MEMORY_DESCRIPTOR_VERSION 1
// Four padding bytes follow Type so that PhysicalStart is 8-byte aligned: 4 + 4 + 4 * 8 = 40. When
// walking a memory map, step by the descriptor size the firmware reports, which may be larger than
// this struct.
struct EFI_MEMORY_DESCRIPTOR {
  UINT32 Type;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_VIRTUAL_ADDRESS VirtualStart;
  UINT64 NumberOfPages;
  UINT64 Attribute;
};
static_assert(sizeof(EFI_MEMORY_DESCRIPTOR) == 40);

#define EFI_PAGE_SIZE 4096ULL
#define EFI_PAGE_SHIFT 12
// Rounds up without adding to s first, so a size near the top of the range cannot wrap: 4096 gives
// 1, 4097 gives 1 + 1 = 2 and 0 gives 0. The argument is evaluated twice, so it must have no side
// effects.
#define EFI_SIZE_TO_PAGES(s) (((s) >> EFI_PAGE_SHIFT) + (((s) & (EFI_PAGE_SIZE - 1)) ? 1 : 0))

// ---- Events ---------------------------------------------------------------
#define EVT_TIMER 0x80000000U
#define EVT_RUNTIME 0x40000000U
#define EVT_NOTIFY_WAIT 0x00000100U
#define EVT_NOTIFY_SIGNAL 0x00000200U
// Already contains the EVT_NOTIFY_SIGNAL bit, 0x200, so that flag need not be added.
#define EVT_SIGNAL_EXIT_BOOT_SERVICES 0x00000201U
#define EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE 0x60000202U

typedef VOID(EFIAPI *EFI_EVENT_NOTIFY)(EFI_EVENT Event, VOID *Context);

enum EFI_TIMER_DELAY : UINT32 { TimerCancel, TimerPeriodic, TimerRelative };

// ---- Handle database --------------------------------------------------------
enum EFI_INTERFACE_TYPE : UINT32 { EFI_NATIVE_INTERFACE };

enum EFI_LOCATE_SEARCH_TYPE : UINT32 { AllHandles, ByRegisterNotify, ByProtocol };

// Each open mode is a separate bit.
#define EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL 0x00000001U
#define EFI_OPEN_PROTOCOL_GET_PROTOCOL 0x00000002U
#define EFI_OPEN_PROTOCOL_TEST_PROTOCOL 0x00000004U
#define EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER 0x00000008U
#define EFI_OPEN_PROTOCOL_BY_DRIVER 0x00000010U
#define EFI_OPEN_PROTOCOL_EXCLUSIVE 0x00000020U

struct EFI_OPEN_PROTOCOL_INFORMATION_ENTRY {
  EFI_HANDLE AgentHandle;
  EFI_HANDLE ControllerHandle;
  UINT32 Attributes;
  UINT32 OpenCount;
};
static_assert(sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY) == 24);

// ---- Table header ---------------------------------------------------------
struct EFI_TABLE_HEADER {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24);

// Major version in the upper 16 bits, minor version times ten in the lower: 2.10 is stored as 2
// and 100, which keeps it above 2.9, stored as 2 and 90, in a plain integer comparison.
#define EFI_2_100_SYSTEM_TABLE_REVISION ((2U << 16) | 100U)
#define EFI_2_90_SYSTEM_TABLE_REVISION ((2U << 16) | 90U)
#define EFI_2_80_SYSTEM_TABLE_REVISION ((2U << 16) | 80U)
#define EFI_2_70_SYSTEM_TABLE_REVISION ((2U << 16) | 70U)
#define EFI_SPECIFICATION_VERSION EFI_2_70_SYSTEM_TABLE_REVISION
#define EFI_SYSTEM_TABLE_REVISION EFI_SPECIFICATION_VERSION

#define EFI_SYSTEM_TABLE_SIGNATURE 0x5453595320494249ULL
#define EFI_BOOT_SERVICES_SIGNATURE 0x56524553544f4f42ULL
#define EFI_RUNTIME_SERVICES_SIGNATURE 0x56524553544e5552ULL
