// Human Interface Infrastructure: database, string, configuration routing,
// configuration access and form browser 2 protocols, and the package formats
// (package list, package header, string, form/IFR, device path, GUID and
// keyboard layout packages). Package contents are byte-packed.
#pragma once
#include "device_path.h"

#define EFI_HII_DATABASE_PROTOCOL_GUID \
  {0xef9fc172, 0xa1b2, 0x4693, {0xb3, 0x27, 0x6d, 0x32, 0xfc, 0x41, 0x60, 0x42}}
#define EFI_HII_STRING_PROTOCOL_GUID \
  {0x0fd96974, 0x23aa, 0x4cdc, {0xb9, 0xcb, 0x98, 0xd1, 0x77, 0x50, 0x32, 0x2a}}
#define EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID \
  {0x587e72d7, 0xcc50, 0x4f79, {0x82, 0x09, 0xca, 0x29, 0x1f, 0xc1, 0xa1, 0x0f}}
#define EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID \
  {0x330d4706, 0xf2a0, 0x4e4f, {0xa3, 0x69, 0xb6, 0x6f, 0xa8, 0xd5, 0x43, 0x85}}
#define EFI_FORM_BROWSER2_PROTOCOL_GUID \
  {0xb9d4c360, 0xbcfb, 0x4f9b, {0x92, 0x98, 0x53, 0xc1, 0x36, 0x98, 0x22, 0x58}}
#define EFI_HII_FONT_PROTOCOL_GUID \
  {0xe9ca4775, 0x8657, 0x47fc, {0x97, 0xe7, 0x7e, 0xd6, 0x5a, 0x08, 0x43, 0x24}}
#define EFI_HII_IMAGE_PROTOCOL_GUID \
  {0x31a6406a, 0x6bdf, 0x4e46, {0xb2, 0xa2, 0xeb, 0xaa, 0x89, 0xc4, 0x09, 0x20}}
// Protocol on an image handle carrying the package list linked into it.
#define EFI_HII_PACKAGE_LIST_PROTOCOL_GUID \
  {0x6a1ee763, 0xd47a, 0x43b4, {0xaa, 0xbe, 0xef, 0x1d, 0xe2, 0xab, 0x56, 0xfc}}
// Form-set class GUID of forms shown in the platform setup.
#define EFI_HII_PLATFORM_SETUP_FORMSET_GUID \
  {0x93039971, 0x8545, 0x4b04, {0xb4, 0x5e, 0x32, 0xeb, 0x83, 0x26, 0x04, 0x0e}}

// Names a package list held by the database. As a plain VOID pointer it converts silently to and
// from other pointers, so the compiler won't notice a driver's EFI_HANDLE passed in its place;
// GetPackageListHandle maps one to the other.
typedef VOID *EFI_HII_HANDLE;
// Because this is a pointer typedef, CONST EFI_STRING makes the pointer constant, not the
// characters. A parameter of that type therefore does not accept a const CHAR16 pointer without a
// cast.
typedef CHAR16 *EFI_STRING;
// This and the other 16-bit ids below are the same type to the compiler, so swapping, say, a form
// id and a question id compiles without a warning.
typedef UINT16 EFI_STRING_ID;
typedef UINT16 EFI_IMAGE_ID;
typedef UINT16 EFI_QUESTION_ID;
typedef UINT16 EFI_FORM_ID;
typedef UINT16 EFI_VARSTORE_ID;
typedef UINT16 EFI_DEFAULT_ID;
typedef UINT16 EFI_ANIMATION_ID;
typedef UINT32 EFI_HII_FONT_STYLE;

// Normal is the absence of bits, so compare for equality rather than testing with a mask. The
// others combine: bold plus underline is 0x00080001.
#define EFI_HII_FONT_STYLE_NORMAL 0x00000000U
#define EFI_HII_FONT_STYLE_BOLD 0x00000001U
#define EFI_HII_FONT_STYLE_ITALIC 0x00000002U
#define EFI_HII_FONT_STYLE_EMBOSS 0x00010000U
#define EFI_HII_FONT_STYLE_OUTLINE 0x00020000U
#define EFI_HII_FONT_STYLE_SHADOW 0x00040000U
#define EFI_HII_FONT_STYLE_UNDERLINE 0x00080000U
#define EFI_HII_FONT_STYLE_DBL_UNDER 0x00100000U

#pragma pack(push, 1)

// ---- Package list and package headers --------------------------------------
struct EFI_HII_PACKAGE_LIST_HEADER {
  EFI_GUID PackageListGuid;
  UINT32 PackageLength;  // whole list, this header included
};
// The first package starts at byte 20. A walker then adds HiiPackageLength of each package to
// reach the next, stopping at EFI_HII_PACKAGE_END and never passing PackageLength. A package
// length below 4 must be rejected, since a zero would keep the walk on the same spot.
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20);
// The interface of EFI_HII_PACKAGE_LIST_PROTOCOL_GUID is the list itself
// (in the image, owned by it).
typedef EFI_HII_PACKAGE_LIST_HEADER *EFI_HII_PACKAGE_LIST_PROTOCOL;

// A 24-bit length (this header included) and an 8-bit type, packed into one
// little-endian 32-bit word; kept as bytes so the layout does not depend on
// the compiler's bit-field allocation.
struct EFI_HII_PACKAGE_HEADER {
  // Least significant byte first; use the two helpers below instead of reading it directly.
  UINT8 Length[3];
  UINT8 Type;
};
static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4);

// Rebuilds the length from its three bytes without touching Type. Bytes 0x34, 0x12, 0x01 give
// 0x011234, or 70196.
inline UINT32 HiiPackageLength(const EFI_HII_PACKAGE_HEADER &h) {
  return (UINT32)h.Length[0] | ((UINT32)h.Length[1] << 8) | ((UINT32)h.Length[2] << 16);
}
// Stores the low 24 bits and leaves Type as it was, so Type must be set separately. The length
// must not exceed 0xFFFFFF; 0x01000000 would be stored as 0.
inline void HiiSetPackageLength(EFI_HII_PACKAGE_HEADER &h, UINT32 length) {
  h.Length[0] = (UINT8)length;
  h.Length[1] = (UINT8)(length >> 8);
  h.Length[2] = (UINT8)(length >> 16);
}

// A filter for calls such as ListPackageLists that take a package type, not the type of a stored
// package.
#define EFI_HII_PACKAGE_TYPE_ALL 0x00
#define EFI_HII_PACKAGE_TYPE_GUID 0x01
#define EFI_HII_PACKAGE_FORMS 0x02
#define EFI_HII_PACKAGE_STRINGS 0x04
#define EFI_HII_PACKAGE_FONTS 0x05
#define EFI_HII_PACKAGE_IMAGES 0x06
#define EFI_HII_PACKAGE_SIMPLE_FONTS 0x07
#define EFI_HII_PACKAGE_DEVICE_PATH 0x08
#define EFI_HII_PACKAGE_KEYBOARD_LAYOUT 0x09
#define EFI_HII_PACKAGE_ANIMATIONS 0x0A
// Marks the package that closes a list; it is only a header, so its length is 4, and that too
// counts toward PackageLength.
#define EFI_HII_PACKAGE_END 0xDF
#define EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN 0xE0
#define EFI_HII_PACKAGE_TYPE_SYSTEM_END 0xFF

// ---- GUID package -------------------------------------------------------------
struct EFI_HII_GUID_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  // Tells what the data after the header means. The data size is the package length minus 20, so a
  // package of length 20 carries none.
  EFI_GUID Guid;
  // UINT8 Data[] follows
};
static_assert(sizeof(EFI_HII_GUID_PACKAGE_HDR) == 20);

