#!/usr/bin/env python3
"""Starts simulated devices for test programs that cannot start host processes
themselves: the Windows test program under Wine.

usage: broker.py [--listen 127.0.0.1:0]

Listens on a loopback TCP port and prints one ready line on stdout,
{"ok":true,"event":"ready","port":N}. Each connection asks for one simulator:
its first line is a JSON array of devicesim.py arguments. The broker starts
devicesim.py with them and relays lines both ways: the connection carries the
simulator's standard input and output unchanged (the ready line first). When
the connection closes, the simulator's input ends and the simulator is
stopped; when the simulator ends, the connection is closed.
"""
import argparse
import json
import os
import socket
import subprocess
import sys
import threading

SIMULATOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "devicesim.py")


def relay_output(child: subprocess.Popen, conn: socket.socket) -> None:
    try:
        for line in child.stdout:
            conn.sendall(line)
    except OSError:
        pass
    finally:
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(conn: socket.socket) -> None:
    reader = conn.makefile("rb")
    child = None
    try:
        first = reader.readline()
        args = json.loads(first) if first else None
        if not isinstance(args, list) or not all(isinstance(a, str) for a in args):
            conn.sendall(b'{"ok":false,"event":"failed","error":"the first line must be a JSON array of strings"}\n')
            return
        child = subprocess.Popen([sys.executable, "-B", SIMULATOR, *args],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        threading.Thread(target=relay_output, args=(child, conn), daemon=True).start()
        for line in reader:
            child.stdin.write(line)
            child.stdin.flush()
    except (OSError, ValueError):
        pass
    finally:
        if child:
            try:
                child.stdin.close()
            except OSError:
                pass
            try:
                child.wait(timeout=2)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
        conn.close()


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", default="127.0.0.1:0")
    host, port = parser.parse_args().listen.rsplit(":", 1)
    if host not in ("127.0.0.1", "localhost"):
        sys.exit("broker.py: loopback addresses only")
    server = socket.create_server((host, int(port)))
    print(json.dumps({"ok": True, "event": "ready", "port": server.getsockname()[1]}), flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
