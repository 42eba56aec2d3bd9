#!/usr/bin/python3
"""Every read command's --json against its text output on the Wine corpus, each document parsed by
Python's json module: version, string, strings, manifest, info, get-icon --list and list (with its
filters) say the same as their text form, and a failure is still one JSON document, {"error": ...}, with exit 1.

usage: json_output_test.py [--runner PROGRAM] PERES [FILE...]     (no files: the Wine corpus)
"""
import json
import multiprocessing
import os
import subprocess
import sys
import tempfile

import corpus_test


def run(peres, *args):
    done = subprocess.run(peres + [str(a) for a in args], capture_output=True)
    return done.returncode, done.stdout


def document(peres, failures, what, *args):
    """(exit code, the parsed document), a failure noted when the output is not one JSON document."""
    code, out = run(peres, *args)
    try:
        return code, json.loads(out)
    except ValueError as e:
        failures.append(f"{what}: not JSON ({e}): {out[:200]!r}")
        return code, None


def escaped(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def check_version(peres, path, failures):
    code, text = run(peres, "version", path)
    jcode, doc = document(peres, failures, path + " version --json", "version", "--json", path)
    if doc is None:
        return
    if code != 0:
        if jcode != 1 or list(doc) != ["error"]:
            failures.append(f"{path}: version fails but --json gives {jcode} {doc}")
        return
    lines = [f"Language\t0x{doc['language']:04x}"]
    if doc["fixed"] is not None:
        lines += [f"FileVersion\t{doc['fixed']['fileVersion']}", f"ProductVersion\t{doc['fixed']['productVersion']}"]
        if doc["fixed"]["signature"] != 0xFEEF04BD:
            failures.append(f"{path}: version --json signature {doc['fixed']['signature']:#x}")
    if doc["tables"]:
        lines += [escaped(s["key"]) + "\t" + escaped(s["value"]) for s in doc["tables"][0]["strings"]]
    lines += [f"Translation\t0x{t['language']:04x} 0x{t['codepage']:04x}" for t in doc["translations"]]
    if jcode != 0 or lines != text.decode("utf-8", "replace").splitlines():
        failures.append(f"{path}: version --json says {lines[:4]}..., the text {text[:200]!r}")


def check_strings(peres, path, failures):
    code, text = run(peres, "strings", path)
    jcode, doc = document(peres, failures, path + " strings --json", "strings", "--json", path)
    if doc is None:
        return
    if code != 0:
        if jcode != 1 or list(doc) != ["error"]:
            failures.append(f"{path}: strings fails but --json gives {jcode} {doc}")
        return
    lines = [f"{s['id']}\t{s['language']}\t{escaped(s['text'])}" for s in doc["strings"]]
    if jcode != 0 or lines != text.decode("utf-8").splitlines():
        failures.append(f"{path}: strings --json differs from its text")
    # The string each ID gives: as the text command prints it, and as the strings listed.
    for s in doc["strings"][:3]:
        code, one = run(peres, "string", path, s["id"], "--language", s["language"])
        jcode, single = document(peres, failures, path + " string --json", "string", "--json", path, s["id"],
                                 "--language", s["language"])
        want = {"image": path, "id": s["id"], "language": s["language"], "text": s["text"]}
        if code != 0 or jcode != 0 or single != want or one.decode("utf-8") != s["text"] + "\n":
            failures.append(f"{path}: string {s['id']} --json gives {single}, expected {want}")


def check_manifest(peres, path, failures):
    code, text = run(peres, "manifest", path)
    jcode, doc = document(peres, failures, path + " manifest --json", "manifest", "--json", path)
    if doc is None:
        return
    if code != 0:
        if jcode != 1 or list(doc) != ["error"]:
            failures.append(f"{path}: manifest fails but --json gives {jcode} {doc}")
        return
    _, listed = run(peres, "list", "-l", "--type", "manifest", "--language", doc["language"], path)
    described = [l.split(b"\t") for l in listed.splitlines()]
    described = [l[5].decode() for l in described if l[1].decode() == str(doc["name"])]
    level = "no execution level" if doc["executionLevel"] is None else "level " + doc["executionLevel"]
    if jcode != 0 or doc["text"] != text.decode("utf-8", "replace") or described != [level]:
        failures.append(f"{path}: manifest --json gives {doc['name']}/{doc['language']} {level}, list -l {described}")


def check_list(peres, path, failures):
    _, text = run(peres, "list", "--crc32", "--type", "3", "--type", "VERSION", path)
    jcode, doc = document(peres, failures, path + " list --json", "list", "--json", "--type", "3", "--type", "VERSION",
                          path)
    if doc is None:
        return
    lines = ["\t".join([str(r["type"]), str(r["name"]), str(r["language"]), str(r["size"]), str(r["codepage"]),
                        r["crc32"]]) for r in doc[0].get("resources", [])]
    if jcode != 0 or lines != text.decode("utf-8").splitlines():
        failures.append(f"{path}: list --json --type differs from its text")


def check_info(peres, path, failures):
    code, text = run(peres, "info", path)
    jcode, doc = document(peres, failures, path + " info --json", "info", "--json", path)
    if doc is None or code != 0:
        return
    # Every header field line of the text holds the value the document gives.
    fields = {**doc["fileHeader"], **doc["optionalHeader"]}
    for line in text.decode().splitlines():
        words = line.split()
        if line.startswith("  ") and len(words) >= 2 and words[0] in fields and words[0] != "e_lfanew":
            value = int(words[1], 16) if words[1].startswith("0x") else int(words[1])
            if value != fields[words[0]]:
                failures.append(f"{path}: info says {words[0]} {words[1]}, --json {fields[words[0]]}")
    summary = [f"Table gap  {doc['tableGap']} bytes",
               f"Overlay    {doc['overlay']['size']} bytes from 0x{doc['overlay']['offset']:X}",
               f"Resources  {doc['resources']} entries", f"Checksum   stored 0x{doc['checksum']['stored']:08X}"]
    sections = [l for l in text.decode().splitlines() if l[:3].strip().isdigit() and len(l.split()) == 7]
    if jcode != 0 or any(l not in text.decode().splitlines() for l in summary) or \
            [l.split()[1] for l in sections] != [s["name"] for s in doc["sections"]] or \
            len(doc["dataDirectories"]) != doc["optionalHeader"]["NumberOfRvaAndSizes"]:
        failures.append(f"{path}: info --json disagrees with info: {summary}")


def check_icon_list(peres, path, failures):
    code, text = run(peres, "get-icon", "--list", path)
    jcode, doc = document(peres, failures, path + " get-icon --list --json", "get-icon", "--list", "--json", path)
    if doc is None:
        return
    if code != 0:
        if jcode != 1 or list(doc) != ["error"]:
            failures.append(f"{path}: get-icon --list fails but --json gives {jcode} {doc}")
        return
    fields = ["id", "width", "height", "colorCount", "planes", "bitCount", "bytesInRes"]
    lines = ["\t".join(str(e[f]) for f in fields) for e in doc["entries"]]
    _, listed = document(peres, failures, path + " list --json", "list", "--json", "--type", "ICON", path)
    sizes = {r["name"]: r["size"] for r in listed[0]["resources"] if r["language"] == doc["language"]}
    if jcode != 0 or lines != text.decode().splitlines() or \
            any(sizes.get(e["id"]) != e["bytesInRes"] for e in doc["entries"]):
        failures.append(f"{path}: get-icon --list --json {lines[:2]} disagrees with its text or the icons listed")


def check(job):
    peres, paths = job
    failures = []
    for path in paths:
        check_version(peres, path, failures)
        check_strings(peres, path, failures)
        check_manifest(peres, path, failures)
        check_list(peres, path, failures)
        check_info(peres, path, failures)
        check_icon_list(peres, path, failures)
    return failures


def check_errors(peres):
    """A file that is no image: each command's document is {"error": ...} and the exit code 1."""
    failures = []
    with tempfile.NamedTemporaryFile(suffix=".exe") as bad:
        bad.write(b"MZ not an image")
        bad.flush()
        for command in (["version"], ["strings"], ["string", bad.name, "1"], ["manifest"], ["info"],
                        ["get-icon", bad.name, "--list"]):
            args = command + ([] if len(command) > 1 else [bad.name]) + ["--json"]
            code, doc = document(peres, failures, " ".join(command) + " of a bad file", *args)
            if doc is not None and (code != 1 or list(doc) != ["error"] or bad.name not in doc["error"]):
                failures.append(f"{' '.join(command)} --json of a bad file: exit {code}, {doc}")
    return failures


def main():
    args = sys.argv[1:]
    runner = []
    if args[:1] == ["--runner"]:
        runner, args = [args[1]], args[2:]
    peres = runner + [args[0]]
    files = args[1:] or [f for f in corpus_test.corpus() if "/i386-windows/" in f]
    batches = [files[i:i + 8] for i in range(0, len(files), 8)]
    with multiprocessing.Pool(min(os.cpu_count(), 6)) as pool:
        failures = [f for r in pool.map(check, [(peres, b) for b in batches]) for f in r]
    failures += check_errors(peres)
    for failure in failures[:40]:
        print("FAIL:", failure)
    print(f"{len(files)} images, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