// ---- Device path package: the header is followed by one device path --------
struct EFI_HII_DEVICE_PATH_PACKAGE_HDR {
  // The path has no size field of its own here: it fills the package length minus these 4 bytes.
  EFI_HII_PACKAGE_HEADER Header;
};
static_assert(sizeof(EFI_HII_DEVICE_PATH_PACKAGE_HDR) == 4);

// ---- Font information (string protocol) -------------------------------------
struct EFI_FONT_INFO {
  // The size of this struct already includes one character of FontName, which holds the terminator
  // of an empty name. A four-character name needs 8 + 4 * 2 = 16 bytes.
  EFI_HII_FONT_STYLE FontStyle;
  UINT16 FontSize;
  CHAR16 FontName[1];  // null-terminated, variable length
};

// ---- String package -------------------------------------------------------------
struct EFI_HII_STRING_PACKAGE_HDR {
  // The fixed part is 46 bytes and Language follows directly. For "en-US" with its null, HdrSize
  // is 46 + 6 = 52, and the blocks can start no earlier than there.
  EFI_HII_PACKAGE_HEADER Header;
  UINT32 HdrSize;           // this header including Language and its null
  UINT32 StringInfoOffset;  // from the package start to the first block
  // Starting positions of the dynamic windows used to decode SCSU text in this package; UCS-2
  // blocks do not need them.
  CHAR16 LanguageWindow[16];
  // The id of a string that holds the readable name of the language, not the name itself.
  EFI_STRING_ID LanguageName;
  CHAR8 Language[];  // null-terminated RFC 4646 tag
};
static_assert(sizeof(EFI_HII_STRING_PACKAGE_HDR) == 46);

// String ids are not stored with the text. A reader counts from 1 through the blocks, so inserting
// or removing a block shifts the id of each string after it, and END is needed to stop the count.
#define EFI_HII_SIBT_END 0x00
#define EFI_HII_SIBT_STRING_SCSU 0x10
#define EFI_HII_SIBT_STRING_SCSU_FONT 0x11
#define EFI_HII_SIBT_STRINGS_SCSU 0x12
#define EFI_HII_SIBT_STRINGS_SCSU_FONT 0x13
#define EFI_HII_SIBT_STRING_UCS2 0x14
#define EFI_HII_SIBT_STRING_UCS2_FONT 0x15
#define EFI_HII_SIBT_STRINGS_UCS2 0x16
#define EFI_HII_SIBT_STRINGS_UCS2_FONT 0x17
#define EFI_HII_SIBT_DUPLICATE 0x20
// The two-byte form has the lower number, the reverse of the struct order below; mixing them up
// reads the wrong count size and loses the position of the next block.
#define EFI_HII_SIBT_SKIP2 0x21
#define EFI_HII_SIBT_SKIP1 0x22
#define EFI_HII_SIBT_EXT1 0x30
#define EFI_HII_SIBT_EXT2 0x31
#define EFI_HII_SIBT_EXT4 0x32
// This value goes in BlockType2 of an EXT2 block, not in BlockType, as EFI_HII_SIBT_FONT_BLOCK
// shows.
#define EFI_HII_SIBT_FONT 0x40

// Read this byte first and pick the full struct from it. The blocks have no common length field,
// so a reader must know how to size each type to get to the next one.
struct EFI_HII_STRING_BLOCK {
  UINT8 BlockType;
};
struct EFI_HII_SIBT_END_BLOCK {
  EFI_HII_STRING_BLOCK Header;
};
// The text is a null-terminated byte string, so the block ends after its null: "OK" takes 1 + 3 =
// 4 bytes.
struct EFI_HII_SIBT_STRING_SCSU_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 StringText[];
};
// FontIdentifier refers to the FontId of a font block in the same package, so that block has to be
// present for the string to be resolved.
struct EFI_HII_SIBT_STRING_SCSU_FONT_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
  UINT8 StringText[];
};
// StringText holds StringCount strings one after another, each with its own null, and each takes
// the next id. To find the third, scan past two nulls.
struct EFI_HII_SIBT_STRINGS_SCSU_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT16 StringCount;
  UINT8 StringText[];
};
struct EFI_HII_SIBT_STRINGS_SCSU_FONT_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
  UINT16 StringCount;
  UINT8 StringText[];
};
// With byte packing the text starts at offset 1, so its characters may lie at odd addresses. Copy
// it to an aligned buffer before passing it on as an ordinary CHAR16 pointer. "OK" makes a block
// of 1 + 6 = 7 bytes.
struct EFI_HII_SIBT_STRING_UCS2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  CHAR16 StringText[];
};
struct EFI_HII_SIBT_STRING_UCS2_FONT_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
  CHAR16 StringText[];
};
// StringCount sits at offset 1 and the text at offset 3. Strings are found by scanning for 16-bit
// nulls; a single zero byte is half of many ordinary characters and ends nothing.
struct EFI_HII_SIBT_STRINGS_UCS2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT16 StringCount;
  CHAR16 StringText[];
};
struct EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
  UINT16 StringCount;
  CHAR16 StringText[];
};
// Takes the next id like a string block but reuses the text of StringId, so a lookup has to
// continue with that other id.
struct EFI_HII_SIBT_DUPLICATE_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  EFI_STRING_ID StringId;
};
// Advances the id count without supplying text. If the next id is 10 and SkipCount is 5, the
// following string gets id 15.
struct EFI_HII_SIBT_SKIP1_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 SkipCount;
};
struct EFI_HII_SIBT_SKIP2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT16 SkipCount;
};
// Extended blocks: Length counts the whole block, header included.
struct EFI_HII_SIBT_EXT1_BLOCK {
  // The second type byte says what the block holds, while Length lets a reader step over a type it
  // does not know. The three extended forms differ in the width of Length, so choose the struct by
  // Header.BlockType before reading it.
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT8 Length;
};
struct EFI_HII_SIBT_EXT2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT16 Length;
};
struct EFI_HII_SIBT_EXT4_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT32 Length;
};
// Defines the FontId that the font-bearing string blocks refer to. Header.Length covers the 11
// fixed bytes and the null-terminated name: with a four-character name, 11 + 10 = 21.
struct EFI_HII_SIBT_FONT_BLOCK {
  EFI_HII_SIBT_EXT2_BLOCK Header;
  UINT8 FontId;
  UINT16 FontSize;
  EFI_HII_FONT_STYLE FontStyle;
  CHAR16 FontName[];
};
// These sizes hold only under the byte packing above. Padding would move each field after the type
// byte and make a walker lose its place.
static_assert(sizeof(EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK) == 4 &&
              sizeof(EFI_HII_SIBT_DUPLICATE_BLOCK) == 3 && sizeof(EFI_HII_SIBT_SKIP2_BLOCK) == 3 &&
              sizeof(EFI_HII_SIBT_EXT1_BLOCK) == 3 && sizeof(EFI_HII_SIBT_EXT2_BLOCK) == 4 &&
              sizeof(EFI_HII_SIBT_EXT4_BLOCK) == 6 && sizeof(EFI_HII_SIBT_FONT_BLOCK) == 11);

