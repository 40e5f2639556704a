@echo -off
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
if 1 eq 1 then
echo deep-inside
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
echo deep-done
