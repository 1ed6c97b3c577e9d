"""End-to-end helpers: the real program under a virtual X server in the
namespace lab, read through the accessibility interface (what a screen
reader sees: labels, buttons, bars, list rows), driven with xdotool keys and
clicks, and the simulated devices asked through their control sockets.

Run the scenarios with the system Python (python3-pyatspi) inside
`tests/e2e/run-in-lab.sh`, which provides the lab, the X server and the
session bus.
"""

import os
import re
import signal
import subprocess

import pyatspi
from gi.repository import GLib

from lab_scenario import (Failure, blocks, expect_images, log, main_guard, screenshot,  # noqa: F401
                          sims, wait_for_written_file, x_window, x_windows)
from lab_scenario import wait_for as wait_for_condition

TITLE = "Tessarion Firmware Migrator"
FINAL_VERSION = "7.16.8.40 (2026-05-12)"
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def wait_for(what, condition, timeout, interval=0.2):
    """wait_for_condition; an accessible that went away while it was read (a
    window closing, a GLib error) counts as not yet: the next poll reads the
    new state."""
    return wait_for_condition(what, condition, timeout, interval, passing=(GLib.GError,))


# ---- The lab and its simulated devices ----------------------------------------

# ---- The program ------------------------------------------------------------------

class Program:
    def __init__(self, path, args=(), shots=None):
        self.path = path
        self.args = list(args)
        self.shots = shots or os.path.join(ROOT, "build", "tests", "e2e")
        os.makedirs(self.shots, exist_ok=True)
        self.process = None
        self.frame = None

    def start(self):
        env = dict(os.environ, GTK_MODULES="gail:atk-bridge", NO_AT_BRIDGE="0")
        self.process = subprocess.Popen([self.path] + self.args, env=env)
        log("started %s %s (pid %d)" % (self.path, " ".join(self.args), self.process.pid))
        self.frame = wait_for("the main window", self._find_frame, 30)
        self.window_id = wait_for("the main window on the X server", self._x_window, 10)
        return self

    def alive(self):
        return self.process.poll() is None

    def _find_frame(self):
        if not self.alive():
            raise Failure("the program ended with status %s" % self.process.returncode)
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is None or app.get_process_id() != self.process.pid:
                    continue
            except Exception:
                continue
            for j in range(app.childCount):
                child = app.getChildAtIndex(j)
                if child.getRole() == pyatspi.ROLE_FRAME and child.name == TITLE and showing(child):
                    return child
        return None

    def _x_window(self):
        return x_window("^%s$" % TITLE)

    def top_levels(self):
        """The application's showing windows and dialogs."""
        app = self.frame.getApplication()
        found = []
        for j in range(app.childCount):
            try:
                child = app.getChildAtIndex(j)
            except GLib.GError:
                continue  # closed meanwhile
            if child is not None and showing(child):
                found.append(child)
        return found

    def dialog(self, title):
        for window in self.top_levels():
            # Message boxes may carry the main window's title.
            try:
                if window.name == title and (title != TITLE or window.getRole() != pyatspi.ROLE_FRAME):
                    return window
            except GLib.GError:
                continue  # closed while it was read
        return None

    def wait_dialog(self, title, timeout=15):
        try:
            return wait_for("the window \"%s\"" % title, lambda: self.dialog(title), timeout)
        except Failure as error:
            windows = ["%s %r" % (w.getRoleName(), w.name) for w in self.top_levels()]
            raise Failure("%s; showing: %s" % (error, ", ".join(windows))) from None

    def message_box(self, title, timeout=15):
        """The message box titled title: (its accessible, its X window). Its
        accessible name is its kind ("Information", "Error"), so the title is
        read from the X server."""
        def find_box():
            ids = [i for i in x_windows("^%s$" % re.escape(title)) if i != self.window_id]
            alerts = [w for w in self.top_levels() if w.getRole() == pyatspi.ROLE_ALERT]
            return (alerts[0], ids[-1]) if ids and alerts else None
        try:
            return wait_for("the message box \"%s\"" % title, find_box, timeout)
        except Failure as error:
            windows = ["%s %r" % (w.getRoleName(), w.name) for w in self.top_levels()]
            raise Failure("%s; showing: %s" % (error, ", ".join(windows))) from None

    def message_box_gone(self, timeout=15):
        wait_for("the message box to close", lambda: not any(
            w.getRole() == pyatspi.ROLE_ALERT for w in self.top_levels()), timeout)

    def wait_dialog_gone(self, title, timeout=15):
        wait_for("the window \"%s\" to close" % title, lambda: self.dialog(title) is None, timeout)

    def focus(self, window_id=None):
        subprocess.run(["xdotool", "windowfocus", "--sync", window_id or self.window_id], check=False)

    def keys(self, *keys, window_id=None):
        """Key presses to the focused window (the main window unless given)."""
        self.focus(window_id)
        subprocess.run(["xdotool", "key", "--delay", "40"] + list(keys), check=True)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)

    def click(self, x, y, modifiers=()):
        mods = [m for m in modifiers]
        for m in mods:
            subprocess.run(["xdotool", "keydown", m], check=True)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)
        for m in reversed(mods):
            subprocess.run(["xdotool", "keyup", m], check=True)

    def resize(self, width, height):
        """Resizes the main window as a user drags its border."""
        subprocess.run(["xdotool", "windowsize", "--sync", self.window_id, str(width), str(height)],
                       check=False)
        subprocess.run(["xdotool", "windowmove", "--sync", self.window_id, "0", "0"], check=False)

    def click_row(self, row, ctrl=False):
        x, y, width, height = row["box"]
        self.click(x + width // 2, y + height // 2, ("ctrl",) if ctrl else ())

    def click_button(self, name, root=None):
        """A click on the showing button with that caption."""
        for a in find_all(root or self.frame, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                          and a.name == name and showing(a)):
            e = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            self.click(e.x + e.width // 2, e.y + e.height // 2)
            return
        raise Failure("no showing button " + name)

    def wait_label(self, text, timeout, root=None):
        """Waits until a showing label of the page (or of root) reads text."""
        wait_for("the text \"%s\"" % text, lambda: text in self.labels(root), timeout)

    def wait_label_gone(self, text, timeout, root=None):
        """Waits until no showing label of the page (or of root) reads text."""
        wait_for("the text \"%s\" to go" % text, lambda: text not in self.labels(root), timeout)

    def screenshot(self, name):
        return screenshot(os.path.join(self.shots, name + ".png"))

    def close(self):
        """The window manager's close message, as the title bar's button sends it."""
        subprocess.run([os.path.join(ROOT, "build", "tests", "gui", "close_window"), TITLE], check=True)

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.process and self.alive():
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()

    # ---- reading the window ----
    def page(self):
        """The showing page's panel of the main window."""
        tabs = find(self.frame, lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB_LIST)
        for i in range(tabs.childCount):
            tab = tabs.getChildAtIndex(i)
            if showing(tab):
                return tab
        raise Failure("no page is showing")

    def page_index(self):
        tabs = find(self.frame, lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB_LIST)
        for i in range(tabs.childCount):
            if showing(tabs.getChildAtIndex(i)):
                return i
        return None

    def labels(self, root=None):
        """Texts of the showing labels, in tree order."""
        return [a.name for a in find_all(root or self.page(),
                                         lambda a: a.getRole() == pyatspi.ROLE_LABEL and showing(a))]

    def button(self, name, root=None):
        """(showing, enabled) of the button whose caption (without its
        mnemonic mark) is name."""
        found = find_all(root or self.frame, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                         and a.name == name)
        if not found:
            raise LookupError("no button " + name)
        for a in found:
            if showing(a):
                return True, enabled(a)
        return False, enabled(found[0])

    def bars(self, root=None):
        """(value, maximum) of the page's showing progress bars, in tree order."""
        result = []
        for a in find_all(root or self.page(),
                          lambda a: a.getRole() == pyatspi.ROLE_PROGRESS_BAR and showing(a)):
            v = a.queryValue()
            result.append((v.currentValue, v.maximumValue))
        return result

    def table(self):
        return find(self.page(), lambda a: a.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE))

    def rows(self):
        """The list's rows: dicts with caption, the other columns' texts,
        selected, and the screen box of the first column."""
        table = self.table()
        t = table.queryTable()
        rows = []
        for r in range(t.nRows):
            texts, box, selected = [], None, t.isRowSelected(r)
            for c in range(t.nColumns):
                cell = t.getAccessibleAt(r, c)
                texts.append(cell_text(cell))
                if c == 0:
                    e = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    box = (e.x, e.y, e.width, e.height)
            rows.append({"caption": texts[0], "cells": texts[1:], "selected": selected, "box": box})
        return rows


def showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def enabled(acc):
    return acc.getState().contains(pyatspi.STATE_SENSITIVE)


def cell_text(cell):
    """A list cell's text; a cell of a picture and a text has them as children."""
    if cell.name:
        return cell.name
    for i in range(cell.childCount):
        child = cell.getChildAtIndex(i)
        if child is not None and child.name:
            return child.name
    return ""


def find_all(root, predicate):
    found = []

    def walk(acc):
        if acc is None:
            return
        try:
            if predicate(acc):
                found.append(acc)
            role = acc.getRole()
            if role in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE):
                return  # cells are read through the table interface
            for i in range(acc.childCount):
                walk(acc.getChildAtIndex(i))
        except Exception:
            return
    walk(root)
    return found