// ---- Keyboard layout package ----------------------------------------------------
// Physical key positions (row letter, column), in the UEFI order.
enum EFI_KEY : UINT32 {
  // Values run from 0 in list order and are stored in layout packages, so a key inserted or moved
  // here renumbers those after it and changes the meaning of existing layouts.
  EfiKeyLCtrl, EfiKeyA0, EfiKeyLAlt, EfiKeySpaceBar, EfiKeyA2, EfiKeyA3, EfiKeyA4, EfiKeyRCtrl,
  EfiKeyLeftArrow, EfiKeyDownArrow, EfiKeyRightArrow, EfiKeyZero, EfiKeyPeriod, EfiKeyEnter,
  EfiKeyLShift, EfiKeyB0, EfiKeyB1, EfiKeyB2, EfiKeyB3, EfiKeyB4, EfiKeyB5, EfiKeyB6, EfiKeyB7,
  EfiKeyB8, EfiKeyB9, EfiKeyB10, EfiKeyRShift, EfiKeyUpArrow, EfiKeyOne, EfiKeyTwo, EfiKeyThree,
  EfiKeyCapsLock, EfiKeyC1, EfiKeyC2, EfiKeyC3, EfiKeyC4, EfiKeyC5, EfiKeyC6, EfiKeyC7, EfiKeyC8,
  EfiKeyC9, EfiKeyC10, EfiKeyC11, EfiKeyC12, EfiKeyFour, EfiKeyFive, EfiKeySix, EfiKeyPlus,
  EfiKeyTab, EfiKeyD1, EfiKeyD2, EfiKeyD3, EfiKeyD4, EfiKeyD5, EfiKeyD6, EfiKeyD7, EfiKeyD8,
  EfiKeyD9, EfiKeyD10, EfiKeyD11, EfiKeyD12, EfiKeyD13, EfiKeyDel, EfiKeyEnd, EfiKeyPgDn,
  EfiKeySeven, EfiKeyEight, EfiKeyNine, EfiKeyE0, EfiKeyE1, EfiKeyE2, EfiKeyE3, EfiKeyE4,
  EfiKeyE5, EfiKeyE6, EfiKeyE7, EfiKeyE8, EfiKeyE9, EfiKeyE10, EfiKeyE11, EfiKeyE12,
  EfiKeyBackSpace, EfiKeyIns, EfiKeyHome, EfiKeyPgUp, EfiKeyNLck, EfiKeySlash, EfiKeyAsterisk,
  EfiKeyMinus, EfiKeyEsc, EfiKeyF1, EfiKeyF2, EfiKeyF3, EfiKeyF4, EfiKeyF5, EfiKeyF6, EfiKeyF7,
  EfiKeyF8, EfiKeyF9, EfiKeyF10, EfiKeyF11, EfiKeyF12, EfiKeyPrint, EfiKeySLck, EfiKeyPause
};

// One key with the character it gives in each of four shift states. The key takes 4 bytes and the
// six 16-bit fields 12, which makes the 16 asserted below.
struct EFI_KEY_DESCRIPTOR {
  EFI_KEY Key;
  CHAR16 Unicode;
  CHAR16 ShiftedUnicode;
  CHAR16 AltGrUnicode;
  CHAR16 ShiftedAltGrUnicode;
  // Holds one EFI_..._MODIFIER number, whereas AffectedAttribute holds a mask of
  // EFI_AFFECTED_BY_... bits.
  UINT16 Modifier;
  UINT16 AffectedAttribute;
};
static_assert(sizeof(EFI_KEY_DESCRIPTOR) == 16);

// These are bits and may be combined: a letter key affected by both shift and caps lock has
// 0x0003.
#define EFI_AFFECTED_BY_STANDARD_SHIFT 0x0001
#define EFI_AFFECTED_BY_CAPS_LOCK 0x0002
#define EFI_AFFECTED_BY_NUM_LOCK 0x0004

// From here on the values are consecutive numbers, not bits. Compare them for equality: 0x0003 is
// left alt, not left and right control together.
#define EFI_NULL_MODIFIER 0x0000
#define EFI_LEFT_CONTROL_MODIFIER 0x0001
#define EFI_RIGHT_CONTROL_MODIFIER 0x0002
#define EFI_LEFT_ALT_MODIFIER 0x0003
#define EFI_RIGHT_ALT_MODIFIER 0x0004
#define EFI_ALT_GR_MODIFIER 0x0005
#define EFI_INSERT_MODIFIER 0x0006
#define EFI_DELETE_MODIFIER 0x0007
#define EFI_PAGE_DOWN_MODIFIER 0x0008
#define EFI_PAGE_UP_MODIFIER 0x0009
#define EFI_HOME_MODIFIER 0x000A
#define EFI_END_MODIFIER 0x000B
#define EFI_LEFT_SHIFT_MODIFIER 0x000C
#define EFI_RIGHT_SHIFT_MODIFIER 0x000D
#define EFI_CAPS_LOCK_MODIFIER 0x000E
#define EFI_NUM_LOCK_MODIFIER 0x000F
#define EFI_LEFT_ARROW_MODIFIER 0x0010
#define EFI_RIGHT_ARROW_MODIFIER 0x0011
#define EFI_DOWN_ARROW_MODIFIER 0x0012
#define EFI_UP_ARROW_MODIFIER 0x0013
#define EFI_NS_KEY_MODIFIER 0x0014
#define EFI_NS_KEY_DEPENDENCY_MODIFIER 0x0015
#define EFI_FUNCTION_KEY_ONE_MODIFIER 0x0016
#define EFI_FUNCTION_KEY_TWO_MODIFIER 0x0017
#define EFI_FUNCTION_KEY_THREE_MODIFIER 0x0018
#define EFI_FUNCTION_KEY_FOUR_MODIFIER 0x0019
#define EFI_FUNCTION_KEY_FIVE_MODIFIER 0x001A
#define EFI_FUNCTION_KEY_SIX_MODIFIER 0x001B
#define EFI_FUNCTION_KEY_SEVEN_MODIFIER 0x001C
#define EFI_FUNCTION_KEY_EIGHT_MODIFIER 0x001D
#define EFI_FUNCTION_KEY_NINE_MODIFIER 0x001E
#define EFI_FUNCTION_KEY_TEN_MODIFIER 0x001F
#define EFI_FUNCTION_KEY_ELEVEN_MODIFIER 0x0020
#define EFI_FUNCTION_KEY_TWELVE_MODIFIER 0x0021
#define EFI_PRINT_MODIFIER 0x0022
#define EFI_SYS_REQUEST_MODIFIER 0x0023
#define EFI_SCROLL_LOCK_MODIFIER 0x0024
#define EFI_PAUSE_MODIFIER 0x0025
#define EFI_BREAK_MODIFIER 0x0026
#define EFI_LEFT_LOGO_MODIFIER 0x0027
#define EFI_RIGHT_LOGO_MODIFIER 0x0028
#define EFI_MENU_MODIFIER 0x0029

// LayoutLength counts the whole layout; DescriptorCount EFI_KEY_DESCRIPTORs
// follow, then the description strings at LayoutDescriptorStringOffset.
struct EFI_HII_KEYBOARD_LAYOUT {
  // Being 16 bits wide, this caps a layout at 65535 bytes, strings included. It is also the step
  // from one layout to the next.
  UINT16 LayoutLength;
  EFI_GUID Guid;
  // Counted from the start of this layout, not of the package. With two descriptors, which fill
  // bytes 23 to 54, the strings can start no earlier than 55.
  UINT32 LayoutDescriptorStringOffset;
  UINT8 DescriptorCount;
  // EFI_KEY_DESCRIPTOR Descriptors[] follow
};
// The descriptors start at byte 23, an odd offset, so they can't be assumed to be aligned.
static_assert(sizeof(EFI_HII_KEYBOARD_LAYOUT) == 23);

struct EFI_HII_KEYBOARD_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  // Layouts vary in size, so reach the second one by adding the first one's LayoutLength; indexing
  // them as an array would land inside the first.
  UINT16 LayoutCount;
  // EFI_HII_KEYBOARD_LAYOUT Layout[] follow
};
static_assert(sizeof(EFI_HII_KEYBOARD_PACKAGE_HDR) == 6);

