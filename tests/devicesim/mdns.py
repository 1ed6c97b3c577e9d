"""Multicast DNS responder for the device's _http._tcp service.

Answers PTR (and ANY) questions for _http._tcp.local like common responders:
from port 5353; to a querier that sent from another port by unicast, echoing
its identifier and question (a one-shot query, RFC 6762 section 5.1 and 6.7);
to the multicast group otherwise. The answer holds the PTR record and, as
additional records, SRV, TXT, A and AAAA, with name compression.
"""

import ipaddress
import os
import socket
import struct
import threading

SERVICE = ("_http", "_tcp", "local")
GROUP4, GROUP6, PORT = "224.0.0.251", "ff02::fb", 5353
TYPE_A, TYPE_PTR, TYPE_TXT, TYPE_AAAA, TYPE_SRV, TYPE_ANY = 1, 12, 16, 28, 33, 255
CACHE_FLUSH = 0x8000
LAB_NETNS_PREFIX = "tfmlab-"
IPV6_FREEBIND = getattr(socket, "IPV6_FREEBIND", 78)  # Linux's number


class Writer:
    """Builds a DNS message, compressing names against earlier ones."""

    def __init__(self):
        self.data = bytearray()
        self.names = {}

    def name(self, labels):
        for i in range(len(labels)):
            suffix = tuple(l.lower() for l in labels[i:])
            if suffix in self.names:
                self.data += struct.pack("!H", 0xC000 | self.names[suffix])
                return
            if len(self.data) < 0x3FFF:
                self.names[suffix] = len(self.data)
            raw = labels[i].encode("utf-8")
            self.data += bytes([len(raw)]) + raw
        self.data += b"\0"

    def record(self, labels, rtype, rclass, ttl, rdata):
        self.name(labels)
        self.data += struct.pack("!HHIH", rtype, rclass, ttl, 0)
        start = len(self.data)
        rdata(self)
        struct.pack_into("!H", self.data, start - 2, len(self.data) - start)


def read_name(data, pos):
    labels, jumps, end = [], 0, None
    while True:
        length = data[pos]
        if length & 0xC0 == 0xC0:
            if end is None:
                end = pos + 2
            pos = ((length & 0x3F) << 8) | data[pos + 1]
            jumps += 1
            if jumps > 32:
                raise ValueError("name compression loop")
            continue
        pos += 1
        if length == 0:
            return tuple(labels), (end if end is not None else pos)
        labels.append(data[pos:pos + length].decode("utf-8", "replace"))
        pos += length


def parse_questions(data):
    """(identifier, is_response, [(labels, type, class)]) of a DNS message."""
    ident, flags, qdcount = struct.unpack_from("!HHH", data, 0)
    pos, questions = 12, []
    for _ in range(qdcount):
        labels, pos = read_name(data, pos)
        qtype, qclass = struct.unpack_from("!HH", data, pos)
        pos += 4
        questions.append((labels, qtype, qclass))
    return ident, bool(flags & 0x8000), questions


def asks_for_service(questions):
    return any(tuple(l.lower() for l in labels) == SERVICE and qtype in (TYPE_PTR, TYPE_ANY)
               for labels, qtype, _ in questions)


def receive_service_query(sock):
    """(identifier, question, sender) of the socket's next datagram when it is
    a query for the service, else None. Errors of the socket pass on."""
    data, sender = sock.recvfrom(9000)
    try:
        ident, is_response, questions = parse_questions(data)
    except (ValueError, IndexError, struct.error):
        return None  # not a DNS query we understand
    if is_response or not asks_for_service(questions):
        return None
    return ident, next(q for q in questions if tuple(l.lower() for l in q[0]) == SERVICE), sender


