// Debug1Messages: one message per line, MSG(NAME, u"text"). Token 1 is the language
// name; append new lines at the end (tokens count in file order). No include
// guard: shell/messages/message_tokens.h and the table expand this list.
MSG(STR_LANGUAGE_NAME, u"en-US")
MSG(STR_GEN_PROBLEM, u"%H%s%N: Unknown flag - '%H%s%N'\r\n")
MSG(STR_GEN_NO_VALUE, u"%H%s%N: Missing argument for flag - '%H%s%N'\r\n")
MSG(STR_GEN_TOO_FEW, u"%H%s%N: Too few arguments.\r\n")
MSG(STR_GEN_TOO_MANY, u"%H%s%N: Too many arguments.\r\n")
MSG(STR_GEN_PARAM_INV, u"%H%s%N: Invalid argument - '%H%s%N'\r\n")
MSG(STR_GEN_SFO_HEADER, u"ShellCommand,\"%s\"\r\n")
MSG(STR_EDIT_LINES_READ, u"%d Lines Read")
MSG(STR_EDIT_LINES_WROTE, u"%d Lines Wrote")
MSG(STR_EDIT_DIRECTORY_NOT_EDITED, u"Directory Can Not Be Edited")
MSG(STR_EDIT_DISK_ERROR, u"Disk Error")
MSG(STR_EDIT_ACCESS_DENIED, u"Access Denied")
MSG(STR_EDIT_INVALID_NAME_OR_CWD, u"Invalid File Name or Current-working-directory")
MSG(STR_EDIT_READ_FAILED, u"Read File Failed")
MSG(STR_EDIT_FORMAT_WRONG, u"File Format Wrong")
MSG(STR_EDIT_READ_ONLY_NOT_SAVED, u"Read Only File Can Not Be Saved")
MSG(STR_EDIT_DIRECTORY_NOT_SAVED, u"Directory Can Not Be Saved")
MSG(STR_EDIT_WRITE_FAILED, u"Write File Failed")
MSG(STR_EDIT_CREATE_FAILED, u"Create File Failed")
MSG(STR_EDIT_READ_ONLY_NOT_MODIFIED, u"Read Only File Can Not Be Modified")
MSG(STR_EDIT_UNKNOWN_COMMAND, u"Unknown Command")
MSG(STR_EDIT_NOTHING_TO_CUT, u"Nothing to Cut")
MSG(STR_EDIT_NO_LINE_TO_PASTE, u"No Line to Paste")
MSG(STR_EDIT_NO_SUCH_LINE, u"No Such Line")
MSG(STR_EDIT_SEARCH_NOT_FOUND, u"Search String Not Found")
// eficompress, efidecompress
MSG(STR_COMPRESS_FILE_NOT_FOUND, u"%H%s%N: File not found - '%H%s%N'\r\n")
MSG(STR_COMPRESS_NO_DIRS, u"%H%s%N: Directories are not permitted - '%H%s%N'\r\n")
MSG(STR_COMPRESS_FILE_OPEN_FAIL, u"%H%s%N: Cannot open file - '%H%s%N'\r\n")
MSG(STR_COMPRESS_WRITE_FAIL, u"%H%s%N: Write file error - '%H%s%N'\r\n")
MSG(STR_EFI_COMPRESS_FAIL, u"Unable to compress: %r.\r\n")
MSG(STR_EFI_DECOMPRESS_NOPE, u"The file does not appear to be a compressed file.  Cannot continue. \"%H%s%N\"\r\n")
MSG(STR_EFI_DECOMPRESS_OPEN_FAIL, u"Unable to open file on '%B%s%N' with: %r.\r\n")
MSG(STR_EFI_DECOMPRESS_FAIL, u"Unable to decompress: %r.\r\n")
// pci
MSG(STR_PCI_OUT_OF_MEMORY, u"%H%s%N: Memory allocation was not successful.\r\n")
MSG(STR_PCI_NO_ROOT_BRIDGE, u"%H%s%N: Protocol - PciRootBridgeIo not found.\r\n")
MSG(STR_PCI_HANDLE_CONFIG_ERROR, u"%H%s%N: Handle protocol or configuration error.\r\n")
MSG(STR_PCI_LIST_TITLE, u"   Seg  Bus  Dev  Func\r\n   ---  ---  ---  ----\r\n")
MSG(STR_PCI_LIST_ADDRESS, u"    %E%02x   %02x   %02x    %02x ==> %N")
MSG(STR_PCI_LIST_CLASS, u"%s - %s")
MSG(STR_PCI_LIST_IDS, u"\r\n             Vendor %04x Device %04x Prog Interface %x\r\n")
MSG(STR_PCI_PARAM_NOT_HEX, u"%H%s%N: Invalid parameter - '%H%s%N:'.  Must be hexadecimal.\r\n")
MSG(STR_PCI_NO_FIND, u"%H%s%N: Cannot find protocol interface for segment %x, bus %x.\r\n")
MSG(STR_PCI_NO_CONFIG, u"%H%s%N: Cannot read configuration data.\r\n")
MSG(STR_PCI_INFO, u"%H  PCI Segment %02x Bus %02x Device %02x Func %02x%N [EFI %02x%02x%02x%02x00]\r\n")
MSG(STR_PCI_LINE_VID_DID, u"Vendor ID(%x): %E%04x%N     Device ID(%x): %E%04x%N\r\n")
MSG(STR_PCI_LINE_COMMAND, u"Command(%x): %E%04x%N\r\n")
MSG(STR_PCI_CMD_00, u"  (00)I/O space access enabled:       %E%d%N")
MSG(STR_PCI_CMD_01, u"  (01)Memory space access enabled:    %E%d%N\r\n")
MSG(STR_PCI_CMD_02, u"  (02)Behave as bus master:           %E%d%N")
MSG(STR_PCI_CMD_03, u"  (03)Monitor special cycle enabled:  %E%d%N\r\n")
MSG(STR_PCI_CMD_04, u"  (04)Mem Write & Invalidate enabled: %E%d%N")
MSG(STR_PCI_CMD_05, u"  (05)Palette snooping is enabled:    %E%d%N\r\n")
MSG(STR_PCI_CMD_06, u"  (06)Assert PERR# when parity error: %E%d%N")
MSG(STR_PCI_CMD_07, u"  (07)Do address/data stepping:       %E%d%N\r\n")
MSG(STR_PCI_CMD_08, u"  (08)SERR# function enabled:         %E%d%N")
MSG(STR_PCI_CMD_09, u"  (09)Fast back-to-back transact...:  %E%d%N\r\n\r\n")
MSG(STR_PCI_LINE_STATUS, u"Status(%x): %E%04x%N\r\n")
MSG(STR_PCI_LINE_SECONDARY_STATUS, u"Secondary Status(%2x): %E%4x%N\r\n")
MSG(STR_PCI_STATUS_04, u"  (04)New Capabilities linked list:   %E%d%N")
MSG(STR_PCI_STATUS_05, u"  (05)66MHz Capable:                  %E%d%N\r\n")
MSG(STR_PCI_STATUS_05_NA, u"  (05)66MHz Capable:                %EN/A%N\r\n")
MSG(STR_PCI_STATUS_07, u"  (07)Fast Back-to-Back Capable:      %E%d%N")
MSG(STR_PCI_STATUS_08, u"  (08)Master Data Parity Error:       %E%d%N\r\n")
MSG(STR_PCI_STATUS_09, u"  (09)DEVSEL timing:           ")
MSG(STR_PCI_DEVSEL_FAST, u"%E    Fast%N")
MSG(STR_PCI_DEVSEL_MEDIUM, u"%E  Medium%N")
MSG(STR_PCI_DEVSEL_SLOW, u"%E    Slow%N")
MSG(STR_PCI_DEVSEL_RESERVED, u"%EReserved%N")
MSG(STR_PCI_STATUS_11, u"  (11)Signaled Target Abort:          %E%d%N\r\n")
MSG(STR_PCI_STATUS_12, u"  (12)Received Target Abort:          %E%d%N")
MSG(STR_PCI_STATUS_13, u"  (13)Received Master Abort:          %E%d%N\r\n")
MSG(STR_PCI_STATUS_14, u"  (14)Signaled System Error:          %E%d%N")
MSG(STR_PCI_STATUS_14_RECEIVED, u"  (14)Received System Error:          %E%d%N")
MSG(STR_PCI_STATUS_15, u"  (15)Detected Parity Error:          %E%d%N\r\n")
MSG(STR_PCI_LINE_RID, u"Revision ID(%x): %E%02x%N ")
MSG(STR_PCI_LINE_BIST, u"BIST(%02x): ")
MSG(STR_PCI_BIST_CAPABLE, u"Capable,Return: %E%02x%N\r\n")
MSG(STR_PCI_BIST_INCAPABLE, u" Incapable\r\n")
MSG(STR_PCI_LINE_CACHE_LINE, u"Cache Line Size(%x): %E%02x%N                 ")
MSG(STR_PCI_LINE_LATENCY, u"Latency Timer(%x): %E%02x%N\r\n")
MSG(STR_PCI_LINE_HEADER_TYPE, u"Header Type(%02x):    %E%02x%N, ")
MSG(STR_PCI_MULTI_FUNCTION, u"Multi-function, ")
MSG(STR_PCI_SINGLE_FUNCTION, u"Single function, ")
MSG(STR_PCI_HEADER_DEVICE, u"PCI device\r\n")
MSG(STR_PCI_HEADER_P2P, u"P2P bridge\r\n")
MSG(STR_PCI_HEADER_CARDBUS, u"CardBus bridge\r\n")
MSG(STR_PCI_HEADER_RESERVED, u"Reserved\r\n")
MSG(STR_PCI_CLASS, u"Class: ")
MSG(STR_PCI_BASE_ADDR, u"Base Address Registers(%x):\r\n")
MSG(STR_PCI_BAR_HEADER, u"     Start_Address  Type  Space    Prefetchable?     Size             Limit\r\n")
MSG(STR_PCI_BAR_NONE, u"  (None)")
MSG(STR_PCI_EXPANSION_ROM_BASE, u"\r\nExpansion ROM Base Address(%x): %E%08x%N\r\n\r\n")
MSG(STR_PCI_EXPANSION_ROM_DISABLED, u"\r\nExpansion ROM Disabled(%x)\r\n\r\n")
MSG(STR_PCI_CARDBUS_CIS, u"Cardbus CIS ptr(%x):   %E%08x%N\r\n")
MSG(STR_PCI_SUB_VENDOR_ID, u"Sub VendorID(%x):          %E%04x%N      ")
MSG(STR_PCI_SUBSYSTEM_ID, u"Subsystem ID(%x):      %E%04x%N\r\n")
MSG(STR_PCI_CAPABILITIES_PTR, u"Capabilities Ptr(%x):        %E%02x%N\r\n")
MSG(STR_PCI_INTERRUPT_LINE, u"Interrupt Line(%x):          %E%02x%N      ")
MSG(STR_PCI_INTERRUPT_PIN, u"Interrupt Pin(%x):       %E%02x%N\r\n")
MSG(STR_PCI_MIN_GNT, u"Min_Gnt(%x):                 %E%02x%N      ")
MSG(STR_PCI_MAX_LAT, u"Max_Lat(%x):             %E%02x%N\r\n")
MSG(STR_PCI_BRIDGE_ROM_BASE, u"\r\nExpansion ROM Base Address(%x): %E%08x%N\r\n")
MSG(STR_PCI_BRIDGE_NO_ROM, u"\r\nNo Expansion ROM(%x)    ")
MSG(STR_PCI_BRIDGE_BUS_NUMBERS, u"\r\n\r\n(Bus Numbers)  Primary(%x)     Secondary(%x)   Subordinate(%x)\r\n")
MSG(STR_PCI_BRIDGE_BUS_NUMBER, u"               %E%02x%N")
MSG(STR_PCI_BRIDGE_SECONDARY_LATENCY, u"\r\nSecondary Latency Timer(%x):       %E%02x%N\r\n\r\n")
MSG(STR_PCI_BRIDGE_RESOURCE_TYPE, u"\r\nResource Type                            Base                    Limit\r\n")
MSG(STR_PCI_BRIDGE_IO_WINDOW, u"I/O(%x)                            %E%08x%N")
MSG(STR_PCI_BRIDGE_WINDOW_LIMIT, u"                 %E%08x%N\r\n")
MSG(STR_PCI_BRIDGE_MEMORY_WINDOW, u"Memory(%x)                         %E%08x%N")
MSG(STR_PCI_BRIDGE_PREFETCH_WINDOW, u"Prefetchable Memory(%x)    %E%08x%08x%N")
MSG(STR_PCI_BRIDGE_PREFETCH_LIMIT, u"         %E%08x%08x%N\r\n")
MSG(STR_PCI_BRIDGE_CAPABILITIES_PTR, u"\r\nCapabilities Ptr(%x):   %E%02x%N             \r\n\r\n")
MSG(STR_PCI_BRIDGE_INTERRUPT_LINE, u"\r\nInterrupt Line(%x)      %E%02x%N             ")
MSG(STR_PCI_CARDBUS_SOCKET, u"\r\nCardBus Socket Registers/ExCA Base Address Register(%x): %E%8x%N\r\n\r\n")
MSG(STR_PCI_CARDBUS_BUS_NUMBERS, u"\r\n(Bus Numbers)  Pci(%x)         CardBus(%x)     Subordinate(%x)\r\n")
MSG(STR_PCI_CARDBUS_BUS_NUMBER, u"                %E%02x%N")
MSG(STR_PCI_CARDBUS_BUS_NUMBER_END, u"                %E%02x%N\r\n")
MSG(STR_PCI_CARDBUS_LATENCY, u"\r\nCardBus Latency Timer(%x):         %E%02x%N\r\n")
MSG(STR_PCI_CARDBUS_RESOURCE_TYPE, u"\r\nResource Type              Type              Base                Limit\r\n")
MSG(STR_PCI_CARDBUS_MEM, u"Mem(%x)      %s          %E%08x%N             %E%08x%N\r\n")
MSG(STR_PCI_CARDBUS_IO, u"I/O(%x)      %s          %E%08x%N             %E%08x%N\r\n")
MSG(STR_PCI_CARDBUS_PREFETCHABLE, u"    Prefetchable")
MSG(STR_PCI_CARDBUS_NON_PREFETCHABLE, u"Non-Prefetchable")
MSG(STR_PCI_CARDBUS_32_BIT, u"          32 bit")
MSG(STR_PCI_CARDBUS_16_BIT, u"          16 bit")
MSG(STR_PCI_CARDBUS_INTERRUPT, u"\r\nInterrupt Line(%x):     %E%02x%N             Interrupt Pin(%x):       %E%02x%N\r\n")
MSG(STR_PCI_CARDBUS_SUBSYSTEM, u"\r\nSub VendorID(%x):     %E%04x%N             Subsystem ID(%x):      %E%04x%N\r\n")
MSG(STR_PCI_CARDBUS_LEGACY, u"Optional 16-Bit PC Card legacy Mode Base Address(%x): %E%08x%N\r\n")
MSG(STR_PCI_BRIDGE_CONTROL, u"Bridge Control(%x)     %E%04x%N\r\n")
MSG(STR_PCI_BRIDGE_CONTROL_00, u"  (00)Parity Error Response:          %E%d%N")
MSG(STR_PCI_BRIDGE_CONTROL_01, u"  (01)SERR# Enable:                   %E%d%N\r\n")
MSG(STR_PCI_BRIDGE_CONTROL_02, u"  (02)ISA Enable:                     %E%d%N")
MSG(STR_PCI_BRIDGE_CONTROL_03, u"  (03)VGA Enable:                     %E%d%N\r\n")
MSG(STR_PCI_BRIDGE_CONTROL_05, u"  (05)Master Abort Mode:              %E%d%N")
MSG(STR_PCI_BRIDGE_CONTROL_06, u"  (06)Secondary Bus Reset:            %E%d%N\r\n")
MSG(STR_PCI_BRIDGE_CONTROL_07, u"  (07)Fast Back-to-Back Enable:       %E%d%N")
MSG(STR_PCI_BRIDGE_CONTROL_08, u"  (08)Primary Discard Timer:       %E%s%N\r\n")
MSG(STR_PCI_BRIDGE_CONTROL_09, u"  (09)Secondary Discard Timer:     %E%s%N")
MSG(STR_PCI_BRIDGE_CONTROL_10, u"  (10)Discard Timer Status:           %E%d%N\r\n")
MSG(STR_PCI_BRIDGE_CONTROL_11, u"  (11)Discard Timer SERR# Enable:     %E%d%N\r\n")
MSG(STR_PCI_CARDBUS_CONTROL_06, u"  (06)CardBus Reset:                  %E%d%N\r\n")
MSG(STR_PCI_CARDBUS_CONTROL_07, u"  (07)IREQ/INT Enable:                %E%d%N")
MSG(STR_PCI_CARDBUS_CONTROL_10, u"  (10)Write Posting Enable:           %E%d%N\r\n")
MSG(STR_PCI_BAR_IO_BASE, u"\r\n              %E%04x%N  ")
MSG(STR_PCI_BAR_IO, u"I/O                               ")
MSG(STR_PCI_BAR_32_BASE, u"\r\n          %E%08x%N  ")
MSG(STR_PCI_BAR_64_BASE_UPPER, u"\r\n  %E%08x")
MSG(STR_PCI_BAR_64_BASE_LOWER, u"%08x%N  ")
MSG(STR_PCI_BAR_MEM, u"Mem   ")
MSG(STR_PCI_BAR_32_BITS, u"32 bits  ")
MSG(STR_PCI_BAR_64_BITS, u"64 bits  ")
MSG(STR_PCI_BAR_MEM_OTHER, u"Mem            ")
MSG(STR_PCI_BAR_PREFETCHABLE, u"YES    ")
MSG(STR_PCI_BAR_NOT_PREFETCHABLE, u"No     ")
MSG(STR_PCI_BAR_32_SIZE, u"        %08x  ")
MSG(STR_PCI_BAR_32_LIMIT, u"        %08x")
MSG(STR_PCI_BAR_IO_SIZE, u"%04x              ")
MSG(STR_PCI_BAR_IO_LIMIT, u"%04x")
MSG(STR_PCIEX_CAPABILITY_CAPID, u"CapID(%2x):                    %E%02x%N\r\n")
MSG(STR_PCIEX_NEXTCAP_PTR, u"NextCap Ptr(%2x):              %E%02x%N\r\n")
MSG(STR_PCIEX_CAP_REGISTER, u"Cap Register(%2x):             %E%04x%N\r\n")
MSG(STR_PCIEX_DEVICE_CAP, u"Device Capabilities(%2x):      %E%08x%N\r\n")
MSG(STR_PCIEX_DEVICE_CONTROL, u"Device Control(%2x):           %E%04x%N\r\n")
MSG(STR_PCIEX_DEVICE_STATUS, u"Device Status(%2x):            %E%04x%N\r\n")
MSG(STR_PCIEX_LINK_CAPABILITIES, u"Link Capabilities(%2x):        %E%08x%N\r\n")
MSG(STR_PCIEX_LINK_CONTROL, u"Link Control(%2x):             %E%04x%N\r\n")
MSG(STR_PCIEX_LINK_STATUS, u"Link Status(%2x):              %E%04x%N\r\n")
MSG(STR_PCIEX_SLOT_CAPABILITIES, u"Slot Capabilities(%2x):        %E%08x%N\r\n")
MSG(STR_PCIEX_SLOT_CONTROL, u"Slot Control(%2x):             %E%04x%N\r\n")
MSG(STR_PCIEX_SLOT_STATUS, u"Slot Status(%2x):              %E%04x%N\r\n")
MSG(STR_PCIEX_ROOT_CONTROL, u"Root Control(%2x):             %E%04x%N\r\n")
MSG(STR_PCIEX_ROOT_CAPABILITIES, u"Root Capabilities(%2x):        %E%04x%N\r\n")
MSG(STR_PCIEX_ROOT_STATUS, u"Root Status(%2x):              %E%08x%N\r\n")
MSG(STR_PCIEX_DUMP_TITLE, u"\r\n%HStart dumping PCIex extended configuration space (0x100 - 0xFFF).%N\r\n\r\n")
MSG(STR_PCIEX_UNKNOWN, u"Unknown PCIe extended capability ID (%04xh).  No interpretation available.\r\n")
MSG(STR_PCIEX_AER, u"  Advanced Error Reporting\r\n")
MSG(STR_PCIEX_VIRTUAL_CHANNEL, u"  Virtual (Multi) Channel Capability\r\n")
MSG(STR_PCIEX_VC_ITEM, u"  Virtual Channel Capability Extended Item[%x]\r\n")
MSG(STR_PCIEX_SERIAL_NUMBER, u"  Serial Number\r\n")
MSG(STR_PCIEX_POWER_BUDGETING, u"  Power Budgeting\r\n")
MSG(STR_PCIEX_LINK_DECLARATION, u"  Link Declaration\r\n")
MSG(STR_PCIEX_LINK_ENTRY, u"    LinkEntry[%x]                  %08x\r\n")
MSG(STR_PCIEX_LINK_CONTROL_CAP, u"  Link Control\r\n")
MSG(STR_PCIEX_EVENT_COLLECTOR, u"  Event Collector Endpoint Association\r\n")
MSG(STR_PCIEX_RCRB, u"  RCRB\r\n")
MSG(STR_PCIEX_VENDOR_SPECIFIC, u"  VendorSpecific\r\n")
MSG(STR_PCIEX_ACS, u"  ACS\r\n")
MSG(STR_PCIEX_EGRESS_BYTE, u"    EgressControlVectorByte[%x]    %02x\r\n")
MSG(STR_PCIEX_ARI, u"  ARI\r\n")
MSG(STR_PCIEX_MULTICAST, u"  MultiCast Capability\r\n")
MSG(STR_PCIEX_RESIZABLE_BAR, u"  Resizeable Bar Capability [%x]\r\n")
MSG(STR_PCIEX_DPA, u"  DPA\r\n")
MSG(STR_PCIEX_DPA_ARRAY, u"    DpaPowerAllocationArray[%x]    %02x\r\n")
MSG(STR_PCIEX_TPH, u"  TPH\r\n")
MSG(STR_PCIEX_LTR, u"  Latency Tolerance Reporting\r\n")
MSG(STR_PCIEX_SECONDARY, u"  Secondary PCI Express Extended Capability\r\n")
// smbiosview
MSG(STR_SMBIOSVIEW_CANNOT_GET_TABLE, u"Cannot get SMBIOS Table\r\n")
MSG(STR_SMBIOSVIEW_GET_TABLE_ERROR, u"Get SMBIOS Table error - %r\r\n")
MSG(STR_SMBIOSVIEW_TABLE_DAMAGED, u"SmbiosView: SMBIOS table damaged\r\n")
MSG(STR_SMBIOSVIEW_CANNOT_ACCESS_TABLE, u"SmbiosView: Cannot access SMBIOS table\r\n")
MSG(STR_SMBIOSVIEW_OUT_OF_MEMORY, u"SmbiosView: Out of memory\r\n")
MSG(STR_SMBIOSVIEW_CANNOT_ACCESS_STATS, u"SmbiosView: Cannot access statistics table\r\n")
MSG(STR_SMBIOSVIEW_STATS_INDEX, u"Index=%04d   ")
MSG(STR_SMBIOSVIEW_STATS_TYPE, u"Type=%03d   ")
MSG(STR_SMBIOSVIEW_STATS_HANDLE, u"Handle=0x%04x   ")
MSG(STR_SMBIOSVIEW_STATS_OFFSET, u"Offset=0x%04x   ")
MSG(STR_SMBIOSVIEW_STATS_LENGTH, u"Length=0x%04x")
MSG(STR_SMBIOSVIEW_QUERY_HEADER, u"Query Structure, conditions are:\r\n")
MSG(STR_SMBIOSVIEW_QUERYTYPE_RANDOM, u"QueryType   = Random \r\n")
MSG(STR_SMBIOSVIEW_QUERYTYPE, u"QueryType   = %d\r\n")
MSG(STR_SMBIOSVIEW_QUERYHANDLE_RANDOM, u"QueryHandle = Random\r\n")
MSG(STR_SMBIOSVIEW_QUERYHANDLE, u"QueryHandle = 0x%x\r\n")
MSG(STR_SMBIOSVIEW_SHOWTYPE, u"ShowType    = ")
MSG(STR_SMBIOSVIEW_SHOW_NONE, u"SHOW_NONE")
MSG(STR_SMBIOSVIEW_SHOW_OUTLINE, u"SHOW_OUTLINE")
MSG(STR_SMBIOSVIEW_SHOW_NORMAL, u"SHOW_NORMAL")
MSG(STR_SMBIOSVIEW_SHOW_DETAIL, u"SHOW_DETAIL")
MSG(STR_SMBIOSVIEW_SHOW_ALL, u"SHOW_ALL")
MSG(STR_SMBIOSVIEW_UNDEFINED_TYPE, u"Undefined type")
MSG(STR_SMBIOSVIEW_TYPE_HANDLE_DUMP, u"Type=%d, Handle=0x%x\r\nDump Structure as:\r\n")
MSG(STR_SMBIOSVIEW_INDEX_LENGTH, u"Index=%d,Length=0x%x,")
MSG(STR_SMBIOSVIEW_ADDR, u"Addr=0x%p\r\n")
MSG(STR_SMBIOSVIEW_ENTRY_POINT, u"%HSMBIOS Entry Point Structure:%N\r\n")
MSG(STR_SMBIOSVIEW_ENTRY_POINT_3, u"%HSMBIOS 3.0 (64-bit) Entry Point Structure:%N\r\n")
MSG(STR_SMBIOSVIEW_ANCHOR, u"Anchor String:        %a\r\n")
MSG(STR_SMBIOSVIEW_EPS_CHECKSUM, u"EPS Checksum:         0x%x\r\n")
MSG(STR_SMBIOSVIEW_ENTRY_POINT_LEN, u"Entry Point Len:      %d\r\n")
MSG(STR_SMBIOSVIEW_VERSION, u"Version:              %d.%d\r\n")
MSG(STR_SMBIOSVIEW_NUMBER_OF_STRUCTURES, u"Number of Structures: %d\r\n")
MSG(STR_SMBIOSVIEW_MAX_STRUCT_SIZE, u"Max Struct size:      %d\r\n")
MSG(STR_SMBIOSVIEW_TABLE_ADDRESS, u"Table Address:        0x%p\r\n")
MSG(STR_SMBIOSVIEW_TABLE_LENGTH, u"Table Length:         %d\r\n")
MSG(STR_SMBIOSVIEW_ENTRY_POINT_REVISION, u"Entry Point revision: 0x%x\r\n")
MSG(STR_SMBIOSVIEW_BCD_REVISION, u"SMBIOS BCD Revision:  0x%x\r\n")
MSG(STR_SMBIOSVIEW_INTER_ANCHOR, u"Inter Anchor:         %a\r\n")
MSG(STR_SMBIOSVIEW_INTER_CHECKSUM, u"Inter Checksum:       0x%x\r\n")
MSG(STR_SMBIOSVIEW_FORMATTED_AREA, u"Formatted Area:  \r\n")
MSG(STR_SMBIOSVIEW_DOCREV, u"SMBIOS Docrev:        0x%x\r\n")
MSG(STR_SMBIOSVIEW_TABLE_MAX_SIZE, u"Table Max Size:       %d\r\n")
MSG(STR_SMBIOSVIEW_STRUCT_TYPE, u"Structure Type:")
MSG(STR_SMBIOSVIEW_FORMAT_PART_LEN, u"Format part Len : %d\r\n")
MSG(STR_SMBIOSVIEW_STRUCT_HANDLE, u"Structure Handle: %d\r\n")
MSG(STR_SMBIOSVIEW_STRUCT_TYPE_UNDEFINED, u"Structure Type undefined!\r\n")
MSG(STR_SMBIOSVIEW_FIELD_STRING, u"%s: %a\r\n")
MSG(STR_SMBIOSVIEW_FIELD_NUMBER, u"%s: %ld\r\n")
MSG(STR_SMBIOSVIEW_FIELD_HEX, u"%s: 0x%lx\r\n")
MSG(STR_SMBIOSVIEW_FIELD_UUID, u"%s: %g\r\n")
MSG(STR_SMBIOSVIEW_FIELD_CAPTION, u"%s: ")
// hexedit
MSG(STR_HEXEDIT_CWD_NOT_SPECIFIED, u"%H%s%N: Current directory not specified.\r\n")
MSG(STR_HEXEDIT_INIT_TITLE_BAR, u"%EMainEditor init failed on TitleBar init\r\n%N")
MSG(STR_HEXEDIT_INIT_BUFFER_IMAGE, u"%EMainEditor init failed on BufferImage init\r\n%N")
MSG(STR_HEXEDIT_INIT_FAILED, u"%Hhexedit%N: Initialization failed\r\n")
MSG(STR_HEXEDIT_UNKNOWN_ERROR, u"%Hhexedit%N: Unknown editor error\r\n")
MSG(STR_HEXEDIT_TITLE, u"UEFI HEXEDIT")
MSG(STR_HEXEDIT_TITLE_RANGE, u"Offset %X | Size %X")
MSG(STR_HEXEDIT_TITLE_READ_ONLY, u"ReadOnly   ")
MSG(STR_HEXEDIT_TITLE_MODIFIED, u"Modified")
MSG(STR_HEXEDIT_STATUS_POSITION, u" %d,%d       %s")
MSG(STR_HEXEDIT_STATUS_MODE, u"|%s|   Help: Ctrl-E")
MSG(STR_HEXEDIT_MODE_OVERWRITE, u"OVR")
MSG(STR_HEXEDIT_HELP_TITLE, u"Help")
MSG(STR_HEXEDIT_HELP_HEADER, u"Control Key   Function Key   Command")
MSG(STR_HEXEDIT_HELP_RULE, u"-----------   ------------   -----------------")
MSG(STR_HEXEDIT_HELP_GO_TO, u"Ctrl-G        F1             Go To Offset")
MSG(STR_HEXEDIT_HELP_SAVE, u"Ctrl-S        F2             Save Buffer")
MSG(STR_HEXEDIT_HELP_EXIT, u"Ctrl-Q        F3             Exit")
MSG(STR_HEXEDIT_HELP_SELECT_START, u"Ctrl-T        F4             Select Start")
MSG(STR_HEXEDIT_HELP_SELECT_END, u"Ctrl-D        F5             Select End")
MSG(STR_HEXEDIT_HELP_CUT, u"Ctrl-X        F6             Cut")
MSG(STR_HEXEDIT_HELP_PASTE, u"Ctrl-V        F7             Paste")
MSG(STR_HEXEDIT_HELP_OPEN_FILE, u"Ctrl-O        F8             Open File")
MSG(STR_HEXEDIT_HELP_OPEN_DISK, u"Ctrl-I        F9             Open Disk")
MSG(STR_HEXEDIT_HELP_OPEN_MEMORY, u"Ctrl-M        F10            Open Memory")
MSG(STR_HEXEDIT_HELP_LEAVE, u"Use Ctrl-W to exit this help")
MSG(STR_HEXEDIT_LENGTH_CHANGED, u"Disk/Mem Buffer Length should not be changed")
MSG(STR_HEXEDIT_INVALID_OFFSET, u"Invalid Offset")
MSG(STR_HEXEDIT_INVALID_BLOCK_START, u"Invalid Block Start")
MSG(STR_HEXEDIT_INVALID_BLOCK_END, u"Invalid Block End")
MSG(STR_HEXEDIT_NO_BLOCK_SELECTED, u"No Block is Selected")
MSG(STR_HEXEDIT_NOTHING_TO_PASTE, u"Nothing to Paste")
MSG(STR_HEXEDIT_INVALID_FILE_NAME, u"Invalid File Name")
MSG(STR_HEXEDIT_FILE_READ_ERROR, u"Read error on file %s: %r")
MSG(STR_HEXEDIT_DEVICE_NOT_FOUND, u"Cannot Find Device")
MSG(STR_HEXEDIT_INVALID_RANGE, u"Invalid Offset + Size")
MSG(STR_HEXEDIT_DISK_READ_FAILED, u"Read Disk Failed")
MSG(STR_HEXEDIT_INVALID_PARAMETER, u"Invalid parameter")
MSG(STR_HEXEDIT_MEMORY_NOT_ACCESSIBLE, u"Memory Specified Not Accessible")
MSG(STR_HEXEDIT_MEMORY_READ_FAILED, u"Read Memory Failed")
MSG(STR_HEXEDIT_DEVICE_READ_ERROR, u"Read Device Error!")
MSG(STR_HEXEDIT_WRITE_PROBLEMS, u"BufferSave: Problems Writing")
MSG(STR_HEXEDIT_PROMPT_GO_TO, u"Go To Offset: ")
MSG(STR_HEXEDIT_PROMPT_OPEN_FILE, u"File Name to Open: ")
MSG(STR_HEXEDIT_PROMPT_DEVICE, u"Block Device to Open: ")
MSG(STR_HEXEDIT_PROMPT_FIRST_BLOCK, u"First Block No.: ")
MSG(STR_HEXEDIT_PROMPT_BLOCK_COUNT, u"Number of Blocks: ")
MSG(STR_HEXEDIT_PROMPT_MEMORY_OFFSET, u"Starting Offset: ")
MSG(STR_HEXEDIT_PROMPT_MEMORY_SIZE, u"Buffer Size: ")
MSG(STR_HEXEDIT_PROMPT_SAVE_NAME, u"File to Save: [%s]")
MSG(STR_HEXEDIT_PROMPT_OVERWRITE, u"File exists. Overwrite (Yes/No/Cancel) ? ")
MSG(STR_HEXEDIT_PROMPT_MODIFIED, u"Buffer modified. Save (Yes/No/Cancel) ? ")
MSG(STR_HEXEDIT_PROMPT_DANGEROUS, u"Dangerous to save disk/mem buffer. Save (Yes/No/Cancel) ? ")
MSG(STR_HEXEDIT_PENDING_STATUS, u"%Hhexedit%N: %s\r\n")
// edit: the full-screen text editor (start and end, title bar, prompts, menu, help)
MSG(STR_EDIT_MAIN_INIT_FAILED_TITLEBAR, u"%EMainEditor init failed on TitleBar init\r\n%N")
MSG(STR_EDIT_MAIN_INIT_FAILED_MAINMENU, u"%EMainEditor init was not successful on MainMenu init\r\n%N")
MSG(STR_EDIT_MAIN_INIT_FAILED_STATUSBAR, u"%EMainEditor init was not successful on StatusBar init\r\n%N")
MSG(STR_EDIT_MAIN_INIT_FAILED_FILEBUFFER, u"%EMainEditor init was not successful on FileBuffer init\r\n%N")
MSG(STR_EDIT_MAIN_INIT_FAILED, u"%Hedit%N: Initialization was not successful\r\n")
MSG(STR_EDIT_FILEBUFFER_CLEANUP_FAILED, u"FileBuffer cleanup was not successful\r\n")
MSG(STR_EDIT_MEMORY_ALLOCATION_FAILED, u"%H%s%N: Memory allocation was not successful.\r\n")
MSG(STR_EDIT_PENDING_STATUS, u"%Hedit%N: %s\r\n")
MSG(STR_EDIT_TITLE, u"UEFI EDIT")
MSG(STR_EDIT_TITLE_ASCII, u"     ASCII     ")
MSG(STR_EDIT_TITLE_UNICODE, u"     UNICODE   ")
MSG(STR_EDIT_TITLE_READ_ONLY, u"ReadOnly   ")
MSG(STR_EDIT_TITLE_MODIFIED, u"Modified")
MSG(STR_EDIT_STATUS_POSITION, u" %d,%d       %s")
MSG(STR_EDIT_STATUS_MODE, u"|%s|   Help: Ctrl-E")
MSG(STR_EDIT_STATUS_INSERT, u"INS")
MSG(STR_EDIT_STATUS_OVERWRITE, u"OVR")
MSG(STR_EDIT_DISK_ERROR_TRY_AGAIN, u"Disk Error. Try Again")
MSG(STR_EDIT_PROMPT_GO_TO_LINE, u"Go To Line: ")
MSG(STR_EDIT_PROMPT_SEARCH, u"Enter Search String: ")
MSG(STR_EDIT_PROMPT_FIND_NEXT, u"Find Next (Yes/No) ?")
MSG(STR_EDIT_PROMPT_REPLACE_WITH, u"Replace With: ")
MSG(STR_EDIT_PROMPT_REPLACE, u"Replace (Yes/No/All/Cancel) ?")
MSG(STR_EDIT_PROMPT_SAVE_AS, u"File to Save: [%s]")
MSG(STR_EDIT_PROMPT_OVERWRITE, u"File exists. Overwrite (Yes/No/Cancel) ? ")
MSG(STR_EDIT_PROMPT_SAVE_MODIFIED, u"File modified. Save (Yes/No/Cancel) ? ")
MSG(STR_EDIT_PROMPT_OPEN, u"File Name to Open: ")
MSG(STR_EDIT_INVALID_FILE_NAME, u"Invalid File Name")
MSG(STR_EDIT_OPEN_FAILED, u"Open Failed")
MSG(STR_EDIT_ACCESS_DENIED_READ_ONLY, u"Access Denied - Read Only")
MSG(STR_EDIT_MENU_GO_TO_LINE, u"Go To Line")
MSG(STR_EDIT_MENU_SAVE_FILE, u"Save File")
MSG(STR_EDIT_MENU_EXIT, u"Exit")
MSG(STR_EDIT_MENU_SEARCH, u"Search")
MSG(STR_EDIT_MENU_SEARCH_REPLACE, u"Search/Replace")
MSG(STR_EDIT_MENU_CUT_LINE, u"Cut Line")
MSG(STR_EDIT_MENU_PASTE_LINE, u"Paste Line")
MSG(STR_EDIT_MENU_OPEN_FILE, u"Open File")
MSG(STR_EDIT_MENU_FILE_TYPE, u"File Type")
MSG(STR_EDIT_KEY_F1, u"F1")
MSG(STR_EDIT_KEY_F2, u"F2")
MSG(STR_EDIT_KEY_F3, u"F3")
MSG(STR_EDIT_KEY_F4, u"F4")
MSG(STR_EDIT_KEY_F5, u"F5")
MSG(STR_EDIT_KEY_F6, u"F6")
MSG(STR_EDIT_KEY_F7, u"F7")
MSG(STR_EDIT_KEY_F8, u"F8")
MSG(STR_EDIT_KEY_F9, u"F9")
MSG(STR_EDIT_KEY_F10, u"F10")
MSG(STR_EDIT_HELP_TITLE, u"Help                                                      \r\n")
MSG(STR_EDIT_HELP_BLANK, u"                                                          \r\n")
MSG(STR_EDIT_HELP_HEADER, u"Control Key   Function Key   Command                      \r\n")
MSG(STR_EDIT_HELP_DIVIDER, u"-----------   ------------   -----------------            \r\n")
MSG(STR_EDIT_HELP_GO_TO_LINE, u"Ctrl-G        F1             Go To Line                   \r\n")
MSG(STR_EDIT_HELP_SAVE_FILE, u"Ctrl-S        F2             Save File                    \r\n")
MSG(STR_EDIT_HELP_EXIT, u"Ctrl-Q        F3             Exit                         \r\n")
MSG(STR_EDIT_HELP_SEARCH, u"Ctrl-F        F4             Search                       \r\n")
MSG(STR_EDIT_HELP_SEARCH_REPLACE, u"Ctrl-R        F5             Search/Replace               \r\n")
MSG(STR_EDIT_HELP_CUT_LINE, u"Ctrl-K        F6             Cut Line                     \r\n")
MSG(STR_EDIT_HELP_PASTE_LINE, u"Ctrl-U        F7             Paste Line                   \r\n")
MSG(STR_EDIT_HELP_OPEN_FILE, u"Ctrl-O        F8             Open File                    \r\n")
MSG(STR_EDIT_HELP_FILE_TYPE, u"Ctrl-T        F9             File Type                    \r\n")
MSG(STR_EDIT_HELP_EXIT_HELP, u"Use Ctrl-W to exit this help                               \r\n")
// dmpstore, setvar
MSG(STR_GEN_PARAM_CONFLICT, u"%H%s%N: Flags conflict with - '%H%s%N' and '%H%s%N'\r\n")
MSG(STR_GEN_OUT_MEM, u"%H%s%N: Memory allocation was not successful.\r\n")
MSG(STR_GEN_FILE_IS_DIRECTORY, u"%H%s%N: The file '%H%s%N' is a directory.\r\n")
MSG(STR_GEN_FILE_DELETE_FAIL, u"%H%s%N: Cannot delete file - '%H%s%N'\r\n")
MSG(STR_DMPSTORE_SAVE, u"Save variable to file: %H%s%N.\r\n")
MSG(STR_DMPSTORE_LOAD, u"Load and set variables from file: %H%s%N.\r\n")
MSG(STR_DMPSTORE_HEADER_LINE, u"Variable %H%s%N '%H%g%N:%H%s%N' DataSize = 0x%02x\r\n")
MSG(STR_DMPSTORE_DELETE_LINE, u"Delete variable '%H%g%N:%H%s%N': %r\r\n")
MSG(STR_DMPSTORE_DELETE_SFO, u"VariableInfo,\"%s\",\"%g\",\"\",\"\",\"\"\r\n")
MSG(STR_DMPSTORE_LOAD_GEN_FAIL, u"%H%s%N: Failed to set variable %H%s%N: %r.\r\n")
MSG(STR_DMPSTORE_LOAD_BAD_FILE, u"%H%s%N: Incorrect file format.\r\n")
MSG(STR_DMPSTORE_NO_VAR_FOUND, u"%H%s%N: No matching variables found.\r\n")
MSG(STR_DMPSTORE_NO_VAR_FOUND_SFO, u"VariableInfo,\"\",\"\",\"\",\"\",\"\"\r\n")
MSG(STR_DMPSTORE_NO_VAR_FOUND_G, u"%H%s%N: No matching variables found. Guid %g\r\n")
MSG(STR_DMPSTORE_NO_VAR_FOUND_G_SFO, u"VariableInfo,\"\",\"%g\",\"\",\"\",\"\"\r\n")
MSG(STR_DMPSTORE_NO_VAR_FOUND_N, u"%H%s%N: No matching variables found. Name %s\r\n")
MSG(STR_DMPSTORE_NO_VAR_FOUND_N_SFO, u"VariableInfo,\"%s\",\"\",\"\",\"\",\"\"\r\n")
MSG(STR_DMPSTORE_NO_VAR_FOUND_GN, u"%H%s%N: No matching variables found. Guid %g, Name %s\r\n")
MSG(STR_SETVAR_PRINT, u"%g - %s - %04x Bytes\r\n")
MSG(STR_SETVAR_ERROR_GET, u"%H%s%N: Unable to get - %H%g%N - %H%s%N\r\n")
MSG(STR_SETVAR_ERROR_SET, u"%H%s%N: Unable to set - %H%g%N - %H%s%N\r\n")
MSG(STR_SETVAR_ERROR_DPFT, u"%H%s%N: DevicePathFromText conversion was not successful.\r\n")
// Manual pages
MSG(STR_GET_HELP_COMP, u""
    u".TH comp 0 \"Compares the contents of two files on a byte-for-byte basis.\"\r\n"
    u".SH NAME\r\n"
    u"Compares the contents of two files on a byte-for-byte basis.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"COMP file1 file2\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  file1 - The first file to compare.\r\n"
    u"  file2 - The second file to compare.\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  COMP compares two files byte by byte and shows where they differ.\r\n"
    u" \r\n"
    u"  1. Each name is looked for as given, in the current directory and along\r\n"
    u"     the path variable.\r\n"
    u"  2. Files of different sizes are reported as \"Difference # 1: File size\r\n"
    u"     mismatch.\" and not compared further.\r\n"
    u"  3. Each difference is shown with its number, the offset and up to four\r\n"
    u"     bytes of each file, in hexadecimal and as characters. The comparison\r\n"
    u"     stops after the eleventh difference.\r\n"
    u"  4. The last line is \"[no differences encountered]\" or \"[difference(s)\r\n"
    u"     encountered]\".\r\n"
    u".SH EXAMPLES\r\n"
    u" \r\n"
    u"EXAMPLES:\r\n"
    u"  * To compare two files of the current directory:\r\n"
    u"    fs0:\\> comp old.txt new.txt\r\n"
    u" \r\n"
    u"  * To compare a file with its copy on another volume:\r\n"
    u"    fs0:\\> comp fs0:\\efi\\boot\\bootaa64.efi fs1:\\backup\\bootaa64.efi\r\n"
    u".SH RETURNVALUES\r\n"
    u" \r\n"
    u"RETURN VALUES:\r\n"
    u"  SHELL_SUCCESS             The files are identical.\r\n"
    u"  SHELL_INVALID_PARAMETER   A flag was given or the argument count was\r\n"
    u"                            wrong.\r\n"
    u"  SHELL_NOT_FOUND           A file was not found or could not be opened.\r\n"
    u"  SHELL_NOT_EQUAL           The files differ.\r\n")
