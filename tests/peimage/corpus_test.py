#!/usr/bin/python3
"""Checks `peres list --crc32` against python3-pefile on the PE32 files of Debian's 32-bit Wine and the
PE32+ files of its 64-bit Wine: every resource of every file pefile accepts must agree in type, name,
language, size, code page and CRC-32, and peres must refuse none.

usage: corpus_test.py [--runner PROGRAM] PERES [FILE...]     (no files: the Wine corpus)
--runner runs PERES through PROGRAM (scripts/wine-exec.sh for peres.exe).
"""
import multiprocessing
import os
import subprocess
import sys
import zlib

import pefile

# Debian 12 ships Wine's PE DLLs and programs in libwine (wine32 and wine64 bring them in).
CORPORA = {"/i386-windows/": "libwine:i386", "/x86_64-windows/": "libwine:amd64"}
MAGICS = (0x10B, 0x20B)


def corpus():
    listed = subprocess.run(["dpkg", "-L"] + list(CORPORA.values()), capture_output=True, text=True).stdout.split("\n")
    files = []
    for path in sorted(set(listed)):
        if any(folder in path for folder in CORPORA) and os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as f:
                if f.read(2) == b"MZ":
                    files.append(path)
    return files


def key_text(entry):
    """A key as the reader holds it: identifiers in decimal, names in Windows-1252, cut at NUL."""
    if entry.name is None:
        return str(entry.struct.Name - (1 << 32) if entry.struct.Name & 0x80000000 else entry.struct.Name).encode()
    text = entry.name.decode()
    return text.encode("cp1252", errors="replace").split(b"\0")[0]


def pefile_lines(path):
    """The expected lines, or None when pefile refuses the file."""
    try:
        pe = pefile.PE(path, fast_load=True)
        pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    except pefile.PEFormatError:
        return None
    if pe.OPTIONAL_HEADER.Magic not in MAGICS:
        return None
    lines = []
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for type_entry in root.entries if root else []:
        for name_entry in type_entry.directory.entries if hasattr(type_entry, "directory") else []:
            for lang_entry in name_entry.directory.entries if hasattr(name_entry, "directory") else []:
                data = lang_entry.data.struct
                blob = pe.get_data(data.OffsetToData, data.Size)
                language = lang_entry.struct.Name
                language = language - (1 << 32) if language & 0x80000000 else language
                lines.append(b"\t".join([key_text(type_entry), key_text(name_entry), str(language).encode(),
                                         str(len(blob)).encode(), str(data.CodePage).encode(),
                                         b"%08x" % (zlib.crc32(blob) & 0xFFFFFFFF)]))
    return lines


def peres_lines(peres, paths):
    """{path: lines or an error text} from one peres run over several images."""
    run = subprocess.run(peres + ["list", "--crc32"] + paths, capture_output=True)
    result, current = {}, None
    for line in run.stdout.split(b"\n"):
        if line.startswith(b"# "):
            current = line[2:].decode()
            result[current] = []
        elif line:
            if len(paths) == 1 and current is None:
                current = paths[0]
                result[current] = []
            result[current].append(line)
    for line in run.stderr.decode(errors="replace").splitlines():
        for path in paths:
            if line.startswith("peres: " + path + ": "):
                result[path] = line
    if len(paths) == 1 and run.returncode == 0:
        result.setdefault(paths[0], [])
    return result


def check(job):
    peres, paths = job
    ours = peres_lines(peres, paths)
    report = []
    for path in paths:
        expected = pefile_lines(path)
        if expected is None:
            report.append((path, "skipped", 0, None))
            continue
        got = ours.get(path, "peres gave no output")
        if isinstance(got, str):
            report.append((path, "failed", len(expected), got))
        elif got != expected:
            diff = next((f"{e!r} != {g!r}" for e, g in zip(expected, got) if e != g),
                        f"{len(expected)} resources expected, {len(got)} listed")
            report.append((path, "failed", len(expected), diff))
        else:
            report.append((path, "agreed", len(expected), None))
    return report


def main():
    args = sys.argv[1:]
    runner = []
    if args[:1] == ["--runner"]:
        runner, args = [args[1]], args[2:]
    peres = runner + [args[0]]
    files = args[1:] or corpus()
    batches = [files[i:i + 8] for i in range(0, len(files), 8)]
    with multiprocessing.Pool(os.cpu_count()) as pool:
        results = [r for batch in pool.imap_unordered(check, [(peres, b) for b in batches]) for r in batch]
    failed = [r for r in results if r[1] == "failed"]
    for path, _, _, why in sorted(failed):
        print(f"DISAGREE {path}: {why}")
    def folder_of(path):
        return next((f.strip("/") for f in CORPORA if f in path), "given files")
    for folder in sorted({folder_of(r[0]) for r in results}):
        group = [r for r in results if folder_of(r[0]) == folder]
        agreed = [r for r in group if r[1] == "agreed"]
        print(f"{folder}: {len(group)} files: {len(agreed)} agree ({sum(1 for r in agreed if r[2] > 0)} with "
              f"resources, {sum(r[2] for r in agreed)} resources), {sum(r[1] == 'failed' for r in group)} disagree, "
              f"{sum(r[1] == 'skipped' for r in group)} refused by pefile")
    agreed = [r for r in results if r[1] == "agreed"]
    missing = [] if args[1:] else [f for f in CORPORA if not any(folder_of(p) == f.strip("/") for p in files)]
    for folder in missing:
        print(f"no files in {folder}: is {CORPORA[folder]} installed?")
    return 1 if failed or missing or not agreed else 0


if __name__ == "__main__":
    sys.exit(main())
