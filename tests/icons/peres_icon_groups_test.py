#!/usr/bin/python3
"""Icon and cursor groups kept whole by `peres import` and `peres delete`, with windres making the
images and .res files and the Windows API under Wine (FindResource, LookupIconIdFromDirectoryEx,
CreateIconFromResourceEx, through the probe) as the witness: an imported group whose picture
identifiers the image already uses, in its language or another, gets pictures of its own and the
image's groups keep theirs; a replaced group takes its unshared pictures along; a group delete
takes only the pictures no other group shows, and a picture a group shows is not deleted.

usage: peres_icon_groups_test.py [--runner PROGRAM] [--x86-64] [--wine RUNNER --probe PROBE] PERES
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peres_checks import Peres, Resources, read, unchanged_except, write  # noqa: E402

CURSOR, ICON, GROUP_CURSOR, GROUP_ICON = "1", "3", "12", "14"


def convert(*args):
    subprocess.run(["convert"] + list(args), check=True)


def group_ids(record):
    """The picture identifiers an RT_GROUP_ICON or RT_GROUP_CURSOR record names, in its order."""
    _, _, count = struct.unpack_from("<HHH", record)
    assert len(record) == 6 + 14 * count
    return [struct.unpack_from("<H", record, 6 + 14 * i + 12)[0] for i in range(count)]


def pictures_of(path):
    """The pictures of a .ico or .cur file as their RT_ICON / RT_CURSOR entries hold them."""
    data = read(path)
    _, kind, count = struct.unpack_from("<HHH", data)
    pictures = []
    for i in range(count):
        size, offset = struct.unpack_from("<II", data, 6 + 16 * i + 8)
        hot_spot = data[6 + 16 * i + 4:6 + 16 * i + 8] if kind == 2 else b""
        pictures.append(hot_spot + data[offset:offset + size])
    return pictures


def cursor_file(ico, cur, hot_spot):
    """A .cur file of the .ico's pictures: type 2, each entry's planes and bit count a hot spot."""
    data = bytearray(read(ico))
    struct.pack_into("<H", data, 2, 2)
    for i in range(struct.unpack_from("<H", data, 4)[0]):
        struct.pack_into("<HH", data, 6 + 16 * i + 4, *hot_spot)
    return write(cur, bytes(data))


def compile_res(work, name, lines):
    rc = write(os.path.join(work, name + ".rc"), "\n".join(lines).encode() + b"\n")
    res = os.path.join(work, name + ".res")
    subprocess.run(["i686-w64-mingw32-windres", rc, "-O", "res", "-o", res], check=True, cwd=work)
    return res


def shows(peres, image, group, language, picture_file, what):
    """The Windows API finds the group and, for each size of the file, that very picture; with
    language "-" FindResource picks the languages, as LoadIcon does."""
    if not peres.probe:
        return
    rc, output = peres.run_windows(peres.probe, image, "#%s" % group, language, picture_file)
    peres.check(rc == 0, "%s: the Windows API shows group %s (%s) as %s: %s" %
                (what, group, language, os.path.basename(picture_file), output.strip()))


def check_import(peres, work, icons, language):
    """Group 1 -> RT_ICON 1-3 in 1033; a .res with group 2 -> RT_ICON 1 in `language`."""
    check = peres.check
    what = "import in %d" % language
    old, p64 = icons
    program = peres.build_program(work, "program", ["LANGUAGE 9, 1", '1 ICON "old.ico"', '100 RCDATA "data.bin"'])
    before = Resources(program)
    assert group_ids(before.entries[(GROUP_ICON, "1", 1033)]) == [1, 2, 3]
    res = compile_res(work, "p64", ["LANGUAGE %d, %d" % (language & 0x3FF, language >> 10), '2 ICON "p64.ico"'])

    out = os.path.join(work, "imported.exe")
    rc, _, err = peres.run("import", program, res, "-o", out)
    check(rc == 0, what + ": import exits 0: " + err)
    if rc != 0:
        return
    after = Resources(out)
    ids = group_ids(after.entries.get((GROUP_ICON, "2", language), bytes(6)))
    check(ids == [4], what + ": the imported group names the lowest free identifier: %s" % ids)
    check(after.entries.get((ICON, "4", language)) == pictures_of(p64)[0], what + ": RT_ICON 4 is the imported picture")
    check(not unchanged_except(before.entries, after.entries, set()), what + ": the image's entries keep their bytes")
    check(set(after.entries) == set(before.entries) | {(GROUP_ICON, "2", language), (ICON, "4", language)},
          what + ": nothing else is added: %s" % sorted(set(after.entries) - set(before.entries)))
    check(after.ordered and after.checksum_ok, what + ": loader order and checksum")
    for lang in ("-", 1033):
        shows(peres, out, 1, lang, old, what)
    for lang in ("-", language):
        shows(peres, out, 2, lang, p64, what)

    # The same .res again: the group replaces its own, which takes its picture along; the image is
    # as it was, and the file is not written.
    inode, kept = os.stat(out).st_ino, read(out)
    rc, _, err = peres.run("import", out, res)
    check(rc == 0 and "nothing to change" in err and read(out) == kept and os.stat(out).st_ino == inode,
          what + ": importing it again changes nothing: " + err)

    # A group replacing group 1: its old pictures, which no other group shows, go; the new picture
    # takes the lowest free identifier, 1 again.
    res1 = compile_res(work, "p64one", ["LANGUAGE 9, 1", '1 ICON "p64.ico"'])
    again = os.path.join(work, "replaced.exe")
    rc, _, err = peres.run("import", out, res1, "-o", again)
    replaced = Resources(again) if rc == 0 else None
    check(rc == 0 and group_ids(replaced.entries[(GROUP_ICON, "1", 1033)]) == [1] and
          replaced.entries.get((ICON, "1", 1033)) == pictures_of(p64)[0], what + ": group 1 is replaced: " + err)
    if replaced:
        check(set(replaced.of_type(ICON)) == {(ICON, "1", 1033), (ICON, "4", language)},
              what + ": group 1's old pictures are gone, group 2's stays: %s" % sorted(replaced.of_type(ICON)))
        shows(peres, again, 1, 1033, p64, what + ", replaced")
        shows(peres, again, 2, language, p64, what + ", replaced")


def check_cursors(peres, work, cursors):
    """Cursor groups: an import renumbers clashing RT_CURSOR identifiers; a group delete takes only
    the pictures no other group shows; a picture a group shows is not deleted."""
    check = peres.check
    two, one = cursors
    program = peres.build_program(work, "cursors", ["LANGUAGE 9, 1", '1 CURSOR "two.cur"', '2 CURSOR "one.cur"'])
    before = Resources(program)
    first, second = (group_ids(before.entries[(GROUP_CURSOR, n, 1033)]) for n in ("1", "2"))
    check(first == [1, 2] and second == [3], "windres numbers the cursors: %s %s" % (first, second))
    shows(peres, program, 1, 1033, two, "windres's cursor group")

    # Group 3 shares group 2's picture, as a copy of its record.
    shared = write(os.path.join(work, "shared.bin"), before.entries[(GROUP_CURSOR, "2", 1033)])
    rc, _, err = peres.run("set", program, GROUP_CURSOR, "3", "1033", shared)
    check(rc == 0, "a cursor group record is stored by set: " + err)
    res = compile_res(work, "cursor", ["LANGUAGE 9, 1", '5 CURSOR "one.cur"'])
    rc, _, err = peres.run("import", program, res)
    imported = Resources(program)
    check(rc == 0 and group_ids(imported.entries[(GROUP_CURSOR, "5", 1033)]) == [4] and
          imported.entries.get((CURSOR, "4", 1033)) == pictures_of(one)[0] and
          not unchanged_except(before.entries, imported.entries, set()),
          "an imported cursor group gets RT_CURSOR 4 and the image's cursors stay: " + err)
    shows(peres, program, 5, "-", one, "imported cursor group")
    shows(peres, program, 1, "-", two, "cursor group 1 after the import")

    gone = os.path.join(work, "gone.exe")
    rc, _, err = peres.run("delete", program, CURSOR, "1", "1033", "-o", gone)
    check(rc == 1 and "cursor group 1/1033" in err and not os.path.exists(gone),
          "a cursor that a group shows is not deleted: " + err)
    rc, _, err = peres.run("delete", program, GROUP_CURSOR, "2", "1033", "-o", gone)
    left = Resources(gone).entries if rc == 0 else {}
    check(rc == 0 and (GROUP_CURSOR, "2", 1033) not in left and (CURSOR, "3", 1033) in left and
          not unchanged_except(imported.entries, left, {(GROUP_CURSOR, "2", 1033)}),
          "a group whose picture another group shows goes alone: " + err)
    shows(peres, gone, 3, 1033, one, "the group sharing the picture")
    rc, _, err = peres.run("delete", gone, GROUP_CURSOR, "1", "1033")
    left2 = Resources(gone).entries if rc == 0 else {}
    check(rc == 0 and set(left2) == set(left) - {(GROUP_CURSOR, "1", 1033), (CURSOR, "1", 1033), (CURSOR, "2", 1033)},
          "a group goes with its own cursors and nothing else: " + err)
    rc, _, err = peres.run("delete", gone, CURSOR, "3", "1033", "--raw")
    check(rc == 0 and (CURSOR, "3", 1033) not in Resources(gone).entries, "--raw deletes a shown cursor: " + err)


def main():
    peres = Peres(sys.argv[1:])
    work = tempfile.mkdtemp(prefix="peres-icon-groups-")
    try:
        old = os.path.join(work, "old.ico")
        convert("-size", "48x48", "xc:#30a030", "-depth", "8", "-define", "icon:auto-resize=48,32,16", old)
        p64 = os.path.join(work, "p64.ico")
        convert("-size", "64x64", "xc:#c03030", "-depth", "8", "-define", "icon:auto-resize=64", p64)
        write(os.path.join(work, "data.bin"), b"data" * 10)
        for language in (1033, 1046):
            check_import(peres, work, (old, p64), language)

        two_ico, one_ico = os.path.join(work, "two.ico"), os.path.join(work, "one.ico")
        convert("-size", "32x32", "xc:#2040a0", "-depth", "8", "-define", "icon:auto-resize=32,16", two_ico)
        convert("-size", "32x32", "xc:#a04020", "-depth", "8", "-define", "icon:auto-resize=32", one_ico)
        cursors = (cursor_file(two_ico, os.path.join(work, "two.cur"), (3, 5)),
                   cursor_file(one_ico, os.path.join(work, "one.cur"), (7, 2)))
        check_cursors(peres, work, cursors)
        peres.check(not [n for n in os.listdir(work) if n.endswith(".peres-new")], "no file is left beside the target")
    finally:
        shutil.rmtree(work)
    return peres.finish()


if __name__ == "__main__":
    sys.exit(main())
