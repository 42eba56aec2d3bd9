#!/usr/bin/python3
"""PE32+ images edited by `peres set` and `peres delete`, checked by the 64-bit Windows loader under
Wine: ResourceProbe (a 64-bit program) finds every entry that python3-pefile lists in the written
image with its size and CRC-32, does not find the deleted one, and gets the stored CheckSum from
CheckSumMappedFile. The edited tiny DLL still runs its export, and an edited copy of the probe runs
and checks itself.

usage: win64_loader_test.py RUNNER PERES PROBE TINY_DLL
RUNNER runs a Windows program (scripts/wine-exec.sh).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zlib

import pefile

WINE64 = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def peres(*args):
    done = subprocess.run([PERES] + [str(a) for a in args], capture_output=True)
    check(done.returncode == 0, "peres %s: %s" % (" ".join(map(str, args)), done.stderr.decode(errors="replace")))


def entries(path):
    """{(type, name, language): bytes} as pefile reads them, IDs as "#N" (as FindResource takes them),
    and the keys FindResource can be asked for: it upper-cases names and reads a leading '#' as an ID."""
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    check(pe.OPTIONAL_HEADER.Magic == 0x20B, path + " is PE32+")
    found, findable = {}, set()
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for t in root.entries if root else []:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                d = lang.data.struct
                key = tuple("#%d" % e.id if e.name is None else str(e.name) for e in (t, n)) + (lang.id,)
                found[key] = pe.get_data(d.OffsetToData, d.Size)
                if all(e.name is None or (str(e.name) == str(e.name).upper() and not str(e.name).startswith("#"))
                       for e in (t, n)):
                    findable.add(key)
    return found, findable


def peres_key(text):
    return text[1:] if text.startswith("#") else text


def probe(program, image, listed, absent, *options):
    """Runs PROGRAM (the probe, or an edited copy of it) on IMAGE with the entries it must find."""
    list_file = image + ".list"
    with open(list_file, "w") as f:
        for (t, n, lang), data in listed.items():
            f.write("%s\t%s\t%d\t%d\t%08x\n" % (t, n, lang, len(data), zlib.crc32(data) & 0xFFFFFFFF))
        for t, n, lang in absent:
            f.write("%s\t%s\t%d\tabsent\n" % (t, n, lang))
    done = subprocess.run([RUNNER, program, "Z:" + image, "Z:" + list_file] + list(options), capture_output=True)
    print("%s: %s" % (os.path.basename(image), done.stdout.decode(errors="replace").strip().replace("\n", "; ")))
    check(done.returncode == 0, "%s: the probe exits %d" % (image, done.returncode))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    work = tempfile.mkdtemp(prefix="peres-win64-")
    try:
        big = os.path.join(work, "big.bin")
        small = os.path.join(work, "small.bin")
        with open(big, "wb") as f:
            f.write(os.urandom(1 << 20))
        with open(small, "wb") as f:
            f.write(os.urandom(100))
        images = [TINY, PROBE] + [os.path.join(WINE64, n) for n in ("shell32.dll", "comctl32.dll", "user32.dll",
                                                                      "mshtml.dll")]
        for source in images:
            image = os.path.join(work, os.path.basename(source))
            shutil.copy(source, image)
            before, _ = entries(image)
            peres("set", image, "10", "BIG", "1046", big)
            peres("set", image, "ABC", "DEF", "1033", small)
            peres("set", image, "ABC", "GONE", "1033", small)
            peres("delete", image, "ABC", "GONE", "1033")
            gone = [k for k in before if k[0].startswith("#") and k[1].startswith("#")][:1]
            for t, n, lang in gone:  # exactly that entry, a picture an icon or cursor group shows too
                peres("delete", image, peres_key(t), peres_key(n), lang, "--raw")
            after, findable = entries(image)
            check(after.get(("#10", "BIG", 1046)) == read(big) and after.get(("ABC", "DEF", 1033)) == read(small),
                  image + ": the new entries are there")
            check(after.keys() == (before.keys() - set(gone)) | {("#10", "BIG", 1046), ("ABC", "DEF", 1033)} and
                  all(after[k] == v for k, v in before.items() if k in after), image + ": every other entry is kept")
            listed = {k: v for k, v in after.items() if k in findable}
            absent = [("ABC", "GONE", 1033)]
            if source == TINY:
                probe(PROBE, image, listed, absent, "--call", "TinyCount")  # the edited DLL still runs
            elif source == PROBE:
                probe(image, image, listed, absent)  # the edited program runs and checks itself
            else:
                probe(PROBE, image, listed, absent)
    finally:
        shutil.rmtree(work)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    RUNNER, PERES, PROBE, TINY = sys.argv[1:5]
    sys.exit(main())
