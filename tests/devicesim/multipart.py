"""Byte-exact check of the firmware upload body.

The client must send exactly two parts: the request token as text/plain and
the image as application/octet-stream, every line ending in CR LF, with a
boundary of eight hyphens and fifteen digits of local time (mmddyyhhnnsszzz).
"""

import re

CONTENT_TYPE_PREFIX = "multipart/form-data; boundary="
FILE_NAMES = ("firmware1.bin", "firmware2.bin")


class LayoutError(Exception):
    pass


def _expect(body, offset, expected, what):
    got = body[offset:offset + len(expected)]
    if got != expected:
        at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
                  min(len(got), len(expected)))
        raise LayoutError("%s differs at body offset %d: expected %r, got %r"
                          % (what, offset + at, expected[at:at + 40], got[at:at + 40]))
    return offset + len(expected)


def check_boundary(boundary):
    match = re.fullmatch(r"--------(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})(\d{3})", boundary)
    if not match:
        raise LayoutError("boundary %r is not eight hyphens and fifteen digits" % boundary)
    month, day, _, hour, minute, second, _ = (int(g) for g in match.groups())
    if not (1 <= month <= 12 and 1 <= day <= 31 and hour < 24 and minute < 60 and second < 60):
        raise LayoutError("boundary %r is not a time of the form mmddyyhhnnsszzz" % boundary)


def parse_upload(content_type, body):
    """Returns (boundary, token, file name, image bytes) or raises LayoutError."""
    if not content_type.startswith(CONTENT_TYPE_PREFIX):
        raise LayoutError("Content-Type %r does not begin with %r" % (content_type, CONTENT_TYPE_PREFIX))
    boundary = content_type[len(CONTENT_TYPE_PREFIX):]
    check_boundary(boundary)
    dash = b"--" + boundary.encode("ascii")

    pos = _expect(body, 0, dash + b"\r\n", "first boundary line")
    pos = _expect(body, pos, b'Content-Disposition: form-data; name="CSRFTOKEN"\r\n'
                  b"Content-Type: text/plain\r\n\r\n", "token part header")
    end = body.find(b"\r\n" + dash + b"\r\n", pos)
    if end < 0:
        raise LayoutError("no boundary line after the token part")
    token = body[pos:end]
    if not all(32 < c < 127 for c in token):
        raise LayoutError("token part data %r is not printable ASCII" % token[:40])
    pos = end + 2 + len(dash) + 2

    pos = _expect(body, pos, b'Content-Disposition: form-data; name="file"; filename="', "file part header")
    quote = body.find(b'"', pos)
    name = body[pos:quote].decode("latin-1") if quote >= 0 else ""
    if name not in FILE_NAMES:
        raise LayoutError("file name %r is neither of %s" % (name, ", ".join(FILE_NAMES)))
    pos = _expect(body, quote, b'"\r\nContent-Type: application/octet-stream\r\n'
                  b"Content-Transfer-Encoding: binary\r\n\r\n", "file part header")

    closing = b"\r\n" + dash + b"--\r\n"
    if not body.endswith(closing):
        raise LayoutError("body does not end with CR LF, the closing line %r and CR LF; it ends with %r"
                          % (dash + b"--", body[-len(closing):]))
    if len(body) - len(closing) < pos:
        raise LayoutError("closing line overlaps the file part header")
    return boundary, token.decode("ascii"), name, body[pos:len(body) - len(closing)]
