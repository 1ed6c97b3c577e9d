#!/usr/bin/env python3
"""Writes a clearly marked placeholder firmware image of deterministic content.

Builds that are not given the real images embed these, so that every build
works and the upload path can be exercised end to end.
usage: make_placeholder_firmware.py VERSION SIZE_BYTES OUTPUT
"""
import sys


def main() -> None:
    version, size, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    header = (f"TESSARION PLACEHOLDER FIRMWARE IMAGE {version}\n"
              "NOT A REAL FIRMWARE IMAGE - FOR TESTS AND DEVELOPMENT BUILDS ONLY\n").encode()
    data = bytearray(header)
    # xorshift32 seeded from the version text: same bytes on every build.
    state = sum(version.encode()) * 2654435761 & 0xFFFFFFFF or 1
    block = bytearray()
    while len(data) + len(block) < size:
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        block += state.to_bytes(4, "little")
        if len(block) >= 65536:
            data += block
            block = bytearray()
    data += block
    with open(output, "wb") as f:
        f.write(bytes(data[:size]))


if __name__ == "__main__":
    main()
