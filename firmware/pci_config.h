// Configuration space of a PCI function: register offsets of the common
// header, of the type 0 (device), type 1 (PCI-to-PCI bridge) and type 2
// (CardBus bridge) headers, command and status bits, capability IDs and
// the PCI Express extended-capability header. Values are those of the PCI
// Local Bus, PCI-to-PCI Bridge, PC Card and PCI Express specifications.
#pragma once

// Common header
#define PCI_CFG_VENDOR_ID 0x00
#define PCI_CFG_DEVICE_ID 0x02
#define PCI_CFG_COMMAND 0x04
#define PCI_CFG_STATUS 0x06
#define PCI_CFG_REVISION_ID 0x08
#define PCI_CFG_CLASS_CODE 0x09  // 3 bytes: programming interface, subclass, base class
#define PCI_CFG_CACHE_LINE_SIZE 0x0C
#define PCI_CFG_LATENCY_TIMER 0x0D
#define PCI_CFG_HEADER_TYPE 0x0E
#define PCI_CFG_BIST 0x0F
#define PCI_CFG_INTERRUPT_LINE 0x3C
#define PCI_CFG_INTERRUPT_PIN 0x3D

#define PCI_HEADER_TYPE_MASK 0x7F
#define PCI_HEADER_MULTI_FUNCTION 0x80
#define PCI_HEADER_DEVICE 0
#define PCI_HEADER_PCI_BRIDGE 1
#define PCI_HEADER_CARDBUS_BRIDGE 2

#define PCI_COMMAND_IO_SPACE 0x0001
#define PCI_COMMAND_MEMORY_SPACE 0x0002
#define PCI_COMMAND_BUS_MASTER 0x0004
#define PCI_STATUS_CAPABILITIES 0x0010

// Type 0 header
#define PCI_CFG_BAR0 0x10  // six 32-bit BARs
#define PCI_CFG_CARDBUS_CIS 0x28
#define PCI_CFG_SUBSYSTEM_VENDOR_ID 0x2C
#define PCI_CFG_SUBSYSTEM_ID 0x2E
#define PCI_CFG_EXPANSION_ROM 0x30
#define PCI_CFG_CAPABILITY_PTR 0x34
#define PCI_CFG_MIN_GNT 0x3E
#define PCI_CFG_MAX_LAT 0x3F

#define PCI_BAR_IO 0x1             // bit 0: I/O space
#define PCI_BAR_MEM_TYPE_MASK 0x6  // bits 2:1 of a memory BAR
#define PCI_BAR_MEM_TYPE_64 0x4
#define PCI_BAR_MEM_PREFETCHABLE 0x8
#define PCI_EXPANSION_ROM_ENABLE 0x1

// Type 1 header (PCI-to-PCI bridge)
#define PCI_CFG_PRIMARY_BUS 0x18
#define PCI_CFG_SECONDARY_BUS 0x19
#define PCI_CFG_SUBORDINATE_BUS 0x1A
#define PCI_CFG_SECONDARY_LATENCY 0x1B
#define PCI_CFG_IO_BASE 0x1C
#define PCI_CFG_IO_LIMIT 0x1D
#define PCI_CFG_SECONDARY_STATUS 0x1E
#define PCI_CFG_MEMORY_BASE 0x20
#define PCI_CFG_MEMORY_LIMIT 0x22
#define PCI_CFG_PREFETCH_BASE 0x24
#define PCI_CFG_PREFETCH_LIMIT 0x26
#define PCI_CFG_PREFETCH_BASE_UPPER 0x28
#define PCI_CFG_PREFETCH_LIMIT_UPPER 0x2C
#define PCI_CFG_IO_BASE_UPPER 0x30
#define PCI_CFG_IO_LIMIT_UPPER 0x32
#define PCI_CFG_BRIDGE_ROM 0x38
#define PCI_CFG_BRIDGE_CONTROL 0x3E

// Type 2 header (CardBus bridge)
#define PCI_CFG_CARDBUS_SOCKET 0x10
#define PCI_CFG_CARDBUS_CAPABILITY_PTR 0x14
#define PCI_CFG_CARDBUS_SECONDARY_STATUS 0x16
#define PCI_CFG_CARDBUS_PCI_BUS 0x18
#define PCI_CFG_CARDBUS_BUS 0x19
#define PCI_CFG_CARDBUS_SUBORDINATE_BUS 0x1A
#define PCI_CFG_CARDBUS_LATENCY 0x1B
#define PCI_CFG_CARDBUS_MEMORY_BASE0 0x1C  // base, limit; then window 1
#define PCI_CFG_CARDBUS_IO_BASE0 0x2C      // base, limit; then window 1
#define PCI_CFG_CARDBUS_BRIDGE_CONTROL 0x3E
#define PCI_CFG_CARDBUS_SUBSYSTEM_VENDOR_ID 0x40
#define PCI_CFG_CARDBUS_SUBSYSTEM_ID 0x42
#define PCI_CFG_CARDBUS_LEGACY_BASE 0x44

// Capability list: ID at +0, next pointer at +1
#define PCI_CAP_POWER_MANAGEMENT 0x01
#define PCI_CAP_MSI 0x05
#define PCI_CAP_VENDOR 0x09
#define PCI_CAP_PCI_EXPRESS 0x10
#define PCI_CAP_MSIX 0x11

// PCI Express extended capabilities, from 0x100: ID bits 15:0, version
// 19:16, next offset 31:20
#define PCIE_EXTENDED_CAP_START 0x100
#define PCIE_EXT_CAP_AER 0x0001
#define PCIE_EXT_CAP_VIRTUAL_CHANNEL 0x0002
#define PCIE_EXT_CAP_SERIAL_NUMBER 0x0003
#define PCIE_EXT_CAP_VENDOR 0x000B
#define PCIE_EXT_CAP_ARI 0x000E
#define PCIE_EXT_CAP_LTR 0x0018
#define PCIE_EXT_CAP_ID(h) ((h) & 0xFFFF)
#define PCIE_EXT_CAP_VERSION(h) (((h) >> 16) & 0xF)
#define PCIE_EXT_CAP_NEXT(h) (((h) >> 20) & 0xFFF)

#define PCI_CONFIG_SPACE_SIZE 256
#define PCIE_CONFIG_SPACE_SIZE 4096
