#!/usr/bin/env python3
"""The host peer of run.sh: writes the save file of COUNT variables VarNNNN
(8-byte values NNNN, attributes BS, vendor GUID) in the order dmpstore
writes them (the reverse of their creation), then reads it back, checking
every CRC and putting every record in a dict. Prints the two times in ms.

  peer.py COUNT GUID FILE"""
import struct
import sys
import time
import uuid
import zlib

count, guid_text, path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
guid = uuid.UUID(guid_text).bytes_le
variables = [("Var%04d" % i, struct.pack(">Q", i)) for i in range(count)]

t0 = time.perf_counter()
out = bytearray()
for name, data in reversed(variables):
    n = name.encode("utf-16-le") + b"\0\0"
    body = struct.pack("<II", len(n), len(data)) + n + guid + struct.pack("<I", 2) + data
    out += body + struct.pack("<I", zlib.crc32(body) & 0xFFFFFFFF)
with open(path, "wb") as f:
    f.write(out)
t1 = time.perf_counter()

with open(path, "rb") as f:
    data = f.read()
store, pos = {}, 0
while pos < len(data):
    name_size, data_size = struct.unpack_from("<II", data, pos)
    end = pos + name_size + data_size + 32
    if end > len(data) or zlib.crc32(data[pos:end - 4]) & 0xFFFFFFFF != struct.unpack_from("<I", data, end - 4)[0]:
        sys.exit("peer: bad record at %d" % pos)
    at = pos + 8 + name_size
    store[(data[at:at + 16], data[pos + 8:at - 2].decode("utf-16-le"))] = (
        struct.unpack_from("<I", data, at + 16)[0], data[at + 20:end - 4])
    pos = end
t2 = time.perf_counter()
assert len(store) == count
print("%.3f %.3f" % ((t1 - t0) * 1000, (t2 - t1) * 1000))
