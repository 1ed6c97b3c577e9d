"""The Windows program as its user meets it under Wine in the lab
(tests/windows/discovery_lab.sh, discovery_scenario.sh), one phase per run:

help: "--help" shows the usage in a message box (a Windows program has no
console) and no main window; OK is pressed.

discovery: started with a file argument, as "Open with" does, which is
ignored; each device listed once under its domain header with its picture
and columns, the legend and the status line on the Select Device page;
Alt+D and the Down key move the cursor over every row, also past rows that
cannot be selected; a node listed through its master that then answers
discovery by itself keeps its one row; the log saved through
"&Save log ..." and Wine's save dialog holds the discovery lines, with CR LF
line breaks; then one device chosen with a click, "&Update selected" and the
Yes/No question answered, the Firmware Update page until the device runs the
final firmware, both images received byte for byte. At its end every device
but the protected one falls silent, for the next run.

password: the protected device, which shows its role only after a login, is
listed alone: the "Role" column keeps its width; its password entered
through "&Enter password": the row shows its role and the column follows it.

The window is read with window_text.exe (program_window.py), the keys are
typed and the clicks made with xdotool. The program's own waits stay as they
are: the migration takes about 85 s. Screenshots.

Lab: 1 domain master of "Hall" with the nodes 2 and 3 (found through the
master only), 4 protected ("Secure"), 5 of the domain "Annex", 6 on the
final firmware ("Done").

Usage: discovery_checks.py BUILD_DIR OUTPUT_DIR PHASE
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from lab_scenario import (Failure, blocks, check_log_start, check_query_threads,  # noqa: E402
                          expect_images, log, main_guard, same_ipv6, screenshot, sender_groups,
                          sims, wait_for, wait_for_written_file, x_window, x_windows)
from program_window import TITLE, Window  # noqa: E402
from program_window import read_window as read_program_window  # noqa: E402

FIRST_VERSION = "7.14.0.3 (2023-01-10)"  # the simulator's default firmware
FINAL_VERSION = "7.16.8.40 (2026-05-12)"
COLUMNS = ["Device", "Role", "IP address", "Firmware version", "Uptime", "Serial number"]
# Pictures of the program's image list.
LOCKED, HEADER, FINAL, CAN_UPDATE = 1, 2, 3, 4

BUILD = sys.argv[1]
OUT = sys.argv[2]
PHASE = sys.argv[3]
WINDOW_TEXT = os.path.join(BUILD, "tests", "windows", "window_text.exe")
os.environ["TFM_BUILD_DIR"] = BUILD  # the images expect_images reads
# The captions of the Firmware Update page's bars, beside the activity text.
STEP_CAPTIONS = ("Uploading firmware", "The device is processing the upload", "Waiting for the device to restart")
MIGRATION_SECONDS = 240  # about 85 s of the program's own waits, with room


def read_window(dialog=False):
    return read_program_window(WINDOW_TEXT, dialog)


def scenario(checks):
    dev = {s.number: s for s in sims()}
    {"help": usage_box, "discovery": discovery, "password": enter_password}[PHASE](checks, dev)


def usage_box(checks, dev):
    box = wait_for("the usage's message box", lambda: read_window(dialog=True), 60, interval=0.5)
    texts = [c["text"] for c in box["children"]]
    usage = next((t for t in texts if t.startswith("Usage: ")), "")
    checks.expect(usage.startswith("Usage: tessarion-migrator [--auto] [--help]\r\n") and "--auto  " in usage
                  and "--help  " in usage, "the message box shows the usage: %r" % texts)
    try:
        read_window()
        checks.expect(False, "no main window opens for --help")
    except Failure:
        checks.expect(True, "no main window opens for --help")
    box_id = wait_for("the message box on the X server", lambda: x_window("^%s$" % TITLE), 10)
    screenshot(os.path.join(OUT, "usage-box.png"))
    subprocess.run(["xdotool", "windowfocus", "--sync", box_id], check=True)
    subprocess.run(["xdotool", "key", "--delay", "40", "Return"], check=True)


def discovery(checks, dev):
    def listed():
        window = Window(read_window())
        status = [t for t in window.labels(window.page_of(window.list)) if "devices found." in t]
        done = len(window.rows()) == 10 and status and status[0].startswith("6 devices found.")
        return window if done else None

    window = wait_for("six devices listed in four blocks", listed, 90, interval=0.5)
    screenshot(os.path.join(OUT, "discovery-list.png"))
    check_page(checks, window)
    check_list(checks, window, dev)
    walk_by_keyboard(checks, len(window.rows()))
    node_answers_by_itself(checks, dev)

    log_before = Window(read_window()).log_lines
    lines, data = save_log(os.path.join(OUT, "discovery-log.txt"))
    check_log(checks, lines, data, log_before, dev)
    after = Window(read_window())
    checks.expect(after.shown_pages() == [after.page_of(after.list)], "the Select Device page still shows")

    migrate(checks, dev[5])
    for k in (1, 2, 3, 5, 6):
        dev[k].set_profile(mdns_answers=False)


def walk_by_keyboard(checks, count):
    """Alt+D moves to the list; the Down key, pressed past the last row,
    moves the cursor over every row, also past those that cannot be
    selected, to the last one, selected only when it can be."""
    main = x_window("^%s$" % TITLE)
    subprocess.run(["xdotool", "windowfocus", "--sync", main], check=True)
    subprocess.run(["xdotool", "key", "--delay", "40", "alt+d"], check=True)
    subprocess.run(["xdotool", "key", "--delay", "80"] + ["Down"] * (count + 1), check=True)

    def at_last_row():
        rows = Window(read_window()).rows()
        return rows if rows[-1]["focused"] else None
    try:
        rows = wait_for("the cursor on the last row", at_last_row, 15, interval=0.5)
    except Failure as error:
        rows = Window(read_window()).rows()
        checks.expect(False, "%s; the cursor is on row %s" % (error, [i for i, r in enumerate(rows) if r["focused"]]))
        return
    screenshot(os.path.join(OUT, "keyboard-walk.png"))
    checks.equal([i for i, r in enumerate(rows) if r["focused"]], [count - 1], "the cursor's row after the walk")
    selectable = rows[-1]["image"] in (LOCKED, HEADER, CAN_UPDATE)
    checks.equal([i for i, r in enumerate(rows) if r["selected"]], [count - 1] if selectable else [],
                 "the rows selected after the walk")


def node_answers_by_itself(checks, dev):
    """Node 2, listed through its master, now answers discovery itself: it
    is queried and still listed once, in its master's block."""
    dev[2].set_profile(mdns_answers=True)

    def handled():
        window = Window(read_window())
        lines = window.log_lines
        created = sum(l.startswith("QueryThread created ") for l in lines)
        cleaned = sum(l.startswith("Query thread cleanup: ") for l in lines)
        return window if created == 5 and cleaned == 5 else None
    window = wait_for("node 2's own query, ended and cleaned up", handled, 30, interval=1)
    rows = window.rows()
    checks.equal(len(rows), 10, "rows after node 2 answered by itself")
    checks.equal([r["cells"][1] for r in rows if r["caption"].startswith("    ")].count(dev[2].ipv4), 1,
                 "node 2 is listed once")
    hall = next((b["rows"] for b in blocks(rows) if b["header"] == "Domain: Hall (3 nodes)"), [])
    checks.equal([r["cells"][1] for r in hall], [dev[k].ipv4 for k in (1, 2, 3)], "the block of \"Hall\"")


