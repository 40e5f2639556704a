@echo -off
for %i run (1 100000)
  echo line %i
endfor
