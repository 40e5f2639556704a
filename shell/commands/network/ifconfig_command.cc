// ifconfig: lists (-l), renews by DHCP (-r) and sets (-s) the IPv4
// configuration of the network interfaces through their
// EFI_IP4_CONFIG2_PROTOCOL.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/network/network_common.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/guids.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {
// Reads or changes the IPv4 settings of network interfaces, one mode flag to a run. RunIfconfig
// checks the flags, has InterfaceList collect a record for each matching controller and hands the
// list to ListInterfaces, RenewInterfaces or SetInterface. For -s, WordList first splits the
// flag's value: word 0 names the interface, and the words after it are read from left to right as
// keywords with their operands. Settings are written one at a time as they are read, and a later
// failure does not roll back the earlier ones.
const ArgTableEntry kIfconfigFlags[] = {{u"-b", KindSwitch},     {u"-l", KindSwitchValue},
                                        {u"-r", KindSwitchValue}, {u"-c", KindSwitchValue},
                                        {u"-s", KindSwitchList},  {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"ifconfig";
constexpr CommandSpec kIfconfig = {.Name = kName, .Flags = kIfconfigFlags};
constexpr UINT64 kAddressWait = 50000000;  // 5 s in 100 ns units

// One interface as collected, in handle order.
struct InterfaceRecord {
  EFI_HANDLE Controller;
  // Borrowed from the controller's handle, so ReleaseRecord does not free it.
  EFI_IP4_CONFIG2_PROTOCOL *Config;
  EFI_IP4_CONFIG2_INTERFACE_INFO *Info;  // owned; its RouteTable points inside
  EFI_IP4_CONFIG2_POLICY Policy;
  EFI_IPv4_ADDRESS *Dns;                 // owned, DnsCount entries
  UINTN DnsCount;
};

// Clearing the record after the frees leaves no stale pointers in the slot, which Collect fills
// again with the next controller when a name did not match.
void ReleaseRecord(InterfaceRecord *Record) {
  rt::Free(Record->Info);
  rt::Free(Record->Dns);
  *Record = {};
}

// The interfaces, or the one named Name. Records belong to the list.
class InterfaceList {
public:
  // Frees the blocks the records point to. The body runs before the members are destroyed, so
  // Records_ is still there to walk.
  ~InterfaceList() {
    for (UINTN i = 0; i < Count_; ++i) ReleaseRecord(&Records_[i]);
  }
  // EFI_NOT_FOUND when a handle search fails or a controller has no
  // configuration protocol; EFI_OUT_OF_RESOURCES; the status of a failing
  // read.
  EFI_STATUS Collect(const CHAR16 *Name);
  UINTN Count() const { return Count_; }
  InterfaceRecord &operator[](UINTN I) { return Records_[I]; }

private:
  OwnedPool<InterfaceRecord> Records_;
  // Number of slots in use. Collect raises it before a record is read, so the destructor also
  // frees a record whose reading failed half way.
  UINTN Count_ = 0;
};

// Fills the record whose Config is already set. On failure the record may be partly filled; what
// it holds by then stays in it and is freed by the list.
EFI_STATUS ReadRecord(InterfaceRecord *Record) {
  OwnedPool<EFI_IP4_CONFIG2_INTERFACE_INFO> info;
  EFI_STATUS status = ReadInterfaceInfo(Record->Config, &info);
  if (EFI_ERROR(status)) return status;
  // Ownership moves to the record at once, so the later returns need no clean-up of their own.
  Record->Info = info.release();
  // A size of 0 with no buffer asks only for the length of the DNS list.
  UINTN size = 0;
  status = Record->Config->GetData(Record->Config, Ip4Config2DataTypeDnsServer, &size, nullptr);
  if (status == EFI_BUFFER_TOO_SMALL && size >= sizeof(EFI_IPv4_ADDRESS)) {
    // Whole addresses only: a reported size of 8 bytes gives 2 entries of 4 bytes.
    const UINTN count = size / sizeof(EFI_IPv4_ADDRESS);
    Record->Dns = static_cast<EFI_IPv4_ADDRESS *>(rt::AllocateZero(count * sizeof(EFI_IPv4_ADDRESS)));
    if (!Record->Dns) return EFI_OUT_OF_RESOURCES;
    size = count * sizeof(EFI_IPv4_ADDRESS);
    status = Record->Config->GetData(Record->Config, Ip4Config2DataTypeDnsServer, &size, Record->Dns);
    if (EFI_ERROR(status)) return status;
    // The second read may report another size than the query did. Taking the smaller count keeps
    // DnsCount within the block: room for 2 entries and 4 bytes read gives 1.
    Record->DnsCount = size / sizeof(EFI_IPv4_ADDRESS) < count ? size / sizeof(EFI_IPv4_ADDRESS) : count;
  } else if (status != EFI_NOT_FOUND && status != EFI_SUCCESS) {
    // EFI_NOT_FOUND and EFI_SUCCESS both mean that there are no servers to read, and DnsCount
    // stays 0. Any other status ends the record.
    return status;
  }
  size = sizeof(Record->Policy);
  return Record->Config->GetData(Record->Config, Ip4Config2DataTypePolicy, &size, &Record->Policy);
}

// Reads the controllers in handle order. Without a name the records are all kept; with one, the
// first match ends the search. A name that matches nothing still gives EFI_SUCCESS with a count of
// 0, which the list, renew and set functions report as a bad name.
EFI_STATUS InterfaceList::Collect(const CHAR16 *Name) {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(LocateIp4Controllers(&count, &handles))) return EFI_NOT_FOUND;
  // Frees the handle buffer on each return below.
  OwnedPool<EFI_HANDLE> owned(handles);
  Records_ = AllocateOwnedZero<InterfaceRecord>(count);
  if (!Records_) return EFI_OUT_OF_RESOURCES;
  for (UINTN i = 0; i < count; ++i) {
    void *config = nullptr;
    if (rt::gBS->HandleProtocol(handles[i], &gIp4Config2Guid, &config) != EFI_SUCCESS || !config)
      return EFI_NOT_FOUND;
    // The slot is counted before ReadRecord runs, so that an early return leaves it to the
    // destructor.
    InterfaceRecord *record = &Records_[Count_++];
    record->Controller = handles[i];
    record->Config = static_cast<EFI_IP4_CONFIG2_PROTOCOL *>(config);
    EFI_STATUS status = ReadRecord(record);
    if (EFI_ERROR(status)) return status;
    if (!Name) continue;
    // The comparison is bounded because the name field may fill its array without a terminator.
    // The length test then refuses a longer Name that merely starts with the same characters.
    if (StrnCmp(record->Info->Name, Name, EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE) == 0 &&
        StrLen(Name) < EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE)
      return EFI_SUCCESS;  // the one record kept
    // Gives the slot back. While a name is being searched for, the records therefore take turns in
    // slot 0.
    ReleaseRecord(record);
    --Count_;
  }
  return EFI_SUCCESS;
}

// ---- List -------------------------------------------------------------------------
void PrintAddress(const EFI_IPv4_ADDRESS &A) {
  Print(Network1Msg::STR_IFCONFIG_ADDRESS, A.Addr[0], A.Addr[1], A.Addr[2], A.Addr[3]);
}

void PrintInterface(InterfaceRecord &Record) {
  const EFI_IP4_CONFIG2_INTERFACE_INFO &info = *Record.Info;
  Print(Network1Msg::STR_IFCONFIG_SEPARATOR);
  // One element more than the field, so that a name filling the whole field still gets a
  // terminator for printing.
  CHAR16 name[EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE + 1];
  for (UINTN i = 0; i < EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE; ++i) name[i] = info.Name[i];
  name[EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE] = 0;
  Print(Network1Msg::STR_IFCONFIG_NAME, name);
  // The status of DetectMediaPresent is not looked at: when detection fails, media keeps this
  // FALSE and the interface is shown as disconnected.
  BOOLEAN media = FALSE;
  DetectMediaPresent(Record.Controller, &media);
  Print(Network1Msg::STR_IFCONFIG_MEDIA, media ? u"Media present" : u"Media disconnected");
  Print(Record.Policy == Ip4Config2PolicyDhcp ? Network1Msg::STR_IFCONFIG_POLICY_DHCP
                                              : Network1Msg::STR_IFCONFIG_POLICY_STATIC);
  Print(Network1Msg::STR_IFCONFIG_MAC_LABEL);
  // Bounds the reported address size by the array, which the loop below indexes with it.
  const UINT32 macSize = info.HwAddressSize <= sizeof(info.HwAddress) ? info.HwAddressSize : sizeof(info.HwAddress);
  for (UINT32 i = 0; i < macSize; ++i) {
    Print(Network1Msg::STR_IFCONFIG_MAC_BYTE, info.HwAddress.Addr[i]);
    if (i + 1 < macSize) Print(Network1Msg::STR_IFCONFIG_MAC_COLON);
  }
  Print(Network1Msg::STR_IFCONFIG_LINE_END);
  Print(Network1Msg::STR_IFCONFIG_ADDRESS_LABEL);
  PrintAddress(info.StationAddress);
  Print(Network1Msg::STR_IFCONFIG_MASK_LABEL);
  PrintAddress(info.SubnetMask);
  EFI_IPv4_ADDRESS gateway{};
  for (UINT32 i = 0; i < info.RouteTableSize; ++i) {
    const EFI_IP4_ROUTE_TABLE &r = info.RouteTable[i];
    if (Ipv4ToUint32(r.SubnetAddress) == 0 && Ipv4ToUint32(r.SubnetMask) == 0) gateway = r.GatewayAddress;
  }
  Print(Network1Msg::STR_IFCONFIG_GATEWAY_LABEL);
  PrintAddress(gateway);
  Print(Network1Msg::STR_IFCONFIG_ROUTES, static_cast<int>(info.RouteTableSize));
  for (UINT32 i = 0; i < info.RouteTableSize; ++i) {
    const EFI_IP4_ROUTE_TABLE &r = info.RouteTable[i];
    Print(Network1Msg::STR_IFCONFIG_ROUTE_ENTRY, static_cast<int>(i));
    const struct {
      const CHAR16 *Label;
      const EFI_IPv4_ADDRESS *Address;
    } fields[] = {{u"Subnet ", &r.SubnetAddress}, {u"Netmask", &r.SubnetMask}, {u"Gateway", &r.GatewayAddress}};
    for (const auto &f : fields)
      Print(Network1Msg::STR_IFCONFIG_ROUTE_FIELD, f.Label, f.Address->Addr[0], f.Address->Addr[1],
            f.Address->Addr[2], f.Address->Addr[3]);
  }
  Print(Network1Msg::STR_IFCONFIG_DNS_LABEL);
  // DnsCount is 0 when no servers are set, and only the label appears.
  for (UINTN i = 0; i < Record.DnsCount; ++i) {
    const EFI_IPv4_ADDRESS &d = Record.Dns[i];
    Print(Network1Msg::STR_IFCONFIG_DNS_ENTRY, d.Addr[0], d.Addr[1], d.Addr[2], d.Addr[3]);
    Print(Network1Msg::STR_IFCONFIG_LINE_END);
  }
}

SHELL_STATUS ListInterfaces(InterfaceList &List) {
  if (List.Count() == 0) Print(Network1Msg::STR_IFCONFIG_BAD_NAME);
  for (UINTN i = 0; i < List.Count(); ++i) {
    // Checked between interfaces, so a break lets the current one finish printing.
    if (IsExecutionBreakPending()) return SHELL_ABORTED;
    PrintInterface(List[i]);
  }
  Print(Network1Msg::STR_IFCONFIG_SEPARATOR);
  return List.Count() ? SHELL_SUCCESS : SHELL_NOT_FOUND;
}

// ---- Renew ------------------------------------------------------------------------
EFI_STATUS SetPolicy(EFI_IP4_CONFIG2_PROTOCOL *Config, EFI_IP4_CONFIG2_POLICY Policy) {
  return Config->SetData(Config, Ip4Config2DataTypePolicy, sizeof(Policy), &Policy);
}

// Asks for DHCP on the listed interfaces and stops at the first refusal; interfaces handled before
// it keep their new policy.
SHELL_STATUS RenewInterfaces(InterfaceList &List, BOOLEAN Named) {
  if (List.Count() == 0) {
    Print(Network1Msg::STR_IFCONFIG_BAD_NAME);
    return SHELL_NOT_FOUND;
  }
  for (UINTN i = 0; i < List.Count(); ++i) {
    EFI_IP4_CONFIG2_PROTOCOL *config = List[i].Config;
    // A named interface is set to static first, so that one already on DHCP goes through a change
    // of policy. Without a name only the DHCP policy is written.
    EFI_STATUS status = Named ? SetPolicy(config, Ip4Config2PolicyStatic) : EFI_SUCCESS;
    if (!EFI_ERROR(status)) status = SetPolicy(config, Ip4Config2PolicyDhcp);
    if (EFI_ERROR(status)) {
      Print(Network1Msg::STR_GEN_ACCESS_DENIED, kName);
      return SHELL_ACCESS_DENIED;
    }
  }
  return SHELL_SUCCESS;
}

// ---- Set --------------------------------------------------------------------------
struct Keyword {
  const CHAR16 *Word;
  // Bit masks. Own marks the word as used, to catch a repeat; Conflict is a group bit, and two
  // words sharing it exclude each other.
  UINT32 Own, Conflict;
};
// static and dhcp share conflict bit 1, so only the first of them is applied. dns has bit 4 to
// itself and can follow either.
constexpr Keyword kKeywords[] = {{u"static", 1, 1}, {u"dhcp", 2, 1}, {u"dns", 8, 4}};

const Keyword *FindKeyword(const CHAR16 *Word) {
  for (const Keyword &k : kKeywords)
    if (StrCmp(Word, k.Word) == 0) return &k;
  return nullptr;
}

// The words of the -s value, split in place at spaces.
class WordList {
public:
  // Fills the list from a private copy of Text. Count_ is not reset, so a list is split once.
  EFI_STATUS Split(const CHAR16 *Text) {
    Text_.reset(StrDup(Text));
    if (!Text_) return EFI_OUT_OF_RESOURCES;
    UINTN words = 1;
    // Spaces plus one is an upper bound on the words. "eth0  dhcp" with two spaces gets 3 slots
    // and uses 2.
    for (CHAR16 *c = Text_.get(); *c; ++c) words += *c == u' ';
    Words_ = AllocateOwnedZero<CHAR16 *>(words);
    if (!Words_) return EFI_OUT_OF_RESOURCES;
    for (CHAR16 *c = Text_.get(); *c;) {
      while (*c == u' ') *c++ = 0;
      // Trailing spaces end here without adding an empty word.
      if (!*c) break;
      Words_[Count_++] = c;
      while (*c && *c != u' ') ++c;
    }
    return EFI_SUCCESS;
  }
  UINTN Count() const { return Count_; }
  // The word lies inside Text_ and is valid as long as the list is.
  const CHAR16 *operator[](UINTN I) const { return Words_[I]; }

private:
  OwnedPool<CHAR16> Text_;
  OwnedPool<CHAR16 *> Words_;
  UINTN Count_ = 0;
};

void EFIAPI OnAddressChanged(EFI_EVENT, void *Context) { *static_cast<volatile BOOLEAN *>(Context) = TRUE; }

// The events of one -s run: a timer for the wait on the manual address
// and the notification that ends it.
struct SetEvents {
  EFI_EVENT Timer = nullptr;
  EFI_EVENT Changed = nullptr;
  volatile BOOLEAN Fired = FALSE;
  // Also covers a Create that failed half way, since an event that was not made is still null.
  ~SetEvents() {
    if (Timer) rt::gBS->CloseEvent(Timer);
    if (Changed) rt::gBS->CloseEvent(Changed);
  }
  EFI_STATUS Create() {
    EFI_STATUS status = rt::gBS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Timer);
    if (EFI_ERROR(status)) return status;
    // Fired is the notification's context, so this object must stay in place until Changed is
    // closed.
    return rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnAddressChanged, const_cast<BOOLEAN *>(&Fired),
                                &Changed);
  }
};

