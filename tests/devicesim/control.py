"""The test's commands: one JSON object per line in, one JSON object per line
out. Every reply has "ok"; a failed command has "ok": false and "error"."""

import json

from device import Session
from deviceprofile import DEFAULT_PROFILE
from mdns import SERVICE, TYPE_PTR, build_answer


def _flat(record):
    return {"ok": True, **record}


class Control:
    def __init__(self, device, responder=None, on_quit=None):
        self.device = device
        self.responder = responder
        self.on_quit = on_quit or (lambda: None)

    def handle_line(self, line):
        """Returns the reply line, or None for a blank input line."""
        if not line.strip():
            return None
        try:
            command = json.loads(line)
            if not isinstance(command, dict):
                raise ValueError("a command is a JSON object")
            reply = self.run(command)
        except Exception as error:  # every failure becomes a reply, never a crash
            reply = {"ok": False, "error": "%s: %s" % (type(error).__name__, error)}
        return json.dumps(reply, separators=(",", ":"))

    def run(self, c):
        d = self.device
        name = c.get("cmd")
        if name == "ping":
            return {"ok": True}
        if name == "get_profile":
            with d.lock:
                return {"ok": True, "profile": dict(d.profile)}
        if name == "default_profile":
            return {"ok": True, "profile": DEFAULT_PROFILE}
        if name == "set_profile":
            d.set_profile(c.get("profile", {}), bool(c.get("replace", False)))
            return {"ok": True}
        if name == "set_password":
            d.set_profile({"password": c.get("password")})
            return {"ok": True}
        if name == "set_fault":
            return {"ok": True, "id": d.add_fault(c)}
        if name == "clear_faults":
            d.clear_faults()
            return {"ok": True}
        if name == "set_online":
            d.set_online(bool(c.get("online", True)), c.get("mode", "refuse"))
            return {"ok": True}
        if name == "set_upgrade":
            d.set_upgrade_timing({k: v for k, v in c.items() if k != "cmd"})
            return {"ok": True}
        if name == "advance":
            return {"ok": True, "phase": d.advance()}
        if name == "reset_upgrade":
            d.reset_upgrade()
            return {"ok": True}
        if name == "expect_image":
            d.expect_image(c["name"], c["size"], c["sha256"])
            return {"ok": True}
        if name in ("requests", "uploads"):
            with d.lock:
                items = [dict(x) for x in getattr(d, name)]
            return {"ok": True, "count": len(items), "items": items}
        if name in ("request", "upload"):
            with d.lock:
                items = getattr(d, name + "s")
                index = int(c.get("index", -1))
                if not -len(items) <= index < len(items):
                    raise IndexError("no %s with index %d (count %d)" % (name, index, len(items)))
                return _flat(items[index])
        if name == "clear_requests":
            with d.lock:
                d.requests.clear()
                d.uploads.clear()
            return {"ok": True}
        if name == "wait":
            reached, count = d.wait_for(c.get("for", "requests"), int(c.get("count", 1)),
                                        float(c.get("timeout", 5.0)))
            return {"ok": reached, "count": count, **({} if reached else {"error": "timed out"})}
        if name == "state":
            return {"ok": True, **d.state()}
        if name == "data_text":
            # What a client that is not logged in reads right now.
            return {"ok": True, "text": d.data_text(Session("", "TOKEN")).decode("utf-8")}
        if name == "mdns_answer":
            question, legacy = (SERVICE, TYPE_PTR, 1), bool(c.get("legacy", True))
            if self.responder is None:
                with d.lock:
                    profile = dict(d.profile)
                addresses = c.get("addresses", ["127.0.0.1", "::1"])
                data = build_answer(profile, addresses, int(c.get("id", 0)), question, legacy,
                                    bool(c.get("over_ipv6", False)))
            else:
                data = self.responder.answer_for(int(c.get("id", 0)), question, legacy,
                                                 bool(c.get("over_ipv6", False)))
            return {"ok": True, "hex": data.hex()}
        if name == "quit":
            self.on_quit()
            return {"ok": True}
        raise ValueError("unknown command %r" % name)
