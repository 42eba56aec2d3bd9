#!/usr/bin/python3
"""Languages as the Windows loader picks them for an en-US user, with LoaderProbe under Wine
(LoadStringW, FindResourceW, GetFileVersionInfoW) as the witness: on MinGW programs whose string
tables and version resources are held in several languages, `string`, `version`, `set-string` and
`set-version` without --language read and edit what Windows reads; `version` names the language
first; `set-version --language L` adds L's string table to the existing version resource.

usage: loader_languages_test.py [--runner PROGRAM] [--x86-64] --wine RUNNER --probe PROBE PERES
"""
import os
import shutil
import sys
import tempfile

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peres_checks import Peres  # noqa: E402


def language(code):
    return "LANGUAGE %d, %d" % (code & 0x3FF, code >> 10)


def string_tables(codes):
    return sum(([language(c), 'STRINGTABLE { 1, "text of %d" }' % c] for c in codes), [])


def version_resources(codes):
    lines = []
    for c in codes:
        lines += [language(c), "1 VERSIONINFO", "FILEVERSION 1,2,3,4", "BEGIN", ' BLOCK "StringFileInfo"', " BEGIN",
                  '  BLOCK "%04x04b0"' % c, "  BEGIN", '   VALUE "FileDescription", "description %d"' % c, "  END",
                  " END", ' BLOCK "VarFileInfo"', " BEGIN", '  VALUE "Translation", 0x%x, 1200' % c, " END", "END"]
    return lines


def probe(peres, *args):
    code, out = peres.run_windows(peres.probe, *args)
    peres.check(code == 0, "the probe %s: %s" % (args, out))
    return out.strip().splitlines()


def main():
    peres = Peres(sys.argv[1:])
    work = tempfile.mkdtemp(prefix="peres-languages-")
    try:
        # The order the loader takes languages in, each set against LoadString.
        for codes in ([1025, 1031, 1033], [0, 1033], [9, 2057], [2057, 1031], [1, 1031, 9], [3082, 2057, 1033]):
            name = "strings_" + "_".join(map(str, codes))
            program = peres.build_program(work, name, string_tables(codes))
            loaded = probe(peres, "string", "Z:" + program, "1")
            code, out, err = peres.run("string", program, "1")
            # Under Wine the program's messages come through standard output too.
            printed = [l for l in out.decode().splitlines() if not l.startswith("peres: ")]
            peres.check(code == 0 and printed == loaded,
                        "%s: string 1 is what LoadString reads: %r, %r" % (codes, out, loaded))
            chosen = loaded[0].split()[-1] if loaded else "?"
            peres.check(("of language " + chosen) in err, "%s: string names its language: %s" % (codes, err))

        rc = string_tables([1025, 1031, 1033]) + version_resources([1031, 1033])
        program = peres.build_program(work, "app", rc)

        # version: the resource GetFileVersionInfo reads, its language first.
        windows = probe(peres, "version", "Z:" + program)
        code, out, err = peres.run("version", program)
        lines = out.decode().splitlines()
        peres.check(code == 0 and lines[0] == "Language\t0x0409", "version names its language first: %s" % lines)
        peres.check([l for l in lines if l.startswith(("FileDescription", "Translation"))] ==
                    sorted(windows, key=lambda l: not l.startswith("FileDescription")),
                    "version reads what GetFileVersionInfo reads: %s, %s" % (lines, windows))
        code, out, _ = peres.run("version", program, "--language", "1031")
        peres.check(code == 0 and out.decode().startswith("Language\t0x0407") and
                    "FileDescription\tdescription 1031" in out.decode(), "version --language 1031: %r" % out)

        # set-string and set-version edit what Windows reads; the other languages stay.
        edited = os.path.join(work, "edited.exe")
        code, _, err = peres.run("set-string", program, "1", "changed text", "-o", edited)
        peres.check(code == 0 and probe(peres, "string", "Z:" + edited, "1") == ["changed text"],
                    "set-string edits the table LoadString reads: %s" % err)
        for other in ("1025", "1031"):
            code, out, _ = peres.run("string", edited, "1", "--language", other)
            peres.check(out.decode().strip() == "text of " + other, "set-string keeps language %s: %r" % (other, out))
        code, _, err = peres.run("set-version", edited, "--string", "FileDescription=changed")
        after = probe(peres, "version", "Z:" + edited)
        peres.check(code == 0 and "FileDescription\tchanged" in after, "set-version edits what Windows reads: %s %s" %
                    (err, after))
        code, out, _ = peres.run("version", edited, "--language", "1031")
        peres.check("FileDescription\tdescription 1031" in out.decode(), "set-version keeps language 1031: %r" % out)

        # --language L on a resource without L: L's table and Translation inside it, no second resource.
        single = peres.build_program(work, "single", version_resources([1033]))
        code, _, err = peres.run("set-version", single, "--language", "1031", "--string", "FileDescription=deutsch")
        pe = pefile.PE(single)
        versions = [lang for t in pe.DIRECTORY_ENTRY_RESOURCE.entries if t.id == 16
                    for n in t.directory.entries for lang in n.directory.entries]
        peres.check(code == 0 and len(versions) == 1 and versions[0].id == 1033,
                    "set-version --language 1031 makes no second version resource: %s %s" %
                    (err, [v.id for v in versions]))
        windows = probe(peres, "version", "Z:" + single, "040704b0")
        peres.check("Translation\t0x0407 0x04b0" in windows and "FileDescription\tdeutsch" in windows and
                    "Translation\t0x0409 0x04b0" in windows, "GetFileVersionInfo reads the new 1031 table: %s" % windows)
    finally:
        shutil.rmtree(work)
    return peres.finish()


if __name__ == "__main__":
    sys.exit(main())
