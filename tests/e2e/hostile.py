"""Broken and hostile devices against the real program: one table of cases,
each run in a namespace lab of its own (side by side, see
scripts/test.d/58-hostile-devices.sh). Every case ends with the error shown
where the user looks (the device's row, a message box, the dialog, the
activity text), the program's peak memory within PEAK_LIMIT_KIB and the
close within CLOSE_LIMIT seconds with exit status 0; the last line of each
run is its row of the results table.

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
PASSWORD_CHECK_LIMIT = 15
CONNECT_TIMEOUT = 4
VALUE_LIMIT = 256

LAB_NETWORK = "10.77.0."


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


def busy(checks, program, dev):
    """The close while a query thread adds a master's 150 unreachable nodes
    and another reads a device that trickles its answer."""
    wait_for("the nodes being added", lambda: any(
        re.fullmatch(r"Please wait\. Adding [2-9] of 150 regular nodes of domain 'Busy'\.", l)
        for l in program.labels()), 30)
    program.screenshot("hostile-busy")
    checks.expect(dev[2].state()["requests"] >= 1, "the trickling device is being read")


def password_lab():
    return ["--devices", "1"] + profile(1, {"domain": "Locked", "password": "secret"})


def enter_password(program, password):
    program.keys("alt+e")
    program.wait_dialog("Password protected device")
    program.type(password)
    program.keys("Return", window_id=x_window("^Password protected device$"))


def password(checks, program, dev):
    """The password check runs on the main thread: a device that trickles its
    answer ends it within its limit with the error box; a close asked for
    during the check ends the program when the check ends."""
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
    # Closed during the check: the close waits for the check's end.
    return close_program(program, PASSWORD_CHECK_LIMIT + CLOSE_LIMIT)


def upgrade_lab():
    return ["--devices", "1"] + profile(1, {"domain": "Stuck", "firmware": "SomeWord 7.16.2.5_2025-01-20"})


def upgrade(checks, program, dev):
    """A device that accepts the image and never reports its upgrade
    finished: the run ends failed, the restart bar not full."""
    wait_for("the device listed", lambda: any(r["cells"][1:2] == [dev[1].ipv4] for r in program.rows()), 30)
    program.click_row(next(r for r in program.rows() if r["cells"][1:2] == [dev[1].ipv4]))
    program.keys("alt+u")
    _question, box = program.message_box(TITLE)
    program.keys("alt+y", window_id=box)
    wait_for("the Firmware Update page", lambda: program.page_index() == 3, 10)
    program.wait_label("The device did not confirm the firmware update", 150)
    wait_for("\"Restart discovery\" enabled", lambda: program.button("Restart discovery") == (True, True), 10)
    program.screenshot("hostile-upgrade")
    upload, processing, restart = program.bars()
    checks.expect(restart[0] < restart[1], "the restart bar is not full (%g of %g)" % restart)
    checks.expect("Firmware update completed" not in program.labels(), "no completion shown")
    checks.equal(len(dev[1].uploads()), 1, "the final image sent once")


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


def flood_lab():
    return ["--devices", "1"] + profile(1, {"domain": "Flooded"})


def udp6_datagrams():
    """The IPv6 datagrams the host namespace's sockets have taken."""
    with open("/proc/net/snmp6") as f:
        return int(re.search(r"^Udp6InDatagrams\s+(\d+)", f.read(), re.M).group(1))


def flood(checks, program, dev):
    """The close while a device floods the program's queries with 3,000
    answers a second (more than it can handle), of 680 records each and every
    one from a forged sender of its own (tests/devicesim/mdnsflood.py). How
    the window answers meanwhile, at 10,000 a second, is measured by
    scripts/bench/flood.sh, without the cost that the accessibility interface
    adds to every log line here."""
    sender = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "devicesim", "mdnsflood.py")
    flooder = subprocess.Popen(["ip", "netns", "exec", os.environ["TFM_LAB_DEV1_NETNS"], sys.executable,
                                "-B", sender, "--rate", "3000", "--seconds", "120", "--families", "ipv6"],
                               stdout=subprocess.PIPE, text=True)
    try:
        checks.expect(json.loads(flooder.stdout.readline() or "{}").get("ok"), "the flood sender started")
        start = udp6_datagrams()
        wait_for("the flood under way", lambda: udp6_datagrams() - start >= 6000, 60)
        program.screenshot("hostile-flood")
        return close_program(program, CLOSE_LIMIT)
    finally:
        flooder.terminate()
        flooder.wait(10)


# name: (lab options, faults set before the program starts (device number:
# set_fault fields), steps). A case's steps return None (the table's close
# follows) or what close_program returned when they closed the program
# themselves.
CASES = {
    "reads": (reads_lab, READS_FAULTS, reads),
    "busy": (busy_lab, {2: {"kind": "trickle", "seconds": 1, "what": "data"}}, busy),
    "password": (password_lab, {}, password),
    "upgrade": (upgrade_lab, {1: {"kind": "upload_never_finish"}}, upgrade),
    "lookup": (lookup_lab, {}, lookup),
    "flood": (flood_lab, {}, flood),
}


# ---- The table's frame ------------------------------------------------------------

def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"^VmHWM:\s+(\d+) kB", f.read(), re.M).group(1))


def close_program(program, limit):
    """The window's close as the title bar sends it: (seconds to the end,
    exit status, limit)."""
    peak = peak_kib(program.process.pid)
    program.close()
    closed = time.monotonic()
    status = program.wait_exit(limit + 10)
    return time.monotonic() - closed, status, limit, peak


def run_case(checks, name):
    _lab, faults, steps = CASES[name]
    dev = {s.number: s for s in sims()}
    for k, fault in faults.items():
        dev[k].cmd("set_fault", **fault)
    program = Program(PROGRAM, shots=SHOTS).start()
    try:
        closed = steps(checks, program, dev) or close_program(program, CLOSE_LIMIT)
    finally:
        program.kill()
    took, status, limit, peak = closed
    checks.equal(status, 0, "exit status after the close")
    checks.expect(took <= limit, "the program ended %.2f s after the close (limit %g s)" % (took, limit))
    checks.expect(peak <= PEAK_LIMIT_KIB, "peak memory %d KiB (limit %d KiB)" % (peak, PEAK_LIMIT_KIB))
    log("RESULT %-10s close %5.2f s  status %s  peak %6d KiB  %s"
        % (name, took, status, peak, "ok" if not checks.failures else "FAILED"))


if __name__ == "__main__":
    if sys.argv[1:2] == ["--cases"]:
        print("\n".join(CASES))
        sys.exit(0)
    if sys.argv[1:2] == ["--lab-options"]:
        print("\n".join(CASES[sys.argv[2]][0]()))
        sys.exit(0)
    from lab_scenario import blocks, log, x_window  # noqa: E402
    from tfm_e2e import TITLE, Program, main_guard, saved_log, sims, wait_for  # noqa: E402
    PROGRAM, SHOTS, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
    main_guard(lambda checks: run_case(checks, CASE))
