#!/usr/bin/env python3
"""Draws the demo game's pictures into examples/demo/data as PNG files (standard library only).

BG_TITLE.png  1280 x 720  dusk sky, sun, hills and a lone tree
CH_GIRL.png    360 x 620  a girl in a blue dress, transparent around her

Run it again after changing a picture; the PNGs are committed.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "examples", "demo", "data")


def write_png(path, width, height, rows, alpha):
    """rows: list of bytearrays of width * (4 if alpha else 3) bytes."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def smooth(edge0, edge1, x):
    t = clamp((x - edge0) / (edge1 - edge0))
    return t * t * (3 - 2 * t)


class Lcg:
    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return self.state


# ---------------------------------------------------------------------------------------------
# Background

def background():
    w, h = 1280, 720
    sky = [(18, 22, 58), (62, 44, 104), (190, 92, 110), (248, 170, 104)]  # top .. horizon
    stops = [0.0, 0.35, 0.7, 1.0]
    horizon = 520
    sun_x, sun_y, sun_r = 880.0, 500.0, 70.0

    def sky_colour(y):
        t = y / horizon
        for i in range(len(stops) - 1):
            if t <= stops[i + 1]:
                return mix(sky[i], sky[i + 1], (t - stops[i]) / (stops[i + 1] - stops[i]))
        return sky[-1]

    def far_hill(x):
        return 470 + 28 * math.sin(x / 140.0) + 14 * math.sin(x / 53.0 + 1.3)

    def near_hill(x):
        return 560 + 40 * math.sin(x / 210.0 + 2.0) + 12 * math.sin(x / 37.0)

    rng = Lcg(20261218)
    stars = set()
    for _ in range(160):
        sx = rng.next() % w
        sy = rng.next() % 260
        stars.add((sx, sy))

    rows = []
    for y in range(h):
        row = bytearray(w * 3)
        base = sky_colour(min(y, horizon))
        for x in range(w):
            c = base
            # The sun and its glow.
            d = math.hypot(x - sun_x, y - sun_y)
            glow = clamp(1.0 - d / 420.0) ** 2 * 0.55
            c = mix(c, (255, 214, 150), glow)
            if d < sun_r:
                c = mix(c, (255, 236, 190), smooth(sun_r, sun_r - 2.0, d))
            # Stars fade out towards the horizon.
            if (x, y) in stars:
                c = mix(c, (255, 255, 240), clamp(1.0 - y / 260.0) * 0.9)
            fh = far_hill(x)
            if y >= fh:
                c = mix((92, 52, 96), (70, 40, 80), clamp((y - fh) / 120.0))
            nh = near_hill(x)
            if y >= nh:
                c = mix((40, 26, 52), (22, 16, 30), clamp((y - nh) / 160.0))
            row[x * 3:x * 3 + 3] = bytes(c)
        rows.append(row)

    # A lone tree on the near hill, left of the middle.
    tx = 300
    ty = int(near_hill(tx))
    dark = (18, 12, 24)
    for y in range(ty - 150, ty + 4):
        for x in range(tx - 6, tx + 7):
            rows[y][x * 3:x * 3 + 3] = bytes(dark)
    for cx, cy, r in [(tx, ty - 170, 62), (tx - 48, ty - 140, 44), (tx + 50, ty - 136, 46),
                      (tx - 10, ty - 220, 40)]:
        for y in range(cy - r - 1, cy + r + 2):
            for x in range(cx - r - 1, cx + r + 2):
                d = math.hypot(x - cx, y - cy)
                if d <= r + 1:
                    a = smooth(r + 1.0, r - 1.0, d)
                    old = tuple(rows[y][x * 3:x * 3 + 3])
                    rows[y][x * 3:x * 3 + 3] = bytes(mix(old, dark, a))
    write_png(os.path.join(OUT, "BG_TITLE.png"), w, h, rows, False)


# ---------------------------------------------------------------------------------------------
# Character: shapes drawn at 3 x 3 samples per pixel, painter's order.

