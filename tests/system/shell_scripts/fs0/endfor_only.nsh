@echo -off
endfor