// Sets the manual address, waiting up to 5 s for an address the driver
// applies later.
EFI_STATUS SetManualAddress(EFI_IP4_CONFIG2_PROTOCOL *Config, SetEvents &Events,
                            const EFI_IP4_CONFIG2_MANUAL_ADDRESS &Address) {
  // Registered before the address is written, so that a change the driver applies at once is not
  // missed.
  EFI_STATUS status = Config->RegisterDataNotify(Config, Ip4Config2DataTypeManualAddress, Events.Changed);
  if (EFI_ERROR(status)) return status;
  // Clears a signal left from before, so that the wait ends only on a notification that follows
  // this line.
  Events.Fired = FALSE;
  EFI_IP4_CONFIG2_MANUAL_ADDRESS copy = Address;
  status = Config->SetData(Config, Ip4Config2DataTypeManualAddress, sizeof(copy), &copy);
  // EFI_NOT_READY means that the driver has taken the address but is still working on it. With
  // another status the result is already known and the wait is skipped.
  if (status == EFI_NOT_READY) {
    status = rt::gBS->SetTimer(Events.Timer, TimerRelative, kAddressWait);
    if (!EFI_ERROR(status)) {
      status = EFI_TIMEOUT;
      // The timer event stays EFI_NOT_READY until the 5 s are over. Fired is volatile because the
      // notification sets it while this loop spins.
      while (rt::gBS->CheckEvent(Events.Timer) == EFI_NOT_READY) {
        if (Events.Fired) {
          status = EFI_SUCCESS;
          break;
        }
      }
      // Catches a notification that arrived between the last look at Fired and the end of the
      // timer.
      if (Events.Fired) status = EFI_SUCCESS;
      rt::gBS->SetTimer(Events.Timer, TimerCancel, 0);
    }
  }
  // Reached on success, failure and time-out alike, so that the driver no longer refers to the
  // event when SetEvents closes it.
  Config->UnregisterDataNotify(Config, Ip4Config2DataTypeManualAddress, Events.Changed);
  return status;
}

