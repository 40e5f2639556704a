@echo -off
echo level
self.nsh
