"""Broken and hostile devices against the real program: one table of cases,
each run in a namespace lab of its own (side by side, see
scripts/test.d/58-hostile-devices.sh). Every case ends with the error shown
where the user looks (the device's row, a message box, the dialog, the
activity text), the program's peak memory (over the whole run, read at its
end) within PEAK_LIMIT_KIB and the close within CLOSE_LIMIT seconds with exit
status 0; the last line of each run is its row of the results table.

    hostile.py --cases                 the case names
    hostile.py --lab-options CASE      its lab.sh options, one per line
    hostile.py PROGRAM SHOTS CASE      the case, inside its lab (run-in-lab.sh)
"""

import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

PEAK_LIMIT_KIB = 256 * 1024
CLOSE_LIMIT = 5.0
# What the program allows a device (its built-in limits).
REQUEST_LIMIT = 30
# An upload's attempts and the wait for the device's restart after each.
UPLOAD_ATTEMPTS = 4
UPLOAD_ATTEMPT_SECONDS = 85
PASSWORD_CHECK_LIMIT = 15
CONNECT_TIMEOUT = 4
VALUE_LIMIT = 256

LAB_NETWORK = "10.77.0."
# Lab addresses that no device has: each costs a node read its connect.
ABSENT_NETWORK = "10.77.1."


def device_ipv4(k):
    return LAB_NETWORK + str(10 + k)


def node_flood(nodes):
    """A master's node list of 2,988 entries: its real nodes among their own
    repeats, the network's own and broadcast addresses, the program's host,
    host names (the lab's name server never answers), multicast, loopback
    and broken entries."""
    junk = [LAB_NETWORK + "0", LAB_NETWORK + "255", LAB_NETWORK + "1", "node-a.lab",
            "node-b.lab", "224.0.0.251", "255.255.255.255", "127.0.0.1", "0.0.0.0", "",
            "10.77.0.999", "::1"]
    entries = []
    while len(entries) < 2988:
        entries += nodes + junk
    return ",".join(entries[:2988])


def profile(k, fields):
    return ["--device-profile-json", str(k), json.dumps(fields)]


# ---- The cases ------------------------------------------------------------------

def reads_lab():
    options = ["--devices", "9", "--silent-name-server"]
    options += profile(1, {"domain": "Silent"})
    options += profile(2, {"domain": "Trickle"})
    options += profile(3, {"domain": "HugeBody"})
    options += profile(4, {"domain": "HugeHead"})
    options += profile(5, {"domain": "HugeValue", "padded_values": {"serial": 15 * 1024 * 1024}})
    options += profile(6, {"domain": "LongValue", "padded_values": {"serial": 600 * 1024}})
    options += profile(7, {"domain": "Flood", "node_type": "DOMAIN_MASTER",
                           "remote_addresses": node_flood([device_ipv4(8), device_ipv4(9)])})
    for k in (8, 9):
        options += profile(k, {"domain": "Flood", "master_mac": "02:77:00:00:00:07",
                               "mdns_answers": False})
    return options


READS_FAULTS = {
    1: {"kind": "silent", "what": "data"},
    2: {"kind": "trickle", "seconds": 1, "what": "data"},
    3: {"kind": "huge_body", "bytes": 20 * 1024 * 1024, "what": "data"},
    4: {"kind": "huge_head", "bytes": 1024 * 1024, "what": "data"},
}


def reads(checks, program, dev):
    """Devices that answer their data read wrongly, each its own way; the
    rows show why, the long value is cut and the flooding master's nodes are
    listed once each, without pausing discovery for long."""
    expected = {
        1: "Read timed out",
        2: "No complete answer within %d s" % REQUEST_LIMIT,
        3: "The answer's body is too large",
        4: "The answer's header is too large",
        5: "The answer's body is too large",
    }
    started = time.monotonic()
    wait_for("the flooding master's nodes listed", lambda: [
        [r["cells"][1] for r in b["rows"]] for b in blocks(program.rows())
        if b["header"] == "Domain: Flood (3 nodes)"] == [[dev[k].ipv4 for k in (7, 8, 9)]], 30)
    checks.expect(time.monotonic() - started < 20, "the nodes listed %.1f s after the start"
                  % (time.monotonic() - started))
    def shown(k):
        row = next((r for r in program.rows() if r["cells"][1:2] == [dev[k].ipv4]), None)
        return row is not None and row["caption"].endswith(" (%s)" % expected[k])
    wait_for("every row's error", lambda: all(shown(k) for k in expected), REQUEST_LIMIT + 15)
    for k, text in expected.items():
        log("row of device %d: %s" % (k, text))
    long_value = next(r for r in program.rows() if r["cells"][1:2] == [dev[6].ipv4])
    checks.equal(len(long_value["cells"][4]), VALUE_LIMIT, "the long serial number's length in its cell")
    wait_for("the status line", lambda: "9 devices found. Scanning for more devices ..."
             in program.labels(), 10)
    program.screenshot("hostile-reads")
    lines = saved_log(program, os.path.join(SHOTS, "hostile-reads-log.txt"))
    checks.expect("[I] [Query] %s: SYSTEM.PRODUCTION.SERIAL_NUMBER cut from %d to %d bytes"
                  % (dev[6].ipv4, 600 * 1024, VALUE_LIMIT) in lines, "the log says the value was cut")
    flood = [l for l in lines if l.startswith("[I] [Query] %s: node list of 2988 entries, 2 kept"
                                               % dev[7].ipv4)]
    checks.equal(len(flood), 1, "one log line says what the node list left out")
    log("log: %s" % (flood[0] if flood else "-"))


