// RunPipedCommand between two registered commands over the counted pool:
// each allocation it and the two command lines make fails in turn; the pipe
// stage is always unhooked and every block freed, and when both sides ran the
// right one read what the left one wrote.
#include <gtest/gtest.h>

#include <string>

#include "firmware/runtime/image.h"
#include "firmware/shell.h"
#include "firmware/shell_parameters.h"
#include "firmware/simple_text.h"
#include "firmware/system_table.h"
#include "shell/core/command_line.h"
#include "shell/core/command_registry.h"
#include "shell/core/line_scratch.h"
#include "shell/core/shell_state.h"
#include "unit/common/pool_fixture.h"

namespace {
int gLeftRuns, gRightRuns;
std::u16string gRead;

// The innermost pipe stage: where the running side writes and reads.
PipeStage *TopStage() {
  return IsListEmpty(&ShellState.PipeStack) ? nullptr : LIST_RECORD(ShellState.PipeStack.Next, PipeStage, Link);
}

SHELL_STATUS Left(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  ++gLeftRuns;
  PipeStage *stage = TopStage();
  if (!stage || !stage->Output) return SHELL_DEVICE_ERROR;
  CHAR16 text[] = u"piped";
  UINTN size = sizeof text - sizeof(CHAR16);
  return EFI_ERROR(stage->Output->Write(stage->Output, &size, text)) ? SHELL_DEVICE_ERROR : SHELL_SUCCESS;
}

SHELL_STATUS Right(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  ++gRightRuns;
  PipeStage *stage = TopStage();
  if (!stage || !stage->Input) return SHELL_DEVICE_ERROR;
  CHAR16 text[16] = {};
  UINTN size = sizeof text - sizeof(CHAR16);
  if (EFI_ERROR(stage->Input->Read(stage->Input, &size, text))) return SHELL_DEVICE_ERROR;
  gRead.assign(text, size / sizeof(CHAR16));
  return SHELL_SUCCESS;
}

// Console wrappers are installed on handles of their own.
char gWrapperHandle;
EFI_STATUS EFIAPI Install(EFI_HANDLE *Handle, EFI_GUID *, EFI_INTERFACE_TYPE, VOID *) {
  if (!*Handle) *Handle = &gWrapperHandle;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Uninstall(EFI_HANDLE, EFI_GUID *, VOID *) { return EFI_SUCCESS; }
// No HII: messages print nothing.
EFI_STATUS EFIAPI LocateProtocol(EFI_GUID *, VOID *, VOID **) { return EFI_NOT_FOUND; }

TEST(CorePipe, EveryFailedAllocationUnhooksTheStageAndFrees) {
  ShellStateRecord saved = ShellState;
  EFI_SHELL_PROTOCOL shell{};
  EFI_SHELL_PARAMETERS_PROTOCOL parameters{};
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL conIn{};
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL conOut{};
  EFI_SYSTEM_TABLE system{};
  system.ConIn = &conIn;
  system.ConOut = &conOut;
  EFI_SYSTEM_TABLE *savedSystem = rt::gST;
  rt::gST = &system;
  bool reachedEnd = false;
  for (long k = 0; !reachedEnd && k < 200; ++k) {
    pool_fixture::Scope pool;
    EFI_BOOT_SERVICES bs = *pool_fixture::Table();
    bs.InstallProtocolInterface = Install;
    bs.UninstallProtocolInterface = Uninstall;
    bs.LocateProtocol = LocateProtocol;
    rt::gBS = &bs;
    ShellState = ShellStateRecord{};
    ShellState.ShellProtocol = &shell;
    ShellState.ShellParameters = &parameters;
    InitListOnce(&ShellState.PipeStack);
    ASSERT_EQ(RegisterCommand(u"left", Left, nullptr, 0, nullptr, FALSE, nullptr, 0), EFI_SUCCESS);
    ASSERT_EQ(RegisterCommand(u"right", Right, nullptr, 0, nullptr, FALSE, nullptr, 0), EFI_SUCCESS);
    gLeftRuns = gRightRuns = 0;
    gRead.clear();
    pool.FailAfter(k);
    EFI_STATUS status = RunPipedCommand(u" left | right ", nullptr);
    reachedEnd = pool_fixture::Pool().FailAt >= 0;
    pool_fixture::Pool().FailAt = -1;
    EXPECT_TRUE(IsListEmpty(&ShellState.PipeStack)) << "allocation " << k;
    if (reachedEnd) {
      EXPECT_EQ(status, EFI_SUCCESS);
      EXPECT_EQ(gLeftRuns, 1);
      EXPECT_EQ(gRightRuns, 1);
      EXPECT_EQ(gRead, u"\uFEFFpiped");  // the memory file starts with its byte-order mark
    } else if (EFI_ERROR(status)) {
      EXPECT_EQ(status, EFI_OUT_OF_RESOURCES) << "allocation " << k;
      EXPECT_EQ(gRightRuns, 0) << "allocation " << k;
    }
    FreeCommandRegistry();
    InitListOnce(&ShellState.FreeLaterList);
    FreeLaterRelease(&ShellState.FreeLaterList);
    FreeLineScratch();
    EXPECT_EQ(pool.Leaked(), 0) << "allocation " << k;
  }
  EXPECT_TRUE(reachedEnd);
  ShellState = saved;
  rt::gST = savedSystem;
}
}  // namespace
