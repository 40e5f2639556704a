# Where U-Boot placed its table in memory.
s/^(Table Address: +)0x[0-9A-F]+$/\10xADDRESS/
s/,Addr=0x[0-9A-F]+$/,Addr=0xADDRESS/