def character():
    w, h = 360, 620
    ss = 3
    skin = (250, 222, 200)
    skin_shade = (230, 192, 172)
    hair = (70, 40, 34)
    hair_light = (110, 66, 52)
    dress = (58, 96, 176)
    dress_shade = (40, 70, 140)
    collar = (245, 245, 250)
    ribbon = (210, 48, 70)
    eye = (60, 36, 50)
    outline = (30, 20, 30)

    def ellipse(cx, cy, rx, ry):
        return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0

    def polygon(points):
        def inside(x, y):
            result = False
            n = len(points)
            for i in range(n):
                x1, y1 = points[i]
                x2, y2 = points[(i + 1) % n]
                if (y1 > y) != (y2 > y):
                    if x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                        result = not result
            return result
        return inside

    def rect(x0, y0, x1, y1):
        return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1

    # Back to front: (shape, colour, bounding box).
    shapes = []

    def add(shape, colour, box):
        shapes.append((shape, colour, box))

    cx = 180
    # Hair behind the head, long to the shoulders.
    add(polygon([(cx - 92, 120), (cx + 92, 120), (cx + 104, 330), (cx - 104, 330)]), hair,
        (cx - 106, 110, cx + 106, 332))
    add(ellipse(cx, 128, 98, 100), hair, (cx - 100, 26, cx + 100, 230))
    # Dress: a skirt widening to the bottom, the body above it.
    add(polygon([(cx - 70, 300), (cx + 70, 300), (cx + 150, 618), (cx - 150, 618)]), dress,
        (cx - 152, 298, cx + 152, 619))
    add(polygon([(cx - 66, 236), (cx + 66, 236), (cx + 74, 330), (cx - 74, 330)]), dress,
        (cx - 76, 234, cx + 76, 332))
    add(polygon([(cx + 30, 330), (cx + 74, 330), (cx + 150, 618), (cx + 80, 618)]), dress_shade,
        (cx + 28, 328, cx + 152, 619))
    add(rect(cx - 74, 322, cx + 74, 334), dress_shade, (cx - 76, 320, cx + 76, 336))
    # Arms.
    add(polygon([(cx - 66, 240), (cx - 92, 250), (cx - 112, 420), (cx - 86, 424), (cx - 66, 300)]),
        dress_shade, (cx - 114, 238, cx - 64, 426))
    add(polygon([(cx + 66, 240), (cx + 92, 250), (cx + 112, 420), (cx + 86, 424), (cx + 66, 300)]),
        dress_shade, (cx + 64, 238, cx + 114, 426))
    add(ellipse(cx - 100, 430, 16, 18), skin, (cx - 118, 410, cx - 82, 450))
    add(ellipse(cx + 100, 430, 16, 18), skin, (cx + 82, 410, cx + 118, 450))
    # Neck, collar and ribbon.
    add(rect(cx - 18, 196, cx + 18, 246), skin_shade, (cx - 20, 194, cx + 20, 248))
    add(polygon([(cx - 60, 236), (cx, 262), (cx + 60, 236), (cx + 40, 226), (cx, 244),
                 (cx - 40, 226)]), collar, (cx - 62, 224, cx + 62, 264))
    add(polygon([(cx, 250), (cx - 26, 236), (cx - 26, 270)]), ribbon, (cx - 28, 234, cx + 2, 272))
    add(polygon([(cx, 250), (cx + 26, 236), (cx + 26, 270)]), ribbon, (cx - 2, 234, cx + 28, 272))
    add(ellipse(cx, 252, 8, 8), ribbon, (cx - 10, 242, cx + 10, 262))
    # Face.
    add(ellipse(cx, 140, 72, 82), skin, (cx - 74, 56, cx + 74, 224))
    # Fringe over the forehead.
    add(polygon([(cx - 80, 120), (cx - 70, 60), (cx, 36), (cx + 70, 60), (cx + 80, 120),
                 (cx + 54, 100), (cx + 30, 118), (cx + 8, 96), (cx - 20, 120), (cx - 44, 98),
                 (cx - 62, 124)]), hair, (cx - 82, 34, cx + 82, 126))
    add(ellipse(cx - 30, 62, 26, 8), hair_light, (cx - 58, 52, cx - 2, 72))
    # Eyes, cheeks and mouth.
    for ex in (cx - 28, cx + 28):
        add(ellipse(ex, 150, 11, 15), eye, (ex - 13, 133, ex + 13, 167))
        add(ellipse(ex + 3, 144, 4, 5), (255, 255, 255), (ex - 2, 138, ex + 8, 150))
        add(ellipse(ex, 178, 12, 6), (246, 176, 170), (ex - 14, 170, ex + 14, 186))
    add(ellipse(cx, 192, 9, 4), (196, 96, 100), (cx - 11, 187, cx + 11, 197))
    # Hair ornament.
    add(ellipse(cx + 62, 70, 14, 14), ribbon, (cx + 46, 54, cx + 78, 86))

    coverage = [[None] * w for _ in range(h)]
    rows = []
    for y in range(h):
        row = bytearray(w * 4)
        for x in range(w):
            acc = [0, 0, 0, 0]
            for sy in range(ss):
                for sx in range(ss):
                    px = x + (sx + 0.5) / ss
                    py = y + (sy + 0.5) / ss
                    colour = None
                    for shape, c, (x0, y0, x1, y1) in shapes:
                        if x0 <= px <= x1 and y0 <= py <= y1 and shape(px, py):
                            colour = c
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = acc[3]
            if n:
                row[x * 4:x * 4 + 4] = bytes((acc[0] // n, acc[1] // n, acc[2] // n,
                                              n * 255 // (ss * ss)))
            coverage[y][x] = n
        rows.append(row)

    # A dark rim where the figure meets the transparent area, so that she stands out.
    for y in range(h):
        for x in range(w):
            if coverage[y][x] == ss * ss:
                edge = False
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    nx, ny = x + dx, y + dy
                    if not (0 <= nx < w and 0 <= ny < h) or coverage[ny][nx] < ss * ss:
                        edge = True
                if edge:
                    rows[y][x * 4:x * 4 + 3] = bytes(mix(tuple(rows[y][x * 4:x * 4 + 3]), outline, 0.7))
    write_png(os.path.join(OUT, "CH_GIRL.png"), w, h, rows, True)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    background()
    character()