MSG(STR_GET_HELP_DBLK, u""
    u".TH dblk 0 \"Displays one or more blocks from a block device.\"\r\n"
    u".SH NAME\r\n"
    u"Displays one or more blocks from a block device.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"DBLK device [lba] [blocks]\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  device - The mapping name of a block device, for example blk0 or fs0.\r\n"
    u"  lba    - The first block to show, in hexadecimal (default 0).\r\n"
    u"  blocks - The number of blocks to show, in hexadecimal (default 1); at\r\n"
    u"           most 0x10 (16) blocks are shown.\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  DBLK reads blocks through the device's Block I/O Protocol and shows them\r\n"
    u"  as a hex dump, after a line with the LBA, the size in bytes and the\r\n"
    u"  protocol's address. Sizes and block numbers are hexadecimal; 0 blocks is\r\n"
    u"  refused.\r\n"
    u".SH EXAMPLES\r\n"
    u" \r\n"
    u"EXAMPLES:\r\n"
    u"  * To show the first block of blk0:\r\n"
    u"    fs0:\\> dblk blk0\r\n"
    u" \r\n"
    u"  * To show four blocks from block 0x20 of fs0:\r\n"
    u"    fs0:\\> dblk fs0 20 4\r\n")
MSG(STR_GET_HELP_DMEM, u""
    u".TH dmem 0 \"Displays the contents of system or device memory.\"\r\n"
    u".SH NAME\r\n"
    u"Displays the contents of system or device memory.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"DMEM [-b] [address] [size] [-mmio]\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  -b      - Displays one screen at a time.\r\n"
    u"  address - The first address to show, in hexadecimal (default: the\r\n"
    u"            address of the UEFI System Table).\r\n"
    u"  size    - The number of bytes to show, in hexadecimal (default 0x200).\r\n"
    u"  -mmio   - Reads the range as memory-mapped I/O through the PCI Root\r\n"
    u"            Bridge I/O Protocol.\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  DMEM shows memory as a hex dump of 16 bytes a line, each line with its\r\n"
    u"  address, the bytes in hexadecimal and as characters.\r\n"
    u" \r\n"
    u"  When the address is that of the UEFI System Table (as without any\r\n"
    u"  argument), the dump is followed by the table's header, its console,\r\n"
    u"  runtime and boot services pointers and the addresses of the ACPI, SAL,\r\n"
    u"  MPS and SMBIOS tables that the configuration table holds.\r\n"
    u".SH EXAMPLES\r\n"
    u" \r\n"
    u"EXAMPLES:\r\n"
    u"  * To show the System Table and the addresses of the main tables:\r\n"
    u"    fs0:\\> dmem\r\n"
    u" \r\n"
    u"  * To show 0x20 bytes from address 0x1000:\r\n"
    u"    fs0:\\> dmem 1000 20\r\n"
    u" \r\n"
    u"  * To read 16 bytes of memory-mapped I/O at 0xFE000000:\r\n"
    u"    fs0:\\> dmem FE000000 10 -mmio\r\n")
