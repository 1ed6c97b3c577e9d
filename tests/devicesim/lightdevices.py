#!/usr/bin/env python3
"""Many light simulated devices in one process, for labs of hundreds of
devices: each device has its own IPv4 and link-local IPv6 address on the one
interface of the namespace the process runs in, answers the multicast DNS
query for _http._tcp.local from its own addresses (as the full simulator does,
mdns.py) and serves its data text (GET /assets/data.cfl, deviceprofile.py) to
a client that is not logged in. Nothing else: no login, upload or control
commands. One thread serves every socket.

    lightdevices.py --interface eth0 --devices-json FILE

FILE holds a JSON list of {"ipv4", "ipv6", "profile"} objects (profile: fields
over the defaults). The first line on stdout is the ready line
{"ok":true,"event":"ready","devices":N} (or "ok":false with "error"); SIGTERM
ends the process. Refused outside a lab namespace, like the full simulator.
"""

import argparse
import json
import os
import secrets
import selectors
import signal
import socket
import struct
import sys

from deviceprofile import build_data_text, new_profile
from mdns import GROUP4, GROUP6, PORT, build_answer, in_lab_namespace, join_groups, receive_service_query

DATA_PATH = b"/assets/data.cfl"
HEAD_LIMIT = 16384
IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)  # Linux's number; Python 3.11 lacks the name


class LightDevice:
    def __init__(self, ipv4, ipv6, overrides):
        self.ipv4 = ipv4
        self.ipv6 = ipv6
        self.profile = new_profile(overrides)
        self.data = build_data_text(self.profile, False, secrets.token_hex(16), [])

    def answer(self, ident, question, over_ipv6):
        return build_answer(self.profile, [self.ipv4, self.ipv6], ident, question, True, over_ipv6)


def pktinfo4(source, index):
    return [(socket.IPPROTO_IP, IP_PKTINFO,
             struct.pack("@i4s4s", index, socket.inet_aton(source), bytes(4)))]


def pktinfo6(source, index):
    return [(socket.IPPROTO_IPV6, socket.IPV6_PKTINFO,
             socket.inet_pton(socket.AF_INET6, source) + struct.pack("@I", index))]


class Lab:
    def __init__(self, interface, devices):
        self.index = socket.if_nametoindex(interface)
        self.devices = devices
        self.by_address = {}
        for d in devices:
            self.by_address[d.ipv4] = d
            self.by_address[d.ipv6.lower()] = d
        self.selector = selectors.DefaultSelector()
        self.connections = {}
        self._open_mdns()
        self._open_http()

    def _open_mdns(self):
        v4, v6 = join_groups(self.index)
        for sock in (v4, v6):
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
            self.selector.register(sock, selectors.EVENT_READ, self._query)

    def _open_http(self):
        for family, host in ((socket.AF_INET, "0.0.0.0"), (socket.AF_INET6, "::")):
            sock = socket.socket(family, socket.SOCK_STREAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            if family == socket.AF_INET6:
                sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            sock.bind((host, 80))
            sock.listen(1024)
            sock.setblocking(False)
            self.selector.register(sock, selectors.EVENT_READ, self._accept)

    # ----- multicast DNS ---------------------------------------------------
    def _query(self, sock):
        try:
            query = receive_service_query(sock)
        except OSError:
            return
        if query is None:
            return
        ident, question, sender = query
        over_ipv6 = sock.family == socket.AF_INET6
        # One-shot queries (another port than 5353) are answered by unicast,
        # every device from its own address; others go to the group.
        legacy = sender[1] != PORT
        target = sender if legacy else ((GROUP6, PORT, 0, self.index) if over_ipv6 else (GROUP4, PORT))
        for device in self.devices:
            answer = device.answer(ident if legacy else 0, question if legacy else None, over_ipv6)
            ancillary = pktinfo6(device.ipv6, self.index) if over_ipv6 else pktinfo4(device.ipv4, self.index)
            try:
                sock.sendmsg([answer], ancillary, 0, target)
            except OSError:
                pass

    # ----- HTTP: the data text, one request per connection ------------------
    def _accept(self, listener):
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        conn.setblocking(False)
        self.connections[conn] = bytearray()
        self.selector.register(conn, selectors.EVENT_READ, self._read)

    def _close(self, conn):
        self.selector.unregister(conn)
        self.connections.pop(conn, None)
        conn.close()

    def _read(self, conn):
        try:
            chunk = conn.recv(4096)
        except BlockingIOError:
            return
        except OSError:
            chunk = b""
        head = self.connections[conn]
        head += chunk
        if not chunk or len(head) > HEAD_LIMIT:
            self._close(conn)
            return
        if b"\r\n\r\n" not in head:
            return
        request_line = bytes(head).split(b"\r\n", 1)[0].split(b" ")
        local = conn.getsockname()[0].split("%")[0].lower()
        local = local[7:] if local.startswith("::ffff:") else local
        device = self.by_address.get(local)
        if device and len(request_line) == 3 and request_line[0] == b"GET" and request_line[1] == DATA_PATH:
            status, body = b"200 OK", device.data
        else:
            status, body = b"404 Not Found", b""
        reply = (b"HTTP/1.1 " + status + b"\r\nContent-Type: text/plain\r\nContent-Length: " +
                 str(len(body)).encode() + b"\r\nConnection: close\r\n\r\n" + body)
        self.selector.unregister(conn)
        self.connections.pop(conn, None)
        try:
            conn.setblocking(True)
            conn.settimeout(5)
            conn.sendall(reply)
        except OSError:
            pass
        conn.close()

    def run(self):
        while True:
            for key, _ in self.selector.select():
                key.data(key.fileobj)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--interface", default="eth0")
    p.add_argument("--devices-json", required=True)
    args = p.parse_args(argv)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    try:
        if not in_lab_namespace():
            raise RuntimeError("light devices run only inside a lab network namespace")
        with open(args.devices_json, encoding="utf-8") as f:
            devices = [LightDevice(d["ipv4"], d["ipv6"], d.get("profile", {})) for d in json.load(f)]
        lab = Lab(args.interface, devices)
    except Exception as error:
        print(json.dumps({"ok": False, "event": "failed", "error": "%s: %s" % (type(error).__name__, error)}),
              flush=True)
        sys.exit(2)
    print(json.dumps({"ok": True, "event": "ready", "pid": os.getpid(), "devices": len(devices)},
                     separators=(",", ":")), flush=True)
    lab.run()


if __name__ == "__main__":
    main(sys.argv[1:])
