// An owning shell file handle: closes it (CloseFile) when it goes out of
// scope, unless release() handed it on.
//
//   OwnedFileHandle file;
//   EFI_STATUS status = OpenFileByName(Name, file.Out(), EFI_FILE_MODE_READ);
//   if (EFI_ERROR(status)) return status;
//   ...                                  // every early return closes it
//   return DeleteFile(file.release());   // DeleteFile closes it instead
#pragma once
#include "firmware/shell.h"
#include "shell/services/shell_protocol.h"

class OwnedFileHandle {
public:
  OwnedFileHandle() = default;
  explicit OwnedFileHandle(SHELL_FILE_HANDLE Handle) : Handle_(Handle) {}
  OwnedFileHandle(const OwnedFileHandle &) = delete;
  OwnedFileHandle &operator=(const OwnedFileHandle &) = delete;
  ~OwnedFileHandle() {
    if (Handle_) CloseFile(Handle_);
  }

  // Where an open stores the handle (the one held before is closed).
  SHELL_FILE_HANDLE *Out() {
    reset();
    return &Handle_;
  }
  SHELL_FILE_HANDLE get() const { return Handle_; }
  explicit operator bool() const { return Handle_ != nullptr; }
  // Hands the handle on: the caller closes (or deletes) it now.
  SHELL_FILE_HANDLE release() {
    SHELL_FILE_HANDLE h = Handle_;
    Handle_ = nullptr;
    return h;
  }
  void reset() {
    if (Handle_) CloseFile(Handle_);
    Handle_ = nullptr;
  }

private:
  SHELL_FILE_HANDLE Handle_ = nullptr;
};
