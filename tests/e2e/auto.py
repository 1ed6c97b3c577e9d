"""Automatic mode (--auto): four factory-default devices of article 6917 are
updated side by side, each line's bar following its own transfer, the count
and the indicator following the uploads; a device that is not factory
default is ignored; all four end on the final firmware. Then a second batch
comes up and the window is closed in the middle of its uploads: the program
ends within 5 s with status 0.

Lab (tests/e2e/auto.lab): 1 and 2 on 7.14 (both images), 3 and 4 on 7.16.3
(final image only), each read at its own pace; 5 is not factory default;
6 and 7 are factory default and make the second batch. Every device is
silent until the scenario lets its batch come up.
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi
from gi.repository import GLib
from tfm_e2e import (Failure, Program, colour_at, expect_images, find_all, main_guard,
                     save_through_dialog, showing, sims, wait_for)

PROGRAM = sys.argv[1]
SHOTS = sys.argv[2]
FINAL_REPORTED = "SomeWord 7.16.8.40_2026-05-12"
RED, GREEN, WHITE = (0xFF, 0x00, 0x00), (0x00, 0x80, 0x00), (0xFF, 0xFF, 0xFF)


def scenario(checks):
    dev = {s.number: s for s in sims()}
    for s in dev.values():
        expect_images(s)
    program = Program(PROGRAM, ["--auto"], shots=SHOTS).start()
    try:
        run(checks, program, dev)
    finally:
        program.kill()


def upload_lines(program):
    """(serial number, (value, maximum)) of each line of the uploads panel. A
    line that ends while the panel is read (its objects gone) makes it read
    again."""
    for attempt in range(5):
        try:
            return read_upload_lines(program)
        except GLib.GError:
            if attempt == 4:
                raise


def read_upload_lines(program):
    panel = [a for a in find_all(program.page(), lambda a: a.getRole() == pyatspi.ROLE_PANEL)][-1]
    lines, caption = [], None
    for a in find_all(panel, lambda a: a.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_PROGRESS_BAR)
                      and showing(a)):
        if a.getRole() == pyatspi.ROLE_LABEL:
            caption = a.name
        else:
            v = a.queryValue()
            lines.append((caption, (v.currentValue, v.maximumValue)))
    return lines


def indicator_colour(program, shot):
    """The colour in the middle of the round indicator (a 24 x 24 shape)."""
    for a in find_all(program.page(), lambda a: a.getRole() == pyatspi.ROLE_UNKNOWN and showing(a)):
        e = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if 16 <= e.width <= 40 and 16 <= e.height <= 40:
            return colour_at(shot, e.x + e.width // 2, e.y + e.height // 2)
    raise Failure("no indicator on the page")


def run(checks, program, dev):
    checks.equal(program.page_index(), 4, "the Auto Mode page shows")
    labels = program.labels()
    checks.expect("Active uploads: 0" in labels, "\"Active uploads: 0\" at the start")
    shot = program.screenshot("auto-1-start")
    checks.equal(indicator_colour(program, shot), WHITE, "the indicator before any upload")

    first = (1, 2, 3, 4)
    for k in (1, 2, 3, 4, 5):
        dev[k].set_profile(mdns_answers=True)
    program.wait_label("Active uploads: 4", 30)
    shot = program.screenshot("auto-2-four-uploads")
    checks.equal(indicator_colour(program, shot), RED, "the indicator while uploads run")
    checks.equal(sorted(s for s, _ in upload_lines(program)), sorted(dev[k].serial for k in first),
                 "one line per upload, captioned with the serial number")

    # Each line's bar against its own device's received bytes, while the
    # first images travel at their four paces. The devices are asked before
    # and after the bars are read, so that a slow look widens the range the
    # bar must lie in instead of failing it.
    samples = 0
    deadline = time.monotonic() + 60
    by_serial = {dev[k].serial: dev[k] for k in first}

    def shares():
        return {serial: d.state() for serial, d in by_serial.items()}

    def share(state):
        return state["upload_received"] / max(1, state["upload_length"])

    while samples < 3 and time.monotonic() < deadline:
        before = shares()
        lines = upload_lines(program)
        after = shares()
        moving = [(serial, bar) for serial, bar in lines if serial in by_serial and 0 < bar[0] < bar[1]]
        if len(moving) >= 2:
            samples += 1
            program.screenshot("auto-3-side-by-side-%d" % samples)
            for serial, (value, maximum) in moving:
                low, high = sorted((share(before[serial]), share(after[serial])))
                checks.expect(low - 0.15 < value / maximum < high + 0.15,
                              "line %s: bar at %.0f%%, its device received %.0f%% to %.0f%% meanwhile" %
                              (serial, 100 * value / maximum, 100 * low, 100 * high))
        time.sleep(0.7)
    checks.expect(samples >= 1, "bars seen moving side by side (%d samples)" % samples)

    # The count follows the uploads as they end: 3 and 4 take one image,
    # 1 and 2 two, so it goes down in steps.
    counts = [4]  # seen above

    def record_count():
        for label in program.labels():
            m = re.fullmatch(r"Active uploads: (\d+)", label)
            if m and (not counts or counts[-1] != int(m.group(1))):
                counts.append(int(m.group(1)))
        return counts and counts[-1] == 0
    wait_for("the count back at 0", record_count, 300, interval=0.5)
    checks.expect(counts == sorted(counts, reverse=True) and counts[0] == 4 and len(counts) >= 3,
                  "the count went down with the uploads: %s" % counts)
    checks.expect(all(dev[k].state()["firmware"] == FINAL_REPORTED for k in first),
                  "the four devices run the final firmware")
    shot = program.screenshot("auto-4-all-done")
    checks.equal(indicator_colour(program, shot), GREEN, "the indicator after the last upload")
    checks.equal(upload_lines(program), [], "no upload lines left")
    for k in first:
        uploads = dev[k].uploads()
        want = ["firmware1.bin", "firmware2.bin"] if k in (1, 2) else ["firmware2.bin"]
        checks.equal([u["file_name"] for u in uploads], want, "images received by device %d" % k)
        checks.expect(all(u["image_check"] == "match" for u in uploads),
                      "device %d received its images byte for byte" % k)
    checks.equal(dev[5].uploads(), [], "the device that is not factory default got nothing")

    program.click_button("Save log ...")
    lines = save_through_dialog(program, os.path.join(SHOTS, "auto-log.txt"))
    decisions = [l for l in lines if re.match(r"\[\d\d:\d\d:\d\d\] (UPDATE|IGNORE): ", l)]
    for k in first:
        checks.expect(any(l.split("] ", 1)[1].startswith("UPDATE: %s, " % dev[k].ipv4) for l in decisions),
                      "device %d decided UPDATE" % k)
    checks.expect(any(l.split("] ", 1)[1].startswith("IGNORE: %s, " % dev[5].ipv4) for l in decisions),
                  "device 5 decided IGNORE")

    # Second batch: the window is closed while its transfers run.
    for k in (6, 7):
        dev[k].set_profile(mdns_answers=True)
    program.wait_label("Active uploads: 2", 30)
    wait_for("both transfers of the second batch under way", lambda: all(
        0 < dev[k].state()["upload_received"] < dev[k].state()["upload_length"] for k in (6, 7)), 30)
    program.screenshot("auto-5-second-batch")
    program.close()
    closed = time.monotonic()
    status = program.wait_exit(60)
    took = time.monotonic() - closed
    checks.equal(status, 0, "exit status after closing during the second batch")
    checks.expect(took <= 5, "the program ended %.1f s after the close" % took)


if __name__ == "__main__":
    main_guard(scenario)
