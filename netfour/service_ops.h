// Operations on a NicService shared by the binding, the configuration and
// the children: rebuilding the default interface, cleanup, the tick.
#pragma once
#include "nic_service.h"

// Releases the default route table and interface (receive cancelled),
// creates new ones at the head of Interfaces and re-arms the link receive.
EFI_STATUS RebuildDefaultInterface(NicService *Service);
// Allocates and fills a service record (Start steps 2 to 10).
EFI_STATUS CreateNicService(EFI_HANDLE Image, EFI_HANDLE Controller, NicService **Out);
// Service cleanup (also undoes a partly built service).
EFI_STATUS CleanNicService(NicService *Service);
void EFIAPI OnSecondTick(EFI_EVENT Event, void *Context);
