#!/usr/bin/env python3
# Writes the PNG seeds of the fuzz corpus: one tiny picture for each colour type and bit depth
# the decoder meets, interlaced and not, with a palette and transparency, a filter of each kind.
# Run from anywhere; the files land next to this script in png/. Checked in, so not run by CI.
import os, struct, zlib

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "png")

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

def png(w, h, colour, depth, rows, interlace=0, extra=b""):
    ihdr = struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, interlace)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")

def raw(w, h, bpp_bits, filt=0, seed=1):
    stride = (w * bpp_bits + 7) // 8
    out = bytearray()
    v = seed
    for y in range(h):
        out.append((filt + y) % 5 if filt < 0 else filt)
        for x in range(stride):
            v = (v * 1103515245 + 12345) & 0x7fffffff
            out.append(v >> 16 & 0xff)
    return bytes(out)

channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
cases = [
    ("grey1", 8, 4, 0, 1), ("grey8", 4, 4, 0, 8), ("grey16", 3, 3, 0, 16),
    ("rgb8", 4, 3, 2, 8), ("rgb16", 2, 2, 2, 16), ("palette2", 5, 5, 3, 2),
    ("palette8", 4, 4, 3, 8), ("greyalpha8", 3, 3, 4, 8), ("rgba8", 4, 4, 6, 8),
    ("rgba16", 2, 3, 6, 16),
]
os.makedirs(here, exist_ok=True)
for name, w, h, colour, depth in cases:
    extra = b""
    if colour == 3:
        extra = chunk(b"PLTE", bytes(range(48))) + chunk(b"tRNS", bytes([0, 128, 255]))
    bits = channels[colour] * depth
    # Filter types 0..4 row by row (the -1 marker), so every unfilter path is seeded.
    data = raw(w, h, bits, filt=-1)
    open(os.path.join(here, name + ".png"), "wb").write(png(w, h, colour, depth, data, extra=extra))
# Adam7: the pass layout for a picture larger than one 8 x 8 block.
w, h = 9, 9
passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
data = b""
for x0, y0, dx, dy in passes:
    pw, ph = (w - x0 + dx - 1) // dx, (h - y0 + dy - 1) // dy
    if pw and ph:
        data += raw(pw, ph, 32)
open(os.path.join(here, "rgba8-interlaced.png"), "wb").write(png(w, h, 6, 8, data, interlace=1))
