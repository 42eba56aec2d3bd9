#!/usr/bin/python3
"""peres check on Wine's own images, PE32 and PE32+: every error finding is one that python3-pefile
confirms from the image's bytes (an error it cannot confirm fails the test), and the count of each
finding is printed (many Wine DLLs carry stored checksums that differ from their checksum).

usage: peres_check_corpus.py [--runner PROGRAM] PERES
"""
import collections
import glob
import json
import os
import sys

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peres_checks import CORPUS, Peres, in_loader_order  # noqa: E402


def resource_leaves(pe):
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for t in root.entries if root else []:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                yield t, n, lang


def mapped(pe, rva, size):
    """The section that maps [rva, rva + size) whole, as the loader maps it."""
    for s in pe.sections:
        mapped_size = s.Misc_VirtualSize or s.SizeOfRawData
        if s.VirtualAddress <= rva and rva + size <= s.VirtualAddress + mapped_size:
            return True
    return False


def confirms(pe, size, code):
    """True when pefile sees the fault the finding names."""
    if code == "PE100":
        root = pe.DIRECTORY_ENTRY_RESOURCE.entries
        return not (in_loader_order(root) and all(in_loader_order(t.directory.entries) and
                    all(in_loader_order(n.directory.entries) for n in t.directory.entries) for t in root))
    if code == "PE101":
        return any(e.name is not None and str(e.name) != str(e.name).upper()
                   for t, n, _ in resource_leaves(pe) for e in (t, n))
    if code == "PE102":
        return any(not mapped(pe, lang.data.struct.OffsetToData, lang.data.struct.Size)
                   for _, _, lang in resource_leaves(pe) if lang.data.struct.Size)
    if code == "PE103":
        spans = sorted((lang.data.struct.OffsetToData, lang.data.struct.Size) for _, _, lang in resource_leaves(pe)
                       if lang.data.struct.Size)
        return any(b[0] < a[0] + a[1] for a, b in zip(spans, spans[1:]))
    d = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
    if code == "PE104":
        return d.VirtualAddress + d.Size > size
    if code == "PE105":
        return d.VirtualAddress + d.Size != size
    if code == "PE106":
        return d.VirtualAddress % 8 != 0
    if code == "PE108":
        pictures = {n.id for t, n, _ in resource_leaves(pe) if t.id in (1, 3)}
        for t, n, lang in resource_leaves(pe):
            if t.id in (12, 14):
                data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                count = int.from_bytes(data[4:6], "little")
                if any(int.from_bytes(data[6 + 14 * i + 12:6 + 14 * i + 14], "little") not in pictures
                       for i in range(count)):
                    return True
        return False
    return False


def main():
    peres = Peres(sys.argv[1:])
    counts = collections.Counter()
    images = 0
    for machine, folder in sorted(CORPUS.items()):
        paths = sorted(glob.glob(os.path.join(folder, "*.dll")) + glob.glob(os.path.join(folder, "*.exe")))
        peres.check(len(paths) > 100, "%s holds Wine's images" % folder)
        for start in range(0, len(paths), 200):
            batch = paths[start:start + 200]
            code, out, err = peres.run("check", "--json", *batch)
            try:
                document = json.loads(out.decode("utf-8"))
            except ValueError as e:
                peres.check(False, "%s: check --json gives a document: %s %s" % (machine, e, err[:300]))
                continue
            for image in document:
                images += 1
                path = image["image"]
                if "error" in image:
                    counts["unreadable"] += 1
                    print("unreadable:", path, image["error"])
                    continue
                for finding in image["findings"]:
                    counts[finding["code"]] += 1
                    if finding["severity"] != "error":
                        continue
                    pe = pefile.PE(path)
                    peres.check(confirms(pe, os.path.getsize(path), finding["code"]),
                                "%s: pefile does not confirm %s" % (path, finding))
    print("%d images checked" % images)
    for code, count in sorted(counts.items()):
        print("%s\t%d" % (code, count))
    return peres.finish()


if __name__ == "__main__":
    sys.exit(main())
