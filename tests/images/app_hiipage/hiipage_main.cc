// app_hiipage: an application that carries its manual page in its own HII
// resource (the PE resource of type "HII", whose data is an HII package list
// with one string package), so that 'help app_hiipage' finds the page in the
// image itself. Started, it prints one line.
#include "firmware/hii.h"
#include "firmware/runtime/image.h"
#include "firmware/simple_text.h"

namespace {

// The package list: header, one en-US string package of UCS-2 strings
// (the language name, a string that is no page, the page, a page of
// another command), the end package.
#define HIIPAGE_PAGE                                             \
  u".TH app_hiipage 0 \"Shows a page from its own resource\"\r\n" \
  u".SH NAME\r\n"                                                \
  u"Shows a page from its own resource.\r\n"                     \
  u".SH SYNOPSIS\r\n"                                            \
  u" \r\n"                                                       \
  u"APP_HIIPAGE\r\n"                                             \
  u".SH DESCRIPTION\r\n"                                         \
  u" \r\n"                                                       \
  u"The page of this image lives in the image's HII strings.\r\n" \
  u".SH EXAMPLES\r\n"                                            \
  u" \r\n"                                                       \
  u"  fs0:\\> help app_hiipage\r\n"

struct __attribute__((packed)) HiiPagePackageList {
  EFI_HII_PACKAGE_LIST_HEADER List;
  EFI_HII_PACKAGE_HEADER StringHeader;
  UINT32 HdrSize;
  UINT32 StringInfoOffset;
  CHAR16 LanguageWindow[16];
  EFI_STRING_ID LanguageName;
  CHAR8 Language[6];
  UINT8 Block1;
  CHAR16 LanguageText[6];
  UINT8 Block2;
  CHAR16 Other[sizeof u"Not a page." / 2];
  UINT8 Block3;
  CHAR16 Page[sizeof HIIPAGE_PAGE / 2];
  UINT8 Block4;
  CHAR16 OtherPage[sizeof u".TH someone 0 \"x\"\r\n.SH NAME\r\nSomeone else.\r\n" / 2];
  UINT8 BlockEnd;
  EFI_HII_PACKAGE_HEADER End;
};

constexpr UINT32 kStringPackageSize = sizeof(HiiPagePackageList) - sizeof(EFI_HII_PACKAGE_LIST_HEADER) - 4;
constexpr UINT32 kHeaderSize = 46 + 6;

}  // namespace

// The size of the list, also written into the resource's data entry below.
#define HIIPAGE_LIST_SIZE 719
#define HIIPAGE_TEXT(x) #x
#define HIIPAGE_NUMBER(x) HIIPAGE_TEXT(x)
static_assert(sizeof(HiiPagePackageList) == HIIPAGE_LIST_SIZE);

extern "C" __attribute__((used, section(".rsrc$02"))) const HiiPagePackageList gHiiPagePackageList = {
    {{0x3f1e3a0c, 0x5b7d, 0x4d2e, {0x9c, 0x61, 0x0a, 0x4e, 0x8f, 0x17, 0x2b, 0x55}}, sizeof(HiiPagePackageList)},
    {{kStringPackageSize & 0xFF, (kStringPackageSize >> 8) & 0xFF, (kStringPackageSize >> 16) & 0xFF},
     EFI_HII_PACKAGE_STRINGS},
    kHeaderSize,
    kHeaderSize,
    {},
    1,
    "en-US",
    EFI_HII_SIBT_STRING_UCS2,
    u"en-US",
    EFI_HII_SIBT_STRING_UCS2,
    u"Not a page.",
    EFI_HII_SIBT_STRING_UCS2,
    HIIPAGE_PAGE,
    EFI_HII_SIBT_STRING_UCS2,
    u".TH someone 0 \"x\"\r\n.SH NAME\r\nSomeone else.\r\n",
    EFI_HII_SIBT_END,
    {{4, 0, 0}, EFI_HII_PACKAGE_END},
};

// The resource directory: type "HII" -> name 1 -> language 0 -> the data
// entry of the package list (its address as an image-relative .rva).
asm(R"(
  .section .rsrc$01,"dr"
  .p2align 2
hiipage_root:
  .long 0, 0
  .short 0, 0, 1, 0
  .long 0x80000000 + (hiipage_type_name - hiipage_root)
  .long 0x80000000 + (hiipage_names - hiipage_root)
hiipage_names:
  .long 0, 0
  .short 0, 0, 0, 1
  .long 1
  .long 0x80000000 + (hiipage_languages - hiipage_root)
hiipage_languages:
  .long 0, 0
  .short 0, 0, 0, 1
  .long 0
  .long hiipage_data - hiipage_root
hiipage_data:
  .rva gHiiPagePackageList
  .long )" HIIPAGE_NUMBER(HIIPAGE_LIST_SIZE) R"(
  .long 0, 0
hiipage_type_name:
  .short 3
  .short 0x48, 0x49, 0x49
)");

EFI_STATUS ImageMain(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  SystemTable->ConOut->OutputString(SystemTable->ConOut, const_cast<CHAR16 *>(u"app_hiipage ran\r\n"));
  return EFI_SUCCESS;
}
