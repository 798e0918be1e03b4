#!/usr/bin/env python3
"""Draws the program's icon: a globe on a rounded tile, as a 32-bit .ico or as PNGs.

Usage: draw_icon.py OUT.ico [SIZE]     (SIZE 32 by default; the .ico holds one image)
       draw_icon.py --png OUT.png SIZE  (the same design at another size, for desktops)
"""
import math
import struct
import sys
import zlib


def pixel(x, y, n):
    """RGBA of one pixel, sampled 4x4 for smooth edges."""
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(4):
        for sx in range(4):
            u = (x + (sx + 0.5) / 4) / n * 2 - 1  # -1..1
            v = (y + (sy + 0.5) / 4) / n * 2 - 1
            c = sample(u, v)
            a = c[3] / 255
            for i in range(3):
                acc[i] += c[i] * a
            acc[3] += a
    if acc[3] == 0:
        return (0, 0, 0, 0)
    return tuple(int(round(acc[i] / acc[3])) for i in range(3)) + (int(round(acc[3] / 16 * 255)),)


def sample(u, v):
    # Rounded tile.
    r = 0.35
    qx, qy = max(abs(u) - (1 - r), 0), max(abs(v) - (1 - r), 0)
    if math.hypot(qx, qy) > r:
        return (0, 0, 0, 0)
    tile = (24, 78, 150, 255)
    d = math.hypot(u, v)
    radius = 0.72
    if d > radius:
        return tile
    # The globe: meridians and parallels in light lines over a lighter sea.
    lon = math.asin(max(-1, min(1, u / math.sqrt(max(radius * radius - v * v, 1e-9)))))
    lat = math.asin(max(-1, min(1, v / radius)))
    line = 0.07
    on_line = (abs((lon / (math.pi / 4)) - round(lon / (math.pi / 4))) < line * 2 or
               abs((lat / (math.pi / 6)) - round(lat / (math.pi / 6))) < line * 1.6 or
               d > radius - 0.07)
    return (235, 245, 255, 255) if on_line else (52, 152, 219, 255)


def write_ico(path, n):
    rows = []
    for y in range(n - 1, -1, -1):  # bottom-up
        row = b""
        for x in range(n):
            r, g, b, a = pixel(x, y, n)
            row += bytes((b, g, r, a))
        rows.append(row)
    xor = b"".join(rows)
    mask_row = ((n + 31) // 32) * 4
    mask = bytes(mask_row * n)
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack(
        "<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(directory + image)


def write_png(path, n):
    raw = b""
    for y in range(n):
        raw += b"\0" + b"".join(bytes(pixel(x, y, n)) for x in range(n))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    if sys.argv[1] == "--png":
        write_png(sys.argv[2], int(sys.argv[3]))
    else:
        write_ico(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 32)
