#!/usr/bin/env python3
"""Scales the Hub's 1024 x 1024 window-icon master down to the sizes a window icon is shown at.

Reads assets/window-icon/hub-1024.png (8-bit RGBA, not interlaced) and writes
ui/qml/icons/hub-<N>.png for N in 16, 32, 48, 64, 128 and 256. Each output pixel is the area
average of the source pixels it covers, taken with premultiplied alpha so that transparent edges
keep their colour. Needs nothing beyond the standard library. Run from anywhere:
    python3 scripts/make_window_icons.py
"""
import os
import struct
import zlib

SIZES = (16, 32, 48, 64, 128, 256)
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
MASTER = os.path.join(ROOT, "assets", "window-icon", "hub-1024.png")
OUT_DIR = os.path.join(ROOT, "ui", "qml", "icons")


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, width = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 6 or interlace != 0:
                raise ValueError("expected 8-bit RGBA without interlacing")
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:
            for i in range(4, stride):
                line[i] = (line[i] + line[i - 4]) & 0xFF
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 0xFF
        elif kind == 3:
            for i in range(stride):
                left = line[i - 4] if i >= 4 else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - 4] if i >= 4 else 0
                b = prev[i]
                c = prev[i - 4] if i >= 4 else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        rows.append(line)
        prev = line
    return width, height, rows


def weights(src, dst):
    """For each output index, the (source index, weight) pairs of the area it covers."""
    scale = src / dst
    out = []
    for o in range(dst):
        lo, hi = o * scale, (o + 1) * scale
        taps, i = [], int(lo)
        while i < hi and i < src:
            w = min(hi, i + 1) - max(lo, i)
            if w > 0:
                taps.append((i, w / scale))
            i += 1
        out.append(taps)
    return out


def downscale(width, height, rows, size):
    # Premultiplied planes, scaled along x and then along y.
    wx, wy = weights(width, size), weights(height, size)
    horizontal = []
    for line in rows:
        pre = []
        for x in range(width):
            a = line[4 * x + 3] / 255.0
            pre.append((line[4 * x] * a, line[4 * x + 1] * a, line[4 * x + 2] * a, a))
        out = []
        for taps in wx:
            r = g = b = a = 0.0
            for i, w in taps:
                p = pre[i]
                r += p[0] * w
                g += p[1] * w
                b += p[2] * w
                a += p[3] * w
            out.append((r, g, b, a))
        horizontal.append(out)
    result = []
    for taps in wy:
        line = bytearray()
        for x in range(size):
            r = g = b = a = 0.0
            for i, w in taps:
                p = horizontal[i][x]
                r += p[0] * w
                g += p[1] * w
                b += p[2] * w
                a += p[3] * w
            if a > 0:
                line += bytes((min(255, round(r / a)), min(255, round(g / a)), min(255, round(b / a)),
                               min(255, round(a * 255))))
            else:
                line += b"\0\0\0\0"
        result.append(bytes(line))
    return result


def write_png(path, size, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\0" + line for line in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    width, height, rows = read_png(MASTER)
    for size in SIZES:
        path = os.path.join(OUT_DIR, "hub-%d.png" % size)
        write_png(path, size, downscale(width, height, rows, size))
        print(path)


if __name__ == "__main__":
    main()
