@echo -off
if 10 gt 9 then
  echo numbers-gt
endif
if /s 10 gt 9 then
  echo wrong
else
  echo strings-not-gt
endif
if 0x10 eq 16 then
  echo hex-eq
endif
if -1 lt 0 then
  echo neg-lt
endif
if -1 ult 0 then
  echo wrong
else
  echo neg-not-ult
endif
if /i XYZ eq xyz then
  echo ignore-case
endif
if XYZ eq xyz then
  echo wrong
endif
if not exist fs0:\nothere.txt then
  echo not-exist
endif
if exist(fs0:\cond.nsh) then
  echo exist-paren
endif
if exist fs0:\c*.nsh then
  echo exist-wild
endif
if isint(0x1F) and isint(12) then
  echo isint
endif
if available(cond.nsh) then
  echo available
endif
if not profile(NoSuchProfile) then
  echo profile
endif
nosuchcommand
if %lasterror% == efierror(0xE) then
  echo efierror
endif
if 1 eq 2 and 1 eq 1 or 1 eq 1 then
  echo wrong
else
  echo left-to-right
endif
if 1 eq 1 then
  if 1 eq 2 then
    echo wrong
  else
    echo nested-else
  endif
endif
echo done
