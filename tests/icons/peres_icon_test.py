#!/usr/bin/python3
"""peres set-icon and get-icon checked against windres and python3-pefile: a .ico file becomes the
group windres compiles from it (identifiers aside) with the same pictures, the old group's icons
go, every other resource keeps its bytes, the checksum is right, and bad input writes nothing.

usage: peres_icon_test.py [--runner PROGRAM] [--x86-64 [--wine RUNNER --probe PROBE]] PERES
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peres_checks import Peres, Resources, read, unchanged_except, write  # noqa: E402

ICON, GROUP = "3", "14"


def convert(*args):
    subprocess.run(["convert"] + list(args), check=True)


def group_entries(record):
    """[(width, height, colours, reserved, planes, bits, bytes, id)] of an RT_GROUP_ICON record."""
    reserved, kind, count = struct.unpack_from("<HHH", record)
    assert (reserved, kind) == (0, 1) and len(record) == 6 + 14 * count
    return [struct.unpack_from("<BBBBHHIH", record, 6 + 14 * i) for i in range(count)]


def ico_pictures(ico):
    _, _, count = struct.unpack_from("<HHH", ico)
    pictures = []
    for i in range(count):
        *fields, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        pictures.append((tuple(fields) + (size,), ico[offset:offset + size]))
    return pictures


def main():
    peres = Peres(sys.argv[1:])
    check = peres.check
    work = tempfile.mkdtemp(prefix="peres-icons-")
    try:
        multi = os.path.join(work, "multi.ico")
        # 8 bits a channel: Wine decodes no PNG icon picture of 16.
        convert("-size", "64x64", "xc:#1f4e9c", "-fill", "#f2c230", "-draw", "rectangle 8,8 40,40", "-depth", "8",
                "-define", "icon:auto-resize=256,48,32,16", multi)
        old = os.path.join(work, "old.ico")
        convert("-size", "32x32", "xc:#30a030", "-define", "icon:auto-resize=32,16", old)
        png = os.path.join(work, "app.png")
        convert("-size", "64x64", "xc:#c03030", png)
        big = os.path.join(work, "big.png")
        convert("-size", "4097x1", "xc:#c03030", big)
        cut = write(os.path.join(work, "cut.ico"), read(multi)[:-100])
        write(os.path.join(work, "data.bin"), os.urandom(3000))
        write(os.path.join(work, "app.manifest"), b"<assembly xmlns='urn:schemas-microsoft-com:asm.v1'/>\n")

        # The reference: windres's group and icons for multi.ico.
        reference = Resources(peres.build_program(work, "reference", ['1 ICON "multi.ico"']))
        ref_group = group_entries(reference.entries[(GROUP, "1", 1033)])

        program = peres.build_program(work, "program", [
            'APPICON ICON "old.ico"', 'SECOND ICON "old.ico"', '1 24 "app.manifest"', '100 RCDATA "data.bin"',
            'STRINGTABLE { 1, "hello" }'])
        before = Resources(program)
        old_icons = {(ICON, str(e[7]), 1033) for e in group_entries(before.entries[(GROUP, "APPICON", 1033)])}
        pristine = read(program)

        # The first group (APPICON, by the loader's order) takes the .ico's pictures.
        out = os.path.join(work, "out.exe")
        rc, _, err = peres.run("set-icon", program, multi, "-o", out)
        check(rc == 0 and err == "", "set-icon exits 0 quietly: " + err)
        check(read(program) == pristine, "set-icon -o leaves the input alone")
        after = Resources(out)
        group = group_entries(after.entries[(GROUP, "APPICON", 1033)])
        check([g[:7] for g in group] == [r[:7] for r in ref_group], "the group is windres's: %s vs %s" % (group, ref_group))
        check(all(after.entries.get((ICON, str(g[7]), 1033)) == reference.entries[(ICON, str(r[7]), 1033)]
                  for g, r in zip(group, ref_group)), "every RT_ICON holds windres's picture bytes")
        check([g[7] for g in group] == [1, 2, 5, 6], "new icons take the free identifiers: %s" % [g[7] for g in group])
        new_icons = {(ICON, str(g[7]), 1033) for g in group}
        check(not unchanged_except(before.entries, after.entries, old_icons | {(GROUP, "APPICON", 1033)}),
              "every other resource keeps its bytes")
        check(set(after.of_type(ICON)) == set(before.of_type(ICON)) - old_icons | new_icons,
              "the old group's icons are gone, SECOND's stay")
        check(after.ordered and after.checksum_ok, "loader order and checksum")
        if peres.probe:
            rc, output = peres.run_windows(peres.probe, out, "APPICON", 1033, multi)
            check(rc == 0, "the Windows API finds every size of the icon: " + output)
            rc, output = peres.run_windows(out)
            check(rc == 42, "the edited program starts: %d %s" % (rc, output))

        # get-icon gives the .ico back, picture for picture; SECOND still gives old.ico.
        back = os.path.join(work, "back.ico")
        rc, _, err = peres.run("get-icon", out, "-o", back)
        check(rc == 0 and read(back) == read(multi), "get-icon gives multi.ico back: " + err)
        rc, _, err = peres.run("get-icon", out, "--group", "SECOND", "-o", back)
        check(rc == 0 and ico_pictures(read(back)) == ico_pictures(read(old)), "get-icon --group SECOND: " + err)

        # A PNG of 16 bits per channel, which Windows cannot draw, is stored with 8.
        deep = os.path.join(work, "deep.png")
        convert("-size", "32x32", "gradient:#1f4e9c-#f2c230", "-alpha", "on", "-depth", "16", "PNG64:" + deep)
        check(read(deep)[24] == 16, "the test PNG has 16 bits per channel")
        deep_out = os.path.join(work, "deep.exe")
        rc, _, err = peres.run("set-icon", out, deep, "--group", "DEEP", "--sizes", "32", "-o", deep_out)
        deep_ico = os.path.join(work, "deep.ico")
        rc2, _, err2 = peres.run("get-icon", deep_out, "--group", "DEEP", "-o", deep_ico)
        stored = ico_pictures(read(deep_ico))[0][1] if rc == 0 and rc2 == 0 else b""
        check(stored[:8] == b"\x89PNG\r\n\x1a\n" and stored[24] == 8 and stored[16:24] == read(deep)[16:24],
              "a 16-bit PNG is stored as a 32x32 PNG of 8 bits per channel: " + err + err2)
        if peres.probe:
            rc, output = peres.run_windows(peres.probe, deep_out, "DEEP", 1033, deep_ico)
            check(rc == 0, "the Windows API draws the converted picture at its size: " + output)
        if not peres.under_wine:
            rc, stdout, err = peres.run("get-icon", out)
            check(rc == 0 and stdout == read(multi), "get-icon writes standard output")

        # wrestool rebuilds the same .ico from Wine's groups (it then appends the group's size in
        # stray bytes, left out here).
        corpus = peres.corpus
        for dll in ("shell32.dll", "comctl32.dll", "user32.dll"):
            groups = Resources(os.path.join(corpus, dll)).of_type(GROUP)
            for (_, name, _) in sorted(groups)[:3 if peres.under_wine else 12]:
                rc, _, err = peres.run("get-icon", os.path.join(corpus, dll), "--group", name, "-o", back)
                theirs = subprocess.run(["wrestool", "-x", "--type=14", "--name=" + name, os.path.join(corpus, dll)],
                                        capture_output=True).stdout
                ours = read(back)
                check(rc == 0 and len(ours) > 6 and theirs[:len(ours)] == ours,
                      "get-icon %s %s is wrestool's .ico: %s" % (dll, name, err))

        # A PNG as a new group in another language, in place; --sizes 64 keeps it the one picture.
        rc, _, err = peres.run("set-icon", out, png, "--group", "7", "--language", "1046", "--sizes", "64")
        check(rc == 0, "set-icon of a PNG: " + err)
        again = Resources(out)
        (entry,) = group_entries(again.entries[(GROUP, "7", 1046)])
        check(entry[:7] == (64, 64, 0, 0, 1, 32, len(read(png))), "the PNG's group entry: %s" % (entry,))
        check(again.entries.get((ICON, str(entry[7]), 1046)) == read(png), "the RT_ICON is the PNG file")
        check(entry[7] == 7, "identifier 7 is the lowest free one: %d" % entry[7])
        check(not unchanged_except(after.entries, again.entries, {(GROUP, "7", 1046), (ICON, "7", 1046)}),
              "the first group is left alone")
        check(again.ordered and again.checksum_ok, "loader order and checksum after the PNG")

        # Deleting a group takes its pictures that no other group shows; a picture a group shows is
        # deleted only with --raw.
        gone = os.path.join(work, "gone.exe")
        picture = str(entry[7])
        rc, _, err = peres.run("delete", out, ICON, picture, "1046", "-o", gone)
        check(rc == 1 and "icon group 7/1046" in err and not os.path.exists(gone),
              "a picture a group shows is not deleted: " + err)
        rc, _, err = peres.run("delete", out, GROUP, "7", "1046", "-o", gone)
        left = Resources(gone).entries if rc == 0 else {}
        check(rc == 0 and (GROUP, "7", 1046) not in left and (ICON, picture, 1046) not in left and
              not unchanged_except(again.entries, left, {(GROUP, "7", 1046), (ICON, picture, 1046)}),
              "a group goes with its own pictures and nothing else: " + err)
        rc, _, err = peres.run("delete", out, ICON, picture, "1046", "--raw", "-o", gone)
        check(rc == 0 and (GROUP, "7", 1046) in Resources(gone).entries, "--raw deletes the picture alone: " + err)

        if not peres.under_wine:
            rc, _, err = peres.run("set-icon", out, "-", "--group", "9", stdin=read(png))
            check(rc == 0 and (ICON, str(group_entries(Resources(out).entries[(GROUP, "9", 1033)])[0][7]), 1033)
                  in Resources(out).entries, "- reads the PNG from standard input: " + err)
            rc, _, err = peres.run("set-icon", out, "-", stdin=b"GIF89a")
            check(rc == 1 and "standard input is neither a .ico file nor a PNG file" in err, "bad standard input: " + err)
            peres.run("delete", out, GROUP, "9", "1033")

        # A program without resources gets a resource section and group 1 in 1033.
        bare = peres.build_program(work, "bare", [])
        rc, _, err = peres.run("set-icon", bare, png, "--sizes", "64")
        fresh = Resources(bare)
        check(rc == 0 and (GROUP, "1", 1033) in fresh.entries and fresh.checksum_ok, "set-icon on a bare program: " + err)
        rc, _, err = peres.run("get-icon", bare, "-o", back)
        check(rc == 0 and ico_pictures(read(back))[0][1] == read(png), "get-icon of a PNG group: " + err)

        # A .ico file stored as the group by `peres set --raw` is replaced, with a warning; its icons stay.
        broken = os.path.join(work, "broken.exe")
        rc, _, err = peres.run("set", program, GROUP, "100", "0", multi, "-o", broken)
        check(rc == 1 and "set-icon" in err, "set refuses a .ico file as a group: " + err)
        rc, _, err = peres.run("set", program, GROUP, "100", "0", multi, "--raw", "-o", broken)
        rc, _, err = peres.run("set-icon", broken, png, "--group", "100", "--sizes", "64")
        check(rc == 0 and "warning" in err and "icon group 100/0" in err, "a broken group is replaced: " + err)
        check(len(group_entries(Resources(broken).entries[(GROUP, "100", 0)])) == 1, "the group is whole again")

        # Bad input: a clear error, the image as it was, nothing left beside it.
        kept = read(out)
        for args, message in [((big,), "big.png is a 4097x1 PNG; pictures have sides of 1 to 4096"),
                              ((cut,), "the bytes of " + cut + " picture 4"),
                              ((program,), "is neither a .ico file nor a PNG file"),
                              ((os.path.join(work, "missing.ico"),), "missing.ico")]:
            rc, _, err = peres.run("set-icon", out, *args)
            check(rc == 1 and message in err and read(out) == kept, "refused %s: %s" % (args, err))
        rc, _, err = peres.run("get-icon", bare, "--group", "NOPE")
        check(rc == 1 and "no icon group NOPE" in err, "get-icon of a missing group: " + err)
        rc, _, err = peres.run("get-icon", os.path.join(work, "bare.c"))
        check(rc == 1, "get-icon of a non-image: " + err)
        rc, _, err = peres.run("get-icon", peres.build_program(work, "plain", []))
        check(rc == 1 and "has no icon group" in err, "get-icon of an image without icons: " + err)
        for args in (["set-icon", out], ["set-icon", out, png, "--language", "pt"], ["set-icon", out, png, "--group", ""],
                     ["get-icon"], ["get-icon", out, "--group", "70000"]):
            rc, _, err = peres.run(*args)
            check(rc == 2 and read(out) == kept, "bad usage exits 2: %s: %s" % (args, err))
        check(not [n for n in os.listdir(work) if n.endswith(".peres-new")], "no file is left beside the target")
    finally:
        shutil.rmtree(work)
    return peres.finish()


if __name__ == "__main__":
    sys.exit(main())
