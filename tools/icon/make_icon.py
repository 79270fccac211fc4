#!/usr/bin/env python3
"""Draw the KLV640 controller icon and write it in every form the program needs.

The picture is a small mixer: a dark rounded panel with six vertical fader
slots and six fader caps at different heights.  The five input caps are light
grey, the sixth (the output) is orange and sits apart behind a groove.

Written files (paths relative to the repository root):

    app/resources/klv640.ico          16, 32 and 48 px at 4, 8 and 32 bits per
                                      pixel, plus 256 px stored as PNG
    app/resources/icons/klv640-N.png  N = 16, 24, 32, 48, 64, 72, 96, 128, 256
                                      (24, 72 and 96 for screens at 1.5 and 2
                                      device pixels per pixel)

Only the Python standard library is used and the output is byte-for-byte
identical on every run.
"""

import math
import os
import struct
import sys
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
RES_DIR = os.path.join(ROOT, "app", "resources")
PNG_SIZES = (16, 24, 32, 48, 64, 72, 96, 128, 256)
ICO_SIZES = (16, 32, 48)


# ---------------------------------------------------------------------------
# Colours
# ---------------------------------------------------------------------------

def hex_rgb(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


def mix(c0, c1, t):
    t = min(1.0, max(0.0, t))
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


# Full-colour look.
TRUE_THEME = {
    "gradients": True,
    "shadow": (0.0, 0.0, 0.0),
    "border": hex_rgb("#7a838e"),
    "panel_top": hex_rgb("#454c56"),
    "panel_bottom": hex_rgb("#1f2328"),
    "slot": hex_rgb("#08090b"),
    "slot_lip": hex_rgb("#5c6570"),
    "tick": hex_rgb("#7d8691"),
    "groove_dark": hex_rgb("#121418"),
    "groove_light": hex_rgb("#626b76"),
    "cap_top": hex_rgb("#f7f8fa"),
    "cap_bottom": hex_rgb("#a3aab3"),
    "cap_line": hex_rgb("#2c3036"),
    "out_top": hex_rgb("#ffa060"),
    "out_bottom": hex_rgb("#e0501c"),
    "out_line": hex_rgb("#5a1a04"),
    "led_in": hex_rgb("#3ee070"),
    "led_out": hex_rgb("#ffc23a"),
}

# Look used for the 16-colour images: every surface is already one of the
# standard 16 VGA colours, so quantisation keeps the shapes apart (a dark
# slate panel would otherwise swallow the black slots).
VGA_THEME = {
    "gradients": False,
    "shadow": None,
    "border": hex_rgb("#c0c0c0"),
    "panel_top": hex_rgb("#000000"),
    "panel_bottom": hex_rgb("#000000"),
    "slot": hex_rgb("#808080"),
    "slot_lip": None,
    "tick": hex_rgb("#808080"),
    "groove_dark": hex_rgb("#000000"),
    "groove_light": hex_rgb("#808080"),
    "cap_top": hex_rgb("#ffffff"),
    "cap_bottom": hex_rgb("#ffffff"),
    "cap_line": hex_rgb("#808080"),
    "out_top": hex_rgb("#ff0000"),
    "out_bottom": hex_rgb("#ff0000"),
    "out_line": hex_rgb("#800000"),
    "led_in": hex_rgb("#00ff00"),
    "led_out": hex_rgb("#ffff00"),
}


# ---------------------------------------------------------------------------
# Supersampled canvas
# ---------------------------------------------------------------------------

class Canvas:
    """Premultiplied RGBA canvas sampled `ss` times per pixel along each axis.

    Shapes are given in output-pixel coordinates; each sample is either inside
    or outside a shape, and averaging the samples gives the antialiasing.
    """

    def __init__(self, size, ss):
        self.size = size
        self.ss = ss
        n = size * ss
        self.n = n
        self.r = [[0.0] * n for _ in range(n)]
        self.g = [[0.0] * n for _ in range(n)]
        self.b = [[0.0] * n for _ in range(n)]
        self.a = [[0.0] * n for _ in range(n)]

    def _span(self, row, x_left, x_right, colour, alpha):
        ss = self.ss
        i0 = max(0, math.ceil(x_left * ss - 0.5))
        i1 = min(self.n, math.ceil(x_right * ss - 0.5))
        if i1 <= i0:
            return
        cr, cg, cb = colour
        if alpha >= 1.0:
            k = i1 - i0
            self.r[row][i0:i1] = [cr] * k
            self.g[row][i0:i1] = [cg] * k
            self.b[row][i0:i1] = [cb] * k
            self.a[row][i0:i1] = [1.0] * k
            return
        rr, rg, rb, ra = self.r[row], self.g[row], self.b[row], self.a[row]
        keep = 1.0 - alpha
        pr, pg, pb = cr * alpha, cg * alpha, cb * alpha
        for i in range(i0, i1):
            rr[i] = pr + rr[i] * keep
            rg[i] = pg + rg[i] * keep
            rb[i] = pb + rb[i] * keep
            ra[i] = alpha + ra[i] * keep

    def round_rect(self, x0, y0, x1, y1, radius, fill, alpha=1.0):
        """Fill a rounded rectangle.  `fill` is a colour or a function of y."""
        if x1 <= x0 or y1 <= y0:
            return
        radius = max(0.0, min(radius, (x1 - x0) / 2.0, (y1 - y0) / 2.0))
        ss = self.ss
        j0 = max(0, math.ceil(y0 * ss - 0.5))
        j1 = min(self.n, math.ceil(y1 * ss - 0.5))
        for j in range(j0, j1):
            y = (j + 0.5) / ss
            dy = max(y0 + radius - y, y - (y1 - radius), 0.0)
            if dy > radius:
                continue
            inset = radius - math.sqrt(radius * radius - dy * dy) if radius > 0 else 0.0
            colour = fill(y) if callable(fill) else fill
            self._span(j, x0 + inset, x1 - inset, colour, alpha)

    def rect(self, x0, y0, x1, y1, fill, alpha=1.0):
        self.round_rect(x0, y0, x1, y1, 0.0, fill, alpha)

    def pixels(self):
        """Average the samples; return straight-alpha RGBA bytes, top row first."""
        ss = self.ss
        norm = 1.0 / (ss * ss)
        out = bytearray()
        for py in range(self.size):
            rows = range(py * ss, py * ss + ss)
            for px in range(self.size):
                cols = range(px * ss, px * ss + ss)
                sr = sg = sb = sa = 0.0
                for j in rows:
                    rr, rg, rb, ra = self.r[j], self.g[j], self.b[j], self.a[j]
                    for i in cols:
                        sr += rr[i]
                        sg += rg[i]
                        sb += rb[i]
                        sa += ra[i]
                sa *= norm
                if sa <= 0.0:
                    out += b"\0\0\0\0"
                    continue
                scale = norm / sa
                out += bytes((
                    to_byte(sr * scale), to_byte(sg * scale),
                    to_byte(sb * scale), to_byte(sa),
                ))
        return bytes(out)


def to_byte(v):
    return max(0, min(255, int(v * 255.0 + 0.5)))


# ---------------------------------------------------------------------------
# Layout
# ---------------------------------------------------------------------------

# Where each cap rests along its slot, 0 = top, 1 = bottom (five inputs, output).
CAP_POSITIONS = (0.22, 0.62, 0.38, 0.80, 0.50, 0.30)


def layout(size):
    """Geometry in output pixels.  Small sizes are snapped to whole pixels."""
    if size == 16:
        # Hand-placed: one-pixel slots two pixels apart, three-pixel caps.
        slots_x = (2, 4, 6, 8, 10, 13)
        cap_tops = (4, 10, 6, 12, 8, 5)
        return {
            "panel": (0, 1, 16, 15),
            "radius": 2.5,
            "border": 1,
            "shadow": 0,
            "slots": [(x, 3, x + 1, 14) for x in slots_x],
            "slot_radius": 0,
            "caps": [(x - 1, t, x + 2, t + 2) for x, t in zip(slots_x, cap_tops)],
            "cap_radius": 0,
            "cap_line": 0,
            "leds": [],
            "groove": None,
            "ticks": [],
        }

    snap = size <= 64
    rnd = round if snap else (lambda v: v)

    margin = rnd(0.035 * size)
    panel = (margin, margin + rnd(0.03 * size), size - margin, size - margin - rnd(0.01 * size))
    border = max(1, round(size / 48)) if snap else size / 48
    pitch = rnd(0.13 * size)
    cap_w = rnd(0.105 * size)
    slot_w = max(1, rnd(0.03 * size))
    if snap and (cap_w - slot_w) % 2:
        cap_w = cap_w + 1 if cap_w + 1 < pitch else cap_w - 1
    out_gap = rnd(1.45 * pitch)
    total = 4 * pitch + out_gap + cap_w
    if snap and (size - total) % 2:
        out_gap += 1
        total += 1
    x0 = (size - total) / 2.0

    top = panel[1] + rnd(0.22 * size)
    bottom = panel[3] - rnd(0.07 * size)
    cap_h = max(2, rnd(0.085 * size))
    travel = bottom - top - cap_h

    caps, slots, leds, ticks = [], [], [], []
    led_h = max(2, rnd(0.04 * size))
    led_w = slot_w + 2 if size <= 48 else rnd(cap_w * 0.55)
    if snap and (cap_w - led_w) % 2:
        led_w += 1
    led_y = panel[1] + rnd(0.085 * size)
    for k in range(6):
        left = x0 + (k * pitch if k < 5 else 4 * pitch + out_gap)
        cx = left + cap_w / 2.0
        slots.append((cx - slot_w / 2.0, top, cx + slot_w / 2.0, bottom))
        cy = top + rnd(CAP_POSITIONS[k] * travel)
        caps.append((left, cy, left + cap_w, cy + cap_h))
        leds.append((cx - led_w / 2.0, led_y, cx + led_w / 2.0, led_y + led_h))
        if size >= 64:
            tick_w = rnd(0.03 * size)
            tick_h = max(1, rnd(size / 128))
            for t in range(9):
                ty = top + cap_h / 2.0 + rnd(t * travel / 8.0)
                gap = slot_w / 2.0 + rnd(0.012 * size)
                ticks.append((cx - gap - tick_w, ty, cx - gap, ty + tick_h))

    # Embossed groove between the inputs and the output.
    last_in_right = x0 + 4 * pitch + cap_w
    out_left = x0 + 4 * pitch + out_gap
    gw = max(1, rnd(size / 64))
    gx = (last_in_right + out_left) / 2.0
    if snap:
        gx = round(gx)
    groove = (gx - gw, panel[1] + rnd(0.06 * size), gx + gw, panel[3] - rnd(0.05 * size))

    return {
        "panel": panel,
        "radius": 0.14 * size,
        "border": border,
        "shadow": 0.03 * size if size >= 48 else 0,
        "slots": slots,
        "slot_radius": slot_w / 2.0,
        "caps": caps,
        "cap_radius": max(0.5, 0.02 * size),
        "cap_line": max(1, rnd(cap_h / 6.0)) if size >= 48 else 0,
        "leds": leds if size >= 32 else [],
        "led_radius": min(led_h, led_w) / 2.0,
        "groove": groove,
        "ticks": ticks,
    }


# ---------------------------------------------------------------------------
# Drawing
# ---------------------------------------------------------------------------

def vertical(c_top, c_bottom, y0, y1, gradients):
    if not gradients:
        return c_top
    span = max(1e-6, y1 - y0)
    return lambda y: mix(c_top, c_bottom, (y - y0) / span)


def draw(size, theme):
    ss = 8 if size <= 64 else 4
    cv = Canvas(size, ss)
    lay = layout(size)
    grad = theme["gradients"]
    px0, py0, px1, py1 = lay["panel"]
    radius = lay["radius"]

    # Soft drop shadow: stacked translucent rounded rectangles.
    if lay["shadow"] and theme["shadow"] is not None:
        spread = lay["shadow"]
        steps = 6
        for s in range(steps, 0, -1):
            e = spread * s / steps
            cv.round_rect(px0 - e * 0.6, py0 + e * 0.4, px1 + e * 0.6, py1 + e * 1.1,
                          radius + e, theme["shadow"], alpha=0.07)

    # Panel with a lighter rim.
    cv.round_rect(px0, py0, px1, py1, radius,
                  vertical(theme["border"], mix(theme["border"], theme["panel_bottom"], 0.35),
                           py0, py1, grad))
    b = lay["border"]
    cv.round_rect(px0 + b, py0 + b, px1 - b, py1 - b, max(0.0, radius - b),
                  vertical(theme["panel_top"], theme["panel_bottom"], py0, py1, grad))

    # Groove separating the output channel.
    if lay["groove"]:
        gx0, gy0, gx1, gy1 = lay["groove"]
        mid = (gx0 + gx1) / 2.0
        cv.rect(gx0, gy0, mid, gy1, theme["groove_dark"])
        cv.rect(mid, gy0, gx1, gy1, theme["groove_light"])

    # Signal LEDs above the faders.
    for k, (x0, y0, x1, y1) in enumerate(lay["leds"]):
        colour = theme["led_out"] if k == 5 else theme["led_in"]
        cv.round_rect(x0, y0, x1, y1, lay["led_radius"], colour)

    for x0, y0, x1, y1 in lay["ticks"]:
        cv.rect(x0, y0, x1, y1, theme["tick"])

    # Fader slots, with a faint lit lower lip on large images.
    for x0, y0, x1, y1 in lay["slots"]:
        if theme["slot_lip"] is not None and size >= 64:
            lip = max(1.0, size / 128)
            cv.round_rect(x0 - lip / 2, y0, x1 + lip / 2, y1 + lip, lay["slot_radius"] + lip / 2,
                          theme["slot_lip"])
        cv.round_rect(x0, y0, x1, y1, lay["slot_radius"], theme["slot"])

    # Fader caps.
    for k, (x0, y0, x1, y1) in enumerate(lay["caps"]):
        out = k == 5
        c_top = theme["out_top"] if out else theme["cap_top"]
        c_bot = theme["out_bottom"] if out else theme["cap_bottom"]
        line = theme["out_line"] if out else theme["cap_line"]
        if size >= 64 and theme["shadow"] is not None:
            d = size / 96
            cv.round_rect(x0 + d * 0.5, y0 + d, x1 + d * 0.5, y1 + d * 1.5,
                          lay["cap_radius"], theme["shadow"], alpha=0.45)
        cv.round_rect(x0, y0, x1, y1, lay["cap_radius"], vertical(c_top, c_bot, y0, y1, grad))
        lw = lay["cap_line"]
        if lw:
            ly = round((y0 + y1 - lw) / 2.0) if size <= 64 else (y0 + y1 - lw) / 2.0
            inset = max(1.0, (x1 - x0) * 0.12) if size > 32 else 0
            cv.rect(x0 + inset, ly, x1 - inset, ly + lw, line)

    return cv.pixels()


# ---------------------------------------------------------------------------
# Palettes and quantisation
# ---------------------------------------------------------------------------

VGA16 = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xc0, 0xc0, 0xc0),
    (0x80, 0x80, 0x80), (0xff, 0x00, 0x00), (0x00, 0xff, 0x00), (0xff, 0xff, 0x00),
    (0x00, 0x00, 0xff), (0xff, 0x00, 0xff), (0x00, 0xff, 0xff), (0xff, 0xff, 0xff),
]


