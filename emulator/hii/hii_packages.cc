// Package-list decoding and encoding.
#include "emulator/hii/hii_packages.h"

#include <cstring>

#include "emulator/core/little_endian.h"

namespace emu {
namespace {

// Converts HII package lists between their byte layout and decoded structures.
// DecodeHiiPackageList walks a list and hands its packages to DecodeHiiPackage, which expands
// string packages through DecodeStrings and BlockReader and keeps other accepted types as raw
// bytes. Encoding rebuilds string packages from their entries and copies the rest from Bytes. The
// string with id n is entry n - 1 of Strings, and an entry without a value is an id that has no
// text.
constexpr size_t kStringHeaderFixed = sizeof(EFI_HII_STRING_PACKAGE_HDR);  // 46, Language follows
constexpr size_t kMaxStringId = 0xFFFF;

// A null-terminated UCS-2 string at data[pos..end): its length in characters,
// or SIZE_MAX when no terminator comes before end.
size_t Ucs2Length(const uint8_t *data, size_t pos, size_t end) {
  // Steps by whole characters, so two zero bytes that straddle a character boundary do not count
  // as a terminator.
  for (size_t i = pos; i + 1 < end; i += 2)
    if (data[i] == 0 && data[i + 1] == 0) return (i - pos) / 2;
  return SIZE_MAX;
}

size_t AsciiLength(const uint8_t *data, size_t pos, size_t end) {
  for (size_t i = pos; i < end; ++i)
    if (data[i] == 0) return i - pos;
  return SIZE_MAX;
}

// Cursor over the string blocks of one package: Pos is the next unread byte and NextId the id the
// next string will get. Out is filled along the way, so after a failed Run it may hold some of the
// strings.
struct BlockReader {
  const uint8_t *Data;
  size_t Pos, End;
  HiiStringPackage &Out;
  size_t NextId = 1;

  bool Store(std::u16string s) {
    if (NextId > kMaxStringId) return false;
    // Also creates the entries that skip blocks passed over: after one string and a skip of 3,
    // NextId is 5 and the vector grows from 1 to 5.
    if (Out.Strings.size() < NextId) Out.Strings.resize(NextId);
    Out.Strings[NextId - 1] = std::move(s);
    ++NextId;
    return true;
  }
  bool Ucs2(size_t count) {
    for (size_t k = 0; k < count; ++k) {
      size_t len = Ucs2Length(Data, Pos, End);
      if (len == SIZE_MAX) return false;
      std::u16string s(len, u'\0');
      memcpy(s.data(), Data + Pos, len * 2);
      Pos += (len + 1) * 2;
      if (!Store(std::move(s))) return false;
    }
    return true;
  }
  // SCSU text is decoded for its single-byte subset (ASCII and Latin-1).
  bool Scsu(size_t count) {
    for (size_t k = 0; k < count; ++k) {
      size_t len = AsciiLength(Data, Pos, End);
      if (len == SIZE_MAX) return false;
      std::u16string s;
      // Each byte becomes the character of the same value, so 0xE9 gives U+00E9.
      for (size_t i = 0; i < len; ++i) s.push_back(char16_t(Data[Pos + i]));
      Pos += len + 1;
      if (!Store(std::move(s))) return false;
    }
    return true;
  }
  // Pos never passes End, so the subtraction cannot wrap, while Pos + n could for a large n.
  bool Need(size_t n) const { return End - Pos >= n; }

