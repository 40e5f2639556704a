@echo -off
echo start
goto nowhere
echo not-reached