MSG(STR_GET_HELP_DMPSTORE, u""
    u".TH dmpstore 0 \"Manages all UEFI variables.\"\r\n"
    u".SH NAME\r\n"
    u"Manages all UEFI variables.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"DMPSTORE [-b] [-all | [name] [-guid guid]] [-d] [-sfo]\r\n"
    u"DMPSTORE [-all | [name] [-guid guid]] -s file\r\n"
    u"DMPSTORE [-all | [name] [-guid guid]] -l file\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  -b         - Displays one screen at a time.\r\n"
    u"  -all       - Selects the variables of every vendor GUID.\r\n"
    u"  name       - Selects the variables whose names match; wildcards * ? [ ]\r\n"
    u"               are allowed.\r\n"
    u"  -guid guid - Selects the variables of this vendor GUID, written as\r\n"
    u"               XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX.\r\n"
    u"  -d         - Deletes the selected variables.\r\n"
    u"  -s file    - Saves the selected variables to file.\r\n"
    u"  -l file    - Loads the variables saved in file and sets the selected\r\n"
    u"               ones.\r\n"
    u"  -sfo       - Displays the information in standard-format output.\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  DMPSTORE shows, deletes, saves or loads UEFI variables. Without -all or\r\n"
    u"  -guid only the variables of the global-variable GUID\r\n"
    u"  8BE4DF61-93CA-11D2-AA0D-00E098032B8C are selected, also when loading.\r\n"
    u" \r\n"
    u"  1. Showing prints for each variable a line with its attributes (NV, RT,\r\n"
    u"     BS, HR, AW, AT), GUID, name and data size, then its data as a hex\r\n"
    u"     dump. With -sfo each variable is one VariableInfo record.\r\n"
    u"  2. -s replaces the file with the selected variables; -l reads and checks\r\n"
    u"     the whole file before it sets any variable, so a damaged file sets\r\n"
    u"     none and reports \"Incorrect file format.\"\r\n"
    u"  3. When no variable is selected, \"No matching variables found.\" is\r\n"
    u"     printed. Ctrl-C ends the walk.\r\n"
    u"  4. -all excludes -guid, -s excludes -l, and -s and -l exclude -d and\r\n"
    u"     -sfo.\r\n"
    u".SH EXAMPLES\r\n"
    u" \r\n"
    u"EXAMPLES:\r\n"
    u"  * To show the global variables, and every variable:\r\n"
    u"    fs0:\\> dmpstore\r\n"
    u"    fs0:\\> dmpstore -all -b\r\n"
    u" \r\n"
    u"  * To show the boot options and delete the variable Boot0003:\r\n"
    u"    fs0:\\> dmpstore Boot*\r\n"
    u"    fs0:\\> dmpstore Boot0003 -d\r\n"
    u" \r\n"
    u"  * To save all variables to a file and load them again later:\r\n"
    u"    fs0:\\> dmpstore -all -s vars.bin\r\n"
    u"    fs0:\\> dmpstore -all -l vars.bin\r\n"
    u".SH RETURNVALUES\r\n"
    u" \r\n"
    u"RETURN VALUES:\r\n"
    u"  SHELL_SUCCESS             The action was completed as requested.\r\n"
    u"  SHELL_INVALID_PARAMETER   A flag, a GUID or the argument count was wrong,\r\n"
    u"                            flags conflicted, or the file could not be\r\n"
    u"                            opened or replaced.\r\n"
    u"  SHELL_NOT_READY           The firmware failed to read a variable.\r\n"
    u"  SHELL_DEVICE_ERROR        The firmware or the file reported a device\r\n"
    u"                            error.\r\n"
    u"  SHELL_OUT_OF_RESOURCES    There was not enough memory.\r\n"
    u"  SHELL_VOLUME_CORRUPTED    The file to load is damaged.\r\n"
    u"  SHELL_NOT_FOUND           No variable was selected.\r\n"
    u"  SHELL_ABORTED             The walk was ended by Ctrl-C.\r\n"
    u"  SHELL_SECURITY_VIOLATION  The firmware refused it for security reasons.\r\n")