SHELL_STATUS SetStatic(EFI_IP4_CONFIG2_PROTOCOL *Config, SetEvents &Events, const WordList &Words, UINTN *At) {
  EFI_IPv4_ADDRESS addresses[3];
  for (UINTN k = 0; k < 3; ++k) {
    if (*At >= Words.Count()) {
      Print(Network1Msg::STR_IFCONFIG_NO_SETTING);
      return SHELL_INVALID_PARAMETER;
    }
    const CHAR16 *word = Words[(*At)++];
    if (EFI_ERROR(ParseIpv4Text(word, &addresses[k]))) {
      Print(Network1Msg::STR_IFCONFIG_BAD_ADDRESS, word);
      return SHELL_INVALID_PARAMETER;
    }
  }
  // The policy goes first: the protocol takes a manual address and gateway only under the static
  // policy.
  if (EFI_ERROR(SetPolicy(Config, Ip4Config2PolicyStatic))) {
    Print(Network1Msg::STR_GEN_ACCESS_DENIED, kName);
    return SHELL_ACCESS_DENIED;
  }
  if (EFI_ERROR(SetManualAddress(Config, Events, {addresses[0], addresses[1]})) ||
      EFI_ERROR(Config->SetData(Config, Ip4Config2DataTypeGateway, sizeof(EFI_IPv4_ADDRESS), &addresses[2]))) {
    Print(Network1Msg::STR_IFCONFIG_ADDRESS_FAILED);
    return SHELL_ACCESS_DENIED;
  }
  return SHELL_SUCCESS;
}

