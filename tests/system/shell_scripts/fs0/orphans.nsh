@echo -off
else
