#!/usr/bin/python3
"""`peres extract IMAGE --all -d DIR` against python3-pefile: index.tsv holds exactly the entries pefile
reads (as `list --crc32` prints them) and one file per entry, whose bytes are the entry's own, or the
same after the stated conversion: a .bmp is the DIB after a 14-byte file header pointing at its pixels,
a .ico or .cur holds the group's pictures (a cursor's hotspot in its entry), a .txt the block's strings.
A DIR that is not empty is refused. With --wine and --probe, every .ico written loads with
LoadImage(IMAGE_ICON, LR_LOADFROMFILE) under Wine (tests/peimage/win32/LoadIconFiles.cpp).

usage: extract_all_test.py [--runner PROGRAM] [--wine RUNNER --probe PROBE] PERES [FILE...]
       (default: shell32.dll and user32.dll)
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

import pefile

import corpus_test

WINE = "/usr/lib/i386-linux-gnu/wine/i386-windows"


def entries(path):
    """{(type, name, language): bytes} with keys as list prints them."""
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    found = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                d = lang.data.struct
                key = (corpus_test.key_text(t).decode(), corpus_test.key_text(n).decode(), str(lang.struct.Name))
                found[key] = pe.get_data(d.OffsetToData, d.Size)
    return found


def pictures(data, kind):
    """[(entry fields, picture bytes)] of a .ico (kind 1) or .cur (kind 2) file."""
    reserved, file_kind, count = struct.unpack("<HHH", data[:6])
    assert reserved == 0 and file_kind == kind, (reserved, file_kind)
    result = []
    for i in range(count):
        fields = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        result.append((fields, data[fields[7]:fields[7] + fields[6]]))
    return result


def group_ids(group):
    count = struct.unpack("<H", group[4:6])[0]
    return [struct.unpack("<H", group[6 + 14 * i + 12:6 + 14 * i + 14])[0] for i in range(count)]


def strings_of(block, first):
    lines, at = [], 0
    for slot in range(16):
        length = struct.unpack("<H", block[at:at + 2])[0]
        text = block[at + 2:at + 2 + 2 * length].decode("utf-16-le", "surrogatepass")
        at += 2 + 2 * length
        if length:
            escaped = text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")
            lines.append(f"{first + slot}\t{escaped}")
    return lines


def check_icons_load(wine, folder, count, failures):
    """The probe loads `count` .ico files under `folder`, all there are, and none fails."""
    done = subprocess.run(wine + ["Z:" + folder.replace("/", "\\")], capture_output=True)
    output = (done.stdout + done.stderr).decode("utf-8", "replace")
    loaded = re.search(r"^(\d+) icon files load", output, re.M)
    if done.returncode != 0 or not loaded or int(loaded.group(1)) != count:
        failures.append(f"{folder}: LoadImage does not load all {count} .ico files (exit {done.returncode}): "
                        f"{output[-2000:]}")
    else:
        print(f"{folder}: LoadImage loads all {count} .ico files")


def check_image(peres, image, work, failures, wine):
    folder = os.path.join(work, os.path.basename(image))
    done = subprocess.run(peres + ["extract", image, "--all", "-d", folder], capture_output=True)
    if done.returncode != 0:
        failures.append(f"{image}: extract --all exits {done.returncode}: {done.stderr[-300:]!r}")
        return
    expected = entries(image)
    with open(os.path.join(folder, "index.tsv"), "rb") as f:
        index = [line.split(b"\t") for line in f.read().splitlines()]
    listed = [b"\t".join(fields[:6]) for fields in index]
    if listed != corpus_test.pefile_lines(image):
        failures.append(f"{image}: index.tsv is not the list --crc32 lines pefile gives")
    paths = [fields[6].decode() for fields in index]
    if len(set(paths)) != len(paths):
        failures.append(f"{image}: two entries share a file")
    kinds = set()
    for fields, path in zip(index, paths):
        key = tuple(f.decode() for f in fields[:3])
        blob = expected.get(key)
        with open(os.path.join(folder, path), "rb") as f:
            data = f.read()
        ext = os.path.splitext(path)[1]
        kinds.add(ext)
        if ext == ".bmp":
            offset = struct.unpack("<I", data[10:14])[0]
            ok = data[:2] == b"BM" and data[14:] == blob and struct.unpack("<I", data[2:6])[0] == len(data) and \
                14 + struct.unpack("<I", blob[:4])[0] <= offset < len(data)
        elif ext in (".ico", ".cur"):
            picture_type = "3" if ext == ".ico" else "1"
            ids = group_ids(blob)
            got = pictures(data, 1 if ext == ".ico" else 2)
            want = [expected.get((picture_type, str(i), key[2])) for i in ids]
            if ext == ".cur":
                got = [(f, struct.pack("<HH", f[4], f[5]) + p) for f, p in got]
            ok = [p for _, p in got] == want
        elif ext == ".txt":
            first = (int(key[1]) - 1) * 16
            ok = data.decode("utf-8").splitlines() == strings_of(blob, first)
        else:
            ok = data == blob
        if not ok:
            failures.append(f"{image}: {path} does not hold {'/'.join(key)}")
    print(f"{image}: {len(index)} files, kinds {sorted(kinds)}")
    if wine:
        check_icons_load(wine, folder, sum(path.endswith(".ico") for path in paths), failures)
    again = subprocess.run(peres + ["extract", image, "--all", "-d", folder], capture_output=True)
    # The Wine runner hands stderr on through stdout.
    if again.returncode != 1 or folder.encode() not in again.stderr + again.stdout:
        failures.append(f"{image}: extract --all into a full folder exits {again.returncode}: {again.stderr!r}")


def main():
    args = sys.argv[1:]
    options = {}
    while args[:1] in (["--runner"], ["--wine"], ["--probe"]):
        options[args[0]], args = args[1], args[2:]
    peres = ([options["--runner"]] if "--runner" in options else []) + [args[0]]
    wine = [options["--wine"], options["--probe"]] if "--probe" in options else None
    images = args[1:] or [os.path.join(WINE, "shell32.dll"), os.path.join(WINE, "user32.dll")]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for image in images:
            check_image(peres, image, work, failures, wine)
    for failure in failures[:40]:
        print("FAIL:", failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
