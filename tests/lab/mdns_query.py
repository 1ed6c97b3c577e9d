#!/usr/bin/env python3
"""Lab self-test, run inside the lab's host namespace: sends the one-shot
multicast DNS query for _http._tcp.local from an ephemeral port over IPv4 and
IPv6 and checks that every lab device answers each, from port 5353, by
unicast, with its own PTR, SRV, TXT, A and AAAA records."""

import argparse
import json
import os
import random
import select
import socket
import struct
import sys
import time

QUERY_NAME = b"\x05_http\x04_tcp\x05local\x00"
MODEL_PREFIX = "zarn 2 lan dinrail "


def query(ident):
    return struct.pack("!HHHHHH", ident, 0, 1, 0, 0, 0) + QUERY_NAME + struct.pack("!HH", 12, 1)


def name_at(data, pos):
    """(dotted name, position after it); follows compression pointers."""
    labels, end, hops = [], None, 0
    while True:
        n = data[pos]
        if n >= 0xC0:
            end = pos + 2 if end is None else end
            pos = ((n & 0x3F) << 8) | data[pos + 1]
            hops += 1
            if hops > 20:
                raise ValueError("pointer loop")
            continue
        if n == 0:
            return ".".join(labels), (pos + 1 if end is None else end)
        labels.append(data[pos + 1:pos + 1 + n].decode("utf-8"))
        pos += 1 + n


def records(data):
    ident, flags, qd, an, ns, ar = struct.unpack_from("!6H", data)
    pos = 12
    for _ in range(qd):
        _, pos = name_at(data, pos)
        pos += 4
    out = []
    for _ in range(an + ns + ar):
        owner, pos = name_at(data, pos)
        rtype, rclass, ttl, length = struct.unpack_from("!HHIH", data, pos)
        pos += 10
        rdata = data[pos:pos + length]
        if rtype == 12:
            value = name_at(data, pos)[0]
        elif rtype == 33:
            value = name_at(data, pos + 6)[0]
        elif rtype == 16:
            value, i = [], 0
            while i < len(rdata):
                value.append(rdata[i + 1:i + 1 + rdata[i]].decode("utf-8"))
                i += 1 + rdata[i]
        elif rtype == 1:
            value = socket.inet_ntop(socket.AF_INET, rdata)
        elif rtype == 28:
            value = socket.inet_ntop(socket.AF_INET6, rdata)
        else:
            value = rdata
        out.append((owner, rtype, rclass, ttl, value))
        pos += length
    return ident, flags, out


def check_answer(data, ident, device):
    """An empty list when the answer is right for the device, else the faults."""
    faults = []
    got_id, flags, recs = records(data)
    if got_id != ident:
        faults.append("identifier %d, query had %d" % (got_id, ident))
    if not flags & 0x8000:
        faults.append("not a response")
    if b"\xc0" not in data[12 + len(QUERY_NAME):]:
        faults.append("no name compression")
    by_type = {}
    for owner, rtype, rclass, ttl, value in recs:
        by_type.setdefault(rtype, []).append((owner, value))
        if rclass & 0x8000:
            faults.append("cache-flush bit in a unicast answer")
    txt = by_type.get(16, [])
    if not any(o.lower().startswith(MODEL_PREFIX) for o, _ in txt):
        faults.append("no TXT record owned by a supported model name")
    texts = [t for _, v in txt for t in v]
    for want in ("SN=" + device["serial"], "MT=" + device["article"], "domain=" + device["domain"]):
        if want not in texts:
            faults.append("TXT lacks %r (has %r)" % (want, texts))
    if [v for _, v in by_type.get(1, [])] != [device["ipv4"]]:
        faults.append("A records %r, want %s" % (by_type.get(1), device["ipv4"]))
    if [v for _, v in by_type.get(28, [])] != [device["ipv6"]]:
        faults.append("AAAA records %r, want %s" % (by_type.get(28), device["ipv6"]))
    if not by_type.get(12) or not by_type.get(33):
        faults.append("PTR or SRV record missing")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--lab-json", default=os.environ.get("TFM_LAB_JSON"))
    parser.add_argument("--timeout", type=float, default=10.0)
    args = parser.parse_args()
    with open(args.lab_json, encoding="utf-8") as f:
        lab = json.load(f)
    host, devices = lab["host"], lab["devices"]
    index = socket.if_nametoindex(host["interface"])

    v4 = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    v4.bind((host["ipv4"], 0))
    v6 = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    v6.bind(("::", 0))
    v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_IF, index)
    ident = random.randrange(1, 0x10000)
    packet = query(ident)
    assert len(packet) == 34

    wanted = {(d["ipv4"], "IPv4"): d for d in devices}
    wanted.update({(d["ipv6"], "IPv6"): d for d in devices})
    seen, faults = set(), []
    deadline = time.monotonic() + args.timeout
    next_send = 0.0
    while seen != set(wanted) and time.monotonic() < deadline:
        if time.monotonic() >= next_send:  # UDP: repeat until every device answered
            v4.sendto(packet, ("224.0.0.251", 5353))
            v6.sendto(packet, ("ff02::fb", 5353, 0, index))
            next_send = time.monotonic() + 1.0
        ready, _, _ = select.select([v4, v6], [], [], max(0.0, min(next_send, deadline) - time.monotonic()))
        for sock in ready:
            data, sender = sock.recvfrom(9000)
            family = "IPv4" if sock is v4 else "IPv6"
            address = sender[0].split("%")[0]
            device = wanted.get((address, family))
            if sender[1] != 5353:
                faults.append("%s answer from port %d" % (address, sender[1]))
            elif device is None:
                faults.append("answer from unknown sender %s" % address)
            elif (address, family) not in seen:
                problems = check_answer(data, ident, device)
                faults += ["%s (%s): %s" % (address, family, p) for p in problems]
                seen.add((address, family))
                print("answer from %s port 5353 over %s: serial %s%s"
                      % (address, family, device["serial"], " FAULTY" if problems else ""))
    for key in sorted(set(wanted) - seen):
        faults.append("no answer from %s over %s" % key)
    for fault in faults:
        print("FAIL: " + fault)
    print("%d of %d answers checked, %d fault(s)" % (len(seen), len(wanted), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