MSG(STR_GET_HELP_EDIT, u""
    u".TH edit 0 \"Provides a full screen text editor for ASCII or UCS-2 files.\"\r\n"
    u".SH NAME\r\n"
    u"Provides a full screen text editor for ASCII or UCS-2 files.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"EDIT [file]\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  file - The file to edit. Without it the editor opens a new file named\r\n"
    u"         NewFile0.txt (or the first such name not yet taken).\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  EDIT edits one text file on the full screen: a title bar with the file\r\n"
    u"  name, the file type and the state, the text, and a status bar with the\r\n"
    u"  cursor position and the insert or overwrite mode.\r\n"
    u" \r\n"
    u"  Files that start with the UCS-2 byte-order mark are edited as UNICODE,\r\n"
    u"  others as ASCII; the line endings of the file are kept. Commands:\r\n"
    u"    Control Key   Function Key   Command\r\n"
    u"    Ctrl-G        F1             Go To Line\r\n"
    u"    Ctrl-S        F2             Save File\r\n"
    u"    Ctrl-Q        F3             Exit\r\n"
    u"    Ctrl-F        F4             Search\r\n"
    u"    Ctrl-R        F5             Search/Replace\r\n"
    u"    Ctrl-K        F6             Cut Line\r\n"
    u"    Ctrl-U        F7             Paste Line\r\n"
    u"    Ctrl-O        F8             Open File\r\n"
    u"    Ctrl-T        F9, F10        File Type (switches ASCII and UNICODE)\r\n"
    u"    Ctrl-E                       Help (Ctrl-W leaves it)\r\n"
    u" \r\n"
    u"  The cursor keys, Home, End, Page Up and Page Down move; Insert switches\r\n"
    u"  between insert and overwrite. Leaving or opening another file after a\r\n"
    u"  change asks whether to save it first.\r\n"
    u".SH EXAMPLES\r\n"
    u" \r\n"
    u"EXAMPLES:\r\n"
    u"  * To edit the startup script:\r\n"
    u"    fs0:\\> edit startup.nsh\r\n"
    u" \r\n"
    u"  * To start with a new file:\r\n"
    u"    fs0:\\> edit\r\n")
