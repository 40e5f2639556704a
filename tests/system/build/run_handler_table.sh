#!/usr/bin/env bash
# The handler table generator (cmake/linked_commands.cmake) on a small tree:
# the handler of a listed command in the recognised form is linked; every
# other form of a handler under shell/commands/ stops the build.
set -u
root=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/shell/core" "$work/shell/commands/system"
cp "$root/shell/core/command_handlers.h" "$work/shell/core/"

# want|definition (\n: a line break)
cases=(
  'ok|SHELL_STATUS ShellCommandRunSet(EFI_HANDLE, EFI_SYSTEM_TABLE *) {'
  'ok|// SHELL_STATUS ShellCommandRunSet(...) is defined below\nSHELL_STATUS ShellCommandRunSet(EFI_HANDLE, EFI_SYSTEM_TABLE *) {'
  'fail|static SHELL_STATUS ShellCommandRunSet(EFI_HANDLE, EFI_SYSTEM_TABLE *) {'
  'fail|  SHELL_STATUS ShellCommandRunSet(EFI_HANDLE, EFI_SYSTEM_TABLE *) {'
  'fail|SHELL_STATUS\nShellCommandRunSet(EFI_HANDLE, EFI_SYSTEM_TABLE *) {'
  'fail|SHELL_STATUS ShellCommandRunSet (EFI_HANDLE, EFI_SYSTEM_TABLE *) {'
  'fail|extern "C" SHELL_STATUS ShellCommandRunSet(EFI_HANDLE, EFI_SYSTEM_TABLE *) {'
  'fail|SHELL_STATUS ShellCommandRunSett(EFI_HANDLE, EFI_SYSTEM_TABLE *) {'
)
passed=0 failed=0
for c in "${cases[@]}"; do
  want=${c%%|*} definition=${c#*|}
  printf '%b\n  return SHELL_SUCCESS;\n}\n' "$definition" >"$work/shell/commands/system/set_command.cc"
  rm -f "$work/out.inc"
  if cmake -DSOURCE_DIR="$work" -DOUTPUT="$work/out.inc" -P "$root/cmake/linked_commands.cmake" \
       >"$work/log" 2>&1; then
    got=ok
    grep -qx '#define SHELL_LINKED_HANDLER_Set ShellCommandRunSet' "$work/out.inc" || got=unlinked
  else
    got=fail
    grep -q 'set_command.cc' "$work/log" || got=fail-without-file-name
  fi
  if [ "$got" = "$want" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: '$definition': want $want, got $got"
    cat "$work/log"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
