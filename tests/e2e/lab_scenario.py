"""Helpers of the scenarios that run the real program in the namespace lab,
whichever way they read its window: bounded waits on conditions, checks
that report every failed expectation of a run, the simulated devices
through their control sockets, and the list's rows grouped into blocks.
"""

import hashlib
import ipaddress
import json
import os
import re
import socket
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Failure(Exception):
    pass


def log(text):
    print("[%s] %s" % (time.strftime("%H:%M:%S"), text), flush=True)


def wait_for(what, condition, timeout, interval=0.2, passing=()):
    """Polls condition until it gives a true value (returned) or timeout
    seconds have passed (Failure naming what). A Failure, a LookupError or
    an exception of the types in passing counts as not yet."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except (Failure, LookupError) + tuple(passing) as error:
            last_error = error
        if time.monotonic() >= deadline:
            raise Failure("timed out after %g s waiting for %s%s" %
                          (timeout, what, " (%s)" % last_error if last_error else ""))
        time.sleep(interval)


class Checks:
    """Collects failed expectations so that one run reports all of them."""

    def __init__(self):
        self.failures = []

    def expect(self, ok, text):
        if ok:
            log("ok: " + text)
        else:
            log("FAIL: " + text)
            self.failures.append(text)
        return ok

    def equal(self, actual, expected, text):
        return self.expect(actual == expected, "%s: expected %r, got %r" % (text, expected, actual)
                           if actual != expected else "%s: %r" % (text, actual))

    def finish(self):
        if self.failures:
            log("%d check(s) failed:" % len(self.failures))
            for text in self.failures:
                log("  " + text)
            return 1
        log("all checks passed")
        return 0


class Sim:
    """One simulated device, through its control socket."""

    def __init__(self, number):
        prefix = "TFM_LAB_DEV%d_" % number
        self.number = number
        self.ipv4 = os.environ[prefix + "IPV4"]
        self.ipv6 = os.environ[prefix + "IPV6"]
        self.serial = os.environ[prefix + "SERIAL"]
        self.hostname = os.environ[prefix + "HOSTNAME"]
        self.control = os.environ[prefix + "CONTROL"]

    def cmd(self, command, **fields):
        fields["cmd"] = command
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
            sock.settimeout(30)
            sock.connect(self.control)
            sock.sendall((json.dumps(fields) + "\n").encode())
            data = b""
            while not data.endswith(b"\n"):
                piece = sock.recv(1 << 20)
                if not piece:
                    break
                data += piece
        reply = json.loads(data)
        if not reply.get("ok"):
            raise Failure("device %d: %s failed: %s" % (self.number, command, reply.get("error")))
        return reply

    def state(self):
        return self.cmd("state")

    def set_profile(self, **fields):
        return self.cmd("set_profile", profile=fields)

    def uploads(self):
        return self.cmd("uploads")["items"]

    def upload_requests(self):
        return [r for r in self.cmd("requests")["items"] if r["what"] == "upload"]


def sims():
    return [Sim(k) for k in range(1, int(os.environ["TFM_LAB_DEVICES"]) + 1)]


def firmware_images():
    """(name, path) of the two images the build embeds."""
    build = os.environ.get("TFM_BUILD_DIR", os.path.join(ROOT, "build"))
    return [("firmware1.bin", os.path.join(build, "firmware", "placeholder-7.16.1.16.bin")),
            ("firmware2.bin", os.path.join(build, "firmware", "placeholder-7.16.8.40.bin"))]


def expect_images(sim):
    """Has the device check both images byte for byte (size and SHA-256)."""
    for name, path in firmware_images():
        with open(path, "rb") as f:
            data = f.read()
        sim.cmd("expect_image", name=name, size=len(data), sha256=hashlib.sha256(data).hexdigest())


def blocks(rows):
    """The list's blocks in list order: dicts with the header's caption, its
    screen box and its device rows (captions of device rows begin with four
    blanks). Device rows before any header form a block with header None."""
    found = []
    for row in rows:
        if not row["caption"].startswith("    "):
            found.append({"header": row["caption"], "box": row["box"], "rows": []})
        else:
            if not found:
                found.append({"header": None, "box": None, "rows": []})
            found[-1]["rows"].append(row)
    return found


def x_windows(pattern):
    """The X ids of the viewable windows whose title matches the pattern."""
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern],
                          capture_output=True, text=True).stdout.split()


def x_window(pattern):
    """The first of them, or None."""
    ids = x_windows(pattern)
    return ids[0] if ids else None


def screenshot(path):
    """The whole screen into path."""
    subprocess.run(["import", "-window", "root", path], check=True)
    log("screenshot " + path)
    return path


def wait_for_written_file(path, timeout):
    """Waits until path exists and its size holds still between two polls;
    returns its bytes."""
    sizes = []

    def written():
        sizes.append(os.path.getsize(path) if os.path.exists(path) else -1)
        return len(sizes) >= 2 and sizes[-1] >= 0 and sizes[-1] == sizes[-2]
    wait_for("the saved log " + path, written, timeout)
    with open(path, "rb") as f:
        return f.read()


def check_log_start(checks, lines, os_name, bindings):
    """The saved log's discovery-start line naming os_name, and the UDP
    server's line with `bindings` (a pattern) bindings."""
    stamp = r"\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]"
    checks.expect(any(re.fullmatch(stamp + r" Discovery start\. OS: %s, Library version: 10\.6\.3\.11, "
                                   r"Compile timestamp: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d" % os_name, l)
                      for l in lines),
                  "the log has the discovery-start line for %s" % os_name)
    checks.expect(any(re.fullmatch(stamp + r" \[I\] \[mDNS\] The UDP server is now active with %s bindings"
                                   % bindings, l) for l in lines),
                  "the log has the server's bound line")


def sender_groups(lines):
    """(sender address, the lines of its datagram up to the next empty line)."""
    groups = []
    for i, line in enumerate(lines):
        m = re.search(r"\[I\] \[mDNS\] Sender: (\S+), Receiver: (\S+) \(Len: \d+\)$", line)
        if m:
            end = next((j for j in range(i + 1, len(lines)) if lines[j] == ""), len(lines))
            groups.append((m.group(1).split("%")[0], lines[i + 1:end]))
    return groups


def same_ipv6(a, b):
    """Both texts are the same IPv6 address."""
    try:
        return ipaddress.ip_address(a) == ipaddress.ip_address(b)
    except ValueError:
        return False


def check_query_threads(checks, lines, expected):
    """The saved log's thread bookkeeping: `expected` query threads created,
    each of them ended and cleaned up, and no error lines."""
    def ids(pattern):
        return [int(m.group(1)) for line in lines for m in [re.fullmatch(pattern, line)] if m]
    created = ids(r"QueryThread created (\d+)")
    checks.equal(len(created), expected, "query threads created")
    checks.equal(sorted(ids(r"QueryTerminated (\d+), finished: True")), sorted(created),
                 "every query thread ended")
    checks.equal(sorted(ids(r"Query thread cleanup: (\d+) \(finished\)")), sorted(created),
                 "every query thread cleaned up")
    checks.expect(not any(line.startswith("[E]") for line in lines), "no error lines in the log")


def main_guard(scenario):
    """Runs scenario(checks); a Failure or an error counts as a failed run."""
    checks = Checks()
    try:
        scenario(checks)
    except Failure as error:
        checks.expect(False, str(error))
    except Exception as error:  # a broken scenario must fail, not pass
        import traceback
        traceback.print_exc()
        checks.expect(False, "scenario error: %r" % error)
    sys.exit(checks.finish())