def palette_256():
    """6x6x6 colour cube followed by 40 greys that the cube lacks."""
    pal = []
    steps = [0, 51, 102, 153, 204, 255]
    for r in steps:
        for g in steps:
            for b in steps:
                pal.append((r, g, b))
    for i in range(1, 41):
        v = round(i * 255 / 41)
        pal.append((v, v, v))
    return pal


PAL256 = palette_256()


def quantise(rgba, palette):
    """Nearest palette index per pixel (weighted RGB distance) and mask bits."""
    cache = {}
    indices = []
    opaque = []
    for p in range(0, len(rgba), 4):
        r, g, b, a = rgba[p], rgba[p + 1], rgba[p + 2], rgba[p + 3]
        if a < 128:
            indices.append(0)
            opaque.append(False)
            continue
        key = (r, g, b)
        idx = cache.get(key)
        if idx is None:
            best = None
            for i, (pr, pg, pb) in enumerate(palette):
                d = 3 * (r - pr) ** 2 + 4 * (g - pg) ** 2 + 2 * (b - pb) ** 2
                if best is None or d < best:
                    best, idx = d, i
            cache[key] = idx
        indices.append(idx)
        opaque.append(True)
    return indices, opaque


# ---------------------------------------------------------------------------
# File formats
# ---------------------------------------------------------------------------