def busy_lab():
    # Nodes on the lab's network that nobody has: each costs the connect time-out.
    absent = ",".join(LAB_NETWORK + str(k) for k in range(100, 250))
    options = ["--devices", "2"]
    options += profile(1, {"domain": "Busy", "node_type": "DOMAIN_MASTER", "remote_addresses": absent})
    options += profile(2, {"domain": "Trickle"})
    return options


ADDING = r"Please wait\. Adding (\d+) of %d regular nodes of domain '%s'\."
NODE_ERROR = r" +\((Host is unreachable|Connect timed out|No route to host)\)"


def adding_nodes(program, count, domain):
    """The node-adding state's status text, or None when it is not showing."""
    return next((l for l in program.labels() if re.fullmatch(ADDING % (count, domain), l)), None)


def node_errors(program, network):
    """{address: error} of the node rows at addresses of network that show an error."""
    return {r["cells"][1]: r["caption"].strip() for r in program.rows()
            if r["cells"][1].startswith(network) and re.fullmatch(NODE_ERROR, r["caption"])}


def busy(checks, program, dev):
    """The close while a query thread adds a master's 150 unreachable nodes
    and another reads a device that trickles its answer; the unreachable
    nodes' rows show why meanwhile. How long the node-adding state had gone
    on at the close is reported."""
    wait_for("the nodes being added", lambda: adding_nodes(program, 150, "Busy"), 30)
    began = time.monotonic()
    errors = wait_for("an unreachable node's error", lambda: node_errors(program, LAB_NETWORK + "1"), 30)
    log("node rows with their error after %.1f s: %s" % (time.monotonic() - began, sorted(set(errors.values()))))
    program.screenshot("hostile-busy")
    checks.expect(dev[2].state()["requests"] >= 1, "the trickling device is being read")
    text = adding_nodes(program, 150, "Busy")
    log("at the close: %s (the state has lasted %.1f s)" % (text or "nodes added", time.monotonic() - began))


def nodes_lab():
    # 10.77.1.0/24 is put on the link (on_link): each node costs its connect.
    absent = ",".join(ABSENT_NETWORK + str(k) for k in range(1, 255))
    return ["--devices", "1"] + profile(1, {"domain": "Absent", "node_type": "DOMAIN_MASTER",
                                             "remote_addresses": absent})


def on_link(network):
    """Puts a network of addresses that nobody has on the host's link, as a
    wider lab network is: each is asked for by ARP and nobody answers."""
    return lambda dev: subprocess.run(["ip", "route", "add", network, "dev", "eth0"], check=True)


NODES_LIMIT = 60


def nodes(checks, program, dev):
    """A master that lists 254 node addresses that nobody answers: the
    node-adding state (discovery paused, "Add device manually" disabled)
    ends within NODES_LIMIT seconds with every node's error shown; its
    length is reported."""
    wait_for("the nodes being added", lambda: adding_nodes(program, 254, "Absent"), 30)
    began = time.monotonic()
    try:
        wait_for("the node-adding state to end", lambda: adding_nodes(program, 254, "Absent") is None,
                 NODES_LIMIT)
    finally:
        took = time.monotonic() - began
        log("the node-adding state lasted %.1f s (limit %d s)" % (took, NODES_LIMIT))
        program.screenshot("hostile-nodes")
    checks.equal(len(node_errors(program, ABSENT_NETWORK)), 254, "node rows showing their error")
    checks.equal(program.button("Add device manually ..."), (True, True), "\"Add device manually\" again")


def password_lab():
    return ["--devices", "1"] + profile(1, {"domain": "Locked", "password": "secret"})


