#!/usr/bin/env python3
"""Linux-side helpers for the real-peer network tests.

  capture IFACE OUT SECONDS     one line per IPv4 frame seen on IFACE
  udp-recv ADDR PORT SECONDS    print the size of each datagram received
  udp-send SRC DST PORT SIZE    send one datagram with the app's pattern
  igmp-query IFACE SRC          send an IGMPv2 general query on IFACE
  spoof-echo IFACE MAC DST SRC...
                                send one echo request from each SRC to DST
                                (at MAC) as a raw frame on IFACE
  bad-echo IFACE ADDR SECONDS   play host ADDR on IFACE: answer ARP for it and
                                each echo request with replies that are wrong
                                in one way each (identifier, size, checksum,
                                sequence, type, source); from the second
                                request on, then the right reply, twice
  udp-echo ADDR PORT SECONDS    send every datagram to ADDR:PORT back to its sender
  tftp-serve ADDR SECONDS       a TFTP server on ADDR:69 serving a 3000-byte
                                file of the test pattern under any name, and
                                misbehaving as the name's stem says:
                                oversized, skip, duplicate, error, unasked,
                                range, tsize-long, tsize-short, no-tsize
                                (any other name: served right)

Only addresses in 198.18.0.0/15 (and the IGMP groups) are ever used, except
as spoof-echo sources, which may also be addresses that name no host.
"""
import ipaddress
import socket
import struct
import sys
import time

TEST_NET = ipaddress.ip_network("198.18.0.0/15")


def check_test_address(a):
    if ipaddress.ip_address(a) not in TEST_NET:
        sys.exit(f"netpeer: {a} is outside 198.18.0.0/15")


def names_no_host(a):
    a = ipaddress.ip_address(a)
    return a in ipaddress.ip_network("0.0.0.0/8") or a.is_loopback or a.is_multicast or a.is_reserved


def csum(b):
    if len(b) % 2:
        b += b"\0"
    s = sum(struct.unpack(f"!{len(b)//2}H", b))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return s


def mac(b):
    return ":".join(f"{x:02x}" for x in b)


def capture(iface, out, seconds):
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0003))
    s.bind((iface, 0))
    s.settimeout(0.2)
    start = time.time()
    end = start + float(seconds)
    with open(out, "w", buffering=1) as f:
        while time.time() < end:
            try:
                fr = s.recv(65600)
            except socket.timeout:
                continue
            if len(fr) >= 42 and fr[12:14] == b"\x08\x06":
                f.write(f"{time.time() - start:.3f} {mac(fr[6:12])} {mac(fr[0:6])} arp op={fr[21]}"
                        f" {socket.inet_ntoa(fr[28:32])} {socket.inet_ntoa(fr[38:42])}\n")
                continue
            if len(fr) < 34 or fr[12:14] != b"\x08\x00":
                continue
            ip = fr[14:]
            ihl = (ip[0] & 15) * 4
            if len(ip) < ihl or ihl < 20:
                continue
            tot, ident, frag = struct.unpack("!HHH", ip[2:8])
            line = (f"{mac(fr[6:12])} {mac(fr[0:6])} {socket.inet_ntoa(ip[12:16])} {socket.inet_ntoa(ip[16:20])}"
                    f" proto={ip[9]} ttl={ip[8]} id={ident} df={frag >> 14 & 1} mf={frag >> 13 & 1}"
                    f" off={(frag & 0x1FFF) * 8} len={tot} ihl={ihl} csum={'ok' if csum(ip[:ihl]) == 0xFFFF else 'bad'}")
            body = ip[ihl:tot]
            if ip[9] == 1 and len(body) >= 2 and (frag & 0x1FFF) == 0:
                line += f" icmp={body[0]}/{body[1]}"
            if ip[9] == 2 and len(body) >= 8:
                line += f" igmp={body[0]:#x} group={socket.inet_ntoa(body[4:8])}"
            f.write(f"{time.time() - start:.3f} " + line + "\n")


def pattern(size):
    return bytes(((j + 8) * 7) & 0xFF for j in range(size))


def udp_recv(addr, port, seconds):
    check_test_address(addr)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    s.bind((addr, int(port)))
    s.settimeout(float(seconds))
    try:
        while True:
            data, src = s.recvfrom(70000)
            ok = data == pattern(len(data))
            print(f"udp {len(data)} bytes from {src[0]} pattern {'ok' if ok else 'bad'}", flush=True)
    except socket.timeout:
        pass


