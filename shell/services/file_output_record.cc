// A redirection's output target: every operation passes to the file it
// wraps, and the first failed write (or flush) is kept, so that output lost
// on the way (a full volume, a variable store that refuses the value) is
// reported when the command is done, whoever wrote it.
#include "firmware/runtime/image.h"
#include "shell/services/file_object.h"

namespace {

struct OutputRecord {
  WrappingFile Base;  // Wrapped owned
  EFI_STATUS FirstFailure;
};

OutputRecord *RecordOf(EFI_FILE_PROTOCOL *This) { return FileObjectFrom<OutputRecord>(This); }
EFI_FILE_PROTOCOL *WrappedOf(EFI_FILE_PROTOCOL *This) { return RecordOf(This)->Base.Wrapped; }

EFI_STATUS Keep(EFI_FILE_PROTOCOL *This, EFI_STATUS Status) {
  OutputRecord *record = RecordOf(This);
  if (EFI_ERROR(Status) && !EFI_ERROR(record->FirstFailure)) record->FirstFailure = Status;
  return Status;
}

EFI_STATUS EFIAPI RecordClose(EFI_FILE_PROTOCOL *This) {
  EFI_STATUS status = CloseFileHandle(WrappedOf(This));
  rt::Free(RecordOf(This));
  return status;
}

EFI_STATUS EFIAPI RecordDelete(EFI_FILE_PROTOCOL *This) {
  EFI_FILE_PROTOCOL *w = WrappedOf(This);
  EFI_STATUS status = w->Delete(w);
  rt::Free(RecordOf(This));
  return status;
}

EFI_STATUS EFIAPI RecordWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  EFI_FILE_PROTOCOL *w = WrappedOf(This);
  return Keep(This, w->Write(w, BufferSize, Buffer));
}

EFI_STATUS EFIAPI RecordFlush(EFI_FILE_PROTOCOL *This) { return Keep(This, PassFlush(This)); }

}  // namespace

EFI_FILE_PROTOCOL *CreateOutputRecord(EFI_FILE_PROTOCOL *Wrapped) {
  if (!Wrapped) return nullptr;
  auto *record = static_cast<OutputRecord *>(rt::AllocateZero(sizeof(OutputRecord)));
  if (!record) return nullptr;
  record->Base.Protocol = {EFI_FILE_PROTOCOL_REVISION, PassOpen, RecordClose, RecordDelete, PassRead,
                           RecordWrite, PassGetPosition, PassSetPosition, PassGetInfo, PassSetInfo,
                           RecordFlush, nullptr, nullptr, nullptr, nullptr};
  record->Base.Wrapped = Wrapped;
  record->FirstFailure = EFI_SUCCESS;
  return &record->Base.Protocol;
}

EFI_STATUS GetOutputRecordFailure(const EFI_FILE_PROTOCOL *File) {
  if (!File || File->Close != RecordClose) return EFI_SUCCESS;
  return reinterpret_cast<const OutputRecord *>(File)->FirstFailure;
}
