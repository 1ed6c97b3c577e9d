"""The device's web server: hand-written HTTP/1.1 so that status lines,
framing and connection handling are exactly what a test asks for."""

import select
import socket
import struct
import threading
import time

from device import Response, SESSION_COOKIE

MAX_HEAD = 64 * 1024
IDLE_TIMEOUT = 10.0  # seconds without data before a connection is dropped


class BadRequest(Exception):
    pass


class Reader:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def _more(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError
        self.buf += data

    def head(self):
        """The request line and headers, or None when the peer closed."""
        while b"\r\n\r\n" not in self.buf:
            if len(self.buf) > MAX_HEAD:
                raise BadRequest("request head too long")
            try:
                self._more()
            except EOFError:
                return None
        head, _, self.buf = self.buf.partition(b"\r\n\r\n")
        return head

    def exact(self, count):
        while len(self.buf) < count:
            self._more()
        data, self.buf = self.buf[:count], self.buf[count:]
        return data

    def paced(self, count, bytes_per_second, progress):
        """exact(), read no faster than bytes_per_second (None: at once);
        progress(bytes so far) after every piece."""
        if not bytes_per_second:
            data = self.exact(count)
            progress(len(data))
            return data
        # A small receive buffer keeps the sender close to what was read.
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32768)
        piece = max(1024, min(65536, int(bytes_per_second) // 20))
        start = time.monotonic()
        while len(self.buf) < count:
            data = self.sock.recv(min(piece, count - len(self.buf)))
            if not data:
                raise EOFError
            self.buf += data
            progress(min(len(self.buf), count))
            ahead = len(self.buf) / bytes_per_second - (time.monotonic() - start)
            if ahead > 0:
                time.sleep(ahead)
        data, self.buf = self.buf[:count], self.buf[count:]
        return data

    def line(self):
        while b"\r\n" not in self.buf:
            self._more()
        line, _, self.buf = self.buf.partition(b"\r\n")
        return line

    def chunked(self):
        body = b""
        while True:
            size = int(self.line().split(b";")[0], 16)
            if size == 0:
                while self.line():
                    pass
                return body
            body += self.exact(size)
            self.line()


class Request:
    def __init__(self, head, peer):
        lines = head.decode("latin-1").split("\r\n")
        parts = lines[0].split(" ")
        if len(parts) != 3 or not parts[2].startswith("HTTP/"):
            raise BadRequest("bad request line %r" % lines[0])
        self.method, self.target, self.version = parts
        self.path = self.target.split("?")[0]
        self.header_block = "\r\n".join(lines[1:])
        self.headers = []
        for line in lines[1:]:
            name, colon, value = line.partition(":")
            if not colon:
                raise BadRequest("bad header line %r" % line)
            self.headers.append((name.strip(), value.strip()))
        self.peer = peer
        self.body = b""
        self.chunked_body = False

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def keep_alive(self):
        connection = (self.header("Connection") or "").lower()
        if self.version == "HTTP/1.0":
            return connection == "keep-alive"
        return connection != "close"


def reset(sock):
    """Closes with SO_LINGER 0, so the peer sees a connection reset."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


def format_peer(addr):
    host, port = addr[0], addr[1]
    return ("[%s]:%d" if ":" in host else "%s:%d") % (host, port)


class HttpServer:
    def __init__(self, device, listen_addresses):
        self.device = device
        self.lock = threading.Lock()
        self.reopened = threading.Condition(self.lock)
        self.stopping = False
        self.connections = set()
        self.listeners = [Listener(self, host, port) for host, port in listen_addresses]
        device.reachability_hook = self._reachability_changed

    def start(self):
        for listener in self.listeners:
            threading.Thread(target=listener.run, daemon=True).start()

    def stop(self):
        with self.lock:
            self.stopping = True
            self.reopened.notify_all()
        for listener in self.listeners:
            listener.close()
        self._drop_connections()

    def _drop_connections(self):
        with self.lock:
            connections = list(self.connections)
        for conn in connections:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def _reachability_changed(self, mode):
        """Called by the device whenever it starts or stops answering."""
        if mode is not None:
            self._drop_connections()  # a restarting device loses every connection
        for listener in self.listeners:
            if mode == "refuse":
                listener.close()
            else:
                listener.open()
        with self.lock:
            self.reopened.notify_all()

    # ----- one connection ---------------------------------------------------
    def accepted(self, conn, addr):
        mode = self.device.unreachable_mode()
        if mode == "reset":
            reset(conn)
            return
        with self.lock:
            self.connections.add(conn)
        threading.Thread(target=self._serve, args=(conn, addr, mode == "silent"), daemon=True).start()

    def _serve(self, conn, addr, silent):
        try:
            conn.settimeout(IDLE_TIMEOUT)
            if silent:
                self._hold(conn)
            else:
                self._serve_requests(conn, format_peer(addr))
        except (OSError, EOFError, ValueError):
            pass
        finally:
            with self.lock:
                self.connections.discard(conn)
            try:
                conn.close()
            except OSError:
                pass

    @staticmethod
    def _hold(conn):
        """Never answers: reads and drops until the peer or the device closes."""
        conn.settimeout(None)
        while conn.recv(65536):
            pass

    def _serve_requests(self, conn, peer):
        reader = Reader(conn)
        while True:
            try:
                head = reader.head()
                if head is None:
                    return
                req = Request(head, peer)
            except BadRequest as error:
                self._send(conn, Response("HTTP/1.1 400 Bad Request", str(error).encode()), False)
                return
            if not self._handle(conn, reader, req):
                return

    def _handle(self, conn, reader, req):
        """Answers one request; False when the connection is to end."""
        device = self.device
        content_type = req.header("Content-Type")
        entry = {"method": req.method, "target": req.target, "version": req.version,
                 "headers": req.header_block, "peer": req.peer}
        if (req.header("Expect") or "").lower() == "100-continue":
            conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        length = req.header("Content-Length")
        is_upload = device.category(req.method, req.path, content_type, None) == "upload"

        pace = device.upload_pace() if is_upload else None
        progress = (lambda done: device.upload_progress(done, int(length or 0))) if is_upload \
            else (lambda done: None)
        cut = device.take_fault("upload_cut") if is_upload else None
        if cut:
            total = int(length or 0)
            received = reader.paced(min(int(cut.get("after_bytes", total // 2)), total), pace, progress)
            device.record_broken_upload(content_type, len(received), "cut by the device", True)
            entry.update(what="upload", body_length=len(received), body="", fault="upload_cut",
                         answer="(connection reset)")
            device.record_request(entry)
            reset(conn)
            return False

        try:
            if length is not None:
                req.body = reader.paced(int(length), pace, progress)
            elif (req.header("Transfer-Encoding") or "").lower() == "chunked":
                req.body = reader.chunked()
                req.chunked_body = True
        except (OSError, EOFError):
            if is_upload:
                device.record_broken_upload(content_type, len(reader.buf),
                                            "body ended or stalled before its declared length", False)
            raise
        what = device.category(req.method, req.path, content_type, req.body)
        entry.update(what=what, body_length=len(req.body), body=req.body[:4096].decode("latin-1"))

        session, created = device.session_for(req.header("Cookie"))
        entry["session"] = session.sid
        fault = device.take_fault(None, req.method, req.path, what)
        kind = fault["kind"] if fault else ""
        entry["fault"] = kind
        if kind == "delay":
            threading.Event().wait(float(fault.get("seconds", 1.0)))

        if kind in ("silent", "reset"):
            entry["answer"] = "(no answer)" if kind == "silent" else "(connection reset)"
            device.record_request(entry)
            if kind == "reset":
                reset(conn)
            else:
                self._hold(conn)
            return False
        if kind == "status":
            resp = Response(fault.get("status_line", "HTTP/1.1 500 Internal Server Error"),
                            fault.get("body", "").encode("utf-8"))
        elif kind == "redirect":
            resp = Response(fault.get("status_line", "HTTP/1.1 302 Found"), b"")
            resp.headers.append(("Location", fault.get("location", "http://127.0.0.1/")))
        else:
            framing_error = self._framing_error(conn, reader, req) if what == "upload" else ""
            resp = device.handle(req.method, req.path, content_type, req.body, session, framing_error)
        if created:
            resp.headers.append(("Set-Cookie", "%s=%s; Path=/; HttpOnly" % (SESSION_COOKIE, session.sid)))
        entry["answer"] = resp.status_line
        device.record_request(entry)

        if kind == "trickle":
            self._trickle(conn, resp, float(fault.get("seconds", 1.0)))
            return False
        if kind == "huge_body":
            self._huge_body(conn, resp, int(fault.get("bytes", 20 * 1024 * 1024)))
            return False
        if kind == "huge_head":
            self._huge_head(conn, resp, int(fault.get("bytes", 1024 * 1024)),
                            float(fault.get("seconds", 0)))
            return False
        framing = kind if kind in ("chunked", "close", "truncate", "stall") else "length"
        keep_alive = req.keep_alive() and framing in ("length", "chunked")
        self._send(conn, resp, keep_alive, framing)
        if resp.after:
            resp.after()
        if framing == "stall":
            self._hold(conn)
        return keep_alive

    def _framing_error(self, conn, reader, req):
        """An upload body must come with a Content-Length that covers it exactly."""
        if req.chunked_body:
            return "body sent chunked, without Content-Length"
        if req.header("Content-Length") is None:
            return "no Content-Length"
        # The client waits for our answer now, so bytes already on their way
        # mean the declared length was too short.
        if reader.buf or (select.select([conn], [], [], 0.05)[0] and conn.recv(1, socket.MSG_PEEK)):
            return "more bytes follow the declared Content-Length"
        return ""

    @staticmethod
    def _trickle(conn, resp, seconds):
        """The whole answer, one byte every `seconds`, until the peer goes."""
        head = [resp.status_line] + ["%s: %s" % h for h in resp.headers]
        head += ["Content-Length: %d" % len(resp.body), "Connection: close"]
        data = ("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + resp.body
        for i in range(len(data)):
            conn.sendall(data[i:i + 1])
            threading.Event().wait(seconds)

    @staticmethod
    def _huge_body(conn, resp, size):
        """The answer padded with lines no reader knows to `size` body bytes,
        streamed, until the peer goes."""
        head = [resp.status_line] + ["%s: %s" % h for h in resp.headers]
        head += ["Content-Length: %d" % size, "Connection: close"]
        conn.sendall(("\r\n".join(head) + "\r\n\r\n").encode("latin-1"))
        body = resp.body[:size]
        conn.sendall(body)
        sent = len(body)
        line = b"X.PADDING=" + b"x" * 1013 + b"\n"
        block = line * 64
        while sent < size:
            piece = block[:size - sent]
            conn.sendall(piece)
            sent += len(piece)

    @staticmethod
    def _huge_head(conn, resp, size, seconds):
        """The answer with a header field of `size` bytes in its head, at once
        or one byte every `seconds`, until the peer goes."""
        head = [resp.status_line, "X-Padding: " + "p" * size] + ["%s: %s" % h for h in resp.headers]
        head += ["Content-Length: %d" % len(resp.body), "Connection: close"]
        data = ("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + resp.body
        if seconds <= 0:
            conn.sendall(data)
            return
        for i in range(len(data)):
            conn.sendall(data[i:i + 1])
            threading.Event().wait(seconds)

    @staticmethod
    def _send(conn, resp, keep_alive, framing="length"):
        head = [resp.status_line] + ["%s: %s" % h for h in resp.headers]
        body = resp.body
        if framing == "chunked":
            head.append("Transfer-Encoding: chunked")
            half = len(body) // 2
            pieces = [p for p in (body[:half], body[half:]) if p]
            body = b"".join(b"%x\r\n%s\r\n" % (len(p), p) for p in pieces) + b"0\r\n\r\n"
        elif framing != "close":
            head.append("Content-Length: %d" % len(body))
            if framing in ("truncate", "stall"):
                body = body[:len(body) // 2]
        head.append("Connection: " + ("keep-alive" if keep_alive else "close"))
        conn.sendall(("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + body)


class Listener:
    def __init__(self, server, host, port):
        self.server = server
        self.host = host
        self.family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self.port = port
        self.sock = None
        self.open()

    def open(self):
        with self.server.lock:
            if self.sock is not None or self.server.stopping:
                return
            sock = socket.socket(self.family, socket.SOCK_STREAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            if self.family == socket.AF_INET6:
                # "::" serves IPv4 too, like a device's dual-stack server.
                sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0 if self.host == "::" else 1)
                addr = socket.getaddrinfo(self.host, self.port, socket.AF_INET6, socket.SOCK_STREAM)[0][4]
            else:
                addr = (self.host, self.port)
            sock.bind(addr)
            sock.listen(64)
            self.port = sock.getsockname()[1]
            self.sock = sock

    def close(self):
        with self.server.lock:
            sock, self.sock = self.sock, None
        if sock is not None:
            try:
                sock.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread at once
            except OSError:
                pass
            sock.close()

    def run(self):
        while True:
            with self.server.lock:
                while self.sock is None and not self.server.stopping:
                    self.server.reopened.wait()
                if self.server.stopping:
                    return
                sock = self.sock
            try:
                conn, addr = sock.accept()
            except OSError:
                continue
            self.server.accepted(conn, addr)
