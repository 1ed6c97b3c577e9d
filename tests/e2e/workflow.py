"""The migration workflow as a user runs it: a protected domain master gets
a wrong and then the right password and its nodes appear in its block; the
master, one of its nodes and a device of another domain are updated
together; the Firmware Update page shows the run; the devices end on the
final firmware with both images received byte for byte, the master last;
"&Restart discovery" lists them again.

Lab (tests/e2e/workflow.lab): 1 protected master of "Plant" (7.14, needs the
migration image), its nodes 2 (7.16.3, final image only) and 3, found through
the master only; 4 in domain "Annex" (7.16.0, needs the migration image).
Uploads are read at a watchable pace.
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tfm_e2e import (FINAL_VERSION, Failure, Program, blocks, expect_images, log,
                     main_guard, picture_of, saved_log, sims, update_selected, wait_for)

PROGRAM = sys.argv[1]
SHOTS = sys.argv[2]
PASSWORD = "letmein"
FINAL_REPORTED = "SomeWord 7.16.8.40_2026-05-12"


def scenario(checks):
    dev = {s.number: s for s in sims()}
    for s in dev.values():
        expect_images(s)
    program = Program(PROGRAM, shots=SHOTS).start()
    try:
        password_entry(checks, program, dev)
        update(checks, program, dev)
        restart_discovery(checks, program, dev)
        program.close()
        checks.equal(program.wait_exit(20), 0, "exit status after closing the window")
    finally:
        program.kill()


def row_of(program, address):
    for row in program.rows():
        if row["caption"].startswith("    ") and row["cells"][1] == address:
            return row
    raise LookupError("no row for " + address)


def password_entry(checks, program, dev):
    wait_for("the master and the Annex device listed", lambda: len(
        [r for r in program.rows() if r["caption"].startswith("    ")]) == 2, 30)
    shot = program.screenshot("workflow-1-locked-master")
    master = row_of(program, dev[1].ipv4)
    checks.equal(picture_of(shot, master["box"]), 1, "the locked master's picture")
    checks.equal([b["header"] for b in blocks(program.rows())
                  if any(r["cells"][1] == dev[1].ipv4 for r in b["rows"])],
                 ["Domain: Plant"], "the locked master's header")

    program.click_row(master)
    wait_for("\"Enter password\" enabled", lambda: program.button("Enter password") == (True, True), 5)
    program.keys("alt+e")
    box = program.wait_dialog("Password protected device")
    prompt = "Please enter the web interface password of the device '%s' (IP address %s):" % (
        dev[1].hostname, dev[1].ipv4)
    checks.expect(prompt in program.labels(box), "the password prompt names the master")
    program.type("wrong-password")
    program.keys("Return", window_id=x_window("Password protected device"))
    error, box = program.message_box("Login error", timeout=30)
    program.screenshot("workflow-2-login-error")
    checks.expect(any(text for text in program.labels(error)), "the login error box has a text: %r"
                  % program.labels(error))
    program.keys("Return", window_id=box)
    program.message_box_gone()
    shot = program.screenshot("workflow-3-still-locked")
    checks.equal(picture_of(shot, row_of(program, dev[1].ipv4)["box"]), 1,
                 "the master stays locked after the wrong password")
    checks.equal(dev[1].state()["logins_failed"] >= 1, True, "the device refused a login")

    # A slow login (within the login's 6 s read time-out): the window is
    # painted and answers while the password is checked, with the box gone
    # and the status line saying what goes on.
    dev[1].cmd("set_fault", kind="delay", seconds=4.5, what="login", times=1)
    program.keys("alt+e")
    program.wait_dialog("Password protected device")
    program.type(PASSWORD)
    program.keys("Return", window_id=x_window("Password protected device"))
    checking = "Checking the password of '%s' (%s) ..." % (dev[1].hostname, dev[1].ipv4)
    wait_for("the checking status line", lambda: checking in program.labels(), 3)
    program.screenshot("workflow-4-checking-password")
    checks.expect(program.dialog("Password protected device") is None, "the password box is gone")
    checks.equal([program.button(b)[1] for b in ("Enter password", "Update selected")], [False, False],
                 "both action buttons are disabled during the check")
    wait_for("the nodes listed in the master's block", lambda: [
        [r["cells"][1] for r in b["rows"]] for b in blocks(program.rows())
        if b["header"] == "Domain: Plant (3 nodes)"] == [[dev[1].ipv4, dev[2].ipv4, dev[3].ipv4]], 30)
    wait_for("the status line after the nodes",
             lambda: "4 devices found. Discovery finished." in program.labels(), 10)
    shot = program.screenshot("workflow-4-unlocked-with-nodes")
    for k in (1, 2, 3):
        checks.equal(picture_of(shot, row_of(program, dev[k].ipv4)["box"]), 4,
                     "picture of device %d after the password" % k)
    labels = program.labels()
    for text in ("0 devices cannot be accessed because of password protection",
                 "4 devices can be updated", "0 devices are already migrated"):
        checks.expect(text in labels, "label \"%s\" shows" % text)


def x_window(title):
    import subprocess
    return wait_for("the window \"%s\" on the X server" % title, lambda: (subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)],
        capture_output=True, text=True).stdout.split() or [None])[-1], 10)


def update(checks, program, dev):
    program.click_row(row_of(program, dev[1].ipv4))
    program.click_row(row_of(program, dev[2].ipv4), ctrl=True)
    program.click_row(row_of(program, dev[4].ipv4), ctrl=True)
    update_selected(checks, program, 3, "three")
    program.wait_label("0 of 3 devices are done", 10)
    checks.equal(len(program.bars()), 4, "the page shows its four bars (upload, processing, restart, total)")

    program.wait_label_gone("[update state]", 30)
    seen, moving = set(), set()
    deadline = time.monotonic() + 330
    while time.monotonic() < deadline:
        if program.button("Cancel upload")[0]:
            checks.expect(False, "\"Cancel upload\" is hidden")
            break
        bars = program.bars()
        labels = program.labels()
        upload, processing, restart, total = bars
        if 0 < upload[0] < upload[1]:
            moving.add(upload[0])
            if "uploading" not in seen and len(moving) >= 2:
                seen.add("uploading")
                program.screenshot("workflow-5-uploading")
                log("upload bar at %d%%, seen at %s" % (upload[0], sorted(moving)))
        if "processing" not in seen and processing[0] == 100 and upload[0] == upload[1]:
            seen.add("processing")
            program.screenshot("workflow-6-processed-restarting")
        if "waiting" not in seen and "Waiting for restart" in labels and restart[0] < 100:
            seen.add("waiting")
            program.screenshot("workflow-7-waiting-for-restart")
        if "3 of 3 devices are done" in labels and program.button("Restart discovery") == (True, True):
            break
        time.sleep(0.5)
    else:
        raise Failure("the run did not end within 330 s; labels: %r" % program.labels())
    program.screenshot("workflow-8-done")
    checks.expect({"uploading", "processing", "waiting"} <= seen,
                  "the upload bar moved and the processing and restart stages showed (%s)"
                  % ", ".join(sorted(seen)))
    # The accessibility interface gives a bar's value in percent.
    checks.equal(program.bars()[3], (100.0, 100.0), "the total bar at the end")
    checks.expect("Firmware update completed" in program.labels(), "the last activity text")

    for k, images in ((1, ["firmware1.bin", "firmware2.bin"]), (2, ["firmware2.bin"]),
                      (4, ["firmware1.bin", "firmware2.bin"]), (3, [])):
        uploads = dev[k].uploads()
        checks.equal([u["file_name"] for u in uploads], images, "images received by device %d" % k)
        checks.expect(all(u["image_check"] == "match" and u["accepted"] for u in uploads),
                      "device %d received each image byte for byte" % k)
        if images:
            checks.equal(dev[k].state()["firmware"], FINAL_REPORTED, "device %d's firmware" % k)
    times = {k: [r["time"] for r in dev[k].upload_requests()] for k in (1, 2, 4)}
    if all(times.values()):
        checks.expect(min(times[1]) > max(times[2] + times[4]),
                      "the master is updated after the other two")
    lines = saved_log(program, os.path.join(SHOTS, "workflow-log.txt"))
    for pattern in (r"\[\d\d:\d\d:\d\d\] StatusText: Uploading migration firmware to '%s' \(%s\)"
                    % (re.escape(dev[1].hostname), dev[1].ipv4),
                    r"\[\d\d:\d\d:\d\d\] StatusText: Upload of migration firmware completed",
                    r"\[\d\d:\d\d:\d\d\] StatusText: Firmware update completed",
                    r"\[\d\d:\d\d:\d\d\] HTTP upload start",
                    r"\[\d\d:\d\d:\d\d\] HTTP upload end"):
        checks.expect(any(re.fullmatch(pattern, l) for l in lines), "the log has /%s/" % pattern)
    checks.expect(not any("letmein" in l for l in lines), "the password is not in the log")


def restart_discovery(checks, program, dev):
    program.keys("alt+r")
    wait_for("the list again", lambda: program.page_index() == 2 and
             {r["cells"][1] for r in program.rows() if r["caption"].startswith("    ")}
             >= {dev[1].ipv4, dev[4].ipv4}, 30)
    shot = program.screenshot("workflow-9-rediscovered")
    annex = row_of(program, dev[4].ipv4)
    checks.equal(annex["cells"][2], FINAL_VERSION, "the Annex device's firmware after the run")
    checks.equal(picture_of(shot, annex["box"]), 3, "the Annex device shows \"already migrated\"")
    # The master asks for its password again, so it shows the padlock.
    master = row_of(program, dev[1].ipv4)
    checks.equal(picture_of(shot, master["box"]), 1, "the protected master is locked again")
    checks.equal(master["cells"][2], FINAL_VERSION, "the master's firmware after the run")


if __name__ == "__main__":
    main_guard(scenario)
