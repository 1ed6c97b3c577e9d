"""State of one simulated device: profile, login sessions, upgrade, faults and
what was received. Every method is safe from any thread (one lock)."""

import hashlib
import secrets
import threading
import time
import urllib.parse

import multipart
from deviceprofile import VERSION_AFTER_IMAGE, build_data_text, merge_profile, new_profile, set_firmware

SESSION_COOKIE = "SID"

HTTP_FAULTS = ("status", "redirect", "delay", "silent", "reset", "chunked", "close", "truncate",
               "stall", "trickle", "huge_body", "huge_head")
UPLOAD_FAULTS = ("upload_cut", "upload_reject", "upload_never_finish", "upload_stay_unreachable")
UNREACHABLE_MODES = ("refuse", "silent", "reset")


def password_hash(token, password):
    """Upper-hex SHA-256 of the token bytes followed by SHA-256(password)."""
    inner = hashlib.sha256(password.encode("utf-8"))
    if not token:
        return inner.hexdigest().upper()
    return hashlib.sha256(token.encode("utf-8") + inner.digest()).hexdigest().upper()


class Response:
    def __init__(self, status_line="HTTP/1.1 200 OK", body=b"", content_type="text/plain"):
        self.status_line = status_line
        self.body = body
        self.headers = [("Content-Type", content_type)] if content_type else []
        self.after = None  # runs once the answer is on the wire


class Session:
    def __init__(self, sid, token):
        self.sid = sid
        self.token = token
        self.authorized = False


