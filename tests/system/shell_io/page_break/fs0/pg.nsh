@echo -off
alias -b
echo not reached