// ---- Form package and IFR ---------------------------------------------------------
// The package header is followed by IFR opcodes.
struct EFI_HII_FORM_PACKAGE_HDR {
  // The opcodes fill the package length minus 4 bytes. They form one stream, in which each
  // opcode's own length leads to the next.
  EFI_HII_PACKAGE_HEADER Header;
};
static_assert(sizeof(EFI_HII_FORM_PACKAGE_HDR) == 4);

// Opcode header: bits 0-6 of LengthAndScope are the opcode length (this
// header included), bit 7 says the opcode opens a scope closed by END.
struct EFI_IFR_OP_HEADER {
  UINT8 OpCode;
  UINT8 LengthAndScope;
};
static_assert(sizeof(EFI_IFR_OP_HEADER) == 2);
// Removes the scope bit: 0x97 gives 0x17, or 23. A walker must reject a result below 2, the size
// of the header itself, or it would stop advancing.
inline UINT8 IfrOpLength(const EFI_IFR_OP_HEADER &h) { return (UINT8)(h.LengthAndScope & 0x7F); }
// A walker adds one to its nesting depth when this is true and takes one off at each
// EFI_IFR_END_OP.
inline bool IfrOpScope(const EFI_IFR_OP_HEADER &h) { return (h.LengthAndScope & 0x80) != 0; }
// The length must be at most 127, because bit 7 belongs to the scope flag: 128 would be stored as
// 0. Length 23 with scope gives 0x17 | 0x80 = 0x97.
inline void IfrSetOpLengthAndScope(EFI_IFR_OP_HEADER &h, UINT8 length, bool scope) {
  h.LengthAndScope = (UINT8)((length & 0x7F) | (scope ? 0x80 : 0));
}

#define EFI_IFR_FORM_OP 0x01
#define EFI_IFR_SUBTITLE_OP 0x02
#define EFI_IFR_TEXT_OP 0x03
#define EFI_IFR_IMAGE_OP 0x04
#define EFI_IFR_ONE_OF_OP 0x05
#define EFI_IFR_CHECKBOX_OP 0x06
#define EFI_IFR_NUMERIC_OP 0x07
#define EFI_IFR_PASSWORD_OP 0x08
#define EFI_IFR_ONE_OF_OPTION_OP 0x09
// The condition and the statements it governs lie inside this opcode's scope: first the expression
// opcodes, then the statements, up to the matching END.
#define EFI_IFR_SUPPRESS_IF_OP 0x0A
#define EFI_IFR_LOCKED_OP 0x0B
#define EFI_IFR_ACTION_OP 0x0C
#define EFI_IFR_RESET_BUTTON_OP 0x0D
#define EFI_IFR_FORM_SET_OP 0x0E
// Shared by the EFI_IFR_REF structs below, which differ only in how many trailing fields they
// have. The opcode length tells which fields are present.
#define EFI_IFR_REF_OP 0x0F
#define EFI_IFR_NO_SUBMIT_IF_OP 0x10
#define EFI_IFR_INCONSISTENT_IF_OP 0x11
#define EFI_IFR_EQ_ID_VAL_OP 0x12
#define EFI_IFR_EQ_ID_ID_OP 0x13
#define EFI_IFR_EQ_ID_VAL_LIST_OP 0x14
#define EFI_IFR_AND_OP 0x15
#define EFI_IFR_OR_OP 0x16
#define EFI_IFR_NOT_OP 0x17
#define EFI_IFR_RULE_OP 0x18
#define EFI_IFR_GRAY_OUT_IF_OP 0x19
#define EFI_IFR_DATE_OP 0x1A
#define EFI_IFR_TIME_OP 0x1B
#define EFI_IFR_STRING_OP 0x1C
#define EFI_IFR_REFRESH_OP 0x1D
#define EFI_IFR_DISABLE_IF_OP 0x1E
#define EFI_IFR_ANIMATION_OP 0x1F
#define EFI_IFR_TO_LOWER_OP 0x20
#define EFI_IFR_TO_UPPER_OP 0x21
#define EFI_IFR_MAP_OP 0x22
#define EFI_IFR_ORDERED_LIST_OP 0x23
#define EFI_IFR_VARSTORE_OP 0x24
#define EFI_IFR_VARSTORE_NAME_VALUE_OP 0x25
#define EFI_IFR_VARSTORE_EFI_OP 0x26
#define EFI_IFR_VARSTORE_DEVICE_OP 0x27
#define EFI_IFR_VERSION_OP 0x28
// Closes the innermost open scope. Each opcode with the scope bit set needs one, or the statements
// after it are taken as nested in it.
#define EFI_IFR_END_OP 0x29
#define EFI_IFR_MATCH_OP 0x2A
#define EFI_IFR_GET_OP 0x2B
#define EFI_IFR_SET_OP 0x2C
#define EFI_IFR_READ_OP 0x2D
#define EFI_IFR_WRITE_OP 0x2E
// Like the other operators, this works on a stack: operands come first in the stream. For a == b,
// the opcodes that push a and b precede this one, which replaces them with the result.
#define EFI_IFR_EQUAL_OP 0x2F
#define EFI_IFR_NOT_EQUAL_OP 0x30
#define EFI_IFR_GREATER_THAN_OP 0x31
#define EFI_IFR_GREATER_EQUAL_OP 0x32
#define EFI_IFR_LESS_THAN_OP 0x33
#define EFI_IFR_LESS_EQUAL_OP 0x34
#define EFI_IFR_BITWISE_AND_OP 0x35
#define EFI_IFR_BITWISE_OR_OP 0x36
#define EFI_IFR_BITWISE_NOT_OP 0x37
#define EFI_IFR_SHIFT_LEFT_OP 0x38
#define EFI_IFR_SHIFT_RIGHT_OP 0x39
#define EFI_IFR_ADD_OP 0x3A
#define EFI_IFR_SUBTRACT_OP 0x3B
#define EFI_IFR_MULTIPLY_OP 0x3C
#define EFI_IFR_DIVIDE_OP 0x3D
#define EFI_IFR_MODULO_OP 0x3E
#define EFI_IFR_RULE_REF_OP 0x3F
#define EFI_IFR_QUESTION_REF1_OP 0x40
#define EFI_IFR_QUESTION_REF2_OP 0x41
#define EFI_IFR_UINT8_OP 0x42
#define EFI_IFR_UINT16_OP 0x43
#define EFI_IFR_UINT32_OP 0x44
#define EFI_IFR_UINT64_OP 0x45
#define EFI_IFR_TRUE_OP 0x46
#define EFI_IFR_FALSE_OP 0x47
#define EFI_IFR_TO_UINT_OP 0x48
#define EFI_IFR_TO_STRING_OP 0x49
#define EFI_IFR_TO_BOOLEAN_OP 0x4A
#define EFI_IFR_MID_OP 0x4B
#define EFI_IFR_FIND_OP 0x4C
#define EFI_IFR_TOKEN_OP 0x4D
#define EFI_IFR_STRING_REF1_OP 0x4E
#define EFI_IFR_STRING_REF2_OP 0x4F
#define EFI_IFR_CONDITIONAL_OP 0x50
#define EFI_IFR_QUESTION_REF3_OP 0x51
#define EFI_IFR_ZERO_OP 0x52
#define EFI_IFR_ONE_OP 0x53
#define EFI_IFR_ONES_OP 0x54
#define EFI_IFR_UNDEFINED_OP 0x55
#define EFI_IFR_LENGTH_OP 0x56
#define EFI_IFR_DUP_OP 0x57
#define EFI_IFR_THIS_OP 0x58
#define EFI_IFR_SPAN_OP 0x59
#define EFI_IFR_VALUE_OP 0x5A
#define EFI_IFR_DEFAULT_OP 0x5B
#define EFI_IFR_DEFAULTSTORE_OP 0x5C
#define EFI_IFR_FORM_MAP_OP 0x5D
#define EFI_IFR_CATENATE_OP 0x5E
// Carries data identified by a GUID. A reader that does not know the GUID can step over it by the
// opcode length.
#define EFI_IFR_GUID_OP 0x5F
#define EFI_IFR_SECURITY_OP 0x60
#define EFI_IFR_MODAL_TAG_OP 0x61
#define EFI_IFR_REFRESH_ID_OP 0x62
#define EFI_IFR_WARNING_IF_OP 0x63
#define EFI_IFR_MATCH2_OP 0x64