def enter_password(checks, dev):
    """The protected device listed alone; its password entered."""
    sim = dev[4]

    def alone():
        window = Window(read_window())
        rows = window.rows()
        return window if len(rows) == 2 and rows[1]["cells"][1] == sim.ipv4 else None
    window = wait_for("the protected device listed alone", alone, 60, interval=0.5)
    row = window.rows()[1]
    checks.equal((row["cells"][0], row["image"]), ("", LOCKED), "its row before the password: no role, padlock")
    checks.equal(window.list["widths"][1], 50, "the \"Role\" column's width while no row shows a role")

    x, y, width, height = row["box"]
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + width // 4), str(y + height // 2), "click", "1"],
                   check=True)
    wait_for("\"&Enter password\" enabled", lambda: Window(read_window()).buttons(window.page_of(window.list))
             .get("&Enter password") == (True, True), 15, interval=0.5)
    main = x_window("^%s$" % TITLE)
    subprocess.run(["xdotool", "windowfocus", "--sync", main], check=True)
    subprocess.run(["xdotool", "key", "--delay", "40", "alt+e"], check=True)
    box = wait_for("the password box", lambda: x_window("^Password protected device$"), 20)
    subprocess.run(["xdotool", "windowfocus", "--sync", box], check=True)
    subprocess.run(["xdotool", "type", "--delay", "20", "secret"], check=True)
    subprocess.run(["xdotool", "key", "--delay", "40", "Return"], check=True)

    def refreshed():
        window = Window(read_window())
        return window if window.rows()[1]["cells"][0] == "Regular node" else None
    window = wait_for("the row refreshed after the login", refreshed, 30, interval=0.5)
    screenshot(os.path.join(OUT, "password-entered.png"))
    rows = window.rows()
    checks.equal([(r["caption"], r["image"]) for r in rows],
                 [("Domain: Secure (1 node)", HEADER), ("    " + sim.hostname, CAN_UPDATE)],
                 "the header and the row after the login")
    role_width = window.list["widths"][1]
    checks.expect(role_width > 50, "the \"Role\" column follows its content after the login (%d px)" % role_width)
    checks.equal(sim.state()["logins_ok"], 1, "the device's logins")


