#!/usr/bin/env python3
"""Draws the program's three notification-area icons as .ico files (16, 20, 24, 32, 48 px, 32-bit).

idle: a dark rounded lens with a grey centre; recording: the same lens with a red centre;
paused: the lens with two white bars. Usage: draw_icons.py OUTPUT_FOLDER
"""
import math
import os
import struct
import sys

SIZES = (16, 20, 24, 32, 48)


def coverage(inside, x, y):
    """Fraction of the pixel (x, y) covered by the shape, 4x4 supersampled."""
    hits = 0
    for sy in range(4):
        for sx in range(4):
            if inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4):
                hits += 1
    return hits / 16


def draw(size, kind):
    c = size / 2
    ring_r = size * 0.47
    centre_r = size * 0.27
    bar_w = size * 0.12
    bar_h = size * 0.40
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            ring = coverage(lambda px, py: math.hypot(px - c, py - c) <= ring_r, x, y)
            if kind == "paused":
                def bar(px, py):
                    inside_y = abs(py - c) <= bar_h / 2
                    left = abs(px - (c - bar_w * 1.1)) <= bar_w / 2
                    right = abs(px - (c + bar_w * 1.1)) <= bar_w / 2
                    return inside_y and (left or right)
                centre = coverage(bar, x, y)
                centre_rgb = (255, 255, 255)
            else:
                centre = coverage(lambda px, py: math.hypot(px - c, py - c) <= centre_r, x, y)
                centre_rgb = (220, 30, 40) if kind == "recording" else (190, 190, 190)
            ring_rgb = (40, 44, 52)
            r = ring_rgb[0] * (1 - centre) + centre_rgb[0] * centre
            g = ring_rgb[1] * (1 - centre) + centre_rgb[1] * centre
            b = ring_rgb[2] * (1 - centre) + centre_rgb[2] * centre
            a = max(ring, centre)
            row.append((int(b), int(g), int(r), int(a * 255)))
        pixels.append(row)
    return pixels


def dib(size, pixels):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    body = bytearray()
    for row in reversed(pixels):  # bottom-up
        for b, g, r, a in row:
            body += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    body += bytes(mask_stride * size)  # AND mask unused with 32-bit alpha
    return header + bytes(body)


def write_ico(path, kind):
    images = [dib(s, draw(s, kind)) for s in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for s, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for kind in ("idle", "recording", "paused"):
        write_ico(os.path.join(folder, f"{kind}.ico"), kind)


if __name__ == "__main__":
    main()
