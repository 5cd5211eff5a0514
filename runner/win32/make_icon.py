#!/usr/bin/env python3
"""Writes a Windows icon file holding the given PNG images, one entry each.

Windows (Vista and later) reads PNG-compressed icon entries, so the hicolor PNGs go in as
they are. Usage: make_icon.py OUT.ico SIZE:FILE.png...
"""
import struct
import sys


def main() -> None:
    out, specs = sys.argv[1], sys.argv[2:]
    images = []
    for spec in specs:
        size, path = spec.split(":", 1)
        with open(path, "rb") as f:
            data = f.read()
        if not data.startswith(b"\x89PNG\r\n\x1a\n"):
            sys.exit(f"make_icon.py: {path} is not a PNG file")
        images.append((int(size), data))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, payload = b"", b""
    for size, data in images:
        side = 0 if size >= 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset + len(payload))
        payload += data
    with open(out, "wb") as f:
        f.write(header + entries + payload)


if __name__ == "__main__":
    main()