def check_page(checks, window):
    page = window.page_of(window.list)
    checks.equal([p["handle"] for p in window.shown_pages()], [page["handle"]],
                 "the Select Device page (the list's) is the one page showing")
    labels = window.labels(page)
    for text in ("Please select a &domain or device to migrate to version 7.16.8.40 (2026-05-12)",
                 "1 device cannot be accessed because of password protection",
                 "5 devices can be updated", "1 device is already migrated",
                 "6 devices found. Scanning for more devices ..."):
        checks.expect(text in labels, "label \"%s\" shows" % text if text in labels
                      else "label \"%s\" shows; the page's labels: %s" % (text, labels))
    x, y, width, height = page["rect"]
    outside = [(c["class"], c["text"], c["rect"]) for c in window.children
               if c["parent"] == page["handle"] and c["visible"] and not (
                   c["rect"][0] >= x and c["rect"][1] >= y and
                   c["rect"][0] + c["rect"][2] <= x + width and c["rect"][1] + c["rect"][3] <= y + height)]
    checks.equal(outside, [], "showing controls that reach out of the page")
    buttons = window.buttons(page)
    # Nothing is selected yet: no update, no password.
    for caption, state in (("&Save log ...", (True, True)), ("&Add device manually ...", (True, True)),
                           ("&Enter password", (True, False)), ("&Update selected", (True, False))):
        checks.equal(buttons.get(caption), state, "button \"%s\" (showing, enabled)" % caption)


def check_list(checks, window, dev):
    checks.equal(window.list["columns"], COLUMNS, "the list's columns")
    serial = {k: dev[k].serial for k in dev}

    def row(k, name, role, firmware, picture):
        return ("    " + name, [role, dev[k].ipv4, firmware, "3d 04:05:06", serial[k]], picture)

    expected = {
        "Domain: Hall (3 nodes)": [row(1, dev[1].hostname, "Master node", FIRST_VERSION, CAN_UPDATE),
                                   row(2, "Lab-Device-2", "Regular node", FIRST_VERSION, CAN_UPDATE),
                                   row(3, "Lab-Device-3", "Regular node", FIRST_VERSION, CAN_UPDATE)],
        "Domain: Secure": [row(4, dev[4].hostname, "", FIRST_VERSION, LOCKED)],
        "Domain: Annex (1 node)": [row(5, dev[5].hostname, "Regular node", FIRST_VERSION, CAN_UPDATE)],
        "Domain: Done (1 node)": [row(6, dev[6].hostname, "Regular node", FINAL_VERSION, FINAL)],
    }
    rows = window.rows()
    found = blocks(rows)
    checks.equal(sorted(b["header"] or "" for b in found), sorted(expected), "the domain headers, each once")
    headers = [r for r in rows if not r["caption"].startswith("    ")]
    checks.equal([(r["cells"], r["image"]) for r in headers], [([""] * 5, HEADER)] * len(headers),
                 "header rows: the domain picture, no other columns")
    by_header = {b["header"]: b["rows"] for b in found}
    for header, want in expected.items():
        got = [(r["caption"], r["cells"], r["image"]) for r in by_header.get(header, [])]
        checks.equal(got, want, "the rows (caption, columns, picture) of \"%s\"" % header)
    checks.expect(not any(r["selected"] for r in rows), "no row is selected")