// Value types (EFI_IFR_TYPE_VALUE, ONE_OF_OPTION, DEFAULT)
#define EFI_IFR_TYPE_NUM_SIZE_8 0x00
// Types 0 to 3 equal the EFI_IFR_NUMERIC_SIZE values, so the width bits of a numeric question can
// be compared directly with an option's Type.
#define EFI_IFR_TYPE_NUM_SIZE_16 0x01
#define EFI_IFR_TYPE_NUM_SIZE_32 0x02
#define EFI_IFR_TYPE_NUM_SIZE_64 0x03
#define EFI_IFR_TYPE_BOOLEAN 0x04
#define EFI_IFR_TYPE_TIME 0x05
#define EFI_IFR_TYPE_DATE 0x06
#define EFI_IFR_TYPE_STRING 0x07
#define EFI_IFR_TYPE_OTHER 0x08
#define EFI_IFR_TYPE_UNDEFINED 0x09
#define EFI_IFR_TYPE_ACTION 0x0A
// The value is a run of bytes rather than a union member, so its size must come from the enclosing
// opcode's length.
#define EFI_IFR_TYPE_BUFFER 0x0B
#define EFI_IFR_TYPE_REF 0x0C

struct EFI_HII_TIME {
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
};
struct EFI_HII_DATE {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
};
// The value of a reference question: the same targets as the fields after Question in
// EFI_IFR_REF4, but with QuestionId ahead of FormId instead of behind it.
struct EFI_HII_REF {
  EFI_QUESTION_ID QuestionId;
  EFI_FORM_ID FormId;
  EFI_GUID FormSetGuid;
  EFI_STRING_ID DevicePath;
};
static_assert(sizeof(EFI_HII_REF) == 22);

// Nothing in the union records which member is valid; the Type stored or passed beside it does.
// Reading a wider member than Type allows picks up bytes that belong to the next opcode.
union EFI_IFR_TYPE_VALUE {
  UINT8 u8;
  UINT16 u16;
  UINT32 u32;
  UINT64 u64;
  BOOLEAN b;
  EFI_HII_TIME time;
  EFI_HII_DATE date;
  EFI_STRING_ID string;
  EFI_HII_REF ref;
  // UINT8 buffer[] for EFI_IFR_TYPE_BUFFER
};
// The size is set by ref, the largest member. Natural alignment would round it up to 24 because of
// u64, so this also shows that packing is in force.
static_assert(sizeof(EFI_IFR_TYPE_VALUE) == 22);

// Both are string ids, resolved in the string packages of the same package list, so the text can
// change with the language while the form stays the same.
struct EFI_IFR_STATEMENT_HEADER {
  EFI_STRING_ID Prompt;
  EFI_STRING_ID Help;
};
// Begins every question opcode right after its opcode header, which puts QuestionId at byte 6 of
// the opcode whichever kind of question it is.
struct EFI_IFR_QUESTION_HEADER {
  EFI_IFR_STATEMENT_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  // Selects the storage by the id that a varstore opcode declared, and with it which member of
  // VarStoreInfo is valid. Zero means the question has no storage.
  EFI_VARSTORE_ID VarStoreId;
  union {
    // Used with name/value storage, where the string is the key; buffer storage uses VarOffset, a
    // byte offset into the buffer. Both are 16 bits, so a wrong choice still reads a plausible
    // number.
    EFI_STRING_ID VarName;
    UINT16 VarOffset;
  } VarStoreInfo;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_QUESTION_HEADER) == 11);

// Question flags
#define EFI_IFR_FLAG_READ_ONLY 0x01
// Without this bit the browser doesn't call the driver's Callback for the question. The flags
// combine: 0x14 is a callback question whose change also needs a reset.
#define EFI_IFR_FLAG_CALLBACK 0x04
#define EFI_IFR_FLAG_RESET_REQUIRED 0x10
#define EFI_IFR_FLAG_REST_STYLE 0x20
#define EFI_IFR_FLAG_RECONNECT_REQUIRED 0x40
#define EFI_IFR_FLAG_OPTIONS_ONLY 0x80

// Opens the form set, so its scope holds the forms and stores up to the last END. With two class
// GUIDs behind it the opcode length is 23 + 2 * 16 = 55.
struct EFI_IFR_FORM_SET {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_STRING_ID FormSetTitle;
  EFI_STRING_ID Help;
  UINT8 Flags;  // bits 0-1: number of class GUIDs that follow
};
static_assert(sizeof(EFI_IFR_FORM_SET) == 23);

// Has no fields besides the header, so its length is 2.
struct EFI_IFR_END {
  EFI_IFR_OP_HEADER Header;
};
// FormId must be unique within the form set, as references and SendForm find the form by it.
struct EFI_IFR_FORM {
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID FormId;
  EFI_STRING_ID FormTitle;
};
struct EFI_IFR_GUID {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  // Optional data follows
};
struct EFI_IFR_SUBTITLE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  UINT8 Flags;
};
// A bit for the Flags of EFI_IFR_SUBTITLE above; the text opcode that follows has no flags.
#define EFI_IFR_FLAGS_HORIZONTAL 0x01
struct EFI_IFR_TEXT {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  EFI_STRING_ID TextTwo;
};
struct EFI_IFR_IMAGE {
  EFI_IFR_OP_HEADER Header;
  EFI_IMAGE_ID Id;
};
// Declares buffer storage of Size bytes, which questions address by VarOffset. Name counts in the
// opcode length: "Cfg" gives 22 + 4 = 26. With a maximum of 127, the name has at most 105 bytes,
// null included.
struct EFI_IFR_VARSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_VARSTORE_ID VarStoreId;
  UINT16 Size;
  UINT8 Name[];  // null-terminated ASCII
};
// Here VarStoreId comes before Guid, the reverse of EFI_IFR_VARSTORE, so the two can't share
// parsing code beyond the header. Attributes are the UEFI variable attributes of the stored
// variable.
struct EFI_IFR_VARSTORE_EFI {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
  UINT32 Attributes;
  UINT16 Size;
  UINT8 Name[];  // null-terminated ASCII
};
// No size is given because values are reached by name: questions using this store fill in VarName,
// not VarOffset.
struct EFI_IFR_VARSTORE_NAME_VALUE {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
};
// DevicePath is a string id for the path in text form, not a binary device path.
struct EFI_IFR_VARSTORE_DEVICE {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DevicePath;
};
// Gives a name to a default class; EFI_IFR_DEFAULT and EFI_IFR_RESET_BUTTON refer to it by the
// same DefaultId.
struct EFI_IFR_DEFAULTSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DefaultName;
  UINT16 DefaultId;
};
// Safe is 2 here, whereas in the driver configuration protocol safe is 0, so the two sets of
// numbers can't be passed across unconverted.
#define EFI_HII_DEFAULT_CLASS_STANDARD 0x0000
#define EFI_HII_DEFAULT_CLASS_MANUFACTURING 0x0001
#define EFI_HII_DEFAULT_CLASS_SAFE 0x0002