MSG(STR_GET_HELP_EFICOMPRESS, u""
    u".TH eficompress 0 \"Compresses a file using UEFI Compression Algorithm.\"\r\n"
    u".SH NAME\r\n"
    u"Compresses a file using UEFI Compression Algorithm.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"EFICOMPRESS infile outfile\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  infile  - The file to compress.\r\n"
    u"  outfile - The file to write; it is created or overwritten.\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  EFICOMPRESS compresses infile with the UEFI Compression Algorithm and\r\n"
    u"  writes the result to outfile: an 8-byte header with the compressed and\r\n"
    u"  the original size, then the compressed data. EFIDECOMPRESS, or any UEFI\r\n"
    u"  decompressor, restores the original bytes. infile is looked for as given,\r\n"
    u"  in the current directory and along the path variable; directories are\r\n"
    u"  refused.\r\n"
    u".SH EXAMPLES\r\n"
    u" \r\n"
    u"EXAMPLES:\r\n"
    u"  * To compress a driver image:\r\n"
    u"    fs0:\\> eficompress driver.efi driver.cmp\r\n"
    u" \r\n"
    u"  * To compress a file into another volume:\r\n"
    u"    fs0:\\> eficompress fs0:\\logs\\boot.log fs1:\\boot.log.cmp\r\n")
