# U-Boot's FAT gives odd dates (the real one for the files mtools wrote,
# 00/00/1980 for its own): ls's date and time columns are masked.
s#^[0-9]{2}/[0-9]{2}/[0-9]{4}  [0-9]{2}:[0-9]{2} #MM/DD/YYYY  hh:mm #