def png_bytes(size, rgba):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))

    stride = size * 4
    raw = bytearray()
    prev = bytes(stride)
    for y in range(size):
        row = rgba[y * stride:(y + 1) * stride]
        best = None
        for ftype in range(5):
            f = png_filter(ftype, row, prev)
            score = sum(v if v < 128 else 256 - v for v in f)
            if best is None or score < best[0]:
                best = (score, ftype, f)
        raw.append(best[1])
        raw += best[2]
        prev = row
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def png_filter(ftype, row, prev):
    bpp = 4
    out = bytearray(len(row))
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if ftype == 0:
            pred = 0
        elif ftype == 1:
            pred = a
        elif ftype == 2:
            pred = b
        elif ftype == 3:
            pred = (a + b) >> 1
        else:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        out[i] = (x - pred) & 0xff
    return bytes(out)


def and_mask(size, opaque):
    """1 bit per pixel, set where the pixel is transparent; bottom row first."""
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for y in range(size - 1, -1, -1):
        row = bytearray(stride)
        for x in range(size):
            if not opaque[y * size + x]:
                row[x >> 3] |= 0x80 >> (x & 7)
        out += row
    return bytes(out)


def dib_header(size, bits, image_bytes):
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, image_bytes, 0, 0, 0, 0)


def dib_indexed(size, rgba, palette, bits):
    indices, opaque = quantise(rgba, palette)
    stride = ((size * bits + 31) // 32) * 4
    xor = bytearray()
    for y in range(size - 1, -1, -1):
        row = bytearray(stride)
        for x in range(size):
            idx = indices[y * size + x]
            if bits == 8:
                row[x] = idx
            else:
                row[x >> 1] |= idx << (4 if x % 2 == 0 else 0)
        xor += row
    mask = and_mask(size, opaque)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return dib_header(size, bits, len(xor) + len(mask)) + pal + bytes(xor) + mask


def dib_bgra(size, rgba):
    xor = bytearray()
    for y in range(size - 1, -1, -1):
        for x in range(size):
            p = (y * size + x) * 4
            r, g, b, a = rgba[p:p + 4]
            if a == 0:
                r = g = b = 0
            xor += bytes((b, g, r, a))
    opaque = [rgba[p + 3] >= 128 for p in range(0, len(rgba), 4)]
    mask = and_mask(size, opaque)
    return dib_header(size, 32, len(xor) + len(mask)) + bytes(xor) + mask


def ico_bytes(images):
    """images: list of (size, bits, data)."""
    count = len(images)
    offset = 6 + 16 * count
    head = struct.pack("<HHH", 0, 1, count)
    entries = b""
    body = b""
    for size, bits, data in images:
        dim = 0 if size >= 256 else size
        colours = 16 if bits == 4 else 0
        entries += struct.pack("<BBBBHHII", dim, dim, colours, 0, 1, bits, len(data), offset)
        body += data
        offset += len(data)
    return head + entries + body


# ---------------------------------------------------------------------------

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    print("wrote %s (%d bytes)" % (os.path.relpath(path, ROOT), len(data)))


def main():
    true_colour = {size: draw(size, TRUE_THEME) for size in PNG_SIZES}
    vga = {size: draw(size, VGA_THEME) for size in ICO_SIZES}

    pngs = {}
    for size in PNG_SIZES:
        pngs[size] = png_bytes(size, true_colour[size])
        write(os.path.join(RES_DIR, "icons", "klv640-%d.png" % size), pngs[size])

    images = []
    for size in ICO_SIZES:
        images.append((size, 4, dib_indexed(size, vga[size], VGA16, 4)))
        images.append((size, 8, dib_indexed(size, true_colour[size], PAL256, 8)))
        images.append((size, 32, dib_bgra(size, true_colour[size])))
    images.append((256, 32, pngs[256]))
    write(os.path.join(RES_DIR, "klv640.ico"), ico_bytes(images))
    return 0


if __name__ == "__main__":
    sys.exit(main())
