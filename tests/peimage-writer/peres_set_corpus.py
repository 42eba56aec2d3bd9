#!/usr/bin/python3
"""`peres set` of a 1 MB entry into every PE32 file of Debian's 32-bit Wine and every PE32+ file of its
64-bit Wine: each must succeed, and python3-pefile must find the entry with its bytes and a correct
CheckSum in what was written, in the form that was read.

usage: peres_set_corpus.py PERES
"""
import glob
import multiprocessing
import os
import subprocess
import sys
import tempfile

import pefile

CORPORA = ["/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"]


def check(job):
    peres, source, entry, work = job
    out = os.path.join(work, os.path.basename(source) + ".out")
    done = subprocess.run([peres, "set", source, "10", "BIG", "1046", entry, "-o", out], capture_output=True)
    if done.returncode != 0:
        return "%s: peres set failed: %s" % (source, done.stderr.decode("latin-1").strip())
    try:
        magic = pefile.PE(source, fast_load=True).OPTIONAL_HEADER.Magic
        pe = pefile.PE(out, fast_load=True)
        if pe.OPTIONAL_HEADER.Magic != magic:
            return "%s: the optional header's Magic changed" % source
        pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
        found = None
        for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if t.id == 10:
                for n in t.directory.entries:
                    if n.name is not None and str(n.name) == "BIG":
                        d = n.directory.entries[0].data.struct
                        found = pe.get_data(d.OffsetToData, d.Size)
        with open(entry, "rb") as f:
            if found != f.read():
                return source + ": the entry is not there"
        if pe.OPTIONAL_HEADER.CheckSum != pe.generate_checksum():
            return source + ": wrong CheckSum"
    except pefile.PEFormatError as e:
        return "%s: pefile refuses the output: %s" % (source, e)
    finally:
        os.remove(out)
    return None


def main():
    peres = sys.argv[1]
    files = {}
    for corpus in CORPORA:
        for path in sorted(glob.glob(corpus + "/*")):
            with open(path, "rb") as f:
                if f.read(2) == b"MZ":
                    files.setdefault(corpus, []).append(path)
    missing = [corpus for corpus in CORPORA if corpus not in files]
    if missing:
        print("no Wine corpus at", ", ".join(missing))
        return 1
    everything = [path for corpus in CORPORA for path in files[corpus]]
    with tempfile.TemporaryDirectory(prefix="peres-set-corpus-") as work:
        entry = os.path.join(work, "entry.bin")
        with open(entry, "wb") as f:
            f.write(os.urandom(1 << 20))
        with multiprocessing.Pool(8) as pool:
            failures = [r for r in pool.map(check, [(peres, p, entry, work) for p in everything]) if r]
    for failure in failures:
        print("FAIL:", failure)
    for corpus in CORPORA:
        print("%s: %d files, %d failures" % (corpus, len(files[corpus]),
                                            sum(1 for f in failures if f.startswith(corpus + "/"))))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
