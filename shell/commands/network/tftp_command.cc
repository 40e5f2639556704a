// tftp: downloads one file from a TFTP server through the firmware's
// MTFTPv4 service of the first network card that succeeds (or the one
// named by -i), with a progress bar, into a file of the shell's file layer.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/network/network_common.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/mapping.h"
#include "shell/services/messages.h"
#include "shell/services/owned_file_handle.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kTftpFlags[] = {{u"-i", KindSwitchValue}, {u"-l", KindSwitchValue}, {u"-r", KindSwitchValue},
                                    {u"-c", KindSwitchValue}, {u"-t", KindSwitchValue}, {u"-s", KindSwitchValue},
                                    {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"tftp";
constexpr CommandSpec kTftp = {.Name = kName, .Flags = kTftpFlags};
constexpr UINT32 kBarCells = 40;
constexpr UINTN kProgressWidth = 53;  // "[" 40 cells "]" " %7d Kb"
constexpr UINT32 kMinBlockSize = 8, kMaxBlockSize = 65464, kDefaultBlockSize = 512;

struct Download {
  UINT64 FileSize;
  UINT64 Received;
  UINT64 Shown;  // bytes at the last redraw
  BOOLEAN Started;
};

// ---- Progress -----------------------------------------------------------------------
void DrawBar(TextBuilder &Bar, UINT32 Cells) {
  Bar.AppendChar(u'[');
  for (UINT32 i = 0; i < kBarCells; ++i) Bar.AppendChar(i + 1 < Cells ? u'=' : i + 1 == Cells ? u'>' : u' ');
  Bar.AppendChar(u']');
}

UINT32 CellsFor(const Download &D, UINT64 Bytes) {
  if (D.FileSize == 0) return 0;
  const UINT64 n = Bytes * kBarCells / D.FileSize;
  return static_cast<UINT32>(n > kBarCells ? kBarCells : n);
}

EFI_STATUS EFIAPI OnPacket(EFI_MTFTP4_PROTOCOL *, EFI_MTFTP4_TOKEN *Token, UINT16 Length, EFI_MTFTP4_PACKET *Packet) {
  Download *d = static_cast<Download *>(Token->Context);
  if (Length < 4) return EFI_SUCCESS;
  const UINT8 *p = reinterpret_cast<const UINT8 *>(Packet);
  if ((p[0] << 8 | p[1]) != EFI_MTFTP4_OPCODE_DATA) return EFI_SUCCESS;
  if (!d->Started) {
    d->Started = TRUE;
    TextBuilder bar;
    DrawBar(bar, 0);
    Print(TftpMsg::STR_TFTP_PROGRESS_START, bar.Text());
  }
  d->Received += Length - 4u;
  const UINT32 cells = CellsFor(*d, d->Received);
  if (cells <= CellsFor(*d, d->Shown)) return EFI_SUCCESS;
  CHAR16 back[kProgressWidth + 1];
  for (UINTN i = 0; i < kProgressWidth; ++i) back[i] = 0x08;
  back[kProgressWidth] = 0;
  Print(TftpMsg::STR_TFTP_PROGRESS_BACK, back);
  TextBuilder bar;
  DrawBar(bar, cells);
  Print(TftpMsg::STR_TFTP_PROGRESS_LINE, bar.Text(), static_cast<int>(d->Received / 1024));
  d->Shown = d->Received;
  return EFI_SUCCESS;
}

// ---- One card -----------------------------------------------------------------------
// "eth<i>" for an Ethernet card, "unk<i>" otherwise, into Name.
EFI_STATUS ReadCardName(EFI_HANDLE Controller, UINTN Index, CHAR16 *Name, UINTN NameSize) {
  ServiceChild child;
  EFI_STATUS s = OpenServiceChild(Controller, &gMnpServiceBindingGuid, &gMnpGuid, &child);
  EFI_SIMPLE_NETWORK_MODE mode{};
  if (!EFI_ERROR(s)) {
    EFI_MANAGED_NETWORK_PROTOCOL *m = static_cast<EFI_MANAGED_NETWORK_PROTOCOL *>(child.Interface);
    s = m->GetModeData(m, nullptr, &mode);
    if (s == EFI_NOT_STARTED) s = EFI_SUCCESS;  // an unconfigured child still reports the card's mode
  }
  CloseServiceChild(&child);
  if (EFI_ERROR(s)) return s;
  FormatText(Name, NameSize, mode.IfType == 1 ? u"eth%d" : u"unk%d", static_cast<int>(Index));
  return EFI_SUCCESS;
}

struct Settings {
  EFI_MTFTP4_CONFIG_DATA Config;
  UINT32 BlockSize;
  const CHAR16 *RemotePath;
  CHAR8 *RemoteAscii;
  const CHAR16 *LocalPath;
};

// The size the server announces for the file (the "tsize" answer).
EFI_STATUS QueryFileSize(EFI_MTFTP4_PROTOCOL *Mtftp, const Settings &S, UINT64 *Size) {
  UINT8 tsize[] = "tsize", zero[] = "0";
  EFI_MTFTP4_OPTION option = {tsize, zero};
  UINT32 length = 0;
  EFI_MTFTP4_PACKET *packet = nullptr;
  EFI_STATUS s = Mtftp->GetInfo(Mtftp, nullptr, reinterpret_cast<UINT8 *>(S.RemoteAscii), nullptr, 1, &option,
                                &length, &packet);
  OwnedPool<EFI_MTFTP4_PACKET> owned(packet);
  if (EFI_ERROR(s)) return s;
  // A server that takes no options answers with data, not an OACK.
  if (length < 2 || (reinterpret_cast<const UINT8 *>(packet)[1] | reinterpret_cast<const UINT8 *>(packet)[0] << 8) !=
                        EFI_MTFTP4_OPCODE_OACK)
    return EFI_UNSUPPORTED;
  UINT32 count = 0;
  EFI_MTFTP4_OPTION *list = nullptr;
  s = Mtftp->ParseOptions(Mtftp, length, packet, &count, &list);
  OwnedPool<EFI_MTFTP4_OPTION> options(list);
  if (s == EFI_NOT_FOUND) return EFI_UNSUPPORTED;
  if (EFI_ERROR(s)) return s;
  for (UINT32 i = 0; i < count; ++i) {
    const UINT8 *name = list[i].OptionStr;
    BOOLEAN same = TRUE;
    for (UINTN k = 0; k < 5 && same; ++k) {
      UINT8 c = name[k];
      if (c >= 'A' && c <= 'Z') c = static_cast<UINT8>(c + 32);
      same = c == tsize[k];
    }
    if (!same) continue;
    UINT64 v = 0;
    for (const UINT8 *c = list[i].ValueStr; *c; ++c) {
      if (*c < '0' || *c > '9' || v > (~0ull - 9) / 10) return EFI_PROTOCOL_ERROR;
      v = v * 10 + static_cast<UINT64>(*c - '0');
    }
    *Size = v;
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

// Replaces the local file with Size bytes of Data; a file that cannot be
// written whole is deleted.
SHELL_STATUS WriteLocalFile(const Settings &S, const void *Data, UINT64 Size) {
  DeleteFileIfPresent(S.LocalPath);
  OwnedFileHandle file;
  if (EFI_ERROR(OpenFileByName(S.LocalPath, file.Out(),
                               EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE))) {
    Print(TftpMsg::STR_GEN_FILE_OPEN_FAIL, kName, S.LocalPath);
    return SHELL_ACCESS_DENIED;
  }
  UINTN written = static_cast<UINTN>(Size);
  EFI_STATUS s = Size ? WriteFile(file.get(), &written, const_cast<void *>(Data)) : EFI_SUCCESS;
  if (!EFI_ERROR(s) && written != Size) s = EFI_VOLUME_FULL;
  if (!EFI_ERROR(s)) s = CloseFile(file.release());
  if (EFI_ERROR(s)) {
    if (file) DeleteFile(file.release());
    else DeleteFileIfPresent(S.LocalPath);
    Print(TftpMsg::STR_TFTP_WRITE_FAILED, S.LocalPath, s);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

// Downloads through Mtftp. *Result is set when the run is over for every
// card (the file was written, or writing it failed).
EFI_STATUS DownloadOn(EFI_MTFTP4_PROTOCOL *Mtftp, const Settings &S, const CHAR16 *Card, SHELL_STATUS *Result) {
  EFI_MTFTP4_CONFIG_DATA config = S.Config;
  EFI_STATUS s = Mtftp->Configure(Mtftp, &config);
  if (EFI_ERROR(s)) {
    Print(TftpMsg::STR_TFTP_CONFIGURE_FAILED, Card, s);
    return s;
  }
  Download d{};
  s = QueryFileSize(Mtftp, S, &d.FileSize);
  if (EFI_ERROR(s)) {
    Print(TftpMsg::STR_TFTP_SIZE_FAILED, S.RemotePath, Card, s);
    return s;
  }
  const UINTN pages = static_cast<UINTN>((d.FileSize + 4095) / 4096);
  EFI_PHYSICAL_ADDRESS buffer = 0;
  if (pages && EFI_ERROR(rt::gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, pages, &buffer))) {
    *Result = SHELL_OUT_OF_RESOURCES;
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR8 blockText[8];
  UINT8 blksize[] = "blksize";
  EFI_MTFTP4_OPTION option = {blksize, reinterpret_cast<UINT8 *>(blockText)};
  {
    UINT32 v = S.BlockSize, n = 0;
    CHAR8 digits[8];
    do {
      digits[n++] = static_cast<CHAR8>('0' + v % 10);
      v /= 10;
    } while (v);
    for (UINT32 i = 0; i < n; ++i) blockText[i] = digits[n - 1 - i];
    blockText[n] = 0;
  }
  EFI_MTFTP4_TOKEN token{};
  token.Filename = reinterpret_cast<UINT8 *>(S.RemoteAscii);
  token.BufferSize = d.FileSize;
  token.Buffer = pages ? reinterpret_cast<void *>(static_cast<UINTN>(buffer)) : nullptr;
  token.Context = &d;
  token.CheckPacket = OnPacket;
  if (S.BlockSize != kDefaultBlockSize) {
    token.OptionCount = 1;
    token.OptionList = &option;
  }
  Print(TftpMsg::STR_TFTP_DOWNLOADING, S.RemotePath);
  s = Mtftp->ReadFile(Mtftp, &token);
  // Fewer bytes than announced is a transfer cut short, not the file.
  if (!EFI_ERROR(s) && token.BufferSize != d.FileSize) s = EFI_PROTOCOL_ERROR;
  Print(TftpMsg::STR_TFTP_LINE_END);
  if (EFI_ERROR(s)) {
    Print(TftpMsg::STR_TFTP_DOWNLOAD_FAILED, S.RemotePath, Card, s);
  } else {
    *Result = WriteLocalFile(S, token.Buffer, token.BufferSize);
  }
  if (pages) rt::gBS->FreePages(buffer, pages);
  return s;
}

// The download on one card: its MTFTPv4 child made, used and destroyed.
EFI_STATUS TryCard(EFI_HANDLE Controller, const Settings &S, const CHAR16 *Card, SHELL_STATUS *Result) {
  ServiceChild child;
  EFI_STATUS s = OpenServiceChild(Controller, &gMtftp4ServiceBindingGuid, &gMtftp4Guid, &child);
  if (EFI_ERROR(s))
    Print(TftpMsg::STR_TFTP_OPEN_FAILED, Card, s);
  else
    s = DownloadOn(static_cast<EFI_MTFTP4_PROTOCOL *>(child.Interface), S, Card, Result);
  CloseServiceChild(&child);
  return s;
}

// ---- Arguments ----------------------------------------------------------------------
BOOLEAN ReadPortLikeFlag(const ParsedArgs *Args, const CHAR16 *Flag, UINT32 Low, UINT32 High, UINT16 *Out) {
  if (!ArgsHasFlag(Args, Flag)) return TRUE;
  const CHAR16 *text = ArgsFlagValue(Args, Flag);
  UINT32 v = 0;
  if (!ReadDecimalInRange(text, Low, High, &v)) {
    Print(TftpMsg::STR_GEN_PARAM_INV, kName, text ? text : Flag);
    return FALSE;
  }
  *Out = static_cast<UINT16>(v);
  return TRUE;
}

const CHAR16 *LastComponent(const CHAR16 *Path) {
  const CHAR16 *last = Path;
  for (const CHAR16 *c = Path; *c; ++c)
    if (*c == u'\\' || *c == u'/') last = c + 1;
  return last;
}

SHELL_STATUS RunTftp(const ParsedArgs *Args) {
  const UINTN count = ArgsCount(Args);
  if (count < 3) {
    Print(TftpMsg::STR_GEN_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (count > 4) {
    Print(TftpMsg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  Settings s{};
  s.Config.UseDefaultSetting = TRUE;
  s.Config.InitialServerPort = 69;
  s.Config.TryCount = 6;
  s.Config.TimeoutValue = 4;
  s.BlockSize = kDefaultBlockSize;
  const CHAR16 *host = ArgsPositional(Args, 1);
  if (EFI_ERROR(ParseIpv4Text(host, &s.Config.ServerIp))) {
    Print(TftpMsg::STR_GEN_PARAM_INV, kName, host);
    return SHELL_INVALID_PARAMETER;
  }
  UINT16 block = kDefaultBlockSize;
  if (!ReadPortLikeFlag(Args, u"-l", 0, 65535, &s.Config.LocalPort) ||
      !ReadPortLikeFlag(Args, u"-r", 0, 65535, &s.Config.InitialServerPort) ||
      !ReadPortLikeFlag(Args, u"-c", 0, 65535, &s.Config.TryCount) ||
      !ReadPortLikeFlag(Args, u"-t", 1, 65535, &s.Config.TimeoutValue) ||
      !ReadPortLikeFlag(Args, u"-s", kMinBlockSize, kMaxBlockSize, &block))
    return SHELL_INVALID_PARAMETER;
  s.BlockSize = block;
  s.RemotePath = ArgsPositional(Args, 2);
  s.LocalPath = count == 4 ? ArgsPositional(Args, 3) : LastComponent(s.RemotePath);
  if (!*s.LocalPath) {
    Print(TftpMsg::STR_GEN_PARAM_INV, kName, s.RemotePath);
    return SHELL_INVALID_PARAMETER;
  }
  OwnedPool<CHAR8> remote(WideToAsciiDup(s.RemotePath));
  if (!remote) return SHELL_OUT_OF_RESOURCES;
  s.RemoteAscii = remote.get();
  const CHAR16 *wanted = ArgsFlagValue(Args, u"-i");

  UINTN cards = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(ByProtocol, &gMnpServiceBindingGuid, nullptr, &cards, &handles)) ||
      cards == 0) {
    rt::Free(handles);
    Print(TftpMsg::STR_TFTP_NO_NIC);
    return SHELL_NOT_FOUND;
  }
  OwnedPool<EFI_HANDLE> owned(handles);
  SHELL_STATUS result = SHELL_NOT_FOUND;
  BOOLEAN named = FALSE, done = FALSE;
  for (UINTN i = 0; i < cards && !done; ++i) {
    CHAR16 card[16];
    EFI_STATUS st = ReadCardName(handles[i], i, card, sizeof(card));
    if (EFI_ERROR(st)) {
      Print(TftpMsg::STR_TFTP_NIC_NAME_FAILED, static_cast<int>(i), st);
      continue;
    }
    if (wanted && StrCmp(card, wanted) != 0) continue;
    named = TRUE;
    SHELL_STATUS written = SHELL_NOT_FOUND;
    st = TryCard(handles[i], s, card, &written);
    if (!EFI_ERROR(st)) {
      result = written;
      done = TRUE;
    } else if (st == EFI_OUT_OF_RESOURCES || written == SHELL_OUT_OF_RESOURCES) {
      result = SHELL_OUT_OF_RESOURCES;
    }
    if (IsExecutionBreakPending()) return SHELL_ABORTED;
  }
  if (wanted && !named) Print(TftpMsg::STR_TFTP_NIC_NOT_FOUND, wanted);
  return result;
}
}  // namespace

SHELL_STATUS ShellCommandRunTftp(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kTftp, TftpMsg::STR_GEN_PROBLEM, RunTftp);
}
