#!/usr/bin/python3
"""set-icon from one large PNG: the standard sizes, each a 32-bit DIB below 256 and a PNG at 256,
checked with python3-pefile; the 16- and 32-pixel pictures against ImageMagick's resize of the same
PNG in linear light; get-icon --png against the stored pixels; .ani files checked before they are
stored. With --probe, the 64-bit Windows API finds and makes each size.

usage: peres_icon_sizes_test.py [--runner PROGRAM] [--x86-64 [--wine RUNNER --probe PROBE]] PERES
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peres_checks import Peres, Resources, read, write  # noqa: E402

ICON, GROUP, ANICURSOR = "3", "14", "21"
SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
# Largest difference of one premultiplied channel (0-255) from ImageMagick's resize in linear
# light, and the mean over all channels; measured 3 and 0.24 at 16 pixels, 2 and 0.11 at 32
# (Mitchell's filter here, ImageMagick's Lanczos there).
MAX_ERROR, MEAN_ERROR = 8, 1.0


def convert(*args, output=False):
    return subprocess.run(["convert"] + list(args), check=True, capture_output=output).stdout


def dib_pixels(dib):
    """RGBA rows, top first, of a 32-bit BI_RGB DIB icon picture."""
    size, width, height, _, bits = struct.unpack_from("<IiiHH", dib)
    assert size == 40 and bits == 32 and height == 2 * width, (size, width, height, bits)
    rows = [dib[40 + y * width * 4:40 + (y + 1) * width * 4] for y in range(width)][::-1]
    return b"".join(bytes(p for i in range(0, len(r), 4) for p in (r[i + 2], r[i + 1], r[i], r[i + 3])) for r in rows)


def png_pixels(png):
    """RGBA bytes of an 8-bit RGBA, non-interlaced PNG, decoded here: Python's own reader."""
    at, chunks = 8, {}
    while at < len(png):
        length, kind = struct.unpack_from(">I4s", png, at)
        chunks.setdefault(kind, b"")
        chunks[kind] += png[at + 8:at + 8 + length]
        at += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    assert (depth, colour, interlace) == (8, 6, 0), (depth, colour, interlace)
    raw, stride, out, previous = zlib.decompress(chunks[b"IDAT"]), width * 4, bytearray(), bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a, b, c = line[i - 4] if i >= 4 else 0, previous[i], previous[i - 4] if i >= 4 else 0
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + [0, a, b, (a + b) // 2, a if pa <= pb and pa <= pc else b if pb <= pc else c][kind]) & 255
        out += line
        previous = line
    return bytes(out)


def premultiplied_errors(ours, theirs):
    errors = []
    for i in range(0, len(ours), 4):
        a, b = ours[i + 3], theirs[i + 3]
        errors += [abs(ours[i + c] * a - theirs[i + c] * b) / 255 for c in range(3)] + [abs(a - b)]
    return max(errors), sum(errors) / len(errors)


def riff(kind, data):
    return kind + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def main():
    peres = Peres(sys.argv[1:])
    check = peres.check
    work = tempfile.mkdtemp(prefix="peres-icon-sizes-")
    try:
        logo = os.path.join(work, "logo.png")
        convert("-size", "1024x1024", "xc:none", "-fill", "#1f4e9c", "-draw", "circle 512,512 512,90",
                "-fill", "#f2c230", "-draw", "rectangle 330,330 700,700", "-depth", "8", "PNG32:" + logo)
        program = peres.build_program(work, "program", ['1 RCDATA { "x" }'])

        rc, _, err = peres.run("set-icon", program, logo)
        check(rc == 0, "set-icon of a 1024x1024 PNG: " + err)
        resources = Resources(program)
        record = resources.entries[(GROUP, "1", 1033)]
        count = struct.unpack_from("<H", record, 4)[0]
        entries = [struct.unpack_from("<BBBBHHIH", record, 6 + 14 * i) for i in range(count)]
        check([e[0] or 256 for e in entries] == SIZES, "one picture per standard size: %s" % entries)
        pictures = {e[0] or 256: resources.entries[(ICON, str(e[7]), 1033)] for e in entries}
        check(all(e[5] == 32 and e[4] == 1 and e[6] == len(pictures[e[0] or 256]) for e in entries),
              "32 bits, one plane, the size of each picture")
        check(pictures[256][:8] == b"\x89PNG\r\n\x1a\n" and all(pictures[s][:4] == b"\x28\0\0\0" for s in SIZES[:-1]),
              "a PNG at 256 and a DIB below")
        check(resources.checksum_ok and resources.ordered, "checksum and order")

        for side in (16, 32):
            theirs = convert(logo, "-colorspace", "RGB", "-resize", "%dx%d" % (side, side), "-colorspace", "sRGB",
                             "-depth", "8", "rgba:-", output=True)
            worst, mean = premultiplied_errors(dib_pixels(pictures[side]), theirs)
            print("%d pixels: largest error %.1f, mean %.2f" % (side, worst, mean))
            check(worst <= MAX_ERROR and mean <= MEAN_ERROR,
                  "the %d-pixel picture is ImageMagick's within %d/%.1f: %.1f/%.2f" % (side, MAX_ERROR, MEAN_ERROR,
                                                                                     worst, mean))

        # --sizes and --png-from decide what is made.
        rc, _, err = peres.run("set-icon", program, logo, "--sizes", "48,16", "--png-from", "48")
        record = Resources(program).entries[(GROUP, "1", 1033)] if rc == 0 else b"\0" * 6
        made = [struct.unpack_from("<BBBBHHIH", record, 6 + 14 * i) for i in range(struct.unpack_from("<H", record, 4)[0])]
        check(rc == 0 and [m[0] for m in made] == [48, 16], "--sizes 48,16: %s %s" % (made, err))
        png48 = Resources(program).entries.get((ICON, str(made[0][7]), 1033), b"") if made else b""
        check(png48[:4] == b"\x89PNG", "--png-from 48 makes the 48-pixel picture a PNG")
        rc, _, err = peres.run("set-icon", program, logo)

        # get-icon --png: a DIB as a PNG of the same pixels, a PNG as it is stored.
        out = os.path.join(work, "p.png")
        rc, _, err = peres.run("get-icon", program, "--png", "32", "-o", out)
        check(rc == 0 and png_pixels(read(out)) == dib_pixels(pictures[32]), "get-icon --png 32: " + err)
        rc, _, err = peres.run("get-icon", program, "--png", "256", "-o", out)
        check(rc == 0 and read(out) == pictures[256], "get-icon --png 256 is the stored PNG: " + err)
        rc, _, err = peres.run("get-icon", program, "--png", "100", "-o", out)
        check(rc == 1 and "has no picture of 100x100 pixels (it has 16x16, 20x20" in err, "a missing size: " + err)

        if peres.probe:
            ico = os.path.join(work, "made.ico")
            rc, _, err = peres.run("get-icon", program, "-o", ico)
            rc, output = peres.run_windows(peres.probe, program, "#1", 1033, ico)
            check(rc == 0, "the Windows API finds and makes every size: " + output)

        # An animated cursor is stored as it is, once its structure holds.
        convert("-size", "32x32", "xc:#d02020", "-depth", "8", os.path.join(work, "frame.ico"))
        frame = read(os.path.join(work, "frame.ico"))
        anih = struct.pack("<9I", 36, 2, 2, 0, 0, 0, 0, 10, 1)
        ani = riff(b"RIFF", b"ACON" + riff(b"anih", anih) + riff(b"LIST", b"fram" + riff(b"icon", frame) * 2))
        good = write(os.path.join(work, "busy.ani"), ani)
        rc, _, err = peres.run("set", program, "ANICURSOR", "1", "1033", good)
        check(rc == 0 and Resources(program).entries.get((ANICURSOR, "1", 1033)) == ani, "an .ani is stored: " + err)
        before = read(program)
        bad_frames = write(os.path.join(work, "bad.ani"), ani.replace(anih, struct.pack("<9I", 36, 3, 3, 0, 0, 0, 0, 10, 1)))
        rc, _, err = peres.run("set", program, "ANICURSOR", "2", "1033", bad_frames)
        check(rc == 1 and "counts 3 frames; the LIST \"fram\" holds 2" in err and read(program) == before,
              "a malformed .ani is refused: " + err)
        rc, _, err = peres.run("set", program, "ANICURSOR", "2", "1033", bad_frames, "--raw")
        check(rc == 0, "--raw stores it as it is: " + err)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return peres.finish()


if __name__ == "__main__":
    sys.exit(main())
