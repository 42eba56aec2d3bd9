#!/usr/bin/python3
"""Checks `peres list --names`, `--type`, `--language` and `-l` against python3-pefile on the Wine
corpus: --names prints the standard type names, the filters keep exactly pefile's entries of those
types and that language, and -l describes each entry as its bytes, read here by hand, say.

usage: list_options_test.py [--runner PROGRAM] PERES [FILE...]     (no files: the Wine corpus)
"""
import multiprocessing
import os
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import corpus_test

NAMES = {1: "CURSOR", 2: "BITMAP", 3: "ICON", 4: "MENU", 5: "DIALOG", 6: "STRING", 7: "FONTDIR", 8: "FONT",
         9: "ACCELERATOR", 10: "RCDATA", 11: "MESSAGETABLE", 12: "GROUP_CURSOR", 14: "GROUP_ICON", 16: "VERSION",
         17: "DLGINCLUDE", 19: "PLUGPLAY", 20: "VXD", 21: "ANICURSOR", 22: "ANIICON", 23: "HTML", 24: "MANIFEST"}


def run_list(peres, options, paths):
    """{path: [line fields]} from one peres run over several images."""
    run = subprocess.run(peres + ["list"] + options + paths, capture_output=True)
    result, current = {p: [] for p in paths}, paths[0]
    for line in run.stdout.split(b"\n"):
        if line.startswith(b"# ") and len(paths) > 1:
            current = line[2:].decode()
        elif line:
            result[current].append(line.split(b"\t"))
    return run.returncode, result


def picture(data):
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        width, height = struct.unpack(">II", data[16:24])
        return f"{width}x{height} PNG"
    width, height, _, bits = struct.unpack("<iiHH", data[4:16])
    return f"{width}x{height // 2} {bits}-bit"


def bitmap(data):
    if struct.unpack("<I", data[:4])[0] == 12:
        width, height, _, bits = struct.unpack("<HHHH", data[4:12])
    else:
        width, height, _, bits = struct.unpack("<iiHH", data[4:16])
    return f"{width}x{abs(height)} {bits}-bit"


def version(data):
    value_length = struct.unpack("<H", data[2:4])[0]
    if value_length != 52:
        return "no fixed info"
    at = 6 + len("VS_VERSION_INFO\0".encode("utf-16-le"))
    at = (at + 3) & ~3
    signature, _, ms, ls = struct.unpack("<IIII", data[at:at + 16])
    return f"FileVersion {ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}" if signature == 0xFEEF04BD else None


def manifest(data):
    for element in ElementTree.fromstring(data).iter():
        if element.tag.endswith("}requestedExecutionLevel") and "level" in element.attrib:
            return "level " + element.attrib["level"]
    return "no execution level"


def description(type_id, name, data):
    """What -l must say, or None when these bytes are not what the type says (any "unreadable: ..." then)."""
    try:
        if type_id == 1:
            x, y = struct.unpack("<HH", data[:4])
            return f"{picture(data[4:])}, hotspot {x},{y}"
        if type_id == 2:
            return bitmap(data)
        if type_id == 3:
            return picture(data)
        if type_id == 6:
            first = (int(name) - 1) * 16
            return f"strings {first}-{first + 15}"
        if type_id in (12, 14):
            count = struct.unpack("<H", data[4:6])[0]
            noun = "cursor" if type_id == 12 else "icon"
            return f"{count} {noun}" + ("" if count == 1 else "s")
        if type_id == 16:
            return version(data)
        if type_id == 24:
            return manifest(data)
    except (struct.error, ElementTree.ParseError, ValueError):
        return None
    return ""


def expected_entries(path):
    """[(type, name, language, bytes)] as pefile reads them, or None when it refuses the file."""
    import pefile
    lines = corpus_test.pefile_lines(path)
    if lines is None:
        return None
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    blobs = []
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                d = lang.data.struct
                blobs.append(pe.get_data(d.OffsetToData, d.Size))
    return [(fields[0], fields[1], fields[2], blob) for fields, blob in zip((l.split(b"\t") for l in lines), blobs)]


def check(job):
    peres, paths = job
    failures, checked = [], 0
    expected = {p: expected_entries(p) for p in paths}
    paths = [p for p in paths if expected[p]]
    if not paths:
        return failures, checked
    _, named = run_list(peres, ["--names"], paths)
    _, described = run_list(peres, ["-l"], paths)
    for path in paths:
        entries = expected[path]
        want = [[NAMES.get(int(t), t.decode()).encode() if t.isdigit() else t, n, l] for t, n, l, _ in entries]
        if [f[:3] for f in named[path]] != want:
            failures.append(f"{path}: --names lists {[f[:3] for f in named[path]][:3]}..., expected {want[:3]}...")
        got = described[path]
        if len(got) != len(entries):
            failures.append(f"{path}: -l lists {len(got)} entries, {len(entries)} expected")
            continue
        for (t, n, l, blob), fields in zip(entries, got):
            want_text = description(int(t), n.decode(), blob) if t.isdigit() else ""
            text = fields[5].decode() if len(fields) == 6 else None
            ok = text is not None and (text.startswith("unreadable: ") if want_text is None else text == want_text)
            checked += 1
            if not ok:
                failures.append(f"{path} {t.decode()}/{n.decode()}/{l.decode()}: -l says {text!r}, expected {want_text!r}")
    # Filters, one image at a time: two of its types (one by name, one by number) and one of its languages.
    for path in paths:
        entries = expected[path]
        types = sorted({t for t, _, _, _ in entries})
        chosen = types[:1] + types[-1:] if len(types) > 1 else types
        typed = [NAMES[int(t)].lower() if t.isdigit() and int(t) in NAMES and i == 0 else t.decode()
                 for i, t in enumerate(chosen)]
        language = entries[-1][2]
        options = sum((["--type", t] for t in typed), []) + ["--language", language.decode()]
        code, filtered = run_list(peres, options, [path])
        want = [[t, n, l] for t, n, l, _ in entries if t in chosen and l == language]
        if code != 0 or [f[:3] for f in filtered[path]] != want:
            failures.append(f"{path}: list {' '.join(options)} gives {[f[:3] for f in filtered[path]]}, expected {want}")
        checked += 1
    return failures, checked


def main():
    args = sys.argv[1:]
    runner = []
    if args[:1] == ["--runner"]:
        runner, args = [args[1]], args[2:]
    peres = runner + [args[0]]
    files = args[1:] or corpus_test.corpus()
    batches = [files[i:i + 8] for i in range(0, len(files), 8)]
    with multiprocessing.Pool(min(os.cpu_count(), 6)) as pool:
        results = pool.map(check, [(peres, b) for b in batches])
    failures = [f for r in results for f in r[0]]
    for failure in failures[:40]:
        print("FAIL:", failure)
    checked = sum(r[1] for r in results)
    print(f"{checked} entries and filters checked, {len(failures)} failures")
    return 1 if failures or not checked else 0


if __name__ == "__main__":
    sys.exit(main())