MSG(STR_GET_HELP_EFIDECOMPRESS, u""
    u".TH efidecompress 0 \"Decompresses a file using UEFI Decompression Algorithm.\"\r\n"
    u".SH NAME\r\n"
    u"Decompresses a file using UEFI Decompression Algorithm.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"EFIDECOMPRESS infile outfile\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  infile  - The compressed file.\r\n"
    u"  outfile - The file to write; it is created or overwritten.\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  EFIDECOMPRESS decompresses infile, which must hold data in the UEFI\r\n"
    u"  compressed format (as EFICOMPRESS writes it), through the firmware's\r\n"
    u"  Decompress Protocol and writes the original bytes to outfile. A file that\r\n"
    u"  is not compressed data is refused with \"The file does not appear to be a\r\n"
    u"  compressed file.\" infile is looked for as given, in the current directory\r\n"
    u"  and along the path variable; directories are refused.\r\n"
    u".SH EXAMPLES\r\n"
    u" \r\n"
    u"EXAMPLES:\r\n"
    u"  * To restore a compressed driver image:\r\n"
    u"    fs0:\\> efidecompress driver.cmp driver.efi\r\n"
    u" \r\n"
    u"  * To compress a file and restore it for a check:\r\n"
    u"    fs0:\\> eficompress data.bin data.cmp\r\n"
    u"    fs0:\\> efidecompress data.cmp data.out\r\n"
    u"    fs0:\\> comp data.bin data.out\r\n")
MSG(STR_GET_HELP_HEXEDIT, u""
    u".TH hexedit 0 \"Provides a full screen hex editor for files, block devices, or memory.\"\r\n"
    u".SH NAME\r\n"
    u"Provides a full screen hex editor for files, block devices, or memory.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"HEXEDIT [[-f] filename | -d diskname offset size | -m offset size]\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  -f filename        - Edits the file; -f may be left out.\r\n"
    u"  -d diskname offset size\r\n"
    u"                     - Edits size blocks of the block device diskname\r\n"
    u"                       (a mapping name such as blk0), from block offset.\r\n"
    u"  -m offset size     - Edits size bytes of memory from address offset.\r\n"
    u"  Offsets and sizes are hexadecimal.\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  HEXEDIT shows the bytes 16 a line, with the offset, the bytes in\r\n"
    u"  hexadecimal and the bytes as characters, and edits them in place: typing\r\n"
    u"  hexadecimal digits changes the byte under the cursor, typing after the\r\n"
    u"  last byte appends bytes. Without arguments a new file NewFile0.bin (or\r\n"
    u"  the first such name not yet taken) is edited. Commands:\r\n"
    u"    Control Key   Function Key   Command\r\n"
    u"    Ctrl-G        F1             Go To Offset\r\n"
    u"    Ctrl-S        F2             Save Buffer\r\n"
    u"    Ctrl-Q        F3             Exit\r\n"
    u"    Ctrl-T        F4             Select Start\r\n"
    u"    Ctrl-D        F5             Select End\r\n"
    u"    Ctrl-X        F6             Cut\r\n"
    u"    Ctrl-V        F7             Paste\r\n"
    u"    Ctrl-O        F8             Open File\r\n"
    u"    Ctrl-I        F9             Open Disk\r\n"
    u"    Ctrl-M        F10            Open Memory (Enter does the same)\r\n"
    u"    Ctrl-E                       Help (Ctrl-W leaves it)\r\n"
    u" \r\n"
    u"  The size of a disk or memory buffer must not change. Saving it writes\r\n"
    u"  the bytes back to the blocks or the memory after a warning question.\r\n"
    u".SH EXAMPLES\r\n"
    u" \r\n"
    u"EXAMPLES:\r\n"
    u"  * To edit a file:\r\n"
    u"    fs0:\\> hexedit image.bin\r\n"
    u" \r\n"
    u"  * To edit the first two blocks of blk0:\r\n"
    u"    fs0:\\> hexedit -d blk0 0 2\r\n"
    u" \r\n"
    u"  * To edit 0x100 bytes of memory at 0x80000000:\r\n"
    u"    fs0:\\> hexedit -m 80000000 100\r\n")
MSG(STR_GET_HELP_LOADPCIROM, u""
    u".TH loadpcirom 0 \"Loads a PCI Option ROM.\"\r\n"
    u".SH NAME\r\n"
    u"Loads a PCI Option ROM.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"LOADPCIROM [-nc] romfile [romfile ...]\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  -nc     - Does not connect the drivers to the devices after loading.\r\n"
    u"  romfile - A PCI option ROM file; wildcards are allowed.\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  LOADPCIROM walks the images of each option ROM file and loads and starts\r\n"
    u"  every UEFI boot-service or runtime driver image among them (compressed\r\n"
    u"  images are decompressed first); legacy images are passed over. For each\r\n"
    u"  file it prints \"Image 'file' load result:\" with the status. Afterwards,\r\n"
    u"  unless -nc is given, every handle is connected recursively so that the\r\n"
    u"  new drivers bind to their devices.\r\n"
    u".SH EXAMPLES\r\n"
    u" \r\n"
    u"EXAMPLES:\r\n"
    u"  * To load the drivers of an option ROM and connect them:\r\n"
    u"    fs0:\\> loadpcirom netcard.rom\r\n"
    u" \r\n"
    u"  * To load all ROM files of a directory without connecting:\r\n"
    u"    fs0:\\> loadpcirom -nc fs0:\\roms\\*.rom\r\n")
MSG(STR_GET_HELP_MEMMAP, u""
    u".TH memmap 0 \"Displays the memory map maintained by the UEFI environment.\"\r\n"
    u".SH NAME\r\n"
    u"Displays the memory map maintained by the UEFI environment.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"MEMMAP [-b] [-sfo]\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  -b   - Displays one screen at a time.\r\n"
    u"  -sfo - Displays the information in standard-format output.\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  MEMMAP shows each descriptor of the firmware's memory map on one line:\r\n"
    u"  its type, first and last address, number of 4 KiB pages and attributes.\r\n"
    u"  A summary follows with the pages and bytes of each memory type and the\r\n"
    u"  total memory; reserved, unusable and memory-mapped I/O ranges are not\r\n"
    u"  counted in the total. With -sfo the descriptors are MemoryMap records and\r\n"
    u"  the summary one MemoryMapSummary record of byte counts.\r\n"
    u".SH EXAMPLES\r\n"
    u" \r\n"
    u"EXAMPLES:\r\n"
    u"  * To show the memory map one screen at a time:\r\n"
    u"    fs0:\\> memmap -b\r\n"
    u" \r\n"
    u"  * To save it as standard-format output:\r\n"
    u"    fs0:\\> memmap -sfo > memmap.txt\r\n")
MSG(STR_GET_HELP_MM, u""
    u".TH mm 0 \"Displays or modifies MEM/MMIO/IO/PCI/PCIE address space.\"\r\n"
    u".SH NAME\r\n"
    u"Displays or modifies MEM/MMIO/IO/PCI/PCIE address space.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"MM address [value] [-w 1|2|4|8] [-mem | -mmio | -io | -pci | -pcie] [-n]\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  address - The address, in hexadecimal; it must be a multiple of the\r\n"
    u"            width. PCI addresses are 0x000000ssbbddffrr and PCIE addresses\r\n"
    u"            0x00000ssbbddffrrr (segment, bus, device, function, register).\r\n"
    u"  value   - The value to write, in hexadecimal; it must fit the width.\r\n"
    u"  -w      - The width of one unit in bytes: 1 (default), 2, 4 or 8.\r\n"
    u"  -mem    - System memory (the default).\r\n"
    u"  -mmio   - Memory-mapped I/O.\r\n"
    u"  -io     - I/O ports, 0 to 0xFFFF.\r\n"
    u"  -pci    - PCI configuration space.\r\n"
    u"  -pcie   - PCI Express extended configuration space.\r\n"
    u"  -n      - Does not ask for values: reads or writes one unit only.\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  MM reads or writes units of memory, I/O ports or PCI configuration\r\n"
    u"  space. With a value it writes it once. Without a value it shows the unit\r\n"
    u"  and, unless -n is given or a script is running, asks for a new value:\r\n"
    u"    Enter       keeps the value and goes to the next unit;\r\n"
    u"    a value     (hexadecimal) is written, then the next unit is shown;\r\n"
    u"    . or q      ends.\r\n"
    u"  Only one address space flag may be given.\r\n"
    u".SH EXAMPLES\r\n"
    u" \r\n"
    u"EXAMPLES:\r\n"
    u"  * To change bytes of memory from address 0x1000 interactively:\r\n"
    u"    fs0:\\> mm 1000\r\n"
    u" \r\n"
    u"  * To read the 32-bit vendor and device ID of PCI bus 0, device 1:\r\n"
    u"    fs0:\\> mm 0000010000 -pci -w 4 -n\r\n"
    u" \r\n"
    u"  * To write 0x41 to I/O port 0x3F8:\r\n"
    u"    fs0:\\> mm 3F8 41 -io\r\n")
