#!/usr/bin/env python3
"""Draws the program's own images and writes them as 32-bit RGBA PNG files.

Run from anywhere: python3 make_images.py [output directory]. Only the standard
library is used. Each image is a list of layers in unit coordinates (0..1, y down)
painted in order and sampled 8 x 8 times per pixel, so one design serves every size.
"""
import math
import os
import struct
import sys
import zlib

SAMPLES = 8


# Shapes: predicates over a point in unit coordinates.
def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def polygon(*points):
    def inside(x, y):
        result = False
        n = len(points)
        for i in range(n):
            (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                result = not result
        return result
    return inside


def line(ax, ay, bx, by, width):
    """A stroke with round ends."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    half = width / 2

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        px, py = ax + t * dx - x, ay + t * dy - y
        return px * px + py * py <= half * half
    return inside


def both(a, b):
    return lambda x, y: a(x, y) and b(x, y)


def grown(points, by):
    """The polygon pushed out from its centre, for outlines."""
    cx = sum(p[0] for p in points) / len(points)
    cy = sum(p[1] for p in points) / len(points)
    out = []
    for x, y in points:
        d = math.hypot(x - cx, y - cy) or 1
        out.append((x + (x - cx) / d * by, y + (y - cy) / d * by))
    return out


def colour(hex_text, alpha=255):
    v = int(hex_text.lstrip("#"), 16)
    return (v >> 16 & 255, v >> 8 & 255, v & 255, alpha)


# Designs.
OUTLINE = colour("#8A6410")
FOLDER_BACK = colour("#E2A92A")
FOLDER_FRONT = colour("#FFD564")


def folder():
    return [
        (rounded_rect(0.04, 0.12, 0.48, 0.34, 0.05), OUTLINE),
        (rounded_rect(0.04, 0.22, 0.96, 0.90, 0.05), OUTLINE),
        (rounded_rect(0.09, 0.17, 0.43, 0.30, 0.03), FOLDER_BACK),
        (rect(0.09, 0.27, 0.91, 0.85), FOLDER_BACK),
        (rect(0.09, 0.38, 0.91, 0.85), FOLDER_FRONT),
    ]


def up_folder():
    green, dark = colour("#2FA043"), colour("#17602A")
    head = [(0.62, 0.26), (0.92, 0.58), (0.32, 0.58)]
    return folder() + [
        (polygon(*grown(head, 0.07)), dark),
        (line(0.62, 0.50, 0.62, 0.86, 0.26), dark),
        (polygon(*head), green),
        (line(0.62, 0.52, 0.62, 0.84, 0.14), green),
    ]


def current_folder():
    blue, dark = colour("#2F6FD6"), colour("#173C7A")
    return folder() + [
        (circle(0.66, 0.64, 0.23), dark),
        (circle(0.66, 0.64, 0.17), blue),
        (circle(0.62, 0.60, 0.06), colour("#9CC0FF")),
    ]


def sort_arrow(pointing_up):
    grey = colour("#5E6A78")
    top, bottom = 0.30, 0.70
    if pointing_up:
        points = [(0.5, top), (0.82, bottom), (0.18, bottom)]
    else:
        points = [(0.18, top), (0.82, top), (0.5, bottom)]
    return [(polygon(*points), grey)]


def waiting():
    ring, face, hands = colour("#2B4C7E"), colour("#FFFFFF"), colour("#1D1D1D")
    return [
        (circle(0.5, 0.5, 0.46), ring),
        (circle(0.5, 0.5, 0.35), face),
        (line(0.5, 0.5, 0.5, 0.22, 0.10), hands),
        (line(0.5, 0.5, 0.72, 0.58, 0.10), hands),
    ]


def monitoring_off():
    lens = both(circle(0.5, 0.95, 0.70), circle(0.5, 0.05, 0.70))
    inner = both(circle(0.5, 0.95, 0.61), circle(0.5, 0.05, 0.61))
    return [
        (lens, colour("#3A3A3A")),
        (inner, colour("#FFFFFF")),
        (circle(0.5, 0.5, 0.16), colour("#3A6EA5")),
        (circle(0.5, 0.5, 0.07), colour("#101010")),
        (line(0.14, 0.86, 0.86, 0.14, 0.20), colour("#FFFFFF")),
        (line(0.16, 0.84, 0.84, 0.16, 0.12), colour("#D22F2F")),
    ]


def subdirectories_tracked():
    stem, box, edge = colour("#505A64"), colour("#FFD564"), colour("#8A6410")
    shapes = [
        (line(0.22, 0.10, 0.22, 0.78, 0.09), stem),
        (line(0.22, 0.36, 0.52, 0.36, 0.09), stem),
        (line(0.22, 0.78, 0.52, 0.78, 0.09), stem),
        (rect(0.08, 0.04, 0.38, 0.24), edge),
        (rect(0.13, 0.08, 0.33, 0.20), box),
    ]
    for y in (0.36, 0.78):
        shapes += [(rect(0.50, y - 0.13, 0.94, y + 0.13), edge), (rect(0.55, y - 0.08, 0.89, y + 0.08), box)]
    return shapes


IMAGES = {
    "ascending": (sort_arrow(True), [16]),
    "ascending32": (sort_arrow(True), [32]),
    "descending": (sort_arrow(False), [16]),
    "descending32": (sort_arrow(False), [32]),
    "up": (up_folder(), [16, 32, 48, 64]),
    "current": (current_folder(), [16, 32, 48, 64]),
    "waiting": (waiting(), [16]),
    "monitoring_off": (monitoring_off(), [16]),
    "subdirectories_tracked": (subdirectories_tracked(), [16]),
}


def render(layers, size):
    """Straight-alpha RGBA rows."""
    rows = []
    n = SAMPLES * SAMPLES
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied sums
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    r = g = b = a = 0.0
                    for inside, (cr, cg, cb, ca) in layers:
                        if inside(x, y):
                            k = ca / 255.0
                            r, g, b = cr * k + r * (1 - k), cg * k + g * (1 - k), cb * k + b * (1 - k)
                            a = k + a * (1 - k)
                    acc[0] += r
                    acc[1] += g
                    acc[2] += b
                    acc[3] += a
            alpha = acc[3] / n
            if alpha <= 0:
                row += bytes(4)
                continue
            row += bytes(min(255, round(c / n / alpha)) for c in acc[:3]) + bytes([round(alpha * 255)])
        rows.append(bytes(row))
    return rows


def png(rows, size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    raw = b"".join(b"\0" + r for r in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, (layers, sizes) in IMAGES.items():
        for size in sizes:
            file_name = name + (str(size) if len(sizes) > 1 else "") + ".png"
            with open(os.path.join(out, file_name), "wb") as f:
                f.write(png(render(layers, size), size))
            print(file_name)


if __name__ == "__main__":
    main()
