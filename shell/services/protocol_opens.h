// Walking the open-protocol records of a handle (OpenProtocolInformation).
#pragma once
#include "firmware/runtime/image.h"
#include "firmware/system_table.h"

// Calls Visit(AgentHandle, ControllerHandle) for every open of a protocol
// on Handle whose attributes include Attribute. Stops when Visit returns
// TRUE, and returns whether it did.
template <typename Visitor>
BOOLEAN ForEachOpen(EFI_HANDLE Handle, UINT32 Attribute, Visitor Visit) {
  EFI_GUID **Protocols = nullptr;
  UINTN ProtocolCount = 0;
  if (EFI_ERROR(rt::gBS->ProtocolsPerHandle(Handle, &Protocols, &ProtocolCount))) return FALSE;
  BOOLEAN Done = FALSE;
  for (UINTN p = 0; p < ProtocolCount && !Done; ++p) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN EntryCount = 0;
    if (EFI_ERROR(rt::gBS->OpenProtocolInformation(Handle, Protocols[p], &Entries, &EntryCount)))
      continue;
    for (UINTN e = 0; e < EntryCount && !Done; ++e)
      if (Entries[e].Attributes & Attribute)
        Done = Visit(Entries[e].AgentHandle, Entries[e].ControllerHandle);
    rt::Free(Entries);
  }
  rt::Free(Protocols);
  return Done;
}
