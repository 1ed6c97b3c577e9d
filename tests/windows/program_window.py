"""The Windows program's main window as window_text.exe (run under Wine in the
program's prefix) reads it, for the Windows scenarios (discovery_checks.py,
many_devices_checks.py). Needs lab_scenario on the module path."""

import json
import subprocess

from lab_scenario import Failure

TITLE = "Tessarion Firmware Migrator"


def read_window(window_text, dialog=False, timeout=60):
    """The main window (or the dialog with its title) as window_text.exe
    reads it; a Failure while there is none."""
    run = subprocess.run(["wine", window_text] + (["--dialog"] if dialog else []) + [TITLE],
                         capture_output=True, timeout=timeout)
    if run.returncode != 0:
        raise Failure("window_text: %s" % run.stderr.decode(errors="replace").strip())
    return json.loads(run.stdout)


class Window:
    """One reading of the main window."""

    def __init__(self, data):
        self.children = data["children"]
        self.pages = [c for c in self.children if c["depth"] == 1 and c["class"] == "TfmContainer"]
        self.list = next(c for c in self.children if c["class"] == "SysListView32")
        self.log_lines = next(c for c in self.children if c["class"] == "ListBox")["lines"]

    def page_of(self, control):
        return next(p for p in self.pages if p["handle"] == control["parent"])

    def shown_pages(self):
        return [p for p in self.pages if p["visible"]]

    def on_page(self, page, kind):
        return [c for c in self.children if c["parent"] == page["handle"] and c["class"] == kind]

    def labels(self, page):
        """Texts of the page's showing labels."""
        return [c["text"] for c in self.on_page(page, "TfmPainted") if c["visible"] and c["text"]]

    def buttons(self, page):
        """Caption: (showing, enabled) of the page's buttons."""
        return {c["text"]: (c["visible"], c["enabled"]) for c in self.on_page(page, "Button")}

    def rows(self):
        """The list's rows as the scenarios' helpers take them: caption, the
        other columns' texts, selected, screen box, and the picture index."""
        return [{"caption": r["cells"][0], "cells": r["cells"][1:], "selected": r["selected"], "box": r["box"],
                 "image": r["image"], "focused": r["focused"]} for r in self.list["rows"]]

    def page_with_label(self, text):
        return next((p for p in self.pages if text in [c["text"] for c in self.on_page(p, "TfmPainted")]), None)

    def row_of(self, address):
        return next(r for r in self.rows() if r["caption"].startswith("    ") and r["cells"][1] == address)
