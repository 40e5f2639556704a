@echo -off
for %i run (1 100000)
  set -v v %i
  if %v% gt 5 then
    echo %i > nul
  endif
endfor