def find(root, predicate):
    found = find_all(root, predicate)
    if not found:
        raise LookupError("no such control")
    return found[0]


# ---- Pictures of list rows ----------------------------------------------------

# The dominant colour of each picture of the image list (index: RGB).
PICTURE_COLOURS = {
    0: (0xE5, 0x39, 0x35),  # query failed: red
    1: (0xF5, 0xB9, 0x21),  # locked: padlock yellow
    3: (0x34, 0xA8, 0x53),  # final firmware: green
    4: (0x1E, 0x88, 0xE5),  # can be updated: blue
    5: (0x75, 0x75, 0x75),  # not supported: grey
}


def picture_of(screenshot, box):
    """The image index whose colour dominates the picture at the left of a
    list cell (box: x, y, width, height on the screen), or None. The domain
    picture (2) shows red, green and blue dots on a grey ring."""
    x, y, width, height = box
    size = min(height, 32)
    out = subprocess.run(["convert", screenshot, "-crop", "%dx%d+%d+%d" % (size + 4, size, x, y),
                          "+repage", "txt:-"], capture_output=True, text=True, check=True).stdout
    counts = dict.fromkeys(PICTURE_COLOURS, 0)
    for m in re.finditer(r"#([0-9A-F]{6})", out):
        rgb = tuple(int(m.group(1)[i:i + 2], 16) for i in (0, 2, 4))
        for index, colour in PICTURE_COLOURS.items():
            if sum(abs(a - b) for a, b in zip(rgb, colour)) < 40:
                counts[index] += 1
    if counts[0] and counts[3] and counts[4]:
        return 2
    best = max(counts, key=counts.get)
    return best if counts[best] >= 8 else None


