@echo -off
for %ab in x
endfor
