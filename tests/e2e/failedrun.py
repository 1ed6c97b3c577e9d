"""A run whose first device rejects its image: the end of the Firmware
Update page says how many devices failed and names the failed one, and no
bar is left moving.

Lab (tests/e2e/failedrun.lab): two devices on 7.16.3 (the final image only,
one attempt each) in two domains. The device that the run takes first
rejects its image after the restart; the other is updated.
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi
from tfm_e2e import Program, find_all, main_guard, saved_log, showing, sims, update_selected, wait_for

PROGRAM = sys.argv[1]
SHOTS = sys.argv[2]


def scenario(checks):
    program = Program(PROGRAM, shots=SHOTS).start()
    try:
        run(checks, program, sims())
        program.close()
        checks.equal(program.wait_exit(20), 0, "exit status after closing the window")
    finally:
        program.kill()


def device_rows(program):
    return [r for r in program.rows() if r["caption"].startswith("    ")]


def bar_boxes(program):
    """Screen boxes (x, y, width, height) of the page's showing progress bars."""
    boxes = []
    for a in find_all(program.page(),
                      lambda a: a.getRole() == pyatspi.ROLE_PROGRESS_BAR and showing(a)):
        e = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        boxes.append((e.x, e.y, e.width, e.height))
    return boxes


def crop(shot, box):
    x, y, width, height = box
    return subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (width, height, x, y),
                           "+repage", "rgb:-"], capture_output=True, check=True).stdout


def run(checks, program, devices):
    wait_for("both devices listed", lambda: len(device_rows(program)) == 2, 30)
    rows = device_rows(program)
    by_address = {d.ipv4: d for d in devices}
    first, second = by_address[rows[0]["cells"][1]], by_address[rows[1]["cells"][1]]
    # Neither is a domain master: the run takes them in list order.
    first.cmd("set_fault", kind="upload_reject")

    program.click_row(rows[0])
    program.click_row(rows[1], ctrl=True)
    update_selected(checks, program, 2, "two")

    # One attempt each: 40 s before the first poll, then the next device.
    wait_for("the end of the run", lambda: program.button("Restart discovery") == (True, True), 200)
    first_shot = program.screenshot("failedrun-1-end")
    time.sleep(1.5)  # a running bar moves between two pictures this far apart
    second_shot = program.screenshot("failedrun-2-end-later")

    labels = program.labels()
    checks.expect("1 of 2 devices are done, 1 failed" in labels,
                  "the total label counts the failure: %r" % labels)
    checks.expect("Not updated: '%s' (%s)" % (first.hostname, first.ipv4) in labels,
                  "the activity text names the failed device: %r" % labels)
    upload, processing, restart, total = program.bars()
    checks.equal(total, (50.0, 100.0), "the total bar counts the updated device only")
    checks.expect(restart[0] < 100, "the restart bar is not full (%d)" % restart[0])
    boxes = bar_boxes(program)
    checks.equal(len(boxes), 4, "four bars on the page")
    for name, bar in zip(("upload", "processing", "restart", "total"), boxes):
        before = crop(first_shot, bar)
        checks.expect(len(before) == bar[2] * bar[3] * 3 > 0, "the %s bar is on the screen" % name)
        checks.expect(before == crop(second_shot, bar), "the %s bar does not move after the run" % name)

    checks.equal([u["accepted"] for u in first.uploads()], [True], "the first device took one image")
    checks.equal(second.state()["firmware"], "SomeWord 7.16.8.40_2026-05-12",
                 "the second device is updated")
    lines = saved_log(program, os.path.join(SHOTS, "failedrun-log.txt"))
    for pattern in (r"\[\d\d:\d\d:\d\d\] StatusText: Unable to complete the update "
                    r"\(The firmware file was rejected by the device\.\)",
                    r"\[\d\d:\d\d:\d\d\] Not updated: '%s' \(%s\)" % (re.escape(first.hostname),
                                                                       re.escape(first.ipv4))):
        checks.expect(any(re.fullmatch(pattern, l) for l in lines), "the log has /%s/" % pattern)


if __name__ == "__main__":
    main_guard(scenario)