class Device:
    def __init__(self, profile_overrides=None):
        self.lock = threading.RLock()
        self.changed = threading.Condition(self.lock)
        self.profile = new_profile(profile_overrides)
        self.sessions = {}
        self.faults = []
        self.next_fault_id = 1
        self.requests = []
        self.uploads = []
        self.expected_images = {}
        self.upgrade_timing = {"processing_seconds": 0.0, "restart_seconds": 1.0, "unreachable": "refuse"}
        self.phase = "idle"  # idle, processing, restarting, done
        self.outcome = None
        self.upgrade_lines = []
        self.offline_mode = None
        self.generation = 0
        self.counters = dict.fromkeys(("logins_ok", "logins_failed", "logouts", "logouts_refused",
                                       "restarts", "mdns_queries", "mdns_answers"), 0)
        self.reachability_hook = lambda mode: None  # set by the HTTP server
        # Body bytes of the latest upload read so far, and its announced length.
        self.upload_received = 0
        self.upload_length = 0

    # ----- reachability -------------------------------------------------
    def unreachable_mode(self):
        """None while the device answers, else how it ignores clients."""
        with self.lock:
            if self.offline_mode:
                return self.offline_mode
            if self.phase == "restarting":
                return self.upgrade_timing["unreachable"]
            return None

    def _set_phase(self, phase):
        before = self.unreachable_mode()
        self.phase = phase
        self._reachability_changed(before)

    def _reachability_changed(self, before):
        after = self.unreachable_mode()
        if after != before:
            self.reachability_hook(after)
            self.changed.notify_all()

    def set_online(self, online, mode="refuse"):
        if mode not in UNREACHABLE_MODES:
            raise ValueError("mode must be one of " + ", ".join(UNREACHABLE_MODES))
        with self.lock:
            before = self.unreachable_mode()
            self.offline_mode = None if online else mode
            self._reachability_changed(before)

    # ----- sessions -----------------------------------------------------
    def _new_token(self):
        return secrets.token_hex(16) if self.profile["csrf"] else ""

    def session_for(self, cookie_header):
        """The session named by the request's cookie, or a new one.
        Returns (session, created)."""
        with self.lock:
            for item in (cookie_header or "").split(";"):
                name, _, value = item.strip().partition("=")
                if name == SESSION_COOKIE and value in self.sessions:
                    return self.sessions[value], False
            session = Session(secrets.token_hex(8), self._new_token())
            self.sessions[session.sid] = session
            return session, True

    def data_text(self, session):
        with self.lock:
            return build_data_text(self.profile, session.authorized, session.token, self.upgrade_lines)

    # ----- requests -----------------------------------------------------
    @staticmethod
    def category(method, path, content_type, body):
        if method == "GET" and path == "/assets/data.cfl":
            return "data"
        if method == "POST" and path == "/":
            ctype = (content_type or "").lower()
            if ctype.startswith("multipart/form-data"):
                return "upload"
            if body is not None and ctype.startswith("application/x-www-form-urlencoded"):
                names = [n for n, _ in urllib.parse.parse_qsl(body.decode("latin-1"), keep_blank_values=True)]
                if ".PASSWD_HASH" in names:
                    return "login"
                if "LOG_OUT_OK" in names:
                    return "logout"
            return "form"
        return "other"

    def handle(self, method, path, content_type, body, session, framing_error=""):
        """The device's own answer to a complete request (no faults)."""
        what = self.category(method, path, content_type, body)
        if what == "data":
            return Response(body=self.data_text(session))
        if what == "login":
            return self._login(body, session)
        if what == "logout":
            return self._logout(body, session)
        if what == "upload":
            return self._upload(content_type, body, session, framing_error)
        return Response("HTTP/1.1 404 Not Found", b"Not Found")

    def _login(self, body, session):
        fields = dict(urllib.parse.parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True))
        with self.lock:
            token_ok = fields.get(".CSRFTOKEN", None) == session.token
            expected = password_hash(session.token, self.profile["password"] or "")
            if token_ok and fields.get(".PASSWD_HASH") == expected:
                session.authorized = True
                session.token = self._new_token()
                self.counters["logins_ok"] += 1
            else:
                self.counters["logins_failed"] += 1
            return Response(body=self.data_text(session))

    def _logout(self, body, session):
        fields = dict(urllib.parse.parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True))
        with self.lock:
            if fields.get("LOG_OUT_OK") == "Y" and fields.get(".CSRFTOKEN", None) == session.token:
                self.sessions.pop(session.sid, None)
                self.counters["logouts"] += 1
                return Response(body=b"LOG_OUT_OK=Y\r\nAUTHORIZED=N\r\n")
            self.counters["logouts_refused"] += 1
            return Response(body=b"LOG_OUT_OK=N\r\n")

    # ----- firmware upload and upgrade -----------------------------------
    def _upload(self, content_type, body, session, framing_error):
        record = {"file_name": "", "size": 0, "sha256": "", "boundary": "", "token": "",
                  "layout_ok": False, "layout_error": "", "token_ok": False,
                  "session_ok": False, "image_check": "unchecked", "accepted": False, "cut": False}
        try:
            record["boundary"], record["token"], record["file_name"], image = \
                multipart.parse_upload(content_type or "", body)
            record.update(layout_ok=True, size=len(image), sha256=hashlib.sha256(image).hexdigest())
        except multipart.LayoutError as error:
            record["layout_error"] = str(error)
        if framing_error:
            record["layout_ok"] = False
            record["layout_error"] = "; ".join(filter(None, (framing_error, record["layout_error"])))
        with self.lock:
            record["session_ok"] = not self.profile["password"] or session.authorized
            record["token_ok"] = record["layout_ok"] and record["token"] == session.token
            expected = self.expected_images.get(record["file_name"])
            if record["layout_ok"] and expected:
                same = (expected["size"], expected["sha256"]) == (record["size"], record["sha256"])
                record["image_check"] = "match" if same else "mismatch"
            if not (record["session_ok"] and record["token_ok"]) and record["layout_ok"]:
                response = Response("HTTP/1.1 403 Forbidden", b"Forbidden")
            elif not record["layout_ok"]:
                response = Response("HTTP/1.1 400 Bad Request", record["layout_error"].encode())
            else:
                record["accepted"] = True
                outcome = "done"
                if record["image_check"] == "mismatch":
                    outcome = "reject"
                for kind in ("upload_reject", "upload_never_finish", "upload_stay_unreachable"):
                    if self.take_fault(kind):
                        outcome = kind[len("upload_"):]
                record["outcome"] = outcome
                response = Response(body=b"FLUPGRADE.GENERAL.STATUS=Upload complete\r\n")
                # Processing shows at once; the restart may only cut the
                # connection once the answer is on its way.
                generation = self._start_upgrade(record["file_name"], outcome)
                response.after = lambda: self._schedule(
                    generation, self.upgrade_timing["processing_seconds"], self._restart)
            self.uploads.append(record)
            self.changed.notify_all()
            return response

    def upload_pace(self):
        with self.lock:
            return self.profile["upload_bytes_per_second"]

    def upload_progress(self, received, length):
        with self.lock:
            self.upload_received, self.upload_length = received, length

    def record_broken_upload(self, content_type, received, reason, cut):
        """An upload whose body never arrived whole."""
        with self.lock:
            self.uploads.append({"file_name": "", "size": 0, "sha256": "", "boundary": "",
                                 "token": "", "layout_ok": False, "layout_error": reason,
                                 "token_ok": False, "session_ok": False, "image_check": "unchecked",
                                 "accepted": False, "cut": cut, "received": received,
                                 "content_type": content_type or ""})
            self.changed.notify_all()

    def _schedule(self, generation, seconds, step):
        """Runs step after seconds unless the upgrade moved on meanwhile;
        None waits for "advance"."""
        def run():
            with self.lock:
                if generation == self.generation:
                    step()
        if seconds is None:
            return
        if seconds <= 0:
            run()
        else:
            timer = threading.Timer(seconds, run)
            timer.daemon = True
            timer.start()

    def _start_upgrade(self, name, outcome):
        self.generation += 1
        self.outcome = (name, outcome)
        self.upgrade_lines = ["FLUPGRADE.GENERAL.STATUS=" + self.profile["status_processing"],
                              "FLUPGRADE.GENERAL.FINISHED=NO"]
        self._set_phase("processing")
        return self.generation

    def _restart(self):
        self.generation += 1
        self.sessions.clear()
        self.counters["restarts"] += 1
        self.profile["uptime"] = "0d 00:00:12"
        self._set_phase("restarting")
        if self.outcome[1] != "stay_unreachable":
            self._schedule(self.generation, self.upgrade_timing["restart_seconds"], self._come_back)

    def _come_back(self):
        self.generation += 1
        name, outcome = self.outcome
        p = self.profile
        if outcome == "done":
            set_firmware(p, VERSION_AFTER_IMAGE[name])
            status, finished = p["status_done"], "YES"
        elif outcome == "reject":
            status, finished = p["status_rejected"], "YES"
        else:
            status, finished = p["status_never_finish"], "NO"
        self.upgrade_lines = ["FLUPGRADE.GENERAL.STATUS=" + status, "FLUPGRADE.GENERAL.FINISHED=" + finished]
        self._set_phase("done")

    def advance(self):
        """Ends the current upgrade phase at once."""
        with self.lock:
            if self.phase == "processing":
                self._restart()
            elif self.phase == "restarting" and self.outcome[1] != "stay_unreachable":
                self._come_back()
            else:
                raise ValueError("nothing to advance in phase " + self.phase +
                                 (" (stays unreachable)" if self.phase == "restarting" else ""))
            return self.phase

    def reset_upgrade(self):
        with self.lock:
            self.generation += 1
            self.outcome = None
            self.upgrade_lines = []
            self._set_phase("idle")

    def set_upgrade_timing(self, settings):
        with self.lock:
            for key, value in settings.items():
                if key not in self.upgrade_timing:
                    raise ValueError("unknown upgrade setting " + key)
                if key == "unreachable" and value not in UNREACHABLE_MODES:
                    raise ValueError("unreachable must be one of " + ", ".join(UNREACHABLE_MODES))
                if key != "unreachable" and value is not None and not isinstance(value, (int, float)):
                    raise ValueError(key + " must be a number of seconds or null")
                self.upgrade_timing[key] = value

    # ----- faults ---------------------------------------------------------
    def add_fault(self, fields):
        kind = fields.get("kind")
        if kind not in HTTP_FAULTS + UPLOAD_FAULTS:
            raise ValueError("unknown fault kind %r" % kind)
        fault = {"method": "*", "path": "*", "what": "*", "times": None}
        fault.update({k: v for k, v in fields.items() if k != "cmd"})
        with self.lock:
            fault["id"] = self.next_fault_id
            self.next_fault_id += 1
            self.faults.append(fault)
            return fault["id"]

    def clear_faults(self):
        with self.lock:
            self.faults.clear()

    def take_fault(self, kind=None, method=None, path=None, what=None):
        """The first fault that applies (counting it down), or None. Without a
        kind, only HTTP faults that match the request are considered."""
        with self.lock:
            for fault in self.faults:
                if kind is not None:
                    if fault["kind"] != kind:
                        continue
                elif (fault["kind"] not in HTTP_FAULTS
                      or fault["method"] not in ("*", method)
                      or fault["path"] not in ("*", path)
                      or fault["what"] not in ("*", what)):
                    continue
                if fault["times"] is not None:
                    fault["times"] -= 1
                    if fault["times"] <= 0:
                        self.faults.remove(fault)
                return dict(fault)
            return None

    # ----- what was received ---------------------------------------------
    def record_request(self, entry):
        with self.lock:
            entry["index"] = len(self.requests)
            entry["time"] = round(time.time(), 3)
            self.requests.append(entry)
            self.changed.notify_all()

    def wait_for(self, what, count, timeout):
        """Blocks until at least count requests or uploads were received."""
        lists = {"requests": lambda: self.requests, "uploads": lambda: self.uploads}
        if what not in lists:
            raise ValueError("wait for 'requests' or 'uploads'")
        deadline = time.monotonic() + timeout
        with self.lock:
            while len(lists[what]()) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False, len(lists[what]())
                self.changed.wait(left)
            return True, len(lists[what]())

    def expect_image(self, name, size, sha256):
        if name not in multipart.FILE_NAMES:
            raise ValueError("name must be one of " + ", ".join(multipart.FILE_NAMES))
        with self.lock:
            self.expected_images[name] = {"size": int(size), "sha256": sha256.lower()}

    def set_profile(self, overrides, replace=False):
        with self.lock:
            if replace:
                self.profile = new_profile(overrides)
            else:
                merge_profile(self.profile, overrides)

    def state(self):
        with self.lock:
            return {"phase": self.phase, "firmware": self.profile["firmware"],
                    "online": self.unreachable_mode() is None,
                    "sessions": len(self.sessions),
                    "logged_in_sessions": sum(s.authorized for s in self.sessions.values()),
                    "requests": len(self.requests), "uploads": len(self.uploads),
                    "faults": len(self.faults), "upload_received": self.upload_received,
                    "upload_length": self.upload_length, **self.counters}
