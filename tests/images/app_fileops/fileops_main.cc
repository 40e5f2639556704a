// app_fileops: file operations on a volume through EFI_FILE_PROTOCOL, one per
// load-option word (quote a word that holds blanks), so a test can drive a
// file system and let a real peer judge what it left. Each operation prints
// its name and first argument, what it found (indented), and "  = STATUS"; the app returns EFI_SUCCESS unless an operation
// failed in a way it did not expect ("expect N" before an operation makes
// the error EFIERR(N) the expected result, "expect wN" the warning N).
//
// Operations ('\' paths from the volume's root):
//   vol N            use the Nth file system on a block device (default 0)
//   ls DIR           entries in directory order: name, size or <DIR>
//   cat FILE         the file's bytes (ASCII)
//   write FILE TEXT  creates or truncates FILE and writes TEXT
//   append FILE TEXT
//   pattern FILE N   writes N bytes 'A'..'Z' repeated (a fresh file)
//   size FILE N      sets the file size through SetInfo (grow or truncate)
//   seekwrite FILE POS TEXT  writes TEXT at POS (past the end: a gap)
//   mkdir DIR        creates a directory
//   rm PATH          deletes a file or an empty directory
//   mv PATH NAME     renames through SetInfo (NAME may be a '\' path)
//   many DIR N       creates N files "long file name NNN.txt" holding "NNN"
//   fill FILE        writes 4 KiB blocks until the volume is full
//   label TEXT       sets the volume label ("-" clears it)
//   info             label, volume size, free space, block size
//   stat PATH        size, physical size, attributes, modification time
#include "firmware/block_io.h"
#include "firmware/loaded_image.h"
#include "firmware/runtime/image.h"
#include "firmware/simple_file_system.h"
#include "firmware/simple_text.h"