def enter_password(program, password):
    program.keys("alt+e")
    program.wait_dialog("Password protected device")
    program.type(password)
    program.keys("Return", window_id=x_window("^Password protected device$"))


def password(checks, program, dev):
    """A device that trickles its answer to the password check: the check
    ends within its limit with the error box; a close asked for during the
    check ends the program within CLOSE_LIMIT like every other."""
    wait_for("the device listed", lambda: any(r["cells"][1:2] == [dev[1].ipv4] for r in program.rows()), 30)
    program.click_row(next(r for r in program.rows() if r["cells"][1:2] == [dev[1].ipv4]))
    wait_for("\"Enter password\" enabled", lambda: program.button("Enter password") == (True, True), 5)
    dev[1].cmd("set_fault", kind="trickle", seconds=1, what="data")

    asked = time.monotonic()
    enter_password(program, "secret")
    error, box = program.message_box("Login error", timeout=PASSWORD_CHECK_LIMIT + 15)
    took = time.monotonic() - asked
    text = "No complete answer within %d s" % PASSWORD_CHECK_LIMIT
    checks.expect(text in program.labels(error), "the login error box says \"%s\": %r"
                  % (text, program.labels(error)))
    checks.expect(took < PASSWORD_CHECK_LIMIT + 5, "the check ended %.1f s after the password" % took)
    program.screenshot("hostile-password-error")
    program.keys("Return", window_id=box)
    program.message_box_gone()

    requests = dev[1].state()["requests"]
    enter_password(program, "secret")
    wait_for("the second check under way", lambda: dev[1].state()["requests"] > requests, 10)
    # Closed during the check: the close cuts it.
    return close_program(program, CLOSE_LIMIT)


def upgrade_lab():
    return ["--devices", "1"] + profile(1, {"domain": "Stuck", "firmware": "SomeWord 7.16.2.5_2025-01-20"})


# How the device answers the image POST in the upgrade cases (None: it takes
# the image and never reports the upgrade finished).
POST_FAULTS = {
    "upgrade": None,
    "upgrade-reset": {"kind": "reset", "what": "upload"},
    "upgrade-500": {"kind": "status", "status_line": "HTTP/1.1 500 Internal Server Error",
                    "body": "upgrade failed", "what": "upload"},
    "upgrade-garbage": {"kind": "status", "status_line": "#!garbage, not HTTP", "what": "upload"},
}
FAILURE_WORDS = ("did not confirm", "Unable to complete", "interrupted", "failed", "error")


def upgrade_case(name):
    """The update of a device whose image POST ends as POST_FAULTS says:
    the run ends failed, the failure shown (the activity and total texts name
    a failure, nothing says completed), the restart bar not full."""
    fault = POST_FAULTS[name]
    attempts = 1 if fault is None else UPLOAD_ATTEMPTS

    def steps(checks, program, dev):
        wait_for("the device listed", lambda: any(r["cells"][1:2] == [dev[1].ipv4] for r in program.rows()), 30)
        program.click_row(next(r for r in program.rows() if r["cells"][1:2] == [dev[1].ipv4]))
        program.keys("alt+u")
        _question, box = program.message_box(TITLE)
        program.keys("alt+y", window_id=box)
        wait_for("the Firmware Update page", lambda: program.page_index() == 3, 10)
        started = time.monotonic()
        wait_for("the run's end", lambda: program.button("Restart discovery") == (True, True),
                 attempts * UPLOAD_ATTEMPT_SECONDS + 60)
        log("the run ended %.0f s after its start" % (time.monotonic() - started))
        program.screenshot("hostile-" + name)
        texts = program.labels()
        shown = [t for t in texts if any(w.lower() in t.lower() for w in FAILURE_WORDS)]
        log("failure shown: %s" % shown)
        checks.expect(shown, "a text names the failure: %r" % texts)
        checks.expect(not any("Firmware update completed" in t for t in texts), "no completion shown")
        _upload, _processing, restart = program.bars()[:3]
        checks.expect(restart[0] < restart[1], "the restart bar is not full (%g of %g)" % restart)
        posts = dev[1].upload_requests()
        if fault is None:
            checks.equal(len(dev[1].uploads()), 1, "the final image sent once")
        else:
            faulted = [r for r in posts if r["fault"] == fault["kind"]]
            checks.equal(len(faulted), UPLOAD_ATTEMPTS, "image POSTs answered by the fault")
    steps.__doc__ = upgrade_case.__doc__
    return steps


def lookup_lab():
    return ["--devices", "1", "--silent-name-server"]


