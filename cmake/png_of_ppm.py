"""Makes a binary PPM file (P6, 8 bits) a PNG of the same pixels, RGB,
compressed: how the page's icons, drawn by tonalux_page_icons, get their form.
    python3 png_of_ppm.py IN.ppm OUT.png"""
import os
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def main(source, target):
    with open(source, "rb") as file:
        data = file.read()
    fields = data.split(maxsplit=4)
    if len(fields) != 5 or fields[0] != b"P6" or fields[3] != b"255":
        sys.exit(f"png_of_ppm.py: {source}: not a binary 8-bit PPM")
    width, height, pixels = int(fields[1]), int(fields[2]), fields[4]
    stride = width * 3
    if len(pixels) != stride * height:
        sys.exit(f"png_of_ppm.py: {source}: {len(pixels)} bytes of pixels for {width}x{height}")
    rows = b"".join(b"\0" + pixels[y * stride:(y + 1) * stride] for y in range(height))
    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    # Whole or not at all: a build stopped midway leaves no half a picture.
    partial = target + ".partial"
    with open(partial, "wb") as file:
        file.write(png)
    os.replace(partial, target)


if __name__ == "__main__":
    main(*sys.argv[1:])