MSG(STR_GET_HELP_MODE, u""
    u".TH mode 0 \"Displays or changes the console output device mode.\"\r\n"
    u".SH NAME\r\n"
    u"Displays or changes the console output device mode.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"MODE [col row]\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  col - The number of columns of the mode to set.\r\n"
    u"  row - The number of rows of the mode to set.\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  Without arguments MODE lists the text modes of the console output\r\n"
    u"  device, as \"Col nn Row nn\" lines; the current mode is marked with *.\r\n"
    u"  With col and row it sets the first mode that has exactly that many\r\n"
    u"  columns and rows; when there is none, \"No matching mode found to set\" is\r\n"
    u"  printed.\r\n"
    u".SH EXAMPLES\r\n"
    u" \r\n"
    u"EXAMPLES:\r\n"
    u"  * To list the available modes:\r\n"
    u"    fs0:\\> mode\r\n"
    u" \r\n"
    u"  * To switch to 100 columns and 31 rows:\r\n"
    u"    fs0:\\> mode 100 31\r\n"
    u".SH RETURNVALUES\r\n"
    u" \r\n"
    u"RETURN VALUES:\r\n"
    u"  SHELL_SUCCESS             The action was completed as requested.\r\n"
    u"  SHELL_INVALID_PARAMETER   A flag, a number or the argument count was\r\n"
    u"                            wrong, or no such mode could be set.\r\n")
MSG(STR_GET_HELP_PCI, u""
    u".TH pci 0 \"Displays a PCI device list or PCI function configuration space of a device.\"\r\n"
    u".SH NAME\r\n"
    u"Displays a PCI device list or PCI function configuration space of a device.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"PCI [-b] [bus dev [func]] [-s seg] [-i [-_e [capid]]]\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  -b       - Displays one screen at a time.\r\n"
    u"  bus      - The bus number, 0 to FF.\r\n"
    u"  dev      - The device number, 0 to 1F.\r\n"
    u"  func     - The function number, 0 to 7 (default 0).\r\n"
    u"  -s seg   - The segment number (default 0).\r\n"
    u"  -i       - Decodes the configuration space field by field.\r\n"
    u"  -_e      - With -i: decodes the PCI Express extended capability capid,\r\n"
    u"             or all of them when capid is left out. Without -_e the\r\n"
    u"             extended configuration space is shown as a hex dump.\r\n"
    u"  All numbers are hexadecimal.\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  Without bus and dev PCI lists every function that the root bridges\r\n"
    u"  reach, with its segment, bus, device and function numbers, class and\r\n"
    u"  subclass names, vendor ID, device ID and programming interface.\r\n"
    u" \r\n"
    u"  With bus and dev it shows the 256 bytes of that function's configuration\r\n"
    u"  space as a hex dump. -i adds the decoded header (device, PCI-to-PCI\r\n"
    u"  bridge or CardBus bridge), the base address registers with their sizes,\r\n"
    u"  the PCI Express capability and the extended capabilities. Sizing the\r\n"
    u"  base address registers briefly writes to the device.\r\n"
    u".SH EXAMPLES\r\n"
    u" \r\n"
    u"EXAMPLES:\r\n"
    u"  * To list all PCI functions:\r\n"
    u"    fs0:\\> pci -b\r\n"
    u" \r\n"
    u"  * To show bus 0, device 1, function 0 decoded:\r\n"
    u"    fs0:\\> pci 0 1 0 -i\r\n"
    u" \r\n"
    u"  * To decode only the Advanced Error Reporting capability (ID 1):\r\n"
    u"    fs0:\\> pci 0 1 0 -i -_e 1\r\n"
    u".SH RETURNVALUES\r\n"
    u" \r\n"
    u"RETURN VALUES:\r\n"
    u"  SHELL_SUCCESS             The action was completed as requested.\r\n"
    u"  SHELL_INVALID_PARAMETER   A flag or a number was wrong, or the argument\r\n"
    u"                            count was wrong.\r\n"
    u"  SHELL_OUT_OF_RESOURCES    There was not enough memory.\r\n"
    u"  SHELL_NOT_FOUND           No root bridge reaches the given segment and\r\n"
    u"                            bus.\r\n"
    u"  SHELL_ACCESS_DENIED       The configuration space could not be read.\r\n"
    u"  SHELL_ABORTED             The listing was ended by Ctrl-C.\r\n")
MSG(STR_GET_HELP_SERMODE, u""
    u".TH sermode 0 \"Sets serial port attributes.\"\r\n"
    u".SH NAME\r\n"
    u"Sets serial port attributes.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"SERMODE [handle [baudrate parity databits stopbits]]\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  handle   - The serial port's handle number, in hexadecimal.\r\n"
    u"  baudrate - The baud rate, for example 9600 or 115200.\r\n"
    u"  parity   - D (default), N (none), E (even), O (odd), M (mark) or S\r\n"
    u"             (space).\r\n"
    u"  databits - 4, 7 or 8.\r\n"
    u"  stopbits - 0 (default), 1 (one), 2 (two) or 15 (one and a half).\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  Without arguments SERMODE shows every serial port, and with a handle\r\n"
    u"  that port, as \"nn(address) - (baudrate, parity, databits, stopbits)\".\r\n"
    u"  With all five arguments it sets the port's attributes and prints \"Mode\r\n"
    u"  set on handle nn successfully.\" A value that the port does not support\r\n"
    u"  is reported and the port stays as it was.\r\n"
    u".SH EXAMPLES\r\n"
    u" \r\n"
    u"EXAMPLES:\r\n"
    u"  * To show all serial ports:\r\n"
    u"    fs0:\\> sermode\r\n"
    u" \r\n"
    u"  * To set port 3A to 115200 baud, no parity, 8 data bits, 1 stop bit:\r\n"
    u"    fs0:\\> sermode 3A 115200 n 8 1\r\n"
    u" \r\n"
    u"  * To set port 3A to 9600 baud, even parity, 7 bits, 1.5 stop bits:\r\n"
    u"    fs0:\\> sermode 3A 9600 e 7 15\r\n"
    u".SH RETURNVALUES\r\n"
    u" \r\n"
    u"RETURN VALUES:\r\n"
    u"  SHELL_SUCCESS             The action was completed as requested.\r\n"
    u"  SHELL_INVALID_PARAMETER   A flag or a value was wrong, the argument count\r\n"
    u"                            was wrong, or there is no such serial port.\r\n"
    u"  SHELL_UNSUPPORTED         The port does not support the new settings.\r\n"
    u"  SHELL_NOT_FOUND           The given handle is not a serial port.\r\n"
    u"  SHELL_ACCESS_DENIED       The port could not be set.\r\n")
MSG(STR_GET_HELP_SETSIZE, u""
    u".TH setsize 0 \"Adjusts the size of a file.\"\r\n"
    u".SH NAME\r\n"
    u"Adjusts the size of a file.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"SETSIZE size file [file ...]\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  size - The new size in bytes: decimal, or hexadecimal with 0x.\r\n"
    u"  file - A file to change; a file that does not exist is created.\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  SETSIZE sets the size of each file in turn, truncating it or extending\r\n"
    u"  it, and prints \"Size changed on 'file'.\" The first file that fails ends\r\n"
    u"  the command; the files after it are not touched.\r\n"
    u" \r\n"
    u"  For example, \"setsize 0 a.txt b.txt\" empties both files, and \"setsize\r\n"
    u"  1024 new.bin\" creates new.bin with 1024 bytes.\r\n"
    u".SH RETURNVALUES\r\n"
    u" \r\n"
    u"RETURN VALUES:\r\n"
    u"  SHELL_SUCCESS             The action was completed as requested.\r\n"
    u"  SHELL_INVALID_PARAMETER   A flag or the size was wrong, a file could not\r\n"
    u"                            be opened, or its size could not be changed.\r\n"
    u"  SHELL_VOLUME_FULL         The volume is full.\r\n")
MSG(STR_GET_HELP_SETVAR, u""
    u".TH setvar 0 \"Displays or modifies a UEFI variable.\"\r\n"
    u".SH NAME\r\n"
    u"Displays or modifies a UEFI variable.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"SETVAR variable [-guid guid] [-bs] [-rt] [-nv] [=data]\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  variable   - The name of the UEFI variable.\r\n"
    u"  -guid guid - The vendor GUID, as XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX\r\n"
    u"               (default: the global-variable GUID).\r\n"
    u"  -bs        - A new variable is accessible at boot-service time.\r\n"
    u"  -rt        - A new variable is accessible at runtime (and at\r\n"
    u"               boot-service time).\r\n"
    u"  -nv        - A new variable is non-volatile.\r\n"
    u"  =data      - The new data, in one of these forms:\r\n"
    u"               =0A0B0C     bytes, two hexadecimal digits each;\r\n"
    u"               =\"text\"     ASCII characters, without a terminator;\r\n"
    u"               =L\"text\"    UCS-2 characters, without a terminator;\r\n"
    u"               =--path     a device path in text form;\r\n"
    u"               =           nothing: deletes the variable.\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  Without data SETVAR shows the variable as \"guid - name - nnnn Bytes\"\r\n"
    u"  and its data in hexadecimal. With data it writes the variable. An\r\n"
    u"  existing variable keeps its attributes, and -bs, -rt and -nv are then\r\n"
    u"  ignored; they apply only to a new variable.\r\n"
    u" \r\n"
    u"  For example, \"setvar Test -nv -bs =0102\" creates a non-volatile variable\r\n"
    u"  Test with two bytes, \"setvar Test\" shows it, and \"setvar Test =\" deletes\r\n"
    u"  it.\r\n"
    u".SH RETURNVALUES\r\n"
    u" \r\n"
    u"RETURN VALUES:\r\n"
    u"  SHELL_SUCCESS             The action was completed as requested.\r\n"
    u"  SHELL_INVALID_PARAMETER   A flag, the GUID, the data or the argument count\r\n"
    u"                            was wrong.\r\n"
    u"  SHELL_OUT_OF_RESOURCES    There was not enough memory.\r\n"
    u"  SHELL_ACCESS_DENIED       The variable could not be read or written.\r\n")
MSG(STR_GET_HELP_SMBIOSVIEW, u""
    u".TH smbiosview 0 \"Displays SMBIOS information.\"\r\n"
    u".SH NAME\r\n"
    u"Displays SMBIOS information.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"SMBIOSVIEW [-b] [-t type | -h handle | -s | -a]\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  -b        - Displays one screen at a time.\r\n"
    u"  -t type   - Shows only the structures of this type.\r\n"
    u"  -h handle - Shows only the structure with this handle.\r\n"
    u"  -s        - Shows the entry point and a statistics list of all\r\n"
    u"              structures.\r\n"
    u"  -a        - Shows everything in full detail; later runs keep this level.\r\n"
    u"  type and handle are decimal, or hexadecimal with 0x.\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  SMBIOSVIEW shows the firmware's SMBIOS tables: the entry point, then each\r\n"
    u"  structure as a hex dump followed by its fields decoded. When the firmware\r\n"
    u"  has both a 32-bit and a 64-bit (SMBIOS 3) table, both are shown, the\r\n"
    u"  32-bit one first. Only one of -t, -h, -s and -a may be given.\r\n"
    u" \r\n"
    u"  For example, \"smbiosview -t 4\" shows the processor structures, and\r\n"
    u"  \"smbiosview -h 0x20\" the structure with handle 0x20.\r\n"
    u".SH RETURNVALUES\r\n"
    u" \r\n"
    u"RETURN VALUES:\r\n"
    u"  SHELL_SUCCESS             The action was completed as requested.\r\n"
    u"  SHELL_INVALID_PARAMETER   A flag or the argument count was wrong, or flags\r\n"
    u"                            conflicted.\r\n"
    u"  SHELL_NOT_FOUND           No SMBIOS table was found or it is damaged, or\r\n"
    u"                            the display was ended by Ctrl-C.\r\n")