def migrate(checks, sim):
    """Device 5 chosen with a click and updated through "&Update selected"."""
    expect_images(sim)
    x, y, width, height = Window(read_window()).row_of(sim.ipv4)["box"]
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + width // 4), str(y + height // 2), "click", "1"],
                   check=True)

    def chosen():
        window = Window(read_window())
        update = window.buttons(window.page_of(window.list)).get("&Update selected")
        selected = [r["cells"][1] for r in window.rows() if r["selected"]]
        return update == (True, True) and selected == [sim.ipv4]
    wait_for("the clicked row selected alone and \"&Update selected\" enabled", chosen, 15, interval=0.5)

    main = x_window("^%s$" % TITLE)
    subprocess.run(["xdotool", "windowfocus", "--sync", main], check=True)
    subprocess.run(["xdotool", "key", "--delay", "40", "alt+u"], check=True)
    box = wait_for("the question box", lambda: read_window(dialog=True), 20, interval=0.5)
    question = "Do you want to update the firmware of the device '%s' (IP address %s) now?" % (
        sim.hostname, sim.ipv4)
    checks.expect(question in [c["text"] for c in box["children"]], "the question names the device")
    checks.equal(sorted(c["text"] for c in box["children"] if c["class"] == "Button"), ["&No", "&Yes"],
                 "the question's buttons")
    box_id = wait_for("the question box on the X server", lambda: next(
        (i for i in x_windows("^%s$" % TITLE) if i != main), None), 10)
    subprocess.run(["xdotool", "windowfocus", "--sync", box_id], check=True)
    subprocess.run(["xdotool", "key", "--delay", "40", "alt+y"], check=True)

    activities = []

    def finished():
        window = Window(read_window())
        page = window.page_with_label("Current activity")
        if page is None or not page["visible"]:
            raise Failure("the Firmware Update page is not showing")
        texts = window.labels(page)
        for text in texts:
            if text not in STEP_CAPTIONS and text.startswith(("Upload", "Waiting", "Firmware update")) \
                    and text not in activities:
                activities.append(text)
                log("activity: " + text)
        done = "Firmware update completed" in texts and window.buttons(page).get("&Restart discovery") == (True, True)
        return (window, page) if done else None
    window, page = wait_for("the migration to end on the Firmware Update page", finished, MIGRATION_SECONDS,
                            interval=1)
    screenshot(os.path.join(OUT, "firmware-update-done.png"))
    checks.equal(window.shown_pages(), [page], "the Firmware Update page is the one page showing")
    checks.expect(any(t.startswith("Uploading migration firmware") for t in activities),
                  "the activity showed the migration image's upload (%s)" % activities)
    bars = [c for c in window.on_page(page, "msctls_progress32") if c["visible"]]
    full = [b["position"] == b["maximum"] > 0 for b in bars]
    checks.equal(full, [True] * 3, "the bars of upload, processing and restart, full (one device: no total "
                 "bar): %s" % [(b["position"], b["maximum"]) for b in bars])
    checks.equal(window.buttons(page).get("Cancel upload", (False, False))[0], False, "\"Cancel upload\" is hidden")

    uploads = sim.uploads()
    checks.equal([u["file_name"] for u in uploads], ["firmware1.bin", "firmware2.bin"],
                 "the images the device received, in order")
    checks.expect(all(u["image_check"] == "match" and u["accepted"] for u in uploads),
                  "the device received each image byte for byte")
    checks.expect(sim.state()["firmware"].endswith(" 7.16.8.40_2026-05-12"),
                  "the device runs the final firmware: %s" % sim.state()["firmware"])


def save_log(path):
    """Saves the log as a user does: Alt+S, the file's full name typed into
    Wine's save dialog, Enter. Returns the saved lines and bytes."""
    if os.path.exists(path):
        os.unlink(path)
    main = x_window("^%s$" % TITLE)
    subprocess.run(["xdotool", "windowfocus", "--sync", main], check=True)
    subprocess.run(["xdotool", "key", "--delay", "40", "alt+s"], check=True)
    dialog = wait_for("Wine's save dialog", lambda: x_window("^Save log file as$"), 30)
    windows_path = subprocess.run(["winepath", "-w", path], capture_output=True, text=True,
                                  check=True).stdout.strip()
    subprocess.run(["xdotool", "windowfocus", "--sync", dialog], check=True)
    # Whatever the name field proposes goes: End, Shift+Home, then the name.
    subprocess.run(["xdotool", "key", "--delay", "40", "End", "shift+Home"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "20", windows_path], check=True)
    subprocess.run(["xdotool", "key", "--delay", "40", "Return"], check=True)
    wait_for("the save dialog to close", lambda: x_window("^Save log file as$") is None, 20)
    data = wait_for_written_file(path, 20)
    return data.decode("utf-8").split("\r\n")[:-1], data


def check_log(checks, lines, data, log_before, dev):
    checks.expect(data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n")
                  and b"\r\r" not in data, "every line of the saved log ends in CR LF")
    checks.expect(lines[:len(log_before)] == log_before,
                  "the saved log begins with the %d lines the log showed before" % len(log_before))
    check_log_start(checks, lines, "Win64", r"\d+")
    senders = {address.lower() for address, _ in sender_groups(lines)}
    for k in (1, 2, 4, 5, 6):  # node 3 does not answer discovery
        ipv6 = dev[k].ipv6.lower()
        checks.expect(dev[k].ipv4 in senders or any(same_ipv6(s, ipv6) for s in senders),
                      "an answer of device %d is logged" % k)
    # One query thread per answering device; the master's also reads its nodes.
    check_query_threads(checks, lines, 5)


if __name__ == "__main__":
    main_guard(scenario)