// Treats the words from At to the end as server addresses and writes them in one call, which
// replaces the whole list. One bad address means that nothing is written.
SHELL_STATUS SetDns(EFI_IP4_CONFIG2_PROTOCOL *Config, const WordList &Words, UINTN At) {
  const UINTN count = Words.Count() - At;
  // At least one entry is allocated, so that a null result means lack of memory and not an empty
  // list.
  OwnedPool<EFI_IPv4_ADDRESS> servers = AllocateOwnedZero<EFI_IPv4_ADDRESS>(count ? count : 1);
  if (!servers) {
    Print(Network1Msg::STR_GEN_NO_MEMORY, kName);
    return SHELL_OUT_OF_RESOURCES;
  }
  for (UINTN i = 0; i < count; ++i) {
    if (EFI_ERROR(ParseIpv4Text(Words[At + i], &servers[i]))) {
      Print(Network1Msg::STR_IFCONFIG_BAD_ADDRESS, Words[At + i]);
      return SHELL_INVALID_PARAMETER;
    }
  }
  // With no addresses after dns, size 0 and a null pointer ask the protocol to clear the list.
  if (EFI_ERROR(Config->SetData(Config, Ip4Config2DataTypeDnsServer, count * sizeof(EFI_IPv4_ADDRESS),
                                count ? servers.get() : nullptr))) {
    Print(Network1Msg::STR_GEN_ACCESS_DENIED, kName);
    return SHELL_ACCESS_DENIED;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS SetInterface(InterfaceList &List, const WordList &Words) {
  if (List.Count() == 0) {
    Print(Network1Msg::STR_IFCONFIG_BAD_NAME);
    return SHELL_NOT_FOUND;
  }
  // Collect was given a name, so the list holds exactly this one record.
  EFI_IP4_CONFIG2_PROTOCOL *config = List[0].Config;
  SetEvents events;
  if (EFI_ERROR(events.Create())) {
    Print(Network1Msg::STR_GEN_ACCESS_DENIED, kName);
    return SHELL_ACCESS_DENIED;
  }
  UINT32 ownUsed = 0, conflictUsed = 0;
  // Starts after the interface name. SetStatic moves at as well, so the loop goes on behind the
  // operands it took.
  for (UINTN at = 1; at < Words.Count();) {
    const CHAR16 *word = Words[at++];
    const Keyword *keyword = FindKeyword(word);
    if (!keyword) {
      // Ends the reading of words; settings made before it stay in place.
      if (StrCmp(word, u"PERMANENT") == 0) {
        Print(Network1Msg::STR_NET_OPTION_UNSUPPORTED, word);
        break;
      }
      Print(Network1Msg::STR_IFCONFIG_UNKNOWN_WORD, word);
      continue;
    }
    if (ownUsed & keyword->Own) {
      Print(Network1Msg::STR_IFCONFIG_DUPLICATE_WORD, word);
      continue;
    }
    // The refused keyword alone is skipped. After "dhcp static" the addresses that follow are read
    // as words in turn and reported as unknown.
    if (conflictUsed & keyword->Conflict) {
      Print(Network1Msg::STR_IFCONFIG_CONFLICTING_WORD, word);
      continue;
    }
    ownUsed |= keyword->Own;
    conflictUsed |= keyword->Conflict;
    SHELL_STATUS result = SHELL_SUCCESS;
    if (keyword->Own == 2) {
      if (EFI_ERROR(SetPolicy(config, Ip4Config2PolicyDhcp))) {
        Print(Network1Msg::STR_GEN_ACCESS_DENIED, kName);
        result = SHELL_ACCESS_DENIED;
      }
    } else if (keyword->Own == 1) {
      result = SetStatic(config, events, Words, &at);
    } else {
      // dns takes the remaining words as its operands, so nothing is left for the loop.
      return SetDns(config, Words, at);
    }
    if (result != SHELL_SUCCESS) return result;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS RunIfconfig(const ParsedArgs *Args) {
  if (ArgsHasFlag(Args, u"-c")) {
    Print(Network1Msg::STR_NET_OPTION_UNSUPPORTED, u"-c");
    return SHELL_INVALID_PARAMETER;
  }
  const BOOLEAN list = ArgsHasFlag(Args, u"-l"), renew = ArgsHasFlag(Args, u"-r"), set = ArgsHasFlag(Args, u"-s");
  // The flags add up as 0 or 1, so a sum above 1 means that at least two modes were given.
  if (list + renew + set > 1) {
    Print(Network1Msg::STR_GEN_CONFLICT, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (!list && !renew && !set) {
    Print(Network1Msg::STR_IFCONFIG_NO_FLAG);
    return SHELL_INVALID_PARAMETER;
  }
  // Declared out here because name points into it and SetInterface reads it after the block below
  // has ended.
  WordList words;
  const CHAR16 *name = nullptr;
  if (set) {
    const CHAR16 *value = ArgsFlagValue(Args, u"-s");
    if (!value) {
      Print(Network1Msg::STR_IFCONFIG_NO_NAME);
      return SHELL_INVALID_PARAMETER;
    }
    if (EFI_ERROR(words.Split(value))) {
      Print(Network1Msg::STR_GEN_NO_MEMORY, kName);
      return SHELL_OUT_OF_RESOURCES;
    }
    if (words.Count() == 0) {
      Print(Network1Msg::STR_IFCONFIG_NO_NAME);
      return SHELL_INVALID_PARAMETER;
    }
    // A name alone sets nothing, so it is refused before any interface is touched.
    if (words.Count() == 1) {
      Print(Network1Msg::STR_IFCONFIG_NO_SETTING);
      return SHELL_INVALID_PARAMETER;
    }
    name = words[0];
  } else {
    // Null when the flag came without a value, which selects all interfaces.
    name = ArgsFlagValue(Args, list ? u"-l" : u"-r");
  }
  InterfaceList interfaces;
  EFI_STATUS status = interfaces.Collect(name);
  if (status == EFI_OUT_OF_RESOURCES) {
    Print(Network1Msg::STR_GEN_NO_MEMORY, kName);
    return SHELL_OUT_OF_RESOURCES;
  }
  // No record was kept. ListInterfaces is still called for an empty list, to print its message and
  // separator.
  if (status == EFI_NOT_FOUND && interfaces.Count() == 0) {
    if (list) {
      ListInterfaces(interfaces);
    } else {
      Print(Network1Msg::STR_IFCONFIG_BAD_NAME);
    }
    return SHELL_NOT_FOUND;
  }
  // A failure part way drops the records read so far: a partial list is neither printed nor
  // changed.
  if (EFI_ERROR(status)) return SHELL_NOT_FOUND;
  if (list) return ListInterfaces(interfaces);
  if (renew) return RenewInterfaces(interfaces, name != nullptr);
  return SetInterface(interfaces, words);
}
}  // namespace

SHELL_STATUS ShellCommandRunIfconfig(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kIfconfig, Network1Msg::STR_GEN_PARAM_INV, RunIfconfig);
}
