// Quiet tree delete over the shell's file layer.
#include "shell/commands/files/file_tree_delete.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/shell.h"
#include "shell/services/file_handles.h"
#include "shell/services/mapping.h"
#include "shell/services/shell_protocol.h"

EFI_STATUS DeleteTree(const CHAR16 *Name) {
  SHELL_FILE_HANDLE handle = nullptr;
  EFI_STATUS status = OpenFileByName(Name, &handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  if (EFI_ERROR(status)) return status;
  if (IsDirectoryHandle(static_cast<EFI_FILE_PROTOCOL *>(handle)) == EFI_SUCCESS) {
    EFI_SHELL_FILE_INFO *children = nullptr;
    status = FindFilesInDir(handle, &children);
    if (children) {
      for (EFI_LIST_ENTRY *link = children->Link.ForwardLink; link != &children->Link && !EFI_ERROR(status);
           link = link->ForwardLink) {
        auto *child = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
        if (!IsDotName(child->FileName)) status = DeleteTree(child->FullName);
      }
      FreeFileList(&children);
    }
    if (EFI_ERROR(status)) {
      CloseFile(handle);
      return status;
    }
  }
  status = DeleteFile(handle);
  return status == EFI_WARN_DELETE_FAILURE ? EFI_ACCESS_DENIED : status;
}
