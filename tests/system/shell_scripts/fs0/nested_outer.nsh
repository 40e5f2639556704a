@echo -off
echo outer %1
nested_inner.nsh in1 "in 2"
echo outer-after-inner %1
