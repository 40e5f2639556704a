// Walking and owning the file lists of OpenMatchingFiles and FindFilesInDir.
#pragma once
#include "firmware/shell.h"
#include "shell/services/shell_protocol.h"

// The entry whose Link is Link (the link is the entry's first member).
inline EFI_SHELL_FILE_INFO *FileListEntry(EFI_LIST_ENTRY *Link) { return reinterpret_cast<EFI_SHELL_FILE_INFO *>(Link); }

// Holds a file list (or null) and frees it with FreeFileList, closing the
// entries' handles, when it goes out of scope.
struct OwnedFileList {
  EFI_SHELL_FILE_INFO *List = nullptr;
  OwnedFileList() = default;
  OwnedFileList(const OwnedFileList &) = delete;
  OwnedFileList &operator=(const OwnedFileList &) = delete;
  ~OwnedFileList() {
    if (List) FreeFileList(&List);
  }
};
