#!/usr/bin/env python3
"""Simulated network device for the tests: the device's web interface
(data text, login, logout, firmware upload and restart), misbehaviour on
request, and optionally its multicast DNS responder. Driven by JSON lines on
stdin (or a Unix socket); see README.md in this folder."""

import argparse
import json
import os
import socket
import sys
import threading

from control import Control
from device import Device
from httpserver import HttpServer
from mdns import Responder


def host_port(text):
    """"127.0.0.1:80", "[::]:0" or "[fe80::1%eth0]:80" -> (host, port)."""
    if text.startswith("["):
        host, _, port = text[1:].partition("]:")
    else:
        host, _, port = text.rpartition(":")
    if not host or not port.isdigit():
        raise argparse.ArgumentTypeError("expected HOST:PORT or [IPv6]:PORT, got %r" % text)
    return host, int(port)


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--listen", type=host_port, action="append",
                   help="HTTP address, repeatable; port 0 picks a free one (default 127.0.0.1:0)")
    p.add_argument("--profile", help="JSON file with profile fields")
    p.add_argument("--profile-json", help="profile fields as JSON text")
    p.add_argument("--control", default="stdio", help="stdio (default) or unix:PATH")
    p.add_argument("--mdns", action="store_true",
                   help="answer multicast DNS on --mdns-interface (lab network namespaces only)")
    p.add_argument("--mdns-interface", default="eth0")
    p.add_argument("--mdns-listen", type=host_port,
                   help="answer DNS-SD queries by unicast on this loopback address, no multicast")
    p.add_argument("--address", action="append", default=[],
                   help="address announced in A/AAAA records, repeatable")
    return p.parse_args(argv)


def load_profile(args):
    overrides = {}
    if args.profile:
        with open(args.profile, encoding="utf-8") as f:
            overrides.update(json.load(f))
    if args.profile_json:
        overrides.update(json.loads(args.profile_json))
    return overrides


def serve_unix(path, control, quit_event):
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(8)

    def serve(conn):
        with conn, conn.makefile("r", encoding="utf-8") as lines:
            for line in lines:
                reply = control.handle_line(line)
                if reply is not None:
                    conn.sendall((reply + "\n").encode("utf-8"))
                if quit_event.is_set():
                    return

    def accept():
        while True:
            conn, _ = server.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()
    threading.Thread(target=accept, daemon=True).start()


def start(args):
    device = Device(load_profile(args))
    server = HttpServer(device, args.listen or [("127.0.0.1", 0)])
    listen_hosts = [l.host for l in server.listeners if l.host not in ("0.0.0.0", "::")]
    responder = None
    if args.mdns or args.mdns_listen:
        responder = Responder(device, args.address or listen_hosts,
                              args.mdns_interface if args.mdns else None, args.mdns_listen)
    return device, server, responder


def main(argv):
    args = parse_args(argv)
    try:
        device, server, responder = start(args)
    except Exception as error:
        # The launcher reads the first line: make a failed start say why.
        print(json.dumps({"ok": False, "event": "failed", "error": "%s: %s" % (type(error).__name__, error)}),
              flush=True)
        sys.exit(2)
    quit_event = threading.Event()
    control = Control(device, responder, quit_event.set)
    server.start()
    if responder:
        responder.start()

    first = server.listeners[0]
    ready = {"ok": True, "event": "ready", "pid": os.getpid(), "host": first.host, "port": first.port,
             "listen": ["%s:%d" % (("[%s]" if ":" in l.host else "%s") % l.host, l.port)
                        for l in server.listeners]}
    if responder:
        ready["mdns_port"] = responder.port
    print(json.dumps(ready, separators=(",", ":")), flush=True)

    if args.control == "stdio":
        for line in sys.stdin:
            reply = control.handle_line(line)
            if reply is not None:
                print(reply, flush=True)
            if quit_event.is_set():
                break
    elif args.control.startswith("unix:"):
        serve_unix(args.control[len("unix:"):], control, quit_event)
        quit_event.wait()
    else:
        raise SystemExit("--control must be stdio or unix:PATH")
    server.stop()
    sys.stdout.flush()
    os._exit(0)  # daemon threads may be blocked in accept or recv


if __name__ == "__main__":
    main(sys.argv[1:])
