#!/usr/bin/python3
"""Where two peres builds put an edit's resource tree, over Wine's DLLs: for each edit, how many
images each build wrote in place, by growing the resource section, by moving the sections after
it, in a new section, or refused. Read from the written headers with python3-pefile.

usage: placement_census.py PERES_A PERES_B [FOLDER...]
"""
import collections
import os
import subprocess
import sys
import tempfile

import pefile

FOLDERS = ["/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"]
KINDS = ["in place", "grown", "moved", "new section", "refused"]


def sections(path):
    pe = pefile.PE(path, fast_load=True)
    rsrc = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress
    return [(s.VirtualAddress, s.PointerToRawData, s.SizeOfRawData, s.VirtualAddress == rsrc) for s in pe.sections]


def kind(before, after):
    old, new = sections(before), sections(after)
    if len(new) > len(old):
        return "new section"
    others_moved = any((a[0], a[1]) != (b[0], b[1]) for a, b in zip(old, new) if not a[3])
    if others_moved:
        return "moved"
    if [a[2] for a in old] != [b[2] for b in new]:
        return "grown"
    return "in place"


def first_entry(peres, image):
    out = subprocess.run([peres, "list", image], capture_output=True, text=True).stdout.splitlines()
    return out[0].split("\t")[:3] if out else None


def main():
    a, b = sys.argv[1], sys.argv[2]
    folders = sys.argv[3:] or FOLDERS
    images = sorted(os.path.join(f, n) for f in folders for n in os.listdir(f) if n.endswith((".dll", ".exe")))
    counts = {edit: {peres: collections.Counter() for peres in (a, b)} for edit in ("set 16 B", "set 1 MB", "delete")}
    changed = collections.Counter()
    with tempfile.TemporaryDirectory() as work:
        small, large = os.path.join(work, "small"), os.path.join(work, "large")
        open(small, "wb").write(b"0123456789abcdef")
        open(large, "wb").write(os.urandom(1 << 20))
        out = os.path.join(work, "out")
        for image in images:
            key = first_entry(b, image)
            edits = {"set 16 B": ["set", image, "RCDATA", "CENSUS", 1033, small],
                     "set 1 MB": ["set", image, "RCDATA", "CENSUS", 1033, large]}
            if key:
                edits["delete"] = ["delete", image] + key
            for edit, args in edits.items():
                found = []
                for peres in (a, b):
                    if os.path.exists(out):
                        os.remove(out)
                    done = subprocess.run([peres] + [str(x) for x in args] + ["-o", out], capture_output=True)
                    found.append("refused" if done.returncode != 0 else kind(image, out))
                    counts[edit][peres][found[-1]] += 1
                if found[0] != found[1]:
                    changed[(edit, found[0], found[1])] += 1
    print("edit      build  " + "  ".join("%11s" % k for k in KINDS))
    for edit, by in counts.items():
        for label, peres in (("A", a), ("B", b)):
            print("%-9s %-6s " % (edit, label) + "  ".join("%11d" % by[peres][k] for k in KINDS))
    print("changed (edit: A -> B): " + ", ".join("%s: %s -> %s %d" % (e, x, y, n) for (e, x, y), n in sorted(changed.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
