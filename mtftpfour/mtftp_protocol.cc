// EFI_MTFTP4_PROTOCOL: configuration, mode data, GetInfo, ParseOptions and
// ReadFile; writes and directory reads are not offered.
#include "mtftpfour/mtftp_transfer.h"
#include "mtftpfour/tftp_packet.h"

namespace {
class CallbackTpl {
public:
  CallbackTpl() : Old_(rt::gBS->RaiseTPL(TPL_CALLBACK)) {}
  ~CallbackTpl() { rt::gBS->RestoreTPL(Old_); }

private:
  EFI_TPL Old_;
};

UINT8 kBlksize[] = "blksize", kTimeout[] = "timeout", kTsize[] = "tsize", kWindowsize[] = "windowsize";
UINT8 *kSupported[] = {kBlksize, kTimeout, kTsize, kWindowsize};

BOOLEAN IsUnicast(const EFI_IPv4_ADDRESS &A) {
  const UINT32 v = static_cast<UINT32>(A.Addr[0]) << 24 | A.Addr[1] << 16 | A.Addr[2] << 8 | A.Addr[3];
  return v != 0 && v != 0xFFFFFFFF && (A.Addr[0] & 0xF0) != 0xE0 && (A.Addr[0] & 0xF0) != 0xF0;
}

EFI_STATUS EFIAPI MtftpGetModeData(EFI_MTFTP4_PROTOCOL *This, EFI_MTFTP4_MODE_DATA *Mode) {
  MtftpChild *child = MtftpChildFromProtocol(This);
  if (!child || !Mode) return EFI_INVALID_PARAMETER;
  CallbackTpl tpl;
  Mode->ConfigData = child->Config;
  Mode->SupportedOptionCount = sizeof(kSupported) / sizeof(kSupported[0]);
  Mode->SupportedOptions = kSupported;
  Mode->UnsupportedOptionCount = 0;
  Mode->UnsupportedOptions = nullptr;
  return child->Configured ? EFI_SUCCESS : EFI_NOT_STARTED;
}

EFI_STATUS EFIAPI MtftpConfigure(EFI_MTFTP4_PROTOCOL *This, EFI_MTFTP4_CONFIG_DATA *Config) {
  MtftpChild *child = MtftpChildFromProtocol(This);
  if (!child) return EFI_INVALID_PARAMETER;
  CallbackTpl tpl;
  if (!Config) {
    AbortTransfer(child);
    child->Configured = FALSE;
    return EFI_SUCCESS;
  }
  if (child->Active) return EFI_ACCESS_DENIED;
  if (!IsUnicast(Config->ServerIp)) return EFI_INVALID_PARAMETER;
  if (!Config->UseDefaultSetting && !IsUnicast(Config->StationIp)) return EFI_INVALID_PARAMETER;
  child->Config = *Config;
  child->Configured = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MtftpGetInfo(EFI_MTFTP4_PROTOCOL *This, EFI_MTFTP4_OVERRIDE_DATA *Override, UINT8 *Filename,
                               UINT8 *Mode, UINT8 OptionCount, EFI_MTFTP4_OPTION *Options, UINT32 *PacketLength,
                               EFI_MTFTP4_PACKET **Packet) {
  MtftpChild *child = MtftpChildFromProtocol(This);
  if (!child || !Filename || !PacketLength || (OptionCount && !Options)) return EFI_INVALID_PARAMETER;
  if (!child->Configured) return EFI_NOT_STARTED;
  EFI_MTFTP4_PACKET *got = nullptr;
  UINT32 length = 0;
  TransferRequest r{};
  r.Filename = Filename;
  r.Mode = Mode;
  r.OptionCount = OptionCount;
  r.Options = Options;
  r.Override = Override;
  r.InfoPacket = &got;
  r.InfoLength = &length;
  EFI_STATUS s = RunTransfer(child, r);
  *PacketLength = length;
  if (Packet)
    *Packet = got;
  else
    rt::Free(got);
  return s;
}

EFI_STATUS EFIAPI MtftpParseOptions(EFI_MTFTP4_PROTOCOL *This, UINT32 PacketLength, EFI_MTFTP4_PACKET *Packet,
                                    UINT32 *OptionCount, EFI_MTFTP4_OPTION **Options) {
  if (!MtftpChildFromProtocol(This) || PacketLength == 0 || !Packet || !OptionCount) return EFI_INVALID_PARAMETER;
  UINT32 count = 0;
  EFI_STATUS s = SplitOackOptions(Packet, PacketLength, nullptr, 0, &count);
  if (s != EFI_BUFFER_TOO_SMALL) return s == EFI_INVALID_PARAMETER ? EFI_INVALID_PARAMETER : s;
  *OptionCount = count;
  if (!Options) return EFI_SUCCESS;
  EFI_MTFTP4_OPTION *list = static_cast<EFI_MTFTP4_OPTION *>(rt::AllocateZero(count * sizeof(EFI_MTFTP4_OPTION)));
  if (!list) return EFI_OUT_OF_RESOURCES;
  SplitOackOptions(Packet, PacketLength, list, count, &count);
  *Options = list;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MtftpReadFile(EFI_MTFTP4_PROTOCOL *This, EFI_MTFTP4_TOKEN *Token) {
  MtftpChild *child = MtftpChildFromProtocol(This);
  if (!child || !Token || !Token->Filename || (Token->OptionCount && !Token->OptionList) ||
      (Token->BufferSize && !Token->Buffer))
    return EFI_INVALID_PARAMETER;
  if (!child->Configured) return EFI_NOT_STARTED;
  TransferRequest r{};
  r.Token = Token;
  r.Filename = Token->Filename;
  r.Mode = Token->ModeStr;
  r.OptionCount = Token->OptionCount;
  r.Options = Token->OptionList;
  r.Override = Token->OverrideData;
  Token->Status = EFI_NOT_READY;
  EFI_STATUS s = RunTransfer(child, r);
  if (EFI_ERROR(s) && Token->Event) Token->Status = s;
  return s;
}

EFI_STATUS EFIAPI MtftpWriteFile(EFI_MTFTP4_PROTOCOL *, EFI_MTFTP4_TOKEN *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI MtftpReadDirectory(EFI_MTFTP4_PROTOCOL *, EFI_MTFTP4_TOKEN *) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI MtftpPoll(EFI_MTFTP4_PROTOCOL *This) {
  MtftpChild *child = MtftpChildFromProtocol(This);
  if (!child) return EFI_INVALID_PARAMETER;
  if (!child->Configured) return EFI_NOT_STARTED;
  return PollTransfer(child);
}
}  // namespace

const EFI_MTFTP4_PROTOCOL kMtftp4Members = {MtftpGetModeData, MtftpConfigure,     MtftpGetInfo,
                                            MtftpParseOptions, MtftpReadFile,     MtftpWriteFile,
                                            MtftpReadDirectory, MtftpPoll};
