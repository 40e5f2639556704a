@echo -off
set count 0
goto forward
echo skipped
:forward
echo at-forward
if %count% == 0 then
  set count 1
  goto back
endif
echo end
goto out
:back
echo at-back
goto forward
:out
