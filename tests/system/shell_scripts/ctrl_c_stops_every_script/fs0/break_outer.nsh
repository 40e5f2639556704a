@echo -off
echo outer-start
break_inner.nsh
echo outer-after-inner