struct EFI_IFR_ACTION {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // String id of a configuration string to be applied when the action is chosen.
  EFI_STRING_ID QuestionConfig;
};
// Carries only a statement header, not a question header, so it has no question id or storage, and
// DefaultId sits at byte 6.
struct EFI_IFR_RESET_BUTTON {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  EFI_DEFAULT_ID DefaultId;
};
// Goes to a form in the same form set. It has the same 15 bytes as EFI_IFR_ACTION, so only OpCode
// tells them apart.
struct EFI_IFR_REF {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
};
// Adds the question to select on the target form. Its 17 bytes distinguish it from the 15 of
// EFI_IFR_REF; check the length before reading QuestionId.
struct EFI_IFR_REF2 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
};
// Adds the form set, which allows a jump to another one. The GUID brings the length to 17 + 16 =
// 33.
struct EFI_IFR_REF3 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  EFI_GUID FormSetId;
};
// Adds the device whose form set is meant, as the string id of its path in text form, for a total
// of 35 bytes.
struct EFI_IFR_REF4 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  EFI_GUID FormSetId;
  EFI_STRING_ID DevicePath;
};
struct EFI_IFR_CHECKBOX {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // Takes the EFI_IFR_CHECKBOX_... bits; the general question flags are in Question.Flags, where
  // 0x01 means read-only instead.
  UINT8 Flags;
};
#define EFI_IFR_CHECKBOX_DEFAULT 0x01
#define EFI_IFR_CHECKBOX_DEFAULT_MFG 0x02

// Flags of the enclosing opcode picks the member. The offset of Step depends on it: 2 for u8, 4
// for u16, 8 for u32 and 16 for u64.
union MINMAXSTEP_DATA {
  struct {
    UINT8 MinValue, MaxValue, Step;
  } u8;
  struct {
    UINT16 MinValue, MaxValue, Step;
  } u16;
  struct {
    UINT32 MinValue, MaxValue, Step;
  } u32;
  struct {
    UINT64 MinValue, MaxValue, Step;
  } u64;
};
// The 38 bytes asserted below are the 64-bit case: 14 fixed bytes plus 24. An 8-bit question uses
// only 3 bytes of data, so rely on the opcode length rather than on the size of this struct.
struct EFI_IFR_NUMERIC {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
  MINMAXSTEP_DATA data;
};
// Same layout as EFI_IFR_NUMERIC, but the choices come from EFI_IFR_ONE_OF_OPTION opcodes nested
// in its scope.
struct EFI_IFR_ONE_OF {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
  MINMAXSTEP_DATA data;
};
// A mask over a two-bit code; the width in bytes is 1 shifted left by it. Flags 0x21 has code 1,
// so 2 bytes, and display bits 0x20, so unsigned hexadecimal.
#define EFI_IFR_NUMERIC_SIZE 0x03
#define EFI_IFR_NUMERIC_SIZE_1 0x00
#define EFI_IFR_NUMERIC_SIZE_2 0x01
#define EFI_IFR_NUMERIC_SIZE_4 0x02
#define EFI_IFR_NUMERIC_SIZE_8 0x03
// A mask for a two-bit field, to be compared as a whole. Signed decimal is 0 and can't be found by
// testing a bit.
#define EFI_IFR_DISPLAY 0x30
#define EFI_IFR_DISPLAY_INT_DEC 0x00
#define EFI_IFR_DISPLAY_UINT_DEC 0x10
#define EFI_IFR_DISPLAY_UINT_HEX 0x20

// Belongs to the question whose scope encloses it. The value starts at byte 6, so an 8-bit option
// has length 7 and a 64-bit one 14.
struct EFI_IFR_ONE_OF_OPTION {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Option;
  UINT8 Flags;
  UINT8 Type;
  EFI_IFR_TYPE_VALUE Value;  // only the bytes of Type are present
};
// Set in the option's own Flags. These bits differ from the checkbox ones, where 0x01 and 0x02
// mark the same two defaults.
#define EFI_IFR_OPTION_DEFAULT 0x10
#define EFI_IFR_OPTION_DEFAULT_MFG 0x20

// MinSize and MaxSize count characters, not bytes, and being 8 bits wide can't exceed 255.
struct EFI_IFR_STRING {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 MinSize;
  UINT8 MaxSize;
  UINT8 Flags;
};
#define EFI_IFR_STRING_MULTI_LINE 0x01
// The limits are 16 bits wide here, unlike those of EFI_IFR_STRING, and no flags follow.
struct EFI_IFR_PASSWORD {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT16 MinSize;
  UINT16 MaxSize;
};
// Stored as an array with one element per entry in the chosen order. MaxContainers bounds that
// array and so the storage the question needs.
struct EFI_IFR_ORDERED_LIST {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 MaxContainers;
  UINT8 Flags;
};
struct EFI_IFR_DATE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
struct EFI_IFR_TIME {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
// Nested in a question's scope, it gives the value for one default class. The value starts at byte
// 5, so an 8-bit default makes an opcode of length 6.
struct EFI_IFR_DEFAULT {
  EFI_IFR_OP_HEADER Header;
  UINT16 DefaultId;
  UINT8 Type;
  EFI_IFR_TYPE_VALUE Value;  // only the bytes of Type are present
};
// Hides the nested statements while its expression is true. The expression is not a field: it
// follows as separate opcodes inside the scope.
struct EFI_IFR_SUPPRESS_IF {
  EFI_IFR_OP_HEADER Header;
};
// Keeps the nested statements visible but not changeable while the expression is true.
struct EFI_IFR_GRAY_OUT_IF {
  EFI_IFR_OP_HEADER Header;
};
// Evaluated when the form set is first processed rather than while it is shown, so its expression
// can't depend on answers the user changes.
struct EFI_IFR_DISABLE_IF {
  EFI_IFR_OP_HEADER Header;
};
// A compact comparison of a question with a constant that pushes a boolean, with no operand
// opcodes ahead of it.
struct EFI_IFR_EQ_ID_VAL {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  UINT16 Value;
};
struct EFI_IFR_REFRESH {
  EFI_IFR_OP_HEADER Header;
  // In seconds; 0 turns periodic refresh off.
  UINT8 RefreshInterval;
};
// Guards the stored format: a field added, widened or reordered with a change of size stops the
// build here. A swap of fields that keeps the size is not caught.
static_assert(sizeof(EFI_IFR_FORM) == 6 && sizeof(EFI_IFR_SUBTITLE) == 7 &&
              sizeof(EFI_IFR_TEXT) == 8 && sizeof(EFI_IFR_GUID) == 18 &&
              sizeof(EFI_IFR_VARSTORE) == 22 && sizeof(EFI_IFR_VARSTORE_EFI) == 26 &&
              sizeof(EFI_IFR_VARSTORE_NAME_VALUE) == 20 && sizeof(EFI_IFR_CHECKBOX) == 14 &&
              sizeof(EFI_IFR_ACTION) == 15 && sizeof(EFI_IFR_REF) == 15 &&
              sizeof(EFI_IFR_REF4) == 35 && sizeof(EFI_IFR_NUMERIC) == 38);

#pragma pack(pop)

// ---- HII database protocol ------------------------------------------------------
typedef UINTN EFI_HII_DATABASE_NOTIFY_TYPE;
// Each kind has its own bit, so kinds can be told apart in a mask: new and remove together are
// 0x3.
#define EFI_DATABASE_NOTIFY_NEW_PACK 0x00000001
#define EFI_DATABASE_NOTIFY_REMOVE_PACK 0x00000002
#define EFI_DATABASE_NOTIFY_EXPORT_PACK 0x00000004
#define EFI_DATABASE_NOTIFY_ADD_PACK 0x00000008

// Package points to a single package, not to a list, so its size comes from HiiPackageLength.
// PackageGuid matters only when PackageType is EFI_HII_PACKAGE_TYPE_GUID.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NOTIFY)(UINT8 PackageType,
                                                    CONST EFI_GUID *PackageGuid,
                                                    CONST EFI_HII_PACKAGE_HEADER *Package,
                                                    EFI_HII_HANDLE Handle,
                                                    EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);