def udp_send(src, dst, port, size):
    check_test_address(src)
    check_test_address(dst)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((src, 40001))
    s.sendto(pattern(int(size)), (dst, int(port)))


def igmp_query(iface, src):
    check_test_address(src)
    s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_IGMP)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, iface.encode())
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(src))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    msg = bytearray(struct.pack("!BBH4s", 0x11, 20, 0, b"\0\0\0\0"))  # v2 general query, 2 s
    struct.pack_into("!H", msg, 2, (~csum(bytes(msg))) & 0xFFFF)
    s.sendto(bytes(msg), ("224.0.0.1", 0))


def spoof_echo(iface, dst_mac, dst, *sources):
    check_test_address(dst)
    for src in sources:
        if not names_no_host(src):
            check_test_address(src)
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
    s.bind((iface, 0))
    with open(f"/sys/class/net/{iface}/address") as f:
        own = bytes.fromhex(f.read().strip().replace(":", ""))
    for n, src in enumerate(sources):
        icmp = bytearray(struct.pack("!BBHHH", 8, 0, 0, 0x5EC0, n) + pattern(32))
        struct.pack_into("!H", icmp, 2, (~csum(bytes(icmp))) & 0xFFFF)
        ip = bytearray(struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(icmp), 0x5EC0 + n, 0, 64, 1, 0,
                                   socket.inet_aton(src), socket.inet_aton(dst)))
        struct.pack_into("!H", ip, 10, (~csum(bytes(ip))) & 0xFFFF)
        s.send(bytes.fromhex(dst_mac.replace(":", "")) + own + b"\x08\x00" + bytes(ip) + bytes(icmp))
        time.sleep(0.05)


def bad_echo(iface, addr, seconds):
    check_test_address(addr)
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0003))
    s.bind((iface, 0))
    s.settimeout(0.2)
    own = bytes.fromhex("02005e120099")
    me = socket.inet_aton(addr)
    other = socket.inet_aton(str(ipaddress.ip_address(addr) + 1))
    end = time.time() + float(seconds)
    requests = 0

    def ip_frame(dst_mac, src, dst, icmp):
        ip = bytearray(struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(icmp), 0x4242, 0, 64, 1, 0, src, dst))
        struct.pack_into("!H", ip, 10, (~csum(bytes(ip))) & 0xFFFF)
        return dst_mac + own + b"\x08\x00" + bytes(ip) + bytes(icmp)

    def echo(typ, ident, seq, data, fix=True):
        m = bytearray(struct.pack("!BBHHH", typ, 0, 0, ident, seq) + data)
        if fix:
            struct.pack_into("!H", m, 2, (~csum(bytes(m))) & 0xFFFF)
        return m

    while time.time() < end:
        try:
            fr = s.recv(65600)
        except socket.timeout:
            continue
        if len(fr) >= 42 and fr[12:14] == b"\x08\x06" and fr[21] == 1 and fr[38:42] == me:
            arp = struct.pack("!HHBBH6s4s6s4s", 1, 0x0800, 6, 4, 2, own, me, fr[22:28], fr[28:32])
            s.send(fr[6:12] + own + b"\x08\x06" + arp)
            continue
        if len(fr) < 42 or fr[12:14] != b"\x08\x00" or fr[0:6] != own:
            continue
        ip = fr[14:]
        ihl = (ip[0] & 15) * 4
        tot = struct.unpack("!H", ip[2:4])[0]
        if ip[9] != 1 or ip[16:20] != me or ip[6:8] not in (b"\0\0", b"\x40\0"):
            continue  # an unfragmented echo request to ADDR only
        body = ip[ihl:tot]
        if len(body) < 8 or body[0] != 8:
            continue
        requests += 1
        ident, seq = struct.unpack("!HH", body[4:8])
        data = bytes(body[8:])
        mac_to, src = fr[6:12], ip[12:16]
        wrong = [
            ip_frame(mac_to, me, src, echo(0, ident ^ 0x5555, seq, data)),
            ip_frame(mac_to, me, src, echo(0, ident, seq, data + b"\0\0")),
            ip_frame(mac_to, me, src, echo(0, ident, seq, data[:-2])),
            ip_frame(mac_to, me, src, echo(0, ident, seq, data[:-1] + bytes([data[-1] ^ 1]), fix=False)),
            ip_frame(mac_to, me, src, echo(0, ident, seq ^ 0x100, data)),
            ip_frame(mac_to, me, src, echo(8, ident, seq, data)),
            ip_frame(mac_to, other, src, echo(0, ident, seq, data)),
        ]
        # A checksum of zero passes the driver's check; the data is changed
        # so that only a checksum test finds it.
        bad = echo(0, ident, seq, data[:-1] + bytes([data[-1] ^ 1]), fix=False)
        struct.pack_into("!H", bad, 2, 0)
        wrong.append(ip_frame(mac_to, me, src, bad))
        for f in wrong:
            s.send(f)
        if requests > 1:
            good = ip_frame(mac_to, me, src, echo(0, ident, seq, data))
            s.send(good)
            s.send(good)
        print(f"bad-echo: request {requests} seq {seq} answered", flush=True)


