#!/usr/bin/python3
"""peres set-cursor and get-cursor, checked against windres and python3-pefile and, with a probe,
the Windows API under Wine: a .cur file becomes a cursor group whose RT_CURSOR entries are
windres's (hotspot, then the picture) and whose entries give each picture's own width, doubled
height, planes and bit count; get-cursor gives the file back byte for byte; the old group's cursors
go; a malformed .cur is refused naming its fault and nothing is written.

usage: peres_cursor_test.py [--runner PROGRAM] [--x86-64] [--wine RUNNER --probe PROBE] PERES
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peres_checks import Peres, Resources, read, unchanged_except, write  # noqa: E402

CURSOR, GROUP = "1", "12"


def group_entries(record):
    """[(width, height, planes, bits, bytes, id)] of an RT_GROUP_CURSOR record."""
    reserved, kind, count = struct.unpack_from("<HHH", record)
    assert (reserved, kind) == (0, 2) and len(record) == 6 + 14 * count, record[:6]
    return [struct.unpack_from("<HHHHIH", record, 6 + 14 * i) for i in range(count)]


def cur_pictures(cur):
    """[(entry fields without the offset, hotspot + picture as an RT_CURSOR holds it)] of a .cur file."""
    _, _, count = struct.unpack_from("<HHH", cur)
    pictures = []
    for i in range(count):
        *fields, size, offset = struct.unpack_from("<BBBBHHII", cur, 6 + 16 * i)
        pictures.append((tuple(fields) + (size,), struct.pack("<HH", fields[4], fields[5]) + cur[offset:offset + size]))
    return pictures


def loader_fields(picture):
    """What a cursor group entry holds for an RT_CURSOR's bytes: the picture's own width, height
    (a DIB's doubled: colour and mask), planes and bit count, and the entry's size."""
    body = picture[4:]
    if body[:8] == b"\x89PNG\r\n\x1a\n":
        width, height = struct.unpack_from(">II", body, 16)
        return (width, height, 1, 32, len(picture))
    _, width, height, planes, bits = struct.unpack_from("<IiiHH", body)
    return (width, height, planes, bits, len(picture))


def icotool(work, name, pictures, raw=False):
    """A .cur file made by icotool from (side, hotspot x, hotspot y) pictures of a red disc (a
    PNG picture with raw); side 0 gives a black square on white, which icotool stores in 1 bit."""
    args = ["icotool", "-c", "--cursor", "-o", os.path.join(work, name)]
    for side, x, y in pictures:
        png = os.path.join(work, "%s-%d.png" % (name, side))
        if side == 0:
            subprocess.run(["convert", "-size", "32x32", "xc:white", "-fill", "black", "-draw", "rectangle 4,4 20,20",
                            "-type", "bilevel", png], check=True)
        else:
            subprocess.run(["convert", "-size", "%dx%d" % (side, side), "xc:none", "-fill", "#c03030", "-draw",
                            "circle %d,%d %d,2" % (side // 2, side // 2, side // 2), "-depth", "8", "PNG32:" + png],
                           check=True)
        args += ["-X", str(x), "-Y", str(y)] + (["-r"] if raw else []) + [png]
    subprocess.run(args, check=True)
    return os.path.join(work, name)


def main():
    peres = Peres(sys.argv[1:])
    check = peres.check
    work = tempfile.mkdtemp(prefix="peres-cursors-")
    try:
        one = icotool(work, "one.cur", [(32, 3, 5)])
        sizes = icotool(work, "sizes.cur", [(16, 0, 0), (32, 31, 31), (48, 47, 0), (256, 13, 200)])
        png = icotool(work, "png.cur", [(48, 7, 9)], raw=True)
        mono = icotool(work, "mono.cur", [(0, 31, 0)])
        old = icotool(work, "old.cur", [(16, 1, 1), (32, 2, 2)])
        check(cur_pictures(read(mono))[0][0][2] == 2, "icotool gives the 1-bit cursor a colour count of 2")
        write(os.path.join(work, "data.bin"), os.urandom(3000))

        # windres's RT_CURSOR entries for the same file; it writes planes and bit count 1 whatever
        # the picture, so the group entries are checked against the pictures' own headers.
        reference = Resources(peres.build_program(work, "reference", ['1 CURSOR "sizes.cur"']))
        ref_ids = [e[5] for e in group_entries(reference.entries[(GROUP, "1", 1033)])]

        program = peres.build_program(work, "program", [
            'APPCUR CURSOR "old.cur"', 'SECOND CURSOR "old.cur"', '100 RCDATA "data.bin"', 'STRINGTABLE { 1, "hello" }'])
        before = Resources(program)
        old_cursors = {(CURSOR, str(e[5]), 1033) for e in group_entries(before.entries[(GROUP, "APPCUR", 1033)])}
        pristine = read(program)

        # The first group in the loader's order (APPCUR) takes the file's pictures.
        out = os.path.join(work, "out.exe")
        rc, _, err = peres.run("set-cursor", program, sizes, "-o", out)
        check(rc == 0 and err == "", "set-cursor exits 0 quietly: " + err)
        check(read(program) == pristine, "set-cursor -o leaves the input alone")
        after = Resources(out)
        group = group_entries(after.entries[(GROUP, "APPCUR", 1033)])
        stored = [after.entries.get((CURSOR, str(g[5]), 1033)) for g in group]
        check(stored == [reference.entries[(CURSOR, str(i), 1033)] for i in ref_ids],
              "every RT_CURSOR holds windres's bytes: the hotspot, then the picture")
        check(stored == [p for _, p in cur_pictures(read(sizes))], "the RT_CURSOR entries are the file's pictures")
        check([g[:5] for g in group] == [loader_fields(p) for p in stored],
              "the group gives each picture's own dimensions, planes and bit count: %s" % group)
        check(group[3][:2] == (256, 512), "a 256-pixel picture is 256 wide in the group: %s" % (group[3],))
        new_cursors = {(CURSOR, str(g[5]), 1033) for g in group}
        check(not unchanged_except(before.entries, after.entries, old_cursors | {(GROUP, "APPCUR", 1033)}),
              "every other resource keeps its bytes")
        check(set(after.of_type(CURSOR)) == set(before.of_type(CURSOR)) - old_cursors | new_cursors,
              "the old group's cursors are gone, SECOND's stay")
        check(after.ordered and after.checksum_ok, "loader order and checksum")
        if peres.probe:
            for language in ("-", 1033):
                rc, output = peres.run_windows(peres.probe, out, "APPCUR", language, sizes)
                check(rc == 0, "the Windows API finds every cursor with its hotspot (%s): %s" % (language, output))
            rc, output = peres.run_windows(out)
            check(rc == 42, "the edited program starts: %d %s" % (rc, output))

        # get-cursor gives each file back byte for byte, in a new group of its own.
        for number, cur in enumerate((one, sizes, png, mono), start=20):
            name = os.path.basename(cur)
            rc, _, err = peres.run("set-cursor", out, cur, "--group", number)
            back = os.path.join(work, "back-" + name)
            rc2, _, err2 = peres.run("get-cursor", out, "--group", number, "-o", back)
            check(rc == 0 and rc2 == 0 and read(back) == read(cur), "get-cursor gives %s back: %s%s" % (name, err, err2))
            if peres.probe:
                rc, output = peres.run_windows(peres.probe, out, "#%d" % number, "-", cur)
                check(rc == 0, "the Windows API loads %s with its hotspots: %s" % (name, output))
        if not peres.under_wine:
            rc, stdout, err = peres.run("get-cursor", out, "--group", "SECOND")
            check(rc == 0 and stdout == read(old), "get-cursor writes SECOND's .cur to standard output: " + err)
            rc, _, err = peres.run("set-cursor", out, "-", "--group", "30", stdin=read(one))
            check(rc == 0 and (GROUP, "30", 1033) in Resources(out).entries, "- reads the .cur from standard input: " + err)

        # A program without resources gets group 1 in 1033; --language makes another group.
        bare = peres.build_program(work, "bare", [])
        rc, _, err = peres.run("set-cursor", bare, one)
        fresh = Resources(bare)
        check(rc == 0 and (GROUP, "1", 1033) in fresh.entries and fresh.checksum_ok, "set-cursor on a bare program: " + err)
        rc, _, err = peres.run("set-cursor", bare, mono, "--group", "7", "--language", "1046")
        back = os.path.join(work, "back.cur")
        rc2, _, err2 = peres.run("get-cursor", bare, "--group", "7", "--language", "1046", "-o", back)
        check(rc == 0 and rc2 == 0 and read(back) == read(mono) and (GROUP, "7", 1046) in Resources(bare).entries,
              "a cursor group in language 1046: " + err + err2)
        rc, _, err = peres.run("get-cursor", bare, "-o", back)
        check(rc == 0 and read(back) == read(one), "get-cursor reads the first group: " + err)

        # A .cur file is no CURSOR or GROUP_CURSOR entry of its own.
        refused = os.path.join(work, "refused.exe")
        for kind in (CURSOR, GROUP):
            rc, _, err = peres.run("set", bare, kind, "5", "1033", one, "-o", refused)
            check(rc == 1 and "set-cursor" in err and not os.path.exists(refused), "set refuses a .cur file: " + err)

        # Malformed files: the fault named, the image as it was, nothing left beside it.
        good = read(one)
        header, entry, body = good[:6], good[6:22], good[22:]
        size, offset = struct.unpack_from("<II", entry, 8)
        at = lambda x, y: entry[:4] + struct.pack("<HH", x, y) + entry[8:]  # noqa: E731
        cases = [
            ("empty.cur", b"", "is not a .cur file (0 bytes)"),
            ("icon.cur", b"\0\0\1\0" + good[4:], "is an icon (.ico) file, not a cursor"),
            ("picture.cur", read(os.path.join(work, "one.cur-32.png")), "is a PNG file, not a cursor"),
            ("kind.cur", b"\0\0\3\0" + good[4:], "its header says reserved 0, type 3"),
            ("reserved.cur", b"\1\0" + good[2:], "its header says reserved 1, type 2"),
            ("none.cur", b"\0\0\2\0\0\0", "is a .cur file with no pictures"),
            ("entry.cur", good[:16], "ICONDIRENTRY at offset 0x6 (0x10 bytes) lies beyond the end"),
            ("cut.cur", good[:-100], "the bytes of"),
            ("hotspot-x.cur", header + at(32, 0) + body, "hotspot at (32, 0), outside its 32x32 pixels"),
            ("hotspot-y.cur", header + at(0, 40) + body, "hotspot at (0, 40), outside its 32x32 pixels"),
            ("header.cur", header + entry + b"\x0c\0\0\0" + body[4:], "header size 12"),
            ("depth.cur", header + entry + body[:14] + b"\x03\0" + body[16:], "3 bits per pixel"),
        ]
        kept = read(out)
        for name, data, message in cases:
            path = write(os.path.join(work, name), data)
            rc, _, err = peres.run("set-cursor", out, path)
            check(rc == 1 and path in err and message in err and read(out) == kept,
                  "%s is refused (%s): %s" % (name, message, err))
        rc, _, err = peres.run("set-cursor", out, os.path.join(work, "missing.cur"))
        check(rc == 1 and "missing.cur" in err and read(out) == kept, "a missing file: " + err)
        rc, _, err = peres.run("get-cursor", bare, "--group", "NOPE")
        check(rc == 1 and "no cursor group NOPE" in err, "get-cursor of a missing group: " + err)
        rc, _, err = peres.run("get-cursor", bare, "--group", "7", "--language", "1033")
        check(rc == 1 and "no cursor group 7 of language 1033" in err, "get-cursor of a missing language: " + err)
        rc, _, err = peres.run("get-cursor", peres.build_program(work, "plain", []))
        check(rc == 1 and "has no cursor group" in err, "get-cursor of an image without cursors: " + err)
        for args in (["set-cursor", out], ["set-cursor", out, one, "--language", "pt"],
                     ["set-cursor", out, one, "--group", ""], ["get-cursor"], ["get-cursor", out, "--group", "70000"]):
            rc, _, err = peres.run(*args)
            check(rc == 2 and read(out) == kept, "bad usage exits 2: %s: %s" % (args, err))
        check(not [n for n in os.listdir(work) if n.endswith(".peres-new")], "no file is left beside the target")
    finally:
        shutil.rmtree(work)
    return peres.finish()


if __name__ == "__main__":
    sys.exit(main())