  bool Run() {
    while (Pos < End) {
      uint8_t type = Data[Pos];
      switch (type) {
        case EFI_HII_SIBT_END:
          Pos = End;
          return true;
        case EFI_HII_SIBT_STRING_SCSU:
          Pos += 1;
          if (!Scsu(1)) return false;
          break;
        case EFI_HII_SIBT_STRING_SCSU_FONT:
          if (!Need(2)) return false;
          Pos += 2;
          if (!Scsu(1)) return false;
          break;
        case EFI_HII_SIBT_STRINGS_SCSU:
          if (!Need(3)) return false;
          Pos += 3;
          // Pos is already at the text, so the 16-bit count lies in the two bytes before it. The
          // font variant works alike, as its font byte precedes the count.
          if (!Scsu(LoadLe16(Data + Pos - 2))) return false;
          break;
        case EFI_HII_SIBT_STRINGS_SCSU_FONT:
          if (!Need(4)) return false;
          Pos += 4;
          if (!Scsu(LoadLe16(Data + Pos - 2))) return false;
          break;
        case EFI_HII_SIBT_STRING_UCS2:
          Pos += 1;
          if (!Ucs2(1)) return false;
          break;
        case EFI_HII_SIBT_STRING_UCS2_FONT:
          if (!Need(2)) return false;
          Pos += 2;
          if (!Ucs2(1)) return false;
          break;
        case EFI_HII_SIBT_STRINGS_UCS2:
          if (!Need(3)) return false;
          Pos += 3;
          if (!Ucs2(LoadLe16(Data + Pos - 2))) return false;
          break;
        case EFI_HII_SIBT_STRINGS_UCS2_FONT:
          if (!Need(4)) return false;
          Pos += 4;
          if (!Ucs2(LoadLe16(Data + Pos - 2))) return false;
          break;
        case EFI_HII_SIBT_DUPLICATE: {
          if (!Need(3)) return false;
          uint16_t id = LoadLe16(Data + Pos + 1);
          Pos += 3;
          // Only an earlier id that has text can be duplicated; forward references fail.
          if (id == 0 || id > Out.Strings.size() || !Out.Strings[id - 1]) return false;
          // Copied out first, because Store may resize Strings and invalidate a reference into it.
          std::u16string copy = *Out.Strings[id - 1];
          if (!Store(std::move(copy))) return false;
          break;
        }
        case EFI_HII_SIBT_SKIP1:
        case EFI_HII_SIBT_SKIP2: {
          size_t n = type == EFI_HII_SIBT_SKIP1 ? 2 : 3;
          if (!Need(n)) return false;
          size_t skip = type == EFI_HII_SIBT_SKIP1 ? Data[Pos + 1] : LoadLe16(Data + Pos + 1);
          Pos += n;
          NextId += skip;
          // One past the maximum is allowed, since a skip may end on id 0xFFFF; Store then refuses
          // a further string.
          if (NextId > kMaxStringId + 1) return false;
          break;
        }
        case EFI_HII_SIBT_EXT1:
        case EFI_HII_SIBT_EXT2:
        case EFI_HII_SIBT_EXT4: {
          // Block type, extended type and a length field of 1, 2 or 4 bytes make headers of 3, 4
          // or 6 bytes.
          size_t hdr = type == EFI_HII_SIBT_EXT1 ? 3 : type == EFI_HII_SIBT_EXT2 ? 4 : 6;
          if (!Need(hdr)) return false;
          size_t len = type == EFI_HII_SIBT_EXT1   ? Data[Pos + 2]
                       : type == EFI_HII_SIBT_EXT2 ? LoadLe16(Data + Pos + 2)
                                                   : LoadLe32(Data + Pos + 2);
          // The length includes the header, so a smaller value is malformed; refusing it also
          // keeps the loop moving forward.
          if (len < hdr || !Need(len)) return false;
          Pos += len;
          break;
        }
        default:
          return false;
      }
    }
    return true;  // blocks that fill the package exactly need no end block
  }
};

EFI_STATUS DecodeStrings(const uint8_t *d, size_t size, HiiStringPackage &out) {
  if (size < kStringHeaderFixed + 1) return EFI_INVALID_PARAMETER;
  uint32_t hdrSize = LoadLe32(d + 4), infoOffset = LoadLe32(d + 8);
  // The language text with its terminator must fit between the fixed header and hdrSize. An
  // infoOffset equal to size is valid and means there are no string blocks.
  if (hdrSize < kStringHeaderFixed + 1 || hdrSize > size || infoOffset < hdrSize || infoOffset > size)
    return EFI_INVALID_PARAMETER;
  size_t langLen = AsciiLength(d, kStringHeaderFixed, hdrSize);
  if (langLen == SIZE_MAX || langLen == 0) return EFI_INVALID_PARAMETER;
  out.Languages.assign(reinterpret_cast<const char *>(d + kStringHeaderFixed), langLen);
  memcpy(out.LanguageWindow, d + 12, 32);
  out.LanguageName = LoadLe16(d + 44);
  BlockReader r{d, infoOffset, size, out};
  return r.Run() ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

// IFR: a sequence of opcodes whose 7-bit lengths (at least the 2-byte
// header) exactly fill the package.
bool CheckForms(const uint8_t *d, size_t size) {
  size_t pos = 4;
  while (pos < size) {
    if (size - pos < 2) return false;
    // The top bit is the opcode's scope flag, not length: 0x86 means 6 bytes.
    size_t len = d[pos + 1] & 0x7F;
    if (len < 2 || len > size - pos) return false;
    pos += len;
  }
  return true;
}

// One device path (nodes of at least 4 bytes) ending with an end node
// inside the package.
bool CheckDevicePath(const uint8_t *d, size_t size) {
  size_t pos = 4;
  while (pos < size) {
    if (size - pos < 4) return false;
    size_t len = LoadLe16(d + pos + 2);
    if (len < 4 || len > size - pos) return false;
    // Bytes after the first end-entire node are not examined.
    if (d[pos] == END_DEVICE_PATH_TYPE && d[pos + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) return true;
    pos += len;
  }
  return false;
}

template <typename T> void Put(std::vector<uint8_t> &b, T v) {
  uint8_t raw[sizeof(T)];
  memcpy(raw, &v, sizeof(T));
  b.insert(b.end(), raw, raw + sizeof(T));
}

// Must run once the package is complete, because the length is measured from at to the end of b.
// It is stored in 24 bits, low byte first: 300 becomes 2C 01 00, followed by the type.
void PutHeader(std::vector<uint8_t> &b, size_t at, uint8_t type) {
  uint32_t len = uint32_t(b.size() - at);
  b[at] = uint8_t(len);
  b[at + 1] = uint8_t(len >> 8);
  b[at + 2] = uint8_t(len >> 16);
  b[at + 3] = type;
}

} // namespace

// Folds ASCII letters only, so the result does not depend on the locale.
bool SameLanguage(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

EFI_STATUS DecodeHiiPackage(const uint8_t *d, size_t size, HiiPackage &out) {
  if (size < 4) return EFI_INVALID_PARAMETER;
  uint32_t len = uint32_t(d[0]) | (uint32_t(d[1]) << 8) | (uint32_t(d[2]) << 16);
  if (len != size) return EFI_INVALID_PARAMETER;
  out = HiiPackage{};
  out.Type = d[3];
  switch (out.Type) {
    case EFI_HII_PACKAGE_STRINGS: {
      HiiStringPackage s;
      EFI_STATUS st = DecodeStrings(d, size, s);
      if (EFI_ERROR(st)) return st;
      // Bytes stays empty for string packages; EncodeHiiPackage tells the two forms apart by
      // whether Strings is set.
      out.Strings = std::move(s);
      return EFI_SUCCESS;
    }
    case EFI_HII_PACKAGE_FORMS:
      if (!CheckForms(d, size)) return EFI_INVALID_PARAMETER;
      break;
    case EFI_HII_PACKAGE_DEVICE_PATH:
      if (!CheckDevicePath(d, size)) return EFI_INVALID_PARAMETER;
      break;
    case EFI_HII_PACKAGE_TYPE_GUID:
      if (size < sizeof(EFI_HII_GUID_PACKAGE_HDR)) return EFI_INVALID_PARAMETER;
      memcpy(&out.Guid, d + 4, 16);
      break;
    // One is a query wildcard and the other closes a list, so neither is accepted as a package.
    case EFI_HII_PACKAGE_TYPE_ALL:
    case EFI_HII_PACKAGE_END:
      return EFI_INVALID_PARAMETER;
    default:
      break;
  }
  out.Bytes.assign(d, d + size);
  return EFI_SUCCESS;
}

EFI_STATUS DecodeHiiPackageList(const uint8_t *d, size_t size, HiiPackageList &out) {
  if (!d || size < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) return EFI_INVALID_PARAMETER;
  uint32_t total = LoadLe32(d + 16);
  // The walk is bounded by total, so bytes between total and size are ignored.
  if (total < sizeof(EFI_HII_PACKAGE_LIST_HEADER) || total > size || total > kMaxHiiPackageListSize)
    return EFI_INVALID_PARAMETER;
  out = HiiPackageList{};
  memcpy(&out.Guid, d, 16);
  size_t pos = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  while (pos < total) {
    if (total - pos < 4) return EFI_INVALID_PARAMETER;
    uint32_t len = uint32_t(d[pos]) | (uint32_t(d[pos + 1]) << 8) | (uint32_t(d[pos + 2]) << 16);
    uint8_t type = d[pos + 3];
    if (len < 4 || len > total - pos) return EFI_INVALID_PARAMETER;
    if (type == EFI_HII_PACKAGE_END) return len == 4 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    HiiPackage p;
    EFI_STATUS s = DecodeHiiPackage(d + pos, len, p);
    if (EFI_ERROR(s)) return s;
    out.Packages.push_back(std::move(p));
    pos += len;
  }
  // Reached when packages fill the list exactly without an end package, which is accepted.
  return EFI_SUCCESS;
}

std::vector<uint8_t> EncodeHiiPackage(const HiiPackage &p) {
  if (!p.Strings) return p.Bytes;
  const HiiStringPackage &s = *p.Strings;
  // Reserves the 4 header bytes that PutHeader fills once the length is known.
  std::vector<uint8_t> b(4, 0);
  uint32_t hdrSize = uint32_t(kStringHeaderFixed + s.Languages.size() + 1);
  Put(b, hdrSize);
  Put(b, hdrSize);  // blocks follow the header
  b.insert(b.end(), s.LanguageWindow, s.LanguageWindow + 32);
  Put(b, s.LanguageName);
  b.insert(b.end(), s.Languages.begin(), s.Languages.end());
  b.push_back(0);
  // Counts entries without text since the last string. Text, two empty entries, text is written as
  // a string block, a skip of 2 and a string block; a gap of 300 takes the two-byte skip form.
  size_t skip = 0;
  auto flushSkip = [&]() {
    while (skip) {
      size_t n = skip > 0xFFFF ? 0xFFFF : skip;
      if (n <= 0xFF) {
        b.push_back(EFI_HII_SIBT_SKIP1);
        b.push_back(uint8_t(n));
      } else {
        b.push_back(EFI_HII_SIBT_SKIP2);
        Put(b, uint16_t(n));
      }
      skip -= n;
    }
  };
  for (const auto &str : s.Strings) {
    if (!str) {
      ++skip;
      continue;
    }
    flushSkip();
    b.push_back(EFI_HII_SIBT_STRING_UCS2);
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(str->c_str());
    b.insert(b.end(), raw, raw + (str->size() + 1) * 2);
  }
  flushSkip();  // reserved ids at the end stay reserved
  b.push_back(EFI_HII_SIBT_END);
  PutHeader(b, 0, EFI_HII_PACKAGE_STRINGS);
  return b;
}

std::vector<uint8_t> EncodeHiiPackageList(const HiiPackageList &list) {
  std::vector<uint8_t> b(sizeof(EFI_HII_PACKAGE_LIST_HEADER), 0);
  memcpy(b.data(), &list.Guid, 16);
  for (const HiiPackage &p : list.Packages) {
    std::vector<uint8_t> e = EncodeHiiPackage(p);
    b.insert(b.end(), e.begin(), e.end());
  }
  size_t at = b.size();
  b.resize(at + 4, 0);
  PutHeader(b, at, EFI_HII_PACKAGE_END);
  // Covers the list header and the end package, so a list without packages gives 20 + 4 = 24.
  uint32_t total = uint32_t(b.size());
  memcpy(b.data() + 16, &total, 4);
  return b;
}

} // namespace emu
