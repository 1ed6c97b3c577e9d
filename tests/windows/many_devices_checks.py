"""The Windows program's list once it counts every device of a lab of
hundreds (many_devices_scenario.sh): read with window_text.exe, each device
listed once with its address and serial number, the "Role" column following
its texts and the other two that a device fills never below their minimum
widths, one query thread per device; a screenshot.

Usage: many_devices_checks.py BUILD_DIR SCREENSHOT
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from lab_scenario import main_guard, screenshot  # noqa: E402
from program_window import Window, read_window  # noqa: E402

CAN_UPDATE = 4  # the picture of a device that can be updated
ROLE, FIRMWARE, SERIAL = 1, 3, 5  # list columns; the caption is column 0
MINIMUM_WIDTHS = {ROLE: 50, FIRMWARE: 140, SERIAL: 140}  # pixels at 96 dpi, the prefix's

BUILD = sys.argv[1]
SHOT = sys.argv[2]


def scenario(checks):
    lab = [(os.environ["TFM_LAB_DEV%d_IPV4" % k], os.environ["TFM_LAB_DEV%d_SERIAL" % k])
           for k in range(1, int(os.environ["TFM_LAB_DEVICES"]) + 1)]
    # Hundreds of rows and log lines, each a message to the program.
    window = Window(read_window(os.path.join(BUILD, "tests", "windows", "window_text.exe"), timeout=180))
    screenshot(SHOT)
    rows = window.rows()
    devices = [r for r in rows if r["caption"].startswith("    ")]
    listed = sorted((r["cells"][1], r["cells"][4]) for r in devices)
    missing = sorted(set(lab) - set(listed))
    checks.expect(listed == sorted(lab), "every device listed once with its address and serial number "
                  "(%d rows; missing: %s)" % (len(devices), missing[:5]))
    checks.expect(all(r["image"] == CAN_UPDATE and "(" not in r["caption"] for r in devices),
                  "every device read without error, and can be updated")
    status = "%d devices found. Scanning for more devices ..." % len(lab)
    checks.expect(status in window.labels(window.page_of(window.list)), "the status line \"%s\"" % status)

    widths = window.list["widths"]
    checks.expect(widths[ROLE] > MINIMUM_WIDTHS[ROLE], "the \"Role\" column follows its texts (%s px)" % widths[ROLE])
    for column in (FIRMWARE, SERIAL):
        checks.expect(widths[column] >= MINIMUM_WIDTHS[column],
                      "column %d is not below its minimum width (%s px)" % (column, widths[column]))

    created = sum(line.startswith("QueryThread created ") for line in window.log_lines)
    checks.equal(created, len(lab), "query threads started, one per device")
    checks.expect(not any("Receive queue full" in line for line in window.log_lines),
                  "no answer dropped for a full receive queue")


if __name__ == "__main__":
    main_guard(scenario)
