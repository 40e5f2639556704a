// The card's boot agent (EFI_LOAD_FILE_PROTOCOL over the [nic] boot-file).
#include "emulator/net/boot_agent.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "emulator/core/firmware.h"
#include "emulator/net/simple_network.h"

namespace emu::net {
namespace {

const EFI_GUID kLoadFileGuid = EFI_LOAD_FILE_PROTOCOL_GUID;

// The file is read afresh on every call, before the size check, so the size reported by one call
// and the bytes copied by the next come from separate reads.
EFI_STATUS EFIAPI AgentLoadFile(EFI_LOAD_FILE_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *filePath,
                                BOOLEAN, UINTN *bufferSize, VOID *buffer) {
  if (!This || !bufferSize) return EFI_INVALID_PARAMETER;
  auto *agent = reinterpret_cast<BootAgent *>(This);
  // The agent serves one file: nothing may follow the card's path.
  if (filePath && DevicePathSize(filePath) != sizeof(EFI_DEVICE_PATH_PROTOCOL)) return EFI_NOT_FOUND;
  agent->Card->RefreshMedia(true);
  if (!agent->Card->Mode.MediaPresent) return EFI_NO_MEDIA;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadHostFile(agent->HostFile, bytes, error)) {
    fprintf(stderr, "uefi-emu: network card %u: boot file: %s\n", agent->Card->Index, error.c_str());
    return EFI_NOT_FOUND;
  }
  // A null buffer works as a size query. For a 1000-byte file, a first call with no buffer gets
  // 1000 and EFI_BUFFER_TOO_SMALL, and a second call with that much room gets the data.
  if (!buffer || *bufferSize < bytes.size()) {
    *bufferSize = bytes.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(buffer, bytes.data(), bytes.size());
  *bufferSize = bytes.size();
  return EFI_SUCCESS;
}

} // namespace

BootAgent *StartBootAgent(Nic &card, EFI_STATUS &s) {
  s = EFI_SUCCESS;
  if (card.Desc.BootFile.empty()) return nullptr;
  auto *agent = new BootAgent{};
  agent->LoadFile.LoadFile = AgentLoadFile;
  agent->Card = &card;
  agent->HostFile = card.Desc.BootFile;
  // InstallProtocolInterface takes a non-const GUID pointer, so the constant is copied to a local
  // first.
  EFI_GUID guid = kLoadFileGuid;
  s = BootServices()->InstallProtocolInterface(&card.Handle, &guid, EFI_NATIVE_INTERFACE, &agent->LoadFile);
  if (EFI_ERROR(s)) {
    delete agent;
    return nullptr;
  }
  return agent;
}

void StopBootAgent(BootAgent *agent) {
  if (!agent) return;
  EFI_GUID guid = kLoadFileGuid;
  // Uninstalling precedes the delete because the interface on the handle points into the agent.
  BootServices()->UninstallProtocolInterface(agent->Card->Handle, &guid, &agent->LoadFile);
  delete agent;
}

} // namespace emu::net
