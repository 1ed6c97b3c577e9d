"""Device profile: what the simulated device says about itself.

A profile is a flat JSON object. Named fields build the data text in the
order of the keys the client whitelists; "lines" replaces them with raw lines
for parser edge cases. Unknown fields are rejected so typos show up at once.
"""

import copy

DEFAULT_PROFILE = {
    "model": "Zarn 2 LAN DINrail 4TE",
    "firmware": "SomeWord 7.14.0.3_2023-01-10",
    "serial": "1234567",
    "article": "9876543",  # data text: "MT" + article; TXT record: "MT=" + article
    "mac": "02:00:00:12:34:56",
    "manufacturer": "Vorlix",
    "hw_product": "ZARN2-LAN-DIN-4TE",
    "uptime": "3d 04:05:06",
    "node_name": "Zarn-1234567",
    "node_type": "END_POINT",  # or DOMAIN_MASTER
    "domain": "Plant A",
    "master_mac": "02:00:00:12:34:56",
    "seed_idx": "3",
    "remote_addresses": "",
    "plc_password_empty": "NO",
    "qxmp_password_is_default": "NO",
    "dids": "1,2",
    # Lines the client does not whitelist; real devices send many of them.
    "extra_lines": ["SYSTEM.GENERAL.HOSTNAME=zarn-1234567", "NETWORK.IPV4.DHCP=YES"],
    # Raw data lines replacing every generated one (None: generate).
    "lines": None,
    # Prepend AUTHORIZED, AUTHREQUIRED and CSRFTOKEN lines.
    "session_lines": True,
    "line_break": "crlf",  # or "lf"
    "final_line_break": True,
    # Web-interface password; None or "" means no login is required.
    "password": None,
    # Whether the device hands out request tokens at all.
    "csrf": True,
    # Keys left out of the data text while the session is not logged in.
    "hide_when_locked": [],
    # Upgrade status texts.
    "status_processing": "Processing firmware image",
    "status_done": "Firmware update successful",
    "status_rejected": "Failed. Bad image. Not for this device",
    "status_never_finish": "Installing firmware image",
    # Multicast DNS naming; None derives them from model and serial.
    "mdns_instance": None,
    "mdns_host": None,
    "txt": None,  # list of TXT strings; None: SN=, MT=, domain=, path=/
    # False: the responder stays silent (a device found only by address).
    "mdns_answers": True,
    # False: answers sent over IPv6 carry no A record (PTR, SRV, TXT, AAAA
    # only), as common responders do.
    "mdns_a_over_ipv6": True,
    # Upload bodies are read no faster than this (None: at once), so that a
    # transfer's progress can be watched.
    "upload_bytes_per_second": None,
    # Field name -> length: the data text's value of that field is padded
    # (or cut) to that many characters, e.g. {"serial": 15728640} for a
    # 15 MiB serial number; the multicast DNS answers keep the plain value.
    "padded_values": {},
}

VERSION_AFTER_IMAGE = {
    "firmware1.bin": "7.16.1.16_2024-01-10",
    "firmware2.bin": "7.16.8.40_2026-05-12",
}


def new_profile(overrides=None):
    profile = copy.deepcopy(DEFAULT_PROFILE)
    if overrides:
        merge_profile(profile, overrides)
    return profile


def merge_profile(profile, overrides):
    unknown = sorted(set(overrides) - set(DEFAULT_PROFILE))
    if unknown:
        raise ValueError("unknown profile field(s): " + ", ".join(unknown))
    for key, value in overrides.items():
        profile[key] = copy.deepcopy(value)


def firmware_word(firmware):
    """The leading word of a reported version ("SomeWord 7.14.0.3_..." -> "SomeWord")."""
    word, blank, _ = firmware.partition(" ")
    return word if blank else "SomeWord"


def device_lines(profile):
    """The device's own data lines, without session and upgrade lines."""
    if profile["lines"] is not None:
        return list(profile["lines"])
    p = dict(profile)
    for key, size in profile["padded_values"].items():
        if key not in DEFAULT_PROFILE or not isinstance(p[key], str):
            raise ValueError("padded_values: %r is not a text field" % key)
        p[key] = (p[key] + "0123456789" * (int(size) // 10 + 1))[:int(size)]
    return [
        "SYSTEM.GENERAL.FW_VERSION=" + p["firmware"],
        "SYSTEM.GENERAL.UPTIME=" + p["uptime"],
        "SYSTEM.PRODUCTION.DEVICE_MANUFACTURER=" + p["manufacturer"],
        "SYSTEM.PRODUCTION.DEVICE_NAME=" + p["model"],
        "SYSTEM.PRODUCTION.HW_PRODUCT=" + p["hw_product"],
        "SYSTEM.PRODUCTION.MAC_ADDR=" + p["mac"],
        "SYSTEM.PRODUCTION.PRODUCT_CLASS=MT" + p["article"],
        "SYSTEM.PRODUCTION.SERIAL_NUMBER=" + p["serial"],
        "VORLIX.CONFIG.PLC_PASSWORD_EMPTY=" + p["plc_password_empty"],
        "VORLIX.CONFIG.QXMP_PASSWORD_IS_DEFAULT=" + p["qxmp_password_is_default"],
        "VORLIX.REMOTE.IPV4_ADDRESSES=" + p["remote_addresses"],
        "NODE.GENERAL.DEVICE_NAME=" + p["node_name"],
        "NODE.GENERAL.DOMAIN_MASTER_MAC_ADDR=" + p["master_mac"],
        "NODE.GENERAL.DOMAIN_NAME=" + p["domain"],
        "NODE.GENERAL.EXTENDED_SEED_IDX=" + p["seed_idx"],
        "NODE.GENERAL.NODE_TYPE=" + p["node_type"],
        "DIDMNG.GENERAL.DIDS=" + p["dids"],
    ] + list(p["extra_lines"])


def build_data_text(profile, authorized, token, upgrade_lines):
    """The data text as one session sees it, encoded for the wire."""
    lines = []
    if profile["session_lines"]:
        lines.append("AUTHORIZED=" + ("Y" if authorized else "N"))
        lines.append("AUTHREQUIRED=" + ("Y" if profile["password"] else "N"))
        if profile["csrf"]:
            lines.append("CSRFTOKEN=" + token)
    hidden = () if authorized else tuple(k + "=" for k in profile["hide_when_locked"])
    lines += [line for line in device_lines(profile) if not line.startswith(hidden)]
    lines += upgrade_lines
    brk = "\r\n" if profile["line_break"] == "crlf" else "\n"
    text = brk.join(lines) + (brk if profile["final_line_break"] and lines else "")
    return text.encode("utf-8")


def set_firmware(profile, version):
    """Makes the device report a new version, keeping its leading word."""
    value = firmware_word(profile["firmware"]) + " " + version
    profile["firmware"] = value
    if profile["lines"] is not None:
        key = "SYSTEM.GENERAL.FW_VERSION="
        profile["lines"] = [key + value if l.startswith(key) else l for l in profile["lines"]]