def lookup(checks, program, dev):
    """A device added by a name that the name server never answers: the
    dialog says so after the connect time-out."""
    wait_for("the device listed", lambda: any(r["cells"][1:2] == [dev[1].ipv4] for r in program.rows()), 30)
    program.keys("alt+a")
    program.wait_dialog("Add device manually")
    window = x_window("^Add device manually$")
    program.type("tessarion-7.lab")
    asked = time.monotonic()
    program.keys("Return", window_id=window)
    text = "Error resolving host tessarion-7.lab: no answer within %d s" % CONNECT_TIMEOUT
    wait_for("the lookup's error", lambda: text in program.labels(program.dialog("Add device manually")),
             CONNECT_TIMEOUT + 10)
    took = time.monotonic() - asked
    checks.expect(took < CONNECT_TIMEOUT + 4, "the error %.1f s after Enter" % took)
    program.screenshot("hostile-lookup")
    program.keys("Escape", window_id=window)
    program.wait_dialog_gone("Add device manually")


def spoofed_lab():
    # The device answers no query until the forged answer has arrived.
    return ["--devices", "1"] + profile(1, {"domain": "Spoofed", "mdns_answers": False})


def flood_sender(dev, *options):
    """tests/devicesim/mdnsflood.py in the device's namespace, started and ready."""
    sender = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "devicesim", "mdnsflood.py")
    process = subprocess.Popen(["ip", "netns", "exec", os.environ["TFM_LAB_DEV%d_NETNS" % dev.number],
                                sys.executable, "-B", sender] + list(options), stdout=subprocess.PIPE, text=True)
    if not json.loads(process.stdout.readline() or "{}").get("ok"):
        process.kill()
        raise Failure("the flood sender did not start")
    return process


def spoofed(checks, program, dev):
    """An answer from the device's own address that names no supported
    model arrives before the device's real answer: the device is still
    listed."""
    forger = flood_sender(dev[1], "--families", "ipv4", "--records", "1", "--rate", "20", "--seconds", "1")
    try:
        done = json.loads(forger.stdout.readline() or "{}")
    finally:
        forger.wait(10)
    checks.expect(done.get("sent", 0) > 0, "forged answers sent: %s" % done.get("sent"))
    queries = dev[1].state()["mdns_queries"]
    dev[1].set_profile(mdns_answers=True)
    wait_for("the device's real answer", lambda: dev[1].state()["mdns_answers"] > 0, 15)
    log("the device answered query %d on" % (queries + 1))
    wait_for("the device listed", lambda: any(r["cells"][1:2] == [dev[1].ipv4] for r in program.rows()), 15)
    program.screenshot("hostile-spoofed")


def flood_lab():
    return ["--devices", "1"] + profile(1, {"domain": "Flooded"})


def udp_datagrams():
    """The datagrams the host namespace's sockets have taken, both families."""
    total = 0
    for path, pattern in (("/proc/net/snmp", r"^Udp: (\d+)"), ("/proc/net/snmp6", r"^Udp6InDatagrams\s+(\d+)")):
        with open(path) as f:
            total += int(re.findall(pattern, f.read(), re.M)[-1])
    return total


def ping(program):
    """A _NET_WM_PING round trip to the main window, in seconds (how soon
    its event loop serves the window system)."""
    out = subprocess.run([os.path.join(ROOT, "build", "tests", "gui", "ping_window"), TITLE, str(PING_LIMIT * 3)],
                         capture_output=True, text=True)
    if out.returncode != 0:
        raise Failure("no ping answer: %s" % out.stderr.strip())
    return float(out.stdout) / 1000


FLOOD_SECONDS = 12
# Where mdnsflood.py's forged IPv4 senders are (10.77.200.0 on).
FORGED_NETWORK = "10.77.192.0/18"
# Generous: a busy 2-core machine runs every case at once.
PING_LIMIT = 5.0


