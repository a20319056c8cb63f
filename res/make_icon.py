#!/usr/bin/env python3
"""Draws the program's icon, 48 x 48 pixels at 32 bits: a blue rounded tile holding a chip
with an arrow rising from it: the device's firmware being upgraded. Writes the pixels as
C++ data for the module's resources, as an icon file for the Windows resource compiler and
as a PNG for the desktop entry.

Run from the project root after changing the picture:  python3 res/make_icon.py
"""
import math
import struct
import zlib

SIZE = 48


def coverage(inside, x, y, samples=4):
    """Fraction of pixel (x, y) covered by a shape, by supersampling."""
    hits = 0
    for sy in range(samples):
        for sx in range(samples):
            if inside(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(px, py):
        if not (x0 <= px <= x1 and y0 <= py <= y1):
            return False
        cx = min(max(px, x0 + r), x1 - r)
        cy = min(max(py, y0 + r), y1 - r)
        return (px - cx) ** 2 + (py - cy) ** 2 <= r * r
    return inside


def polygon(points):
    def inside(px, py):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def blend(dst, colour, alpha):
    """Paints colour (r, g, b) with coverage alpha over dst (r, g, b, a), all 0..1."""
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a == 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda c, d: (c * alpha + d * a * (1 - alpha)) / out_a
    return (mix(colour[0], r), mix(colour[1], g), mix(colour[2], b), out_a)


def draw():
    pixels = [[(0.0, 0.0, 0.0, 0.0)] * SIZE for _ in range(SIZE)]
    tile = rounded_rect(2, 2, 46, 46, 9)
    chip = rounded_rect(14, 22, 34, 40, 2.5)
    arrow = polygon([(24, 6), (33, 16), (27.5, 16), (27.5, 25), (20.5, 25), (20.5, 16), (15, 16)])
    pins = []
    for i in range(4):
        x = 16.5 + i * 4.5
        pins.append(rounded_rect(x, 40, x + 2, 44, 0.6))
    for y in range(SIZE):
        for x in range(SIZE):
            p = pixels[y][x]
            c = coverage(tile, x, y)
            if c:
                # a calm vertical gradient, lighter at the top
                t = y / (SIZE - 1)
                top, bottom = (0.33, 0.58, 0.86), (0.13, 0.33, 0.62)
                shade = tuple(top[k] * (1 - t) + bottom[k] * t for k in range(3))
                p = blend(p, shade, c)
            for pin in pins:
                c = coverage(pin, x, y)
                if c:
                    p = blend(p, (0.85, 0.88, 0.92), c)
            c = coverage(chip, x, y)
            if c:
                p = blend(p, (0.10, 0.14, 0.22), c)
            c = coverage(arrow, x, y)
            if c:
                p = blend(p, (1.0, 1.0, 1.0), c)
            pixels[y][x] = p
    return [[tuple(int(round(v * 255)) for v in p) for p in row] for row in pixels]


def write_cpp(pixels, path):
    lines = []
    for row in pixels:
        words = ["0x%02X%02X%02X%02Xu" % (a, r, g, b) for r, g, b, a in row]
        for i in range(0, SIZE, 6):
            lines.append("    " + ", ".join(words[i:i + 6]) + ",")
    with open(path, "w", encoding="utf-8") as out:
        out.write("// Icon 128, the program's icon: 48 x 48 pixels, 0xAARRGGBB, rows from the top.\n")
        out.write("// Drawn by res/make_icon.py; change the script, not this file.\n")
        out.write('#include "res/module_resources.h"\n\n')
        out.write("namespace {\nconst uint32_t Pixels[48 * 48] = {\n")
        out.write("\n".join(lines))
        out.write("\n};\n} // namespace\n\n")
        out.write("const AfxIconResource MainIcon = {IDR_MAINFRAME, 48, 48, Pixels};\n")


def write_png(pixels, path):
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def write_ico(pixels, path):
    """One 32-bit image: BGRA rows from the bottom, then an AND mask that hides nothing (the
    alpha channel decides)."""
    mask_row = ((SIZE + 31) // 32) * 4
    image = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 32, 0, 0, 0, 0, 0, 0)
    image += b"".join(bytes((b, g, r, a)) for row in reversed(pixels) for r, g, b, a in row)
    image += bytes(mask_row * SIZE)
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    with open(path, "wb") as out:
        out.write(header + entry + image)


if __name__ == "__main__":
    picture = draw()
    write_cpp(picture, "res/icon_128.cpp")
    write_ico(picture, "res/icon_128.ico")
    write_png(picture, "packaging/qz-firmware-upgrade.png")
