#!/usr/bin/python3
"""`peres export` and `peres list --json` over every image of Debian's Wine, PE32 and PE32+: each
exported .res holds exactly the image's entries as python3-pefile reads them (keys, languages,
bytes, in order), windres reads it back to a script and to a .res with the same entries, and
`list --json` gives the same entries as `list --crc32`.

usage: resfile_corpus_test.py PERES [FILE...]     (no files: the Wine corpus)
"""
import glob
import json
import multiprocessing
import os
import subprocess
import sys
import tempfile

import resfile

CORPORA = ["/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"]


def corpus():
    files = []
    for folder in CORPORA:
        for path in sorted(glob.glob(folder + "/*")):
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    if f.read(2) == b"MZ":
                        files.append(path)
    return files


def text(key):
    return str(key).encode() if isinstance(key, int) else key.encode()


def json_lines(document):
    """{path: tab-separated lines as list --crc32 prints them, or the error}."""
    result = {}
    for image in document:
        if "error" in image:
            result[image["image"]] = image["error"]
            continue
        result[image["image"]] = [b"\t".join([text(r["type"]), text(r["name"]), b"%d" % r["language"], b"%d" % r["size"],
                                              b"%d" % r["codepage"], r["crc32"].encode()])
                                  for r in image["resources"]]
    return result


def tsv_lines(output, paths, ok):
    result, current = {}, paths[0] if len(paths) == 1 else None
    if current and ok:
        result[current] = []
    for line in output.split(b"\n"):
        if line.startswith(b"# ") and len(paths) > 1:
            current = line[2:].decode()
            result[current] = []
        elif line:
            result[current].append(line)
    return result


def check_listing(peres, paths):
    listed = subprocess.run([peres, "list", "--json"] + paths, capture_output=True)
    tsv = subprocess.run([peres, "list", "--crc32"] + paths, capture_output=True)
    problems = []
    try:
        from_json = json_lines(json.loads(listed.stdout))
    except ValueError as e:
        return ["list --json of %s is not JSON: %s" % (" ".join(paths), e)]
    if listed.returncode != tsv.returncode:
        problems.append("list --json exits %d, list --crc32 %d" % (listed.returncode, tsv.returncode))
    from_tsv = tsv_lines(tsv.stdout, paths, tsv.returncode == 0)
    for path in paths:
        got = from_json.get(path)
        if isinstance(got, str):  # an error, which list --crc32 must have met too
            if path in from_tsv or path.encode() not in tsv.stderr:
                problems.append("%s: only list --json fails: %s" % (path, got))
        elif got != from_tsv.get(path):
            problems.append("%s: list --json and list --crc32 disagree" % path)
    return problems


def check_export(peres, path, work):
    """(problems, resources) of the export of one image."""
    out = os.path.join(work, path.strip("/").replace("/", "_") + ".res")  # both corpora have user32.dll
    done = subprocess.run([peres, "export", path, "-o", out], capture_output=True)
    if done.returncode != 0:
        return ["%s: export failed: %s" % (path, done.stderr.decode(errors="replace").strip())], 0
    problems, count = [], 0
    try:
        with open(out, "rb") as f:
            ours = resfile.parse_res(f.read())
        expected, _ = resfile.pefile_resources(path)
        count = len(expected)
        if [e[:3] + (e[4],) for e in ours] != expected:
            problems.append("%s: the .res entries are not the image's" % path)
        if ours:
            why = resfile.windres_reads(out)
            if why:
                problems.append("%s: windres cannot read the .res: %s" % (path, why))
            again = out + ".windres.res"
            done = subprocess.run([resfile.WINDRES, "-i", out, "-O", "res", "-o", again], capture_output=True)
            if done.returncode != 0:
                problems.append("%s: windres cannot rewrite the .res: %s" % (path, done.stderr.decode(errors="replace")))
            else:
                # windres re-encodes what it understands (version information, for one): the keys,
                # languages and flags are what it must keep.
                with open(again, "rb") as f:
                    if sorted(map(repr, (e[:4] for e in resfile.parse_res(f.read())))) != \
                            sorted(map(repr, (e[:4] for e in ours))):
                        problems.append("%s: windres reads other entries from the .res" % path)
                os.remove(again)
    except resfile.Malformed as e:
        problems.append("%s: the .res is malformed: %s" % (path, e))
    finally:
        os.remove(out)
    return problems, count


def check(job):
    peres, paths, work = job
    problems = check_listing(peres, paths)
    with_resources = 0
    for path in paths:
        found, count = check_export(peres, path, work)
        with_resources += count > 0
        problems += found
    return with_resources, problems


def main():
    peres, files = sys.argv[1], sys.argv[2:] or corpus()
    with tempfile.TemporaryDirectory(prefix="peres-resfile-corpus-") as work:
        batches = [(peres, files[i:i + 8], work) for i in range(0, len(files), 8)]
        with multiprocessing.Pool(os.cpu_count()) as pool:
            results = pool.map(check, batches)
    problems = [p for _, found in results for p in found]
    for problem in problems:
        print("FAIL:", problem)
    with_resources = sum(r[0] for r in results)
    print("%d files exported (%d with resources), %d problems" % (len(files), with_resources, len(problems)))
    return 1 if problems or with_resources == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