struct EFI_HII_DATABASE_PROTOCOL;
// The database copies PackageList; the caller keeps its buffer.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NEW_PACK)(
    CONST EFI_HII_DATABASE_PROTOCOL *This, CONST EFI_HII_PACKAGE_LIST_HEADER *PackageList,
    EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle);
// The handle is dead after success, and so are the string ids and forms reached through it.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_REMOVE_PACK)(CONST EFI_HII_DATABASE_PROTOCOL *This,
                                                         EFI_HII_HANDLE Handle);
// Works by package type: existing packages of a type found in PackageList are replaced, while
// types not found there stay.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_UPDATE_PACK)(
    CONST EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
    CONST EFI_HII_PACKAGE_LIST_HEADER *PackageList);
// HandleBufferLength is in bytes; the caller owns Handle.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_LIST_PACKS)(CONST EFI_HII_DATABASE_PROTOCOL *This,
                                                        UINT8 PackageType,
                                                        CONST EFI_GUID *PackageGuid,
                                                        UINTN *HandleBufferLength,
                                                        EFI_HII_HANDLE *Handle);
// BufferSize is the capacity in bytes on input and the size needed on output, so a first call with
// 0 learns how much to allocate. A null Handle exports all lists.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_EXPORT_PACKS)(CONST EFI_HII_DATABASE_PROTOCOL *This,
                                                          EFI_HII_HANDLE Handle,
                                                          UINTN *BufferSize,
                                                          EFI_HII_PACKAGE_LIST_HEADER *Buffer);
// Keep *NotifyHandle: UnregisterPackageNotify needs it to end the notifications. That must happen
// before the code behind PackageNotifyFn is unloaded, or the database would call into freed
// memory.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_REGISTER_NOTIFY)(
    CONST EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType, CONST EFI_GUID *PackageGuid,
    EFI_HII_DATABASE_NOTIFY PackageNotifyFn, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType,
    EFI_HANDLE *NotifyHandle);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_UNREGISTER_NOTIFY)(
    CONST EFI_HII_DATABASE_PROTOCOL *This, EFI_HANDLE NotificationHandle);
// KeyGuidBufferLength is in bytes.
typedef EFI_STATUS(EFIAPI *EFI_HII_FIND_KEYBOARD_LAYOUTS)(EFI_HII_DATABASE_PROTOCOL *This,
                                                          UINT16 *KeyGuidBufferLength,
                                                          EFI_GUID *KeyGuidBuffer);
// The length is a 16-bit value, matching LayoutLength, so a UINTN variable can't be passed by
// address.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_KEYBOARD_LAYOUT)(EFI_HII_DATABASE_PROTOCOL *This,
                                                        CONST EFI_GUID *KeyGuid,
                                                        UINT16 *KeyboardLayoutLength,
                                                        EFI_HII_KEYBOARD_LAYOUT *KeyboardLayout);
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_KEYBOARD_LAYOUT)(EFI_HII_DATABASE_PROTOCOL *This,
                                                        CONST EFI_GUID *KeyGuid);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_GET_PACK_HANDLE)(EFI_HII_DATABASE_PROTOCOL *This,
                                                             EFI_HII_HANDLE PackageListHandle,
                                                             EFI_HANDLE *DriverHandle);

// Callers reach these functions by position, so the order is part of the interface. The byte
// packing has ended by this point; with 8-byte pointers, the last of the 11 slots is at offset 80.
struct EFI_HII_DATABASE_PROTOCOL {
  EFI_HII_DATABASE_NEW_PACK NewPackageList;
  EFI_HII_DATABASE_REMOVE_PACK RemovePackageList;
  EFI_HII_DATABASE_UPDATE_PACK UpdatePackageList;
  EFI_HII_DATABASE_LIST_PACKS ListPackageLists;
  EFI_HII_DATABASE_EXPORT_PACKS ExportPackageLists;
  EFI_HII_DATABASE_REGISTER_NOTIFY RegisterPackageNotify;
  EFI_HII_DATABASE_UNREGISTER_NOTIFY UnregisterPackageNotify;
  EFI_HII_FIND_KEYBOARD_LAYOUTS FindKeyboardLayouts;
  EFI_HII_GET_KEYBOARD_LAYOUT GetKeyboardLayout;
  EFI_HII_SET_KEYBOARD_LAYOUT SetKeyboardLayout;
  EFI_HII_DATABASE_GET_PACK_HANDLE GetPackageListHandle;
};

// ---- HII string protocol --------------------------------------------------------
struct EFI_HII_STRING_PROTOCOL;
// StringId is an output: the database picks the id. LanguageName is 16-bit text for display, while
// Language is the 8-bit tag.
typedef EFI_STATUS(EFIAPI *EFI_HII_NEW_STRING)(CONST EFI_HII_STRING_PROTOCOL *This,
                                               EFI_HII_HANDLE PackageList,
                                               EFI_STRING_ID *StringId, CONST CHAR8 *Language,
                                               CONST CHAR16 *LanguageName,
                                               CONST EFI_STRING String,
                                               CONST EFI_FONT_INFO *StringFontInfo);
// StringSize is in bytes; *StringFontInfo, when returned, is owned by the
// caller (free with FreePool).
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_STRING)(CONST EFI_HII_STRING_PROTOCOL *This,
                                               CONST CHAR8 *Language, EFI_HII_HANDLE PackageList,
                                               EFI_STRING_ID StringId, EFI_STRING String,
                                               UINTN *StringSize,
                                               EFI_FONT_INFO **StringFontInfo);
// Changes the text of an existing id in one language only; other languages keep theirs. Mind the
// argument order, which differs from GetString, where Language comes before PackageList.
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_STRING)(CONST EFI_HII_STRING_PROTOCOL *This,
                                               EFI_HII_HANDLE PackageList,
                                               EFI_STRING_ID StringId, CONST CHAR8 *Language,
                                               CONST EFI_STRING String,
                                               CONST EFI_FONT_INFO *StringFontInfo);
// Languages: ';'-separated, null-terminated; sizes in bytes.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_LANGUAGES)(CONST EFI_HII_STRING_PROTOCOL *This,
                                                  EFI_HII_HANDLE PackageList, CHAR8 *Languages,
                                                  UINTN *LanguagesSize);
// PrimaryLanguage must be one of the tags that GetLanguages returns for the same list.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_2ND_LANGUAGES)(CONST EFI_HII_STRING_PROTOCOL *This,
                                                      EFI_HII_HANDLE PackageList,
                                                      CONST CHAR8 *PrimaryLanguage,
                                                      CHAR8 *SecondaryLanguages,
                                                      UINTN *SecondaryLanguagesSize);

struct EFI_HII_STRING_PROTOCOL {
  EFI_HII_NEW_STRING NewString;
  EFI_HII_GET_STRING GetString;
  EFI_HII_SET_STRING SetString;
  EFI_HII_GET_LANGUAGES GetLanguages;
  EFI_HII_GET_2ND_LANGUAGES GetSecondaryLanguages;
};

