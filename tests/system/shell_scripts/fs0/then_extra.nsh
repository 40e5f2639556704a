@echo -off
if 1 eq 1 then junk
endif
