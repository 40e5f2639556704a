@echo -off
# 300000 lines of "echo a": about 20 MiB loaded, more than the machine has.
for %a run (1 300000)
  echo echo a
endfor