// ---- HII configuration routing protocol -------------------------------------------
// Returned result strings (Results, Config, AltCfgResp) are owned by the
// caller and freed with FreePool; Progress points into the caller's input.
struct EFI_HII_CONFIG_ROUTING_PROTOCOL;
// Request is text naming what to read, and the answer is text too. On failure Progress shows where
// in Request processing stopped, so the caller can find the offending part.
typedef EFI_STATUS(EFIAPI *EFI_HII_EXTRACT_CONFIG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                   CONST EFI_STRING Request,
                                                   EFI_STRING *Progress, EFI_STRING *Results);
typedef EFI_STATUS(EFIAPI *EFI_HII_EXPORT_CONFIG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                  EFI_STRING *Results);
// The writing counterpart of ExtractConfig. It returns no result string, so there is nothing to
// free.
typedef EFI_STATUS(EFIAPI *EFI_HII_ROUTE_CONFIG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                 CONST EFI_STRING Configuration,
                                                 EFI_STRING *Progress);
// Turns raw bytes into configuration text, for the offsets and widths that ConfigRequest names. A
// driver can thus answer ExtractConfig straight from its storage; BlockSize bounds what may be
// read.
typedef EFI_STATUS(EFIAPI *EFI_HII_BLOCK_TO_CONFIG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                    CONST EFI_STRING ConfigRequest,
                                                    CONST UINT8 *Block, CONST UINTN BlockSize,
                                                    EFI_STRING *Config, EFI_STRING *Progress);
// The reverse of BlockToConfig, writing only the ranges named in ConfigResp, so Block should hold
// the current data first. BlockSize is the capacity on input but the index of the last byte
// written on output: 0 to 3 written gives 3.
typedef EFI_STATUS(EFIAPI *EFI_HII_CONFIG_TO_BLOCK)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                    CONST EFI_STRING ConfigResp, UINT8 *Block,
                                                    UINTN *BlockSize, EFI_STRING *Progress);
// AltCfgId is a pointer so that leaving it out differs from id 0, which is the standard default
// class.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_ALT_CFG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                CONST EFI_STRING ConfigResp,
                                                CONST EFI_GUID *Guid, CONST EFI_STRING Name,
                                                CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                CONST UINT16 *AltCfgId,
                                                EFI_STRING *AltCfgResp);

// Differs from the configuration access protocol: this one routes requests for the whole system,
// and passes each to the access protocol of the driver it concerns.
struct EFI_HII_CONFIG_ROUTING_PROTOCOL {
  EFI_HII_EXTRACT_CONFIG ExtractConfig;
  EFI_HII_EXPORT_CONFIG ExportConfig;
  EFI_HII_ROUTE_CONFIG RouteConfig;
  EFI_HII_BLOCK_TO_CONFIG BlockToConfig;
  EFI_HII_CONFIG_TO_BLOCK ConfigToBlock;
  EFI_HII_GET_ALT_CFG GetAltConfig;
};

// ---- HII configuration access protocol ---------------------------------------------
typedef UINTN EFI_BROWSER_ACTION;
// Sent before a new value is accepted, when the driver can still refuse it;
// EFI_BROWSER_ACTION_CHANGED comes after.
#define EFI_BROWSER_ACTION_CHANGING 0
#define EFI_BROWSER_ACTION_CHANGED 1
#define EFI_BROWSER_ACTION_RETRIEVE 2
#define EFI_BROWSER_ACTION_FORM_OPEN 3
#define EFI_BROWSER_ACTION_FORM_CLOSE 4
#define EFI_BROWSER_ACTION_SUBMITTED 5
// The first three default actions are 0x1000 plus the EFI_HII_DEFAULT_CLASS number, so
// manufacturing, class 1, is 0x1001.
#define EFI_BROWSER_ACTION_DEFAULT_STANDARD 0x1000
#define EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING 0x1001
#define EFI_BROWSER_ACTION_DEFAULT_SAFE 0x1002
#define EFI_BROWSER_ACTION_DEFAULT_PLATFORM 0x2000
#define EFI_BROWSER_ACTION_DEFAULT_HARDWARE 0x3000
#define EFI_BROWSER_ACTION_DEFAULT_FIRMWARE 0x4000

typedef UINTN EFI_BROWSER_ACTION_REQUEST;
// Written by a driver's Callback through ActionRequest to tell the browser what to do next. The
// values are plain numbers, so only one can be requested at a time.
#define EFI_BROWSER_ACTION_REQUEST_NONE 0
#define EFI_BROWSER_ACTION_REQUEST_RESET 1
#define EFI_BROWSER_ACTION_REQUEST_SUBMIT 2
#define EFI_BROWSER_ACTION_REQUEST_EXIT 3
#define EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT 4
#define EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT 5
#define EFI_BROWSER_ACTION_REQUEST_FORM_APPLY 6
#define EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD 7
#define EFI_BROWSER_ACTION_REQUEST_RECONNECT 8
#define EFI_BROWSER_ACTION_REQUEST_QUESTION_APPLY 9

struct EFI_HII_CONFIG_ACCESS_PROTOCOL;
// Same text convention as the routing call, but handled by one driver for its own storage. The
// Results buffer is allocated here and freed by the caller.
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_EXTRACT_CONFIG)(
    CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CONST EFI_STRING Request, EFI_STRING *Progress,
    EFI_STRING *Results);
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_ROUTE_CONFIG)(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                                        CONST EFI_STRING Configuration,
                                                        EFI_STRING *Progress);
// Type says which member of *Value is valid and must be checked before the union is read. Value is
// not CONST because for some actions, such as retrieving or asking for a default, the driver fills
// it in.
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_FORM_CALLBACK)(
    CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
    EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
    EFI_BROWSER_ACTION_REQUEST *ActionRequest);

// A driver installs this on the handle it passes to NewPackageList as DriverHandle, which is how
// the browser gets from a form to its driver.
struct EFI_HII_CONFIG_ACCESS_PROTOCOL {
  EFI_HII_ACCESS_EXTRACT_CONFIG ExtractConfig;
  EFI_HII_ACCESS_ROUTE_CONFIG RouteConfig;
  EFI_HII_ACCESS_FORM_CALLBACK Callback;
};

// ---- Form browser 2 protocol -------------------------------------------------------
struct EFI_SCREEN_DESCRIPTOR {
  // Limits are in character cells, not pixels.
  UINTN LeftColumn;
  UINTN RightColumn;
  UINTN TopRow;
  UINTN BottomRow;
};

struct EFI_FORM_BROWSER2_PROTOCOL;
// Handle is an array of HandleCount package lists, not a single output handle. A FormId of 0
// starts with the first form, and a null ScreenDimensions lets the browser use the whole screen.
typedef EFI_STATUS(EFIAPI *EFI_SEND_FORM2)(CONST EFI_FORM_BROWSER2_PROTOCOL *This,
                                           EFI_HII_HANDLE *Handle, UINTN HandleCount,
                                           EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                                           CONST EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                                           EFI_BROWSER_ACTION_REQUEST *ActionRequest);
// For use from within a Callback, while the browser holds answers not yet saved. RetrieveData true
// copies them into ResultsData; false sends ResultsData to the browser. The size is in bytes.
typedef EFI_STATUS(EFIAPI *EFI_BROWSER_CALLBACK2)(CONST EFI_FORM_BROWSER2_PROTOCOL *This,
                                                  UINTN *ResultsDataSize,
                                                  EFI_STRING ResultsData, BOOLEAN RetrieveData,
                                                  CONST EFI_GUID *VariableGuid,
                                                  CONST CHAR16 *VariableName);

struct EFI_FORM_BROWSER2_PROTOCOL {
  EFI_SEND_FORM2 SendForm;
  EFI_BROWSER_CALLBACK2 BrowserCallback;
};
