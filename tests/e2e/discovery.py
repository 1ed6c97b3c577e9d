"""Discovery as the user sees it: the program, started with a file as "Open
with" does (the argument is ignored), finds devices of every kind in the
lab and lists each one once under its domain header, with its picture, the
legend counts and the status line; a node listed through its master that
then answers discovery by itself keeps its one row; a device that comes up
later is listed at a following tick; Alt+D and the Down key move the cursor
over every row, also past rows that cannot be selected; the saved log holds
the discovery lines.

Lab (tests/e2e/discovery.lab): 1 domain master of domain "Hall" with the
nodes 2, 3 and 4 (found through the master only, until 2 answers by
itself), 5 protected, 6 on the final firmware, 7 on an unsupported version,
8 answers discovery but resets every HTTP connection, 9 a model that is not
supported, 10 silent until 10 s after the start. 5 and 6 answer over IPv6
without an A record.
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lab_scenario import Failure, check_log_start, check_query_threads, same_ipv6, sender_groups
from tfm_e2e import (FINAL_VERSION, Program, blocks, main_guard, picture_of,
                     saved_log, sims, wait_for)

PROGRAM = sys.argv[1]
SHOTS = sys.argv[2]
LATE_AFTER = 10  # seconds after the start


def scenario(checks):
    dev = {s.number: s for s in sims()}
    dev[8].cmd("set_fault", kind="reset")
    program = Program(PROGRAM, args=["/home/tech/site-notes.txt"], shots=SHOTS).start()
    started = time.monotonic()
    try:
        run(checks, program, dev, started)
    finally:
        program.kill()


def run(checks, program, dev, started):
    # Room for every row, as a user would make it.
    program.resize(1200, 1000)
    wait_for("the Select Device page", lambda: program.page_index() == 2, 20)
    # Everything that answers at once: 1 with its three nodes, 5, 6, 7, 8.
    wait_for("eight devices listed", lambda: len(device_rows(program)) >= 8, 30)
    early = device_rows(program)
    checks.equal(sorted(r["cells"][1] for r in early),
                 sorted(dev[k].ipv4 for k in (1, 2, 3, 4, 5, 6, 7, 8)),
                 "the devices listed before the late one, by address")

    # Node 2, listed through its master, now answers by itself: it is queried
    # again and keeps its one row (the blocks below).
    dev[2].set_profile(mdns_answers=True)
    wait_for("node 2 queried after its own answer", lambda: data_reads(dev[2]) >= 2, 15)

    # The late device comes up 10 s after the start; the next tick finds it.
    time.sleep(max(0.0, LATE_AFTER - (time.monotonic() - started)))  # the lab's own timing
    dev[10].set_profile(mdns_answers=True)
    up = time.monotonic()
    wait_for("the late device listed", lambda: any(r["cells"][1] == dev[10].ipv4
                                                   for r in device_rows(program)), 12)
    checks.expect(time.monotonic() - up <= 8.5,
                  "the late device is listed at the next tick (%.1f s after it came up)"
                  % (time.monotonic() - up))
    wait_for("the status line with nine devices",
             lambda: "9 devices found. Scanning for more devices ..." in program.labels(), 10)

    shot = program.screenshot("discovery-list")
    rows = program.rows()
    check_blocks(checks, blocks(rows), dev, shot)
    labels = program.labels()
    for text in ("1 device cannot be accessed because of password protection",
                 "6 devices can be updated", "1 device is already migrated",
                 "9 devices found. Scanning for more devices ..."):
        checks.expect(text in labels, "label \"%s\" shows" % text)

    walk_by_keyboard(checks, program, len(rows))

    lines = saved_log(program, os.path.join(SHOTS, "discovery-log.txt"))
    check_log(checks, lines, dev)

    program.close()
    status = program.wait_exit(20)
    checks.equal(status, 0, "exit status after closing the window")


def data_reads(sim):
    return sum(r["what"] == "data" for r in sim.cmd("requests")["items"])


def walk_by_keyboard(checks, program, count):
    """Alt+D moves to the list; the Down key, pressed past the last row,
    moves the cursor over every row, also past those that cannot be
    selected, to the last one: the late device, which alone is selected."""
    program.keys("alt+d")
    program.keys(*["Down"] * (count + 1))
    try:
        wait_for("the last row selected", lambda: program.rows()[-1]["selected"], 15)
    except Failure as error:
        checks.expect(False, str(error))
    selected = [i for i, r in enumerate(program.rows()) if r["selected"]]
    checks.equal(selected, [count - 1], "the rows selected after the walk")
    program.screenshot("discovery-keyboard-walk")


def device_rows(program):
    return [r for r in program.rows() if r["caption"].startswith("    ")]


def check_blocks(checks, found, dev, shot):
    """found: header caption -> list of rows of its block (in list order)."""
    node_names = {k: "Lab-Device-%d" % k for k in (2, 3, 4)}
    expected = {
        "Domain: Hall (4 nodes)": [(dev[1].hostname, "Master node", dev[1].ipv4, 4)] +
                                  [(node_names[k], "Regular node", dev[k].ipv4, 4) for k in (2, 3, 4)],
        "Domain: Secure": [(dev[5].hostname, "Regular node", dev[5].ipv4, 1)],
        "Domain: Done (1 node)": [(dev[6].hostname, "Regular node", dev[6].ipv4, 3)],
        "Domain: Old (1 node)": [(dev[7].hostname, "Regular node", dev[7].ipv4, 5)],
        "Domain: Dead (1 node)": [(dev[8].hostname, None, dev[8].ipv4, 0)],
        "Domain: Late (1 node)": [(dev[10].hostname, "Regular node", dev[10].ipv4, 4)],
    }
    checks.equal(sorted(b["header"] for b in found), sorted(expected), "the domain headers, each once")
    for block in found:
        header, rows = block["header"], block["rows"]
        if header not in expected:
            continue
        want = expected[header]
        got_addresses = [r["cells"][1] for r in rows]
        checks.equal(got_addresses, [w[2] for w in want], "addresses in block \"%s\"" % header)
        for row, (name, role, address, picture) in zip(rows, want):
            caption = row["caption"]
            if picture == 0:
                checks.expect(re.fullmatch(r"    %s \(.+\)" % re.escape(name), caption) is not None,
                              "the failed device's caption names it and its error: %r" % caption)
            else:
                checks.equal(caption, "    " + name, "caption of the row of " + address)
                checks.equal(row["cells"][0], role, "role of " + address)
            checks.equal(picture_of(shot, row["box"]), picture, "picture of the row of " + address)
        checks.equal(picture_of(shot, block["box"]), 2, "picture of header \"%s\"" % header)
    by_header = {b["header"]: b["rows"] for b in found}
    hall = by_header.get("Domain: Hall (4 nodes)", [])
    if hall:
        checks.equal(hall[0]["cells"][2], "7.14.0.3 (2023-01-10)", "the master's firmware column")
    done = by_header.get("Domain: Done (1 node)", [])
    if done:
        checks.equal(done[0]["cells"][2], FINAL_VERSION, "the migrated device's firmware column")


def check_log(checks, lines, dev):
    check_log_start(checks, lines, "Linux", "2")
    groups = sender_groups(lines)
    answering = (1, 2, 5, 6, 7, 8, 9, 10)
    for k in answering:
        v4 = [g for a, g in groups if a == dev[k].ipv4]
        v6 = [g for a, g in groups if same_ipv6(a, dev[k].ipv6)]
        without_a = k in (5, 6)
        # An IPv6 answer with an A record that comes first marks the IPv4
        # address too, so the device's IPv4 datagram is then dropped unlogged.
        checks.expect(len(v6) == 1 and (len(v4) == 1 if without_a else len(v4) <= 1),
                      "datagrams of device %d logged: %d over IPv4, %d over IPv6" % (k, len(v4), len(v6)))
        if v6:
            has_a = any(re.match(r"\d+\. \[A\] ", l) for l in v6[0])
            checks.equal(has_a, not without_a, "device %d's IPv6 answer carries an A record" % k)
            checks.expect(any(re.match(r"\d+\. \[AAAA\] ", l) for l in v6[0]),
                          "device %d's IPv6 answer carries an AAAA record" % k)
        if without_a and v4 and v6:
            started = [any(l.startswith("QueryThread created ") for l in g) for g in (v4[0], v6[0])]
            checks.equal(started, [True, False],
                         "device %d is queried from its IPv4 answer, not from the IPv6 one" % k)
    # One thread per answering device with a supported model (9 has none);
    # the master's thread also reads its nodes.
    check_query_threads(checks, lines, 7)


if __name__ == "__main__":
    main_guard(scenario)
