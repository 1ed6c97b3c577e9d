"""A transfer cut by the device: the attempt ends with "The HTTP connection
was interrupted" and the wait that follows it, as the log shows; "Cancel
upload" stays hidden in every state; closing the window during the wait
ends the program at once.

Lab (tests/e2e/cancel.lab): one device (7.14, needs the migration image)
that resets the connection after 1 MB of the upload body.
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tfm_e2e import TITLE, Failure, Program, main_guard, saved_log, sims, wait_for

PROGRAM = sys.argv[1]
SHOTS = sys.argv[2]
CUT_AFTER = 1000000


def scenario(checks):
    dev = sims()[0]
    dev.cmd("set_fault", kind="upload_cut", after_bytes=CUT_AFTER, times=1)
    program = Program(PROGRAM, shots=SHOTS).start()
    try:
        run(checks, program, dev)
    finally:
        program.kill()


def cancel_hidden(checks, program, where):
    checks.equal(program.button("Cancel upload")[0], False, "\"Cancel upload\" hidden " + where)


def run(checks, program, dev):
    cancel_hidden(checks, program, "at the start")
    wait_for("the device listed", lambda: any(r["cells"][1:2] == [dev.ipv4] for r in program.rows()), 30)
    cancel_hidden(checks, program, "on the device list")
    row = next(r for r in program.rows() if r["cells"][1:2] == [dev.ipv4])
    program.click_row(row)
    program.keys("alt+u")
    question, box = program.message_box(TITLE)
    checks.expect("Do you want to update the firmware of the device '%s' (IP address %s) now?"
                  % (dev.hostname, dev.ipv4) in program.labels(question), "the question names the device")
    program.keys("alt+y", window_id=box)
    wait_for("the Firmware Update page", lambda: program.page_index() == 3, 10)
    checks.equal(len(program.bars()), 3, "one device: no total bar")
    checks.expect("[total progress]" not in program.labels() and
                  not any(l.endswith("devices are done") for l in program.labels()),
                  "one device: no total label")

    program.wait_label_gone("[update state]", 30)
    seen_upload = False
    deadline = time.monotonic() + 60
    # The cut's text shows for one 2 s step only, a slow look can miss it: the
    # loop ends at the wait that follows it, and the saved log below shows the
    # texts in order (label and log line are set together).
    while not {"The HTTP connection was interrupted", "Waiting for restart"} & set(program.labels()):
        if time.monotonic() > deadline:
            raise Failure("no interrupted transfer within 60 s; labels %r" % program.labels())
        cancel_hidden_now = program.button("Cancel upload")[0]
        if cancel_hidden_now:
            checks.expect(False, "\"Cancel upload\" hidden during the transfer")
        upload = program.bars()[0]
        if not seen_upload and 0 < upload[0] < upload[1]:
            seen_upload = True
            program.screenshot("cancel-1-uploading")
        time.sleep(0.2)
    program.wait_label("Waiting for restart", 10)
    program.screenshot("cancel-2-cut-and-waiting")
    cancel_hidden(checks, program, "after the cut")
    upload, processing, _restart = program.bars()
    checks.expect(upload[0] < upload[1], "the upload bar stays below its maximum after the cut "
                  "(%d of %d)" % upload)
    uploads = dev.uploads()
    checks.equal([(u["cut"], u["accepted"]) for u in uploads], [(True, False)],
                 "the device saw one cut upload")

    lines = saved_log(program, os.path.join(SHOTS, "cancel-log.txt"))
    t = r"\[\d\d:\d\d:\d\d\]"
    expected = [
        t + r" StatusText: Uploading migration firmware to '%s' \(%s\)" % (re.escape(dev.hostname), dev.ipv4),
        r"\[Upload Log \d\d:\d\d:\d\d\] Current firmware on device: 7\.14\.0\.3 \(2023-01-10\), "
        r"device MT: 9876543 \(3 upload retries left\)",
        t + " HTTP upload start",
        t + r" StatusText: The HTTP connection was interrupted",
        t + r" StatusText: Waiting for restart",
    ]
    at = 0
    for pattern in expected:
        found = next((i for i in range(at, len(lines)) if re.fullmatch(pattern, lines[i])), None)
        checks.expect(found is not None, "the log has, in order, /%s/" % pattern)
        if found is not None:
            at = found + 1

    # Closing during the wait that follows the cut ends the thread at once.
    program.close()
    closed = time.monotonic()
    status = program.wait_exit(10)
    took = time.monotonic() - closed
    checks.equal(status, 0, "exit status after closing during the wait")
    checks.expect(took <= 5, "the program ended %.1f s after the close" % took)
    checks.equal(len(dev.uploads()), 1, "no further attempt after the close")


if __name__ == "__main__":
    main_guard(scenario)
