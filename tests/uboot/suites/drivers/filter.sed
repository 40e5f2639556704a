# Addresses and sizes that move with the images: handle values, loaded-image
# fields, text-output interfaces and load addresses.
s/^([0-9A-F]{2,}): [0-9A-F]+$/\1: ADDR/
s/((ParentHandle|SystemTable|DeviceHandle|FilePath|ImageBase|ImageSize|Unload)\.*: )[0-9A-F]+/\1ADDR/
s/(Address: )[0-9A-F]+/\1ADDR/g
s/^(Handle [0-9A-F]+ \()[0-9A-F]+\)$/\1ADDR)/
s/( loaded at )[0-9A-F]+ /\1ADDR /