def build_answer(profile, addresses, ident=0, question=None, legacy=True, over_ipv6=False):
    """The response datagram. legacy: unicast to a one-shot querier (short
    TTLs, no cache-flush bit, identifier and question echoed). over_ipv6:
    the answer goes out over IPv6, where the profile may leave out A records."""
    instance = profile["mdns_instance"] or "%s %s" % (profile["model"], profile["serial"])
    host = (profile["mdns_host"] or "zarn-%s" % profile["serial"], "local")
    txt = profile["txt"]
    if txt is None:
        txt = ["SN=" + profile["serial"], "MT=" + profile["article"],
               "domain=" + profile["domain"], "path=/"]
    service_name = (instance,) + SERVICE
    question = question if legacy else None
    flush = 0 if legacy else CACHE_FLUSH
    host_ttl, service_ttl = (10, 10) if legacy else (120, 4500)
    v4 = [a for a in addresses if ipaddress.ip_address(a).version == 4]
    if over_ipv6 and not profile["mdns_a_over_ipv6"]:
        v4 = []
    v6 = [a for a in addresses if ipaddress.ip_address(a).version == 6]

    w = Writer()
    w.data += struct.pack("!HHHHHH", ident if legacy else 0, 0x8400, 1 if question else 0,
                          1, 0, 2 + len(v4) + len(v6))
    if question:
        w.name(question[0])
        w.data += struct.pack("!HH", question[1], question[2])
    w.record(SERVICE, TYPE_PTR, 1, service_ttl, lambda w: w.name(service_name))

    def srv(w):
        w.data += struct.pack("!HHH", 0, 0, 80)
        w.name(host)

    def txt_data(w):
        for text in txt:
            raw = text.encode("utf-8")
            w.data += bytes([len(raw)]) + raw
    w.record(service_name, TYPE_SRV, 1 | flush, host_ttl, srv)
    w.record(service_name, TYPE_TXT, 1 | flush, service_ttl, txt_data)
    for a in v4:
        w.record(host, TYPE_A, 1 | flush, host_ttl, lambda w, a=a: w.data.extend(socket.inet_pton(socket.AF_INET, a)))
    for a in v6:
        w.record(host, TYPE_AAAA, 1 | flush, host_ttl,
                 lambda w, a=a: w.data.extend(socket.inet_pton(socket.AF_INET6, a)))
    return bytes(w.data)


def join_groups(index, freebind=False):
    """Two UDP sockets bound to port 5353 of every address, the IPv4 one in
    the IPv4 group and the IPv6 one in the IPv6 group on the interface with
    that index: (v4, v6). freebind: the IPv6 socket may send from addresses
    the interface does not have."""
    v4 = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    v4.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    v4.bind(("0.0.0.0", PORT))
    v4.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                  struct.pack("4s4si", socket.inet_aton(GROUP4), bytes(4), index))
    v6 = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    v6.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    if freebind:
        v6.setsockopt(socket.IPPROTO_IPV6, IPV6_FREEBIND, 1)
    v6.bind(("::", PORT))
    v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_JOIN_GROUP,
                  socket.inet_pton(socket.AF_INET6, GROUP6) + struct.pack("@I", index))
    return v4, v6


def in_lab_namespace():
    """True only inside a network namespace that the lab created, so that
    multicast never leaves through the machine's real interfaces."""
    try:
        own = os.stat("/proc/self/ns/net").st_ino
        return any(os.stat("/run/netns/" + name).st_ino == own
                   for name in os.listdir("/run/netns") if name.startswith(LAB_NETNS_PREFIX))
    except OSError:
        return False


class Responder:
    """interface: join the groups there (lab). loopback: (host, port) to
    bind instead, without any multicast (tests on 127.0.0.1 or ::1)."""

    def __init__(self, device, addresses, interface=None, loopback=None):
        self.device = device
        self.addresses = [a.split("%")[0] for a in addresses]
        self.sockets = []
        if loopback:
            host, port = loopback
            if not ipaddress.ip_address(host).is_loopback:
                raise ValueError("--mdns-listen takes a loopback address only")
            family = socket.AF_INET6 if ":" in host else socket.AF_INET
            sock = socket.socket(family, socket.SOCK_DGRAM)
            sock.bind((host, port))
            self.port = sock.getsockname()[1]
            self.sockets.append((sock, None))
            return
        if not in_lab_namespace():
            raise RuntimeError("multicast DNS runs only inside a lab network namespace")
        index = socket.if_nametoindex(interface)
        self.port = PORT
        v4, v6 = join_groups(index)
        v4.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF,
                      struct.pack("4s4si", socket.inet_aton(GROUP4), socket.inet_aton("0.0.0.0"), index))
        v4.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
        v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_IF, index)
        v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_HOPS, 255)
        self.sockets += [(v4, (GROUP4, PORT)), (v6, (GROUP6, PORT, 0, index))]

    def start(self):
        for sock, group in self.sockets:
            threading.Thread(target=self._serve, args=(sock, group), daemon=True).start()

    def answer_for(self, ident, question, legacy, over_ipv6=False):
        with self.device.lock:
            profile = dict(self.device.profile)
        return build_answer(profile, self.addresses, ident, question, legacy, over_ipv6)

    def _serve(self, sock, group):
        while True:
            try:
                query = receive_service_query(sock)
            except OSError:
                return
            if query is None:
                continue
            ident, question, sender = query
            with self.device.lock:
                self.device.counters["mdns_queries"] += 1
                if self.device.unreachable_mode() is not None:
                    continue  # a restarting device is silent on every port
                if not self.device.profile["mdns_answers"]:
                    continue
            legacy = sender[1] != PORT or group is None
            answer = self.answer_for(ident, question if legacy else None, legacy,
                                     sock.family == socket.AF_INET6)
            with self.device.lock:  # counted first: the querier may ask right after it got the answer
                self.device.counters["mdns_answers"] += 1
            try:
                sock.sendto(answer, sender if legacy else group)
            except OSError:
                pass