// memmap
MSG(STR_MEMMAP_GET_FAILED, u"%H%s%N: Unable to get memory map\r\n")
MSG(STR_MEMMAP_LIST_HEADER, u"Type       Start            End              # Pages          Attributes\r\n")
MSG(STR_MEMMAP_LIST_ITEM, u"% -10s %016LX-%016LX %016LX %016LX\r\n")
MSG(STR_MEMMAP_LIST_ITEM_SFO, u"MemoryMap,\"%s\",\"%LX\",\"%LX\",\"%LX\",\"%LX\"\r\n")
MSG(STR_MEMMAP_LIST_SUMM, u" \r\n  Reserved  : %,14ld Pages (%,ld Bytes)\r\n  LoaderCode: %,14ld Pages (%,ld Bytes)\r\n  LoaderData: %,14ld Pages (%,ld Bytes)\r\n  BS_Code   : %,14ld Pages (%,ld Bytes)\r\n  BS_Data   : %,14ld Pages (%,ld Bytes)\r\n  RT_Code   : %,14ld Pages (%,ld Bytes)\r\n  RT_Data   : %,14ld Pages (%,ld Bytes)\r\n  ACPI_Recl : %,14ld Pages (%,ld Bytes)\r\n  ACPI_NVS  : %,14ld Pages (%,ld Bytes)\r\n  MMIO      : %,14ld Pages (%,ld Bytes)\r\n  MMIO_Port : %,14ld Pages (%,ld Bytes)\r\n  PalCode   : %,14ld Pages (%,ld Bytes)\r\n  Available : %,14ld Pages (%,ld Bytes)\r\n  Persistent: %,14ld Pages (%,ld Bytes)\r\n              -------------- \r\nTotal Memory: %,14ld MB (%,ld Bytes)\r\n")
MSG(STR_MEMMAP_LIST_SUMM_SFO, u"MemoryMapSummary,\"%Ld\",\"%Ld\",\"%Ld\",\"%Ld\",\"%Ld\",\"%Ld\",\"%Ld\",\"%Ld\",\"%Ld\",\"%Ld\",\"%Ld\",\"%Ld\",\"%Ld\",\"%Ld\",\"%Ld\",\"%Ld\"\r\n")
// comp
MSG(STR_COMP_FILE_NOT_FOUND, u"%H%s%N: File not found - '%H%s%N'\r\n")
MSG(STR_COMP_FILE_OPEN_FAIL, u"%H%s%N: Cannot open file - '%H%s%N'\r\n")
MSG(STR_COMP_READ_FAIL, u"%H%s%N: Read file error - '%H%s%N'\r\n")
MSG(STR_COMP_HEADER, u"Compare %s to %s.\r\n")
MSG(STR_COMP_SIZE_FAIL, u"Difference # 1: File size mismatch.\r\n")
MSG(STR_COMP_SPOT_FAIL4, u"Difference #% 2d:\r\nFile1: %s\r\n  %08x: %02x %02x %02x %02x                      *%c%c%c%c*\r\nFile2: %s\r\n  %08x: %02x %02x %02x %02x                      *%c%c%c%c*\r\n")
MSG(STR_COMP_SPOT_FAIL3, u"Difference #% 2d:\r\nFile1: %s\r\n  %08x: %02x %02x %02x                         *%c%c%c*\r\nFile2: %s\r\n  %08x: %02x %02x %02x                         *%c%c%c*\r\n")
MSG(STR_COMP_SPOT_FAIL2, u"Difference #% 2d:\r\nFile1: %s\r\n  %08x: %02x %02x                            *%c%c*\r\nFile2: %s\r\n  %08x: %02x %02x                            *%c%c*\r\n")
MSG(STR_COMP_SPOT_FAIL1, u"Difference #% 2d:\r\nFile1: %s\r\n  %08x: %02x                               *%c*\r\nFile2: %s\r\n  %08x: %02x                               *%c*\r\n")
MSG(STR_COMP_FOOTER_PASS, u"[no differences encountered]\r\n")
MSG(STR_COMP_FOOTER_FAIL, u"[difference(s) encountered] \r\n")
// setsize
MSG(STR_SETSIZE_NO_SIZE, u"%H%s%N: A valid size must be specified\r\n")
MSG(STR_SETSIZE_NO_FILE, u"%H%s%N: File not specified\r\n")
MSG(STR_SETSIZE_FILE_OPEN_FAIL, u"%H%s%N: Cannot open file - '%H%s%N'\r\n")
MSG(STR_SETSIZE_VOLUME_FULL, u"%H%s%N: The volume is full\r\n")
MSG(STR_SETSIZE_CHANGED, u"Size changed on '%B%s%N'.\r\n")
MSG(STR_SETSIZE_FAILED, u"%H%s%N: Unable to change size on '%B%s%N'\r\n")
// mode
MSG(STR_MODE_LIST_HEAD, u"Available modes for console output device.\r\n")
MSG(STR_MODE_LIST_ITEM, u"  Col % 5d Row % 5d  %c\r\n")
MSG(STR_MODE_SET_FAIL, u"%H%s%N: Unable to change the mode.\r\n")
MSG(STR_MODE_NO_MATCH, u"%H%s%N: No matching mode found to set\r\n")
// dblk
MSG(STR_DBLK_NO_PROTOCOL, u"%H%s%N: Mapped device '%B%s%N' does not have protocol %B%s%N\r\n")
MSG(STR_DBLK_BLOCK_SIZE, u"  BlockSize: 0x%08x, BlockCount: 0x%08x\r\n")
MSG(STR_DBLK_HEADER, u"LBA %016LX Size %08x bytes BlkIo %0x\r\n")
MSG(STR_DBLK_READ_FAIL, u"%H%s%N: Read file error - '%H%s%N'\r\n")
// sermode
MSG(STR_SERMODE_NO_FOUND, u"%H%s%N: No serial ports found.\r\n")
MSG(STR_SERMODE_NOT_FOUND, u"%H%s%N: No serial port or specified serial port found.\r\n")
MSG(STR_SERMODE_DISPLAY, u"%x(%08x) - (%ld, %c, %d, %s)\r\n")
MSG(STR_SERMODE_SET_DONE, u"Mode set on handle %H%02x%N successfully.\r\n")
MSG(STR_SERMODE_SET_UNSUPPORTED, u"%H%s%N: One or more of the new settings is not supported on handle %H%02x%N.\r\n")
MSG(STR_SERMODE_SET_DEV_ERROR, u"%H%s%N: The serial device on handle %H%02x%N is not functioning correctly.\r\n")
MSG(STR_SERMODE_SET_FAIL, u"%H%s%N: Mode change on handle %H%02x%N was not successful.\r\n")
// loadpcirom
MSG(STR_LOADPCIROM_FILE_OPEN_FAIL, u"%H%s%N: Cannot open file - '%H%s%N'\r\n")
MSG(STR_LOADPCIROM_NO_FILE, u"%H%s%N: File not specified\r\n")
MSG(STR_LOADPCIROM_NO_DIRS, u"%H%s%N: Directories are not permitted - '%H%s%N'\r\n")
MSG(STR_LOADPCIROM_NO_MEMORY, u"%H%s%N: Memory allocation was not successful.\r\n")
MSG(STR_LOADPCIROM_READ_FAIL, u"%H%s%N: Read file error - '%H%s%N'\r\n")
MSG(STR_LOADPCIROM_LOAD_RESULT, u"Image '%B%s%N' load result: %r\r\n")
MSG(STR_LOADPCIROM_CORRUPT, u"%H%s%N: File '%B%s%N' Image %d is corrupt.\r\n")
MSG(STR_LOADPCIROM_LOAD_FAIL, u"%H%s%N: File '%B%s%N' Image %d unable to load.\r\n")
MSG(STR_LOADPCIROM_START_FAIL, u"%H%s%N: File '%B%s%N' Image %d unable to start.\r\n")
// dmem
MSG(STR_DMEM_NO_ROOT_BRIDGE, u"%H%s%N: Protocol - PciRootBridgeIo not found.\r\n")
MSG(STR_DMEM_MMIO_FAIL, u"%H%s%N: Problem accessing the data using Protocol - PciRootBridgeIo\r\n")
MSG(STR_DMEM_MMIO_HEADER, u"Memory Mapped IO Address %016LX %X Bytes\r\n")
MSG(STR_DMEM_HEADER, u"Memory Address %016LX %X Bytes\r\n")
MSG(STR_DMEM_SYSTEM_TABLE, u"\r\nValid EFI Header at Address %016Lx\r\n---------------------------------------------\r\nSystem: Table Structure size %08x revision %08x\r\nConIn (%016LX) ConOut (%016LX) StdErr (%016LX)\r\nRuntime Services %016LX\r\nBoot Services    %016LX\r\nSAL System Table %016LX\r\nACPI Table       %016LX\r\nACPI 2.0 Table   %016LX\r\nMPS Table        %016LX\r\nSMBIOS Table     %016LX\r\n")
MSG(STR_DMEM_OUT_OF_MAP, u"%H%s%N: Address range %016LX-%016LX is not in the memory map.\r\n")
// mm
MSG(STR_MM_BAD_VALUE, u"%H%s%N: Bad value - '%H%s%N' for flag - '%H%s%N'\r\n")
MSG(STR_MM_NOT_ALIGNED, u"%H%s%N: Address parameter %016LX is not aligned.\r\n")
MSG(STR_MM_IO_RANGE, u"%H%s%N: IO address out of range 0 - 0xFFFF\r\n")
MSG(STR_MM_IO_END, u"%H%s%N: IO address out of range\r\n")
MSG(STR_MM_NO_ROOT_BRIDGE, u"%H%s%N: Protocol - PciRootBridgeIo not found.\r\n")
MSG(STR_MM_NOT_PCI_ADDRESS, u"%H%s%N: Address parameter %016LX is not a valid PCI/PCIE address.\r\n")
MSG(STR_MM_MEM, u"%HMEM%N")
MSG(STR_MM_MMIO, u"%HMMIO%N")
MSG(STR_MM_IO, u"%HIO%N")
MSG(STR_MM_PCI, u"%HPCI%N")
MSG(STR_MM_PCIE, u"%HPCIE%N")
MSG(STR_MM_ADDRESS, u"  0x%016lx : ")
MSG(STR_MM_VALUE, u"0x%0*lx")
MSG(STR_MM_PROMPT, u" > ")
MSG(STR_MM_NEW_LINE, u"\r\n")
MSG(STR_MM_BAD_INPUT, u"%H%s%N: Input had incorrect format\r\n")
MSG(STR_MM_OUT_OF_MAP, u"%H%s%N: Address %016LX is not in the memory map.\r\n")
