// EFI_HII_CONFIG_ROUTING_PROTOCOL of the emulated machine. Requests and
// responses go to the EFI_HII_CONFIG_ACCESS_PROTOCOL on the handle whose
// device path is the section's PATH; ExtractConfig adds, after each
// response, the defaults the form set's IFR gives for that store (one
// "&ALTCFG=" section per default store), and ExportConfig asks every store
// of every registered form set. Result strings are pool charged to the
// caller; Progress always points into the caller's string.
#pragma once
#include <string>
#include <vector>

#include "emulator/hii/ifr_form.h"
#include "emulator/machine/machine.h"
#include "firmware/hii.h"

namespace emu {

EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiConfigRoutingInstance();

// The config-access protocol on the handle whose device path is exactly
// path; null when none.
EFI_HII_CONFIG_ACCESS_PROTOCOL *FindConfigAccess(const std::vector<uint8_t> &path, EFI_HANDLE *handle);

// Block to config and back over host buffers (the protocol members use
// these): status and, for errors, the index of the fault in the request.
EFI_STATUS BlockToConfigText(std::u16string_view request, const uint8_t *block, size_t blockSize,
                             std::u16string &config, size_t &progress);
EFI_STATUS ConfigToBlockBytes(std::u16string_view resp, uint8_t *block, size_t &blockSize, size_t &progress);

// The form sets of a package list's forms packages (a package that does not
// parse is left out). false when the list is not registered.
bool FormSetsOfList(EFI_HII_HANDLE list, std::vector<IfrFormSet> &out);

EFI_STATUS StartHiiConfigRouting(const Machine &m);
void StopHiiConfigRouting();

} // namespace emu
