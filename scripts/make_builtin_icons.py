#!/usr/bin/env python3
"""Draws the Hub's six built-in 128 x 128 RGBA icons into assets/icons/.

Plain geometry, 4 x 4 supersampled, in the Hub's dark palette with the amber accent.
Needs nothing beyond the standard library. Run from anywhere:
    python3 scripts/make_builtin_icons.py
"""
import math
import os
import struct
import zlib

SIZE = 128
SS = 4  # samples per pixel along each axis

BG = (0x14, 0x14, 0x14)
BORDER = (0x3C, 0x3C, 0x3C)
AMBER = (0xE6, 0xB7, 0x2D)
TEXT = (0xF0, 0xF0, 0xF0)
MUTED = (0x96, 0x96, 0xA0)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return x0 <= x <= x1 and y0 <= y <= y1 and (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_out, r_in):
    return lambda x, y: r_in * r_in <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out * r_out


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            if (ya > y) != (yb > y):
                xc = xa + (y - ya) * (xb - xa) / (yb - ya)
                if x < xc:
                    hit = not hit
        return hit
    return inside


def segment(xa, ya, xb, yb, width):
    dx, dy = xb - xa, yb - ya
    length2 = dx * dx + dy * dy
    half = width / 2

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / length2))
        px, py = xa + t * dx, ya + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= half * half
    return inside


def polyline_outline(points, width):
    segs = [segment(*points[i], *points[(i + 1) % len(points)], width) for i in range(len(points))]
    return lambda x, y: any(s(x, y) for s in segs)


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def difference(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def backdrop():
    return [
        (BORDER, rounded_rect(4, 4, 124, 124, 26)),
        (BG, rounded_rect(6, 6, 122, 122, 24)),
    ]


def anvil():
    body = polygon([(22, 44), (96, 44), (106, 40), (108, 48), (92, 58), (78, 60), (72, 76),
                    (88, 84), (88, 94), (36, 94), (36, 84), (52, 76), (46, 60), (30, 58)])
    return backdrop() + [(AMBER, body), (MUTED, rect(30, 98, 94, 102))]


def trestle():
    beam = rect(20, 38, 108, 48)
    legs = union(segment(34, 48, 24, 100, 7), segment(42, 48, 52, 100, 7),
                 segment(86, 48, 76, 100, 7), segment(94, 48, 104, 100, 7))
    braces = union(segment(30, 78, 46, 78, 5), segment(82, 78, 98, 78, 5))
    return backdrop() + [(MUTED, braces), (AMBER, union(beam, legs))]


def lattice():
    lines = []
    for k in range(-2, 3):
        off = k * 22
        lines.append(segment(64 + off - 36, 28, 64 + off + 36, 100, 5))
        lines.append(segment(64 + off + 36, 28, 64 + off - 36, 100, 5))
    grid = union(*lines)
    frame = rounded_rect(26, 26, 102, 102, 10)
    inner = rounded_rect(32, 32, 96, 96, 6)
    return backdrop() + [(AMBER, difference(frame, inner)),
                         (MUTED, lambda x, y: inner(x, y) and grid(x, y)),
                         (AMBER, circle(64, 64, 7))]


def triangle(cx, cy, r):
    return [(cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a)))
            for a in (-90, 30, 150)]


def prism_plus():
    tri = triangle(64, 70, 44)
    plus = union(rect(58, 58, 70, 92), rect(48, 69, 80, 81))
    return backdrop() + [(AMBER, polyline_outline(tri, 8)), (TEXT, plus)]


def prism_mini():
    outer = triangle(64, 70, 44)
    inner = triangle(64, 74, 18)
    return backdrop() + [(MUTED, polyline_outline(outer, 4)), (AMBER, polygon(inner))]


def default_icon():
    squares = union(rect(50, 50, 60, 60), rect(68, 50, 78, 60), rect(50, 68, 60, 78), rect(68, 68, 78, 78))
    return backdrop() + [(AMBER, ring(64, 64, 38, 30)), (TEXT, squares)]


def render(layers):
    px = bytearray()
    samples = [((i + 0.5) / SS) for i in range(SS)]
    for y in range(SIZE):
        px.append(0)  # PNG filter type: none
        for x in range(SIZE):
            r = g = b = a = 0.0
            for sy in samples:
                for sx in samples:
                    fx, fy = x + sx, y + sy
                    cr = cg = cb = ca = 0.0
                    for colour, shape in layers:
                        if shape(fx, fy):
                            cr, cg, cb = colour
                            ca = 1.0
                    r += cr * ca
                    g += cg * ca
                    b += cb * ca
                    a += ca
            n = SS * SS
            if a > 0:
                px += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
            else:
                px += b"\0\0\0\0"
    return bytes(px)


def png(raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


ICONS = {
    "anvil": anvil,
    "trestle": trestle,
    "lattice": lattice,
    "prism-plus": prism_plus,
    "prism-mini": prism_mini,
    "default": default_icon,
}


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "icons")
    os.makedirs(out, exist_ok=True)
    for name, make in ICONS.items():
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(png(render(make())))


if __name__ == "__main__":
    main()
