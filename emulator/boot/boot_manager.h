// The boot manager ([boot] manager = yes): boots the options of BootOrder
// in turn, as firmware does, instead of the machine's boot image. Each
// active Boot#### of the boot category is loaded through LoadImage with BootPolicy TRUE from the
// first device path of its file path list (a volume's file, or a device
// with a load-file protocol such as a card's boot agent) and started with
// its optional data as load options. An option that cannot be loaded, and
// one whose image returns, gives way to the next.
#pragma once
#include "firmware/uefi_base.h"

namespace emu {

// Runs the boot order. armWatchdog: each image gets the five-minute boot
// watchdog. Returns the status of the last image started; started is false
// when none could be (each failure is reported on stderr).
EFI_STATUS BootFromBootOrder(bool armWatchdog, bool &started);

} // namespace emu