def flood(checks, program, dev):
    """A sustained flood of the program's queries, 2,000 answers a second of
    600 records each, about 7 KB (tests/devicesim/mdnsflood.py; a supported
    model's records still fit in the program's 8 KB): over IPv6 every one from
    a forged sender of its own, over IPv4 from 5,000 forged addresses on the
    link that no device has, every 5th naming a supported model at its own
    sender's address (a device that never answers its query: 500 of them).
    The real device is listed; for FLOOD_SECONDS the window answers
    _NET_WM_PING within PING_LIMIT; then the close, the flood still going."""
    flooder = flood_sender(dev[1], "--rate", "2000", "--seconds", "300", "--records", "600", "--families", "both",
                           "--forged-ipv4", "5000", "--supported-every", "5")
    try:
        start = udp_datagrams()
        wait_for("the flood under way", lambda: udp_datagrams() - start >= 1000, 60)
        # Before the forged devices' rows come (each after its ARP time-out):
        # reading hundreds of rows through the accessibility interface is slow.
        wait_for("the real device listed", lambda: any(r["cells"][1:2] == [dev[1].ipv4] for r in program.rows()), 30)
        began, start = time.monotonic(), udp_datagrams()
        trips = []
        while time.monotonic() - began < FLOOD_SECONDS:
            trips.append(ping(program))
            time.sleep(0.25)  # pacing the measurement, not waiting for anything
        taken = udp_datagrams() - start
        trips.sort()
        log("during %.0f s of flood (%d datagrams taken, %d a second): %d pings, median %.0f ms, max %.0f ms"
            % (time.monotonic() - began, taken, taken / (time.monotonic() - began), len(trips),
               trips[len(trips) // 2] * 1000, trips[-1] * 1000))
        checks.expect(trips[-1] <= PING_LIMIT, "the slowest ping %.2f s (limit %g s)" % (trips[-1], PING_LIMIT))
        program.screenshot("hostile-flood")
        log("rows listed at the close: %d" % program.table().queryTable().nRows)
        return close_program(program, CLOSE_LIMIT)
    finally:
        flooder.terminate()
        flooder.wait(10)


# name: (lab options, what is set up before the program starts (given the
# devices), steps). A case's steps return None (the table's close follows)
# or what close_program returned when they closed the program themselves.
def faults(by_device):
    """Sets the faults given as {device number: set_fault fields}."""
    return lambda dev: [dev[k].cmd("set_fault", **fields) for k, fields in by_device.items()]


CASES = {
    "reads": (reads_lab, faults(READS_FAULTS), reads),
    "busy": (busy_lab, faults({2: {"kind": "trickle", "seconds": 1, "what": "data"}}), busy),
    "nodes": (nodes_lab, on_link(ABSENT_NETWORK + "0/24"), nodes),
    "password": (password_lab, None, password),
    "lookup": (lookup_lab, None, lookup),
    "spoofed": (spoofed_lab, None, spoofed),
    "flood": (flood_lab, on_link(FORGED_NETWORK), flood),
}
for _name, _fault in POST_FAULTS.items():
    CASES[_name] = (upgrade_lab, faults({1: _fault or {"kind": "upload_never_finish"}}), upgrade_case(_name))


# ---- The table's frame ------------------------------------------------------------

def close_program(program, limit):
    """The window's close as the title bar sends it: (seconds to the end,
    exit status, limit, peak resident memory of the whole run in KiB, as the
    system counted it at the end; None when it did not end)."""
    program.close()
    closed = time.monotonic()
    while True:
        pid, status, usage = os.wait4(program.process.pid, os.WNOHANG)
        if pid:
            took = time.monotonic() - closed
            program.process.returncode = os.waitstatus_to_exitcode(status)
            return took, program.process.returncode, limit, usage.ru_maxrss
        if time.monotonic() - closed > limit + 10:
            return time.monotonic() - closed, None, limit, None
        time.sleep(0.02)


def run_case(checks, name):
    _lab, before, steps = CASES[name]
    dev = {s.number: s for s in sims()}
    if before:
        before(dev)
    program = Program(PROGRAM, shots=SHOTS).start()
    try:
        closed = steps(checks, program, dev) or close_program(program, CLOSE_LIMIT)
    finally:
        program.kill()
    took, status, limit, peak = closed
    checks.equal(status, 0, "exit status after the close")
    checks.expect(took <= limit, "the program ended %.2f s after the close (limit %g s)" % (took, limit))
    checks.expect(peak is not None and peak <= PEAK_LIMIT_KIB,
                  "peak memory %s KiB (limit %d KiB)" % (peak, PEAK_LIMIT_KIB))
    log("RESULT %-15s close %5.2f s  status %s  peak %6s KiB  %s"
        % (name, took, status, peak, "ok" if not checks.failures else "FAILED"))


if __name__ == "__main__":
    if sys.argv[1:2] == ["--cases"]:
        print("\n".join(CASES))
        sys.exit(0)
    if sys.argv[1:2] == ["--lab-options"]:
        print("\n".join(CASES[sys.argv[2]][0]()))
        sys.exit(0)
    from lab_scenario import Failure, blocks, log, x_window  # noqa: E402
    from tfm_e2e import ROOT, TITLE, Program, main_guard, saved_log, sims, wait_for  # noqa: E402
    PROGRAM, SHOTS, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
    main_guard(lambda checks: run_case(checks, CASE))
