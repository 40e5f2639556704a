@echo -off
fs1:\tests\app_shellapi.efi script