def colour_at(screenshot, x, y):
    """(red, green, blue) of one pixel of a screenshot."""
    out = subprocess.run(["convert", screenshot, "-crop", "1x1+%d+%d" % (x, y), "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    m = re.search(r"#([0-9A-F]{6})", out)
    return tuple(int(m.group(1)[i:i + 2], 16) for i in (0, 2, 4))


def update_selected(checks, program, count, count_word):
    """With `count` rows being selected: "&Update selected" (Alt+U), the
    question counting them ("Update N selected devices now?"), Yes (Alt+Y),
    and the Firmware Update page."""
    wait_for("%s rows selected" % count_word, lambda: sum(r["selected"] for r in program.rows()) == count, 5)
    program.keys("alt+u")
    question, box = program.message_box(TITLE)
    checks.expect("Update %d selected devices now?" % count in program.labels(question),
                  "the question counts %s devices" % count_word)
    program.keys("alt+y", window_id=box)
    wait_for("the Firmware Update page", lambda: program.page_index() == 3, 10)


def saved_log(program, path, timeout=20):
    """Saves the log through the showing page's "&Save log ..." (Alt+S);
    returns its lines."""
    program.keys("alt+s")
    return save_through_dialog(program, path, timeout)


def save_through_dialog(program, path, timeout=20):
    """In the open "Save log file as" dialog: the full path into its name
    field, Enter; returns the saved file's lines."""
    if os.path.exists(path):
        os.unlink(path)
    program.wait_dialog("Save log file as")
    dialog_id = wait_for("the save dialog on the X server", lambda: x_window("^Save log file as$"), 10)
    program.keys("ctrl+a", window_id=dialog_id)
    program.type(path)
    program.keys("Return", window_id=dialog_id)
    program.wait_dialog_gone("Save log file as")
    data = wait_for_written_file(path, timeout)
    return data.decode("utf-8").split("\n")[:-1]
