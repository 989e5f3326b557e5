#!/usr/bin/env python3
"""Writes the C++ table of the PC's 8x16 text-mode font, one glyph for each of
the 256 code page 437 characters, from console fonts installed on this system.

Usage: vga_font.py OUTPUT.cpp CP437_SOURCE.cpp FONT.psf.gz [FONT.psf.gz ...]

Each character takes its glyph from the first font whose Unicode table has its
code point (code page 437 as Unicode is read from CP437_SOURCE.cpp, the
program's own table). The build fails when a character has no glyph.
"""
import gzip
import os
import re
import struct
import sys

# Characters whose code page 437 code point the fonts lack, drawn with the
# glyph of the same shape at a neighbouring code point.
STAND_INS = {
    0x25BA: 0x25B6,  # black right-pointing pointer -> black right-pointing triangle
    0x25C4: 0x25C0,  # black left-pointing pointer -> black left-pointing triangle
}

NOTICE = """\
The glyphs are those of the VGA fonts of console-setup (u_vga16.bdf):

Copyright (C) 2000, 2001 by Dmitry Bolkhovityanov.  All Rights Reserved.

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in
all copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT.  IN NO EVENT SHALL THE
XFREE86 PROJECT BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER
IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN
CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.

Except as contained in this notice, the name of Dmitry Bolkhovityanov
shall not be used in advertising or otherwise to promote the sale, use
or other dealings in this Software without prior written authorization
from the Dmitry Bolkhovityanov."""

HEIGHT = 16


def fail(message):
    sys.exit(f"vga_font.py: {message}")


def load_psf(path):
    """Returns two maps {code point: 16 row bytes} of an 8x16 PSF1 or PSF2
    font: code points that are a glyph's first in its Unicode table, and all."""
    data = gzip.open(path).read()
    glyphs, table = [], b""
    if data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        if not mode & 2:
            fail(f"{path}: no Unicode table")
        glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
        width, table, unit = 8, data[4 + count * height:], 2
    elif data[:4] == b"\x72\xb5\x4a\x86":
        _, _, header, flags, count, size, height, width = struct.unpack_from("<8I", data)
        if not flags & 1:
            fail(f"{path}: no Unicode table")
        glyphs = [data[header + i * size:header + (i + 1) * size] for i in range(count)]
        table, unit = data[header + count * size:], 1
    else:
        fail(f"{path}: not a PSF font")
    if width != 8 or height != HEIGHT:
        fail(f"{path}: {width}x{height}, not 8x16")
    found, first = {}, {}
    index, at, seen = 0, 0, False
    while index < len(glyphs) and at < len(table):
        if unit == 2:
            (value,) = struct.unpack_from("<H", table, at)
            at += 2
            if value == 0xFFFF:
                index, seen = index + 1, False
            elif value == 0xFFFE:
                seen = True  # sequences follow; they are not single code points
            else:
                found.setdefault(value, glyphs[index])
                if not seen:
                    first.setdefault(value, glyphs[index])
                    seen = True
        else:
            byte = table[at]
            if byte == 0xFF:
                index, at, seen = index + 1, at + 1, False
                continue
            if byte == 0xFE:
                at, seen = at + 1, True
                continue
            length = 1 if byte < 0x80 else 2 if byte < 0xE0 else 3 if byte < 0xF0 else 4
            code = ord(table[at:at + length].decode("utf-8"))
            found.setdefault(code, glyphs[index])
            if not seen:
                first.setdefault(code, glyphs[index])
                seen = True
            at += length
    return first, found


def cp437_code_points(source_path):
    """Code page 437 as Unicode, from the program's own glyph table."""
    source = open(source_path, encoding="utf-8").read()
    control = re.search(r"kControlGlyphs\{(.*?)\};", source, re.S)
    high = re.search(r"kHighGlyphs =(.*?);", source, re.S)
    if not control or not high:
        fail(f"{source_path}: glyph tables not found")
    controls = []
    for item in re.findall(r"U'(\\u[0-9A-Fa-f]{4}|.)'", control.group(1)):
        controls.append(int(item[2:], 16) if item.startswith("\\u") else ord(item))
    highs = [int(x, 16) for x in re.findall(r"\\u([0-9A-Fa-f]{4})", high.group(1))]
    if len(controls) != 32 or len(highs) != 128:
        fail(f"{source_path}: {len(controls)} control and {len(highs)} high glyphs")
    return controls + list(range(0x20, 0x7F)) + [0x2302] + highs


def main():
    if len(sys.argv) < 4:
        fail("usage: vga_font.py OUTPUT.cpp CP437_SOURCE.cpp FONT.psf.gz...")
    output, source, fonts = sys.argv[1], sys.argv[2], sys.argv[3:]
    loaded = [load_psf(path) for path in fonts]
    rows, sources = [], []
    for ch, code in enumerate(cp437_code_points(source)):
        wanted = [code] + ([STAND_INS[code]] if code in STAND_INS else [])
        # A font's own glyph for a code point before one it borrows for a
        # look-alike (some map U+25B6 to their arrow).
        glyph = next((m[c] for c in wanted for level in (0, 1) for f in loaded
                      for m in [f[level]] if c in m), None)
        if glyph is None:
            fail(f"no glyph for character {ch:02X}h (U+{code:04X})")
        rows.append(glyph)
        sources.append(code)
    lines = ["// The PC's 8x16 text-mode font, one glyph for each code page 437 character.",
             "// Generated at build time by scripts/vga_font.py from:"]
    lines += [f"//   {path.rsplit('/', 1)[-1]}" for path in fonts]
    lines += ["//"] + [("// " + line).rstrip() for line in NOTICE.splitlines()]
    lines += ['#include "platform/host/text_mode/vga_font.h"', "", "namespace host {", "",
              "const std::array<Glyph, 256> kVgaFont{{"]
    for ch, glyph in enumerate(rows):
        bytes_text = ", ".join(f"0x{b:02X}" for b in glyph)
        lines.append(f"    {{{bytes_text}}},  // {ch:02X}h U+{sources[ch]:04X}")
    lines += ["}};", "", "}  // namespace host", ""]
    with open(output + ".tmp", "w", encoding="utf-8") as out:
        out.write("\n".join(lines))
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()
