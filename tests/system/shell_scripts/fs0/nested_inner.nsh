echo inner %0 %1 %2