def udp_echo(addr, port, seconds):
    check_test_address(addr)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((addr, int(port)))
    s.settimeout(0.2)
    end = time.time() + float(seconds)
    while time.time() < end:
        try:
            data, src = s.recvfrom(70000)
        except socket.timeout:
            continue
        s.sendto(data, src)
        print(f"udp-echo: {len(data)} bytes from {src[0]}:{src[1]}", flush=True)


def tftp_serve(addr, seconds):
    check_test_address(addr)
    size = 3000
    data = pattern(size)
    listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listen.bind((addr, 69))
    listen.settimeout(0.2)
    end = time.time() + float(seconds)

    def oack(opts):
        return b"\0\6" + b"".join(k.encode() + b"\0" + str(v).encode() + b"\0" for k, v in opts)

    def block(n, blksize):
        return struct.pack("!HH", 3, n & 0xFFFF) + data[(n - 1) * blksize:n * blksize]

    def serve(peer, asked, scenario):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((addr, 0))
        s.settimeout(0.5)

        def send(pkt):
            s.sendto(pkt, peer)

        def wait_ack(n, resend):
            for _ in range(6):
                try:
                    pkt, src = s.recvfrom(70000)
                except socket.timeout:
                    resend()
                    continue
                if src != peer or len(pkt) < 4:
                    continue
                op, num = struct.unpack("!HH", pkt[:4])
                if op == 5:
                    return None
                if op == 4 and num == n & 0xFFFF:
                    return num
                if op == 4:
                    return num
            return None

        blksize = 512
        opts = []
        if scenario == "no-tsize":
            asked = {}
        if "tsize" in asked:
            opts.append(("tsize", {"tsize-long": 5000, "tsize-short": 1000}.get(scenario, size)))
        if "blksize" in asked:
            blksize = min(int(asked["blksize"]), 1468)
            opts.append(("blksize", 65000 if scenario == "range" else blksize))
        if scenario in ("unasked", "range") and not opts:
            opts.append(("tsize", size))
        if scenario == "unasked":
            opts.append(("foo", 1))
        if opts:
            pkt = oack(opts)
            send(pkt)
            got = wait_ack(0, lambda: send(pkt))
            if got is None:
                return
        n = 1
        skipped = False
        blocks = (size + blksize) // blksize
        while n <= blocks:
            pkt = block(n, blksize)
            if scenario == "oversized" and n == 2:
                pkt += b"x" * 100
            if scenario == "error" and n == 3:
                send(struct.pack("!HH", 5, 0) + b"disk on fire\0")
                return
            if scenario == "skip" and n == 2 and not skipped:
                skipped = True
                send(block(3, blksize))  # block 3 before block 2
            send(pkt)
            if scenario == "duplicate":
                send(pkt)
            got = wait_ack(n, lambda: send(pkt))
            if got is None:
                return
            n = got + 1 if got < n else n + 1
        print(f"tftp-serve: {scenario} sent {blocks} blocks to {peer[0]}", flush=True)

    while time.time() < end:
        try:
            req, peer = listen.recvfrom(2000)
        except socket.timeout:
            continue
        if len(req) < 4 or req[:2] != b"\0\1":
            continue
        parts = req[2:].split(b"\0")
        asked = {parts[i].decode().lower(): parts[i + 1].decode() for i in range(2, len(parts) - 1, 2)}
        print(f"tftp-serve: request {parts[0].decode()} options {sorted(asked)}", flush=True)
        serve(peer, asked, parts[0].decode().split(".")[0])


if __name__ == "__main__":
    cmd, args = sys.argv[1], sys.argv[2:]
    {"capture": capture, "udp-recv": udp_recv, "udp-send": udp_send, "igmp-query": igmp_query,
     "spoof-echo": spoof_echo, "bad-echo": bad_echo, "tftp-serve": tftp_serve, "udp-echo": udp_echo}[cmd](*args)
