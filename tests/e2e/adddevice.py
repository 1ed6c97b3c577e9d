"""The add-device dialog as a user fills it: an empty entry, a listed address
and a link-local IPv6 address are refused with their texts; a device is
added by its IPv4 address, another by a host name that the namespace's own
hosts file resolves.

Lab (tests/e2e/adddevice.lab): 1 answers discovery; 2 and 3 do not; the
name "annex-three.lab" stands for 3 inside the host namespace.
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi
from tfm_e2e import Program, colour_at, find_all, main_guard, saved_log, showing, sims, wait_for

PROGRAM = sys.argv[1]
SHOTS = sys.argv[2]
DIALOG = "Add device manually"
HOST_NAME = "annex-three.lab"
LIGHT_RED = (0xFF, 0xA3, 0xA3)


def address_field_colour(program, shot):
    """The background at the right end of the dialog's first entry field."""
    field = find_all(program.dialog(DIALOG), lambda a: a.getRole() == pyatspi.ROLE_TEXT and showing(a))[0]
    e = field.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return colour_at(shot, e.x + e.width - 8, e.y + e.height // 2)


def scenario(checks):
    dev = {s.number: s for s in sims()}
    program = Program(PROGRAM, shots=SHOTS).start()
    try:
        run(checks, program, dev)
    finally:
        program.kill()


def dialog_window():
    return wait_for("the dialog on the X server", lambda: (subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", "^%s$" % DIALOG],
        capture_output=True, text=True).stdout.split() or [None])[-1], 10)


def listed(program):
    return [r["cells"][1] for r in program.rows() if r["caption"].startswith("    ")]


def enter(program, text):
    """Replaces the address field's text and presses Enter (the default button)."""
    window = dialog_window()
    program.keys("ctrl+a", "BackSpace", window_id=window)
    if text:
        program.type(text)
    program.keys("Return", window_id=window)


def run(checks, program, dev):
    wait_for("device 1 listed", lambda: listed(program) == [dev[1].ipv4], 30)
    program.keys("alt+a")
    dialog = program.wait_dialog(DIALOG)
    shot = program.screenshot("adddevice-1-dialog")
    checks.expect(address_field_colour(program, shot) != LIGHT_RED, "the address field starts plain")

    enter(program, "   ")
    wait_for("the address field light red", lambda: address_field_colour(
        program, program.screenshot("adddevice-2-empty-entry")) == LIGHT_RED, 10)
    checks.expect(True, "an empty entry marks the field light red")
    dialog = program.wait_dialog(DIALOG)
    checks.expect(not any(l.startswith("Error") for l in program.labels(dialog)),
                  "an empty entry shows no text")

    cases = [
        (dev[1].ipv4, "Error: '%s' is already in the list of found devices." % dev[1].ipv4),
        ("fe80::77:12", "Error: Link local IPv6 addresses are not supported. Please use the global "
                        "IPv6 address or the IPv4 address of the device."),
        ("FE80::1", "Error: Link local IPv6 addresses are not supported. Please use the global "
                    "IPv6 address or the IPv4 address of the device."),
    ]
    for number, (entry, text) in enumerate(cases, 3):
        enter(program, entry)
        wait_for("the text for %s" % entry, lambda: text in program.labels(program.dialog(DIALOG)), 10)
        checks.expect(True, "%s refused with \"%s\"" % (entry, text))
        program.screenshot("adddevice-%d-refused" % number)

    enter(program, dev[2].ipv4)
    program.wait_dialog_gone(DIALOG, 30)
    wait_for("device 2 listed", lambda: dev[2].ipv4 in listed(program), 10)

    program.keys("alt+a")
    program.wait_dialog(DIALOG)
    enter(program, HOST_NAME)
    program.wait_dialog_gone(DIALOG, 30)
    wait_for("device 3 listed", lambda: dev[3].ipv4 in listed(program), 10)
    program.screenshot("adddevice-6-added")
    checks.equal(sorted(listed(program)), sorted(d.ipv4 for d in dev.values()), "the listed devices")

    lines = saved_log(program, os.path.join(SHOTS, "adddevice-log.txt"))
    added = [l for l in lines if l.startswith("[I] [AddDevice] ")]
    checks.equal(added, ["[I] [AddDevice] Host: %s, IPv4: %s, IPv6: " % (dev[2].ipv4, dev[2].ipv4),
                         "[I] [AddDevice] Host: %s, IPv4: %s, IPv6: " % (HOST_NAME, dev[3].ipv4)],
                 "the log's add-device lines (refused entries log nothing)")
    checks.expect(not any(re.match(r"\[E\] \[AddDevice\]", l) for l in lines), "no failed add logged")

    program.close()
    checks.equal(program.wait_exit(20), 0, "exit status after closing the window")


if __name__ == "__main__":
    main_guard(scenario)
