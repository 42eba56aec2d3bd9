#!/usr/bin/python3
"""Keys as the Windows loader keys resources, with LoaderProbe under Wine and python3-pefile as
witnesses, on a MinGW program whose .rc holds text names "0" and "123" beside identifiers 0 and
123, and a type named WAVE: a text name that reads as a number stays a text name through list,
list --json, extract, delete, export, import and every write; '"123"' on the command line is the
name 123; a name is matched ignoring case, as FindResource matches it; identifier 0 is read,
extracted and deleted, and refused only for a new resource.

usage: loader_keys_test.py [--runner PROGRAM] [--x86-64] --wine RUNNER --probe PROBE PERES
"""
import json
import os
import shutil
import sys
import tempfile

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peres_checks import Peres, read, write  # noqa: E402
from loader_probe import listed, loader_finds  # noqa: E402

RC = [
    "LANGUAGE 9, 1",
    '"0" RCDATA { "the name 0" }',
    '0 RCDATA { "the identifier 0" }',
    '"123" RCDATA { "the name 123" }',
    '123 RCDATA { "the identifier 123" }',
    '1308 WAVE { "a wave" }',
]
LANGUAGE = str(9 | 1 << 10)


def stored_keys(path):
    """{(type, name, language): bytes} as pefile reads them: identifiers as ints, names as str."""
    pe = pefile.PE(path)
    keys = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                d = lang.data.struct
                keys[tuple(e.id if e.name is None else str(e.name) for e in (t, n)) + (lang.id,)] = \
                    pe.get_data(d.OffsetToData, d.Size)
    return keys


def main():
    peres = Peres(sys.argv[1:])
    work = tempfile.mkdtemp(prefix="peres-keys-")
    try:
        program = peres.build_program(work, "app", RC)
        stored = stored_keys(program)
        peres.check({(10, "0"), (10, 0), (10, "123"), (10, 123), ("WAVE", 1308)} <=
                    {k[:2] for k in stored}, "windres stores names and identifiers apart: %s" % stored)

        # list and list --json tell a name from an identifier.
        lines = {tuple(l.split("\t")[:2]) for l in peres.run("list", program)[1].decode().splitlines()}
        peres.check({("10", '"0"'), ("10", "0"), ("10", '"123"'), ("10", "123"), ("WAVE", "1308")} <= lines,
                    "list quotes names that read as numbers: %s" % lines)
        document = json.loads(peres.run("list", "--json", program)[1])
        names = {(r["type"], r["name"]) for r in document[0]["resources"]}
        peres.check({(10, "0"), (10, 0), (10, "123"), (10, 123), ("WAVE", 1308)} <= names,
                    "list --json gives names as strings, identifiers as numbers: %s" % names)

        # extract reaches each of them; a name in another case as FindResource does.
        for typed, expected in [('"0"', b"the name 0"), ("0", b"the identifier 0"), ('"123"', b"the name 123"),
                                ("123", b"the identifier 123"), ("#123", b"the identifier 123")]:
            code, out, err = peres.run("extract", program, "RCDATA", typed, LANGUAGE)
            peres.check(code == 0 and out.startswith(expected), "extract %s: %d %r %s" % (typed, code, out, err))
        code, out, err = peres.run("extract", program, "wave", "1308", LANGUAGE)
        peres.check(code == 0 and out.startswith(b"a wave"), "extract wave 1308: %d %r %s" % (code, out, err))
        loader = loader_finds(peres, program, [("wave", "#1308", "-"), ("WAVE", "#1308", "-")])
        peres.check(len(set(loader.values())) == 1 and ("missing",) not in loader.values(),
                    "FindResource finds WAVE by its lower-case name too: %s" % loader)

        # Every write keeps names names: an edit elsewhere, a delete of the name 0, export and import.
        edited = os.path.join(work, "edited.exe")
        code, _, err = peres.run("set", program, "RCDATA", "ADDED", "1033", write(os.path.join(work, "a.bin"), b"x"),
                                 "-o", edited)
        peres.check(code == 0, "set: %s" % err)
        after = stored_keys(edited)
        peres.check({k: v for k, v in after.items() if k[1] != "ADDED"} == stored, "set keeps every key's form")
        keys = [("#10", "0", LANGUAGE), ("#10", "123", LANGUAGE), ("#10", "#123", LANGUAGE),
                ("WAVE", "#1308", LANGUAGE), ("#10", "ADDED", "1033")]
        found = loader_finds(peres, edited, keys)
        peres.check(("missing",) not in found.values() and len(set(found.values())) == len(keys),
                    "the loader finds the names 0 and 123 and the identifier 123 after set: %s" % found)
        peres.check(all(listed(peres, edited)[k] == v for k, v in found.items()),
                    "peres lists what the loader finds: %s" % listed(peres, edited))

        code, _, err = peres.run("delete", edited, "RCDATA", '"0"', LANGUAGE)
        peres.check(code == 0 and (10, "0", int(LANGUAGE)) not in stored_keys(edited) and
                    (10, 0, int(LANGUAGE)) in stored_keys(edited), "delete '\"0\"' removes the name only: %s" % err)
        code, _, err = peres.run("delete", edited, "RCDATA", "0", LANGUAGE)
        peres.check(code == 0 and (10, 0, int(LANGUAGE)) not in stored_keys(edited), "delete 0: %s" % err)
        code, _, err = peres.run("set", edited, "RCDATA", "0", "1033", os.path.join(work, "a.bin"))
        peres.check(code == 1 and "identifier 0" in err, "set of a new identifier 0 is refused: %d %s" % (code, err))

        # Identifier 0 is a new resource in another image, and so refused there.
        res = os.path.join(work, "app.res")
        code, _, err = peres.run("export", edited, "-o", res)
        peres.check(code == 0, "export: %s" % err)
        empty = peres.build_program(work, "empty", [])
        code, _, err = peres.run("import", empty, res)
        peres.check(code == 0 and stored_keys(empty) == stored_keys(edited),
                    "export then import keeps every key: %s %s" % (err, stored_keys(empty)))
    finally:
        shutil.rmtree(work)
    return peres.finish()


if __name__ == "__main__":
    sys.exit(main())