namespace {

EFI_GUID gLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID gFileSystemGuid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
EFI_GUID gBlockIoGuid = EFI_BLOCK_IO_PROTOCOL_GUID;
EFI_GUID gFileInfoGuid = EFI_FILE_INFO_ID;
EFI_GUID gFsInfoGuid = EFI_FILE_SYSTEM_INFO_ID;
EFI_GUID gLabelGuid = EFI_FILE_SYSTEM_VOLUME_LABEL_ID;

constexpr UINTN kMaxWords = 64;
constexpr UINTN kWordChars = 512;

void Print(const CHAR16 *s) { rt::gST->ConOut->OutputString(rt::gST->ConOut, const_cast<CHAR16 *>(s)); }

void PrintNumber(UINT64 v) {
  CHAR16 buf[24];
  int i = 23;
  buf[i] = 0;
  do {
    buf[--i] = CHAR16(u'0' + v % 10);
    v /= 10;
  } while (v);
  Print(buf + i);
}

void PrintTwo(UINTN v) {
  CHAR16 b[3] = {CHAR16(u'0' + v / 10 % 10), CHAR16(u'0' + v % 10), 0};
  Print(b);
}

void PrintStatus(EFI_STATUS s) {
  struct Name { EFI_STATUS S; const CHAR16 *N; };
  static const Name kNames[] = {
      {EFI_SUCCESS, u"Success"}, {EFI_NOT_FOUND, u"Not Found"}, {EFI_ACCESS_DENIED, u"Access Denied"},
      {EFI_VOLUME_FULL, u"Volume Full"}, {EFI_WRITE_PROTECTED, u"Write Protected"},
      {EFI_INVALID_PARAMETER, u"Invalid Parameter"}, {EFI_VOLUME_CORRUPTED, u"Volume Corrupted"},
      {EFI_DEVICE_ERROR, u"Device Error"}, {EFI_UNSUPPORTED, u"Unsupported"},
      {EFI_WARN_DELETE_FAILURE, u"Warning Delete Failure"}, {EFI_BUFFER_TOO_SMALL, u"Buffer Too Small"}};
  for (const Name &n : kNames)
    if (n.S == s) {
      Print(n.N);
      return;
    }
  Print(u"status ");
  PrintNumber(s & 0xFFFF);
}

bool Equal(const CHAR16 *a, const CHAR16 *b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

UINTN Length(const CHAR16 *s) {
  UINTN n = 0;
  while (s[n]) ++n;
  return n;
}

UINT64 Number(const CHAR16 *s) {
  UINT64 v = 0;
  for (; *s >= u'0' && *s <= u'9'; ++s) v = v * 10 + UINT64(*s - u'0');
  return v;
}

// Splits the load options into words ("..." groups blanks); the first word
// (the image's name) is dropped.
UINTN SplitWords(const CHAR16 *text, UINTN chars, CHAR16 (*words)[kWordChars]) {
  UINTN n = 0, i = 0;
  while (i < chars && text[i] && n < kMaxWords) {
    while (i < chars && text[i] == u' ') ++i;
    if (i >= chars || !text[i]) break;
    UINTN k = 0;
    bool quoted = false;
    for (; i < chars && text[i] && (quoted || text[i] != u' '); ++i) {
      if (text[i] == u'"') quoted = !quoted;
      else if (k + 1 < kWordChars) words[n][k++] = text[i];
    }
    words[n++][k] = 0;
  }
  return n;
}

EFI_FILE_PROTOCOL *gRoot = nullptr;

EFI_STATUS OpenVolume(UINT64 index) {
  if (gRoot) gRoot->Close(gRoot);
  gRoot = nullptr;
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  EFI_STATUS s = rt::gBS->LocateHandleBuffer(ByProtocol, &gFileSystemGuid, nullptr, &count, &handles);
  if (EFI_ERROR(s)) return s;
  s = EFI_NOT_FOUND;
  for (UINTN i = 0; i < count; ++i) {
    VOID *blockIo = nullptr;
    if (EFI_ERROR(rt::gBS->HandleProtocol(handles[i], &gBlockIoGuid, &blockIo))) continue;
    if (index--) continue;
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *fs = nullptr;
    s = rt::gBS->HandleProtocol(handles[i], &gFileSystemGuid, reinterpret_cast<VOID **>(&fs));
    if (!EFI_ERROR(s)) s = fs->OpenVolume(fs, &gRoot);
    break;
  }
  rt::gBS->FreePool(handles);
  return s;
}

EFI_STATUS Open(const CHAR16 *path, UINT64 mode, UINT64 attributes, EFI_FILE_PROTOCOL **out) {
  if (!gRoot) return EFI_NOT_READY;
  return gRoot->Open(gRoot, out, const_cast<CHAR16 *>(path), mode, attributes);
}

// EFI_FILE_INFO of f in a pool buffer the caller frees.
EFI_FILE_INFO *Info(EFI_FILE_PROTOCOL *f, EFI_GUID *type) {
  UINTN size = 0;
  if (f->GetInfo(f, type, &size, nullptr) != EFI_BUFFER_TOO_SMALL) return nullptr;
  auto *info = static_cast<EFI_FILE_INFO *>(rt::Allocate(size));
  if (info && EFI_ERROR(f->GetInfo(f, type, &size, info))) {
    rt::Free(info);
    return nullptr;
  }
  return info;
}

EFI_STATUS WriteAll(EFI_FILE_PROTOCOL *f, const void *bytes, UINTN size) {
  UINTN n = size;
  EFI_STATUS s = f->Write(f, &n, const_cast<void *>(bytes));
  return !EFI_ERROR(s) && n != size ? EFI_DEVICE_ERROR : s;
}

// Writes text (UCS-2 narrowed to bytes) at the file's position.
EFI_STATUS WriteText(EFI_FILE_PROTOCOL *f, const CHAR16 *text) {
  UINTN n = Length(text);
  auto *b = static_cast<UINT8 *>(rt::Allocate(n + 1));
  if (!b) return EFI_OUT_OF_RESOURCES;
  for (UINTN i = 0; i < n; ++i) b[i] = UINT8(text[i]);
  EFI_STATUS s = WriteAll(f, b, n);
  rt::Free(b);
  return s;
}

constexpr UINT64 kCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

EFI_STATUS SetSize(EFI_FILE_PROTOCOL *f, UINT64 size) {
  EFI_FILE_INFO *info = Info(f, &gFileInfoGuid);
  if (!info) return EFI_DEVICE_ERROR;
  info->FileSize = size;
  EFI_STATUS s = f->SetInfo(f, &gFileInfoGuid, UINTN(info->Size), info);
  rt::Free(info);
  return s;
}

EFI_STATUS CreateFresh(const CHAR16 *path, EFI_FILE_PROTOCOL **f) {
  EFI_STATUS s = Open(path, kCreate, 0, f);
  if (!EFI_ERROR(s) && EFI_ERROR(s = SetSize(*f, 0))) (*f)->Close(*f);
  return s;
}

EFI_STATUS List(const CHAR16 *path) {
  EFI_FILE_PROTOCOL *d = nullptr;
  EFI_STATUS s = Open(path, EFI_FILE_MODE_READ, 0, &d);
  if (EFI_ERROR(s)) return s;
  UINTN cap = 1024;
  auto *info = static_cast<EFI_FILE_INFO *>(rt::Allocate(cap));
  for (;;) {
    UINTN size = cap;
    s = d->Read(d, &size, info);
    if (EFI_ERROR(s) || size == 0) break;
    Print(u"  ");
    Print(info->FileName);
    Print(u" ");
    if (info->Attribute & EFI_FILE_DIRECTORY) Print(u"<DIR>");
    else PrintNumber(info->FileSize);
    Print(u"\r\n");
  }
  rt::Free(info);
  d->Close(d);
  return s;
}

EFI_STATUS Cat(const CHAR16 *path) {
  EFI_FILE_PROTOCOL *f = nullptr;
  EFI_STATUS s = Open(path, EFI_FILE_MODE_READ, 0, &f);
  if (EFI_ERROR(s)) return s;
  UINT8 buf[256];
  CHAR16 text[257];
  Print(u"  ");
  for (;;) {
    UINTN n = sizeof buf;
    s = f->Read(f, &n, buf);
    if (EFI_ERROR(s) || n == 0) break;
    for (UINTN i = 0; i < n; ++i) text[i] = buf[i] >= 0x20 && buf[i] < 0x7F ? buf[i] : u'.';
    text[n] = 0;
    Print(text);
  }
  Print(u"\r\n");
  f->Close(f);
  return s;
}

EFI_STATUS Pattern(const CHAR16 *path, UINT64 total) {
  EFI_FILE_PROTOCOL *f = nullptr;
  EFI_STATUS s = CreateFresh(path, &f);
  if (EFI_ERROR(s)) return s;
  UINT8 buf[4096];
  for (UINT64 done = 0; done < total && !EFI_ERROR(s);) {
    UINTN n = total - done < sizeof buf ? UINTN(total - done) : sizeof buf;
    for (UINTN i = 0; i < n; ++i) buf[i] = UINT8('A' + (done + i) % 26);
    s = WriteAll(f, buf, n);
    done += n;
  }
  f->Close(f);
  return s;
}

EFI_STATUS Many(const CHAR16 *dir, UINT64 count) {
  EFI_STATUS s = EFI_SUCCESS;
  for (UINT64 i = 0; i < count && !EFI_ERROR(s); ++i) {
    CHAR16 path[kWordChars + 40];
    UINTN k = 0;
    for (const CHAR16 *p = dir; *p && k < kWordChars; ++p) path[k++] = *p;
    const CHAR16 *stem = u"\\long file name ";
    for (const CHAR16 *p = stem; *p; ++p) path[k++] = *p;
    CHAR16 digits[4] = {CHAR16(u'0' + i / 100 % 10), CHAR16(u'0' + i / 10 % 10), CHAR16(u'0' + i % 10), 0};
    for (int d = 0; d < 3; ++d) path[k++] = digits[d];
    for (const CHAR16 *p = u".txt"; *p; ++p) path[k++] = *p;
    path[k] = 0;
    EFI_FILE_PROTOCOL *f = nullptr;
    s = CreateFresh(path, &f);
    if (EFI_ERROR(s)) break;
    s = WriteText(f, digits);
    f->Close(f);
  }
  return s;
}

EFI_STATUS Fill(const CHAR16 *path) {
  EFI_FILE_PROTOCOL *f = nullptr;
  EFI_STATUS s = CreateFresh(path, &f);
  if (EFI_ERROR(s)) return s;
  static UINT8 block[4096];
  for (UINTN i = 0; i < sizeof block; ++i) block[i] = UINT8('a' + i % 26);
  UINT64 written = 0;
  while (!EFI_ERROR(s = WriteAll(f, block, sizeof block))) written += sizeof block;
  Print(u"  wrote ");
  PrintNumber(written);
  Print(u" then ");
  PrintStatus(s);
  Print(u"\r\n");
  f->Close(f);
  return s == EFI_VOLUME_FULL ? EFI_SUCCESS : s;
}

EFI_STATUS ShowInfo() {
  if (!gRoot) return EFI_NOT_READY;
  auto *info = reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(Info(gRoot, &gFsInfoGuid));
  if (!info) return EFI_DEVICE_ERROR;
  Print(u"  label '");
  Print(info->VolumeLabel);
  Print(u"' size ");
  PrintNumber(info->VolumeSize);
  Print(u" free ");
  PrintNumber(info->FreeSpace);
  Print(u" block ");
  PrintNumber(info->BlockSize);
  Print(info->ReadOnly ? u" read-only\r\n" : u"\r\n");
  rt::Free(info);
  return EFI_SUCCESS;
}

EFI_STATUS Stat(const CHAR16 *path) {
  EFI_FILE_PROTOCOL *f = nullptr;
  EFI_STATUS s = Open(path, EFI_FILE_MODE_READ, 0, &f);
  if (EFI_ERROR(s)) return s;
  EFI_FILE_INFO *info = Info(f, &gFileInfoGuid);
  f->Close(f);
  if (!info) return EFI_DEVICE_ERROR;
  Print(u"  '");
  Print(info->FileName);
  Print(u"' size ");
  PrintNumber(info->FileSize);
  Print(u" physical ");
  PrintNumber(info->PhysicalSize);
  Print(u" attr 0x");
  CHAR16 hex[3] = {u"0123456789ABCDEF"[info->Attribute >> 4 & 0xF], u"0123456789ABCDEF"[info->Attribute & 0xF], 0};
  Print(hex);
  Print(u" mod ");
  const EFI_TIME &t = info->ModificationTime;
  PrintNumber(t.Year);
  Print(u"-");
  PrintTwo(t.Month);
  Print(u"-");
  PrintTwo(t.Day);
  Print(u" ");
  PrintTwo(t.Hour);
  Print(u":");
  PrintTwo(t.Minute);
  Print(u":");
  PrintTwo(t.Second);
  Print(u"\r\n");
  rt::Free(info);
  return EFI_SUCCESS;
}

EFI_STATUS Rename(const CHAR16 *path, const CHAR16 *name) {
  EFI_FILE_PROTOCOL *f = nullptr;
  EFI_STATUS s = Open(path, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0, &f);
  if (EFI_ERROR(s)) return s;
  EFI_FILE_INFO *info = Info(f, &gFileInfoGuid);
  if (!info) s = EFI_DEVICE_ERROR;
  UINTN len = Length(name);
  auto *renamed = static_cast<EFI_FILE_INFO *>(rt::AllocateZero(SIZE_OF_EFI_FILE_INFO + (len + 1) * 2));
  if (info && renamed) {
    UINT8 *d = reinterpret_cast<UINT8 *>(renamed);
    const UINT8 *from = reinterpret_cast<const UINT8 *>(info);
    for (UINTN i = 0; i < SIZE_OF_EFI_FILE_INFO; ++i) d[i] = from[i];
    renamed->Size = SIZE_OF_EFI_FILE_INFO + (len + 1) * 2;
    for (UINTN i = 0; i <= len; ++i) renamed->FileName[i] = name[i];
    s = f->SetInfo(f, &gFileInfoGuid, UINTN(renamed->Size), renamed);
  }
  rt::Free(renamed);
  rt::Free(info);
  f->Close(f);
  return s;
}

EFI_STATUS Label(const CHAR16 *text) {
  if (!gRoot) return EFI_NOT_READY;
  const CHAR16 *label = Equal(text, u"-") ? u"" : text;
  UINTN bytes = (Length(label) + 1) * 2;
  return gRoot->SetInfo(gRoot, &gLabelGuid, bytes, const_cast<CHAR16 *>(label));
}

EFI_STATUS Run(CHAR16 (*w)[kWordChars], UINTN n, UINTN &used) {
  const CHAR16 *op = w[0];
  auto need = [&](UINTN k) { return n > k; };
  EFI_FILE_PROTOCOL *f = nullptr;
  EFI_STATUS s;
  used = 1;
  if (Equal(op, u"info")) return ShowInfo();
  if (!need(1)) return EFI_INVALID_PARAMETER;
  used = 2;
  if (Equal(op, u"vol")) return OpenVolume(Number(w[1]));
  if (Equal(op, u"ls")) return List(w[1]);
  if (Equal(op, u"cat")) return Cat(w[1]);
  if (Equal(op, u"stat")) return Stat(w[1]);
  if (Equal(op, u"fill")) return Fill(w[1]);
  if (Equal(op, u"label")) return Label(w[1]);
  if (Equal(op, u"mkdir")) {
    s = Open(w[1], kCreate, EFI_FILE_DIRECTORY, &f);
    if (!EFI_ERROR(s)) f->Close(f);
    return s;
  }
  if (Equal(op, u"rm")) {
    s = Open(w[1], EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0, &f);
    return EFI_ERROR(s) ? s : f->Delete(f);
  }
  if (!need(2)) return EFI_INVALID_PARAMETER;
  used = 3;
  if (Equal(op, u"mv")) return Rename(w[1], w[2]);
  if (Equal(op, u"pattern")) return Pattern(w[1], Number(w[2]));
  if (Equal(op, u"many")) return Many(w[1], Number(w[2]));
  if (Equal(op, u"write") || Equal(op, u"append") || Equal(op, u"size")) {
    s = Equal(op, u"write") ? CreateFresh(w[1], &f) : Open(w[1], kCreate, 0, &f);
    if (EFI_ERROR(s)) return s;
    if (Equal(op, u"size")) s = SetSize(f, Number(w[2]));
    else if (!EFI_ERROR(s = f->SetPosition(f, ~0ULL))) s = WriteText(f, w[2]);
    f->Close(f);
    return s;
  }
  if (!need(3)) return EFI_INVALID_PARAMETER;
  used = 4;
  if (Equal(op, u"seekwrite")) {
    if (EFI_ERROR(s = Open(w[1], kCreate, 0, &f))) return s;
    if (!EFI_ERROR(s = f->SetPosition(f, Number(w[2])))) s = WriteText(f, w[3]);
    f->Close(f);
    return s;
  }
  used = 1;
  return EFI_UNSUPPORTED;
}

}  // namespace

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  EFI_LOADED_IMAGE_PROTOCOL *self = nullptr;
  rt::gBS->HandleProtocol(ImageHandle, &gLoadedImageGuid, reinterpret_cast<VOID **>(&self));
  if (!self || !self->LoadOptions) return EFI_INVALID_PARAMETER;
  auto *words = static_cast<CHAR16(*)[kWordChars]>(rt::Allocate(sizeof(CHAR16[kMaxWords][kWordChars])));
  if (!words) return EFI_OUT_OF_RESOURCES;
  UINTN n = SplitWords(static_cast<const CHAR16 *>(self->LoadOptions), self->LoadOptionsSize / 2, words);
  EFI_STATUS result = OpenVolume(0);
  if (EFI_ERROR(result)) {
    Print(u"no volume on a block device\r\n");
  } else {
    EFI_STATUS expected = EFI_SUCCESS;
    for (UINTN i = 1; i < n;) {
      if (Equal(words[i], u"expect") && i + 1 < n) {
        // "expect N": the error EFIERR(N); "expect wN": the warning N.
        const CHAR16 *e = words[i + 1];
        expected = e[0] == u'w' ? Number(e + 1) : Number(e) ? EFIERR(Number(e)) : EFI_SUCCESS;
        i += 2;
        continue;
      }
      UINTN used = 1;
      Print(words[i]);
      if (i + 1 < n && !Equal(words[i], u"info")) {
        Print(u" ");
        Print(words[i + 1]);
      }
      Print(u"\r\n");
      EFI_STATUS s = Run(words + i, n - i, used);
      Print(u"  = ");
      PrintStatus(s);
      Print(u"\r\n");
      if (s != expected) result = EFI_ABORTED;
      expected = EFI_SUCCESS;
      i += used;
    }
  }
  if (gRoot) gRoot->Close(gRoot);
  rt::Free(words);
  return result;
}
