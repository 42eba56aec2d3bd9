#!/usr/bin/python3
"""peres edit: ten edits in one call on a MinGW program and on a Wine DLL, read back through the
Windows API under Wine; one write (one rename, a new inode); --from gives the same bytes; --dry-run
writes nothing and its lines are the difference of `list --crc32` before and after; a failed edit
writes nothing and is named; wildcard delete; peres new, filled by edit, loads as a data file.

usage: peres_edit_test.py [--runner PROGRAM] [--x86-64] [--wine RUNNER --probe PROBE] PERES
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peres_checks import Peres, Resources, read, write  # noqa: E402

STRINGS = {"CompanyName": "Example Ltd", "FileDescription": "Edited in one step", "LegalCopyright": "(c) Example",
           "ProductName": "Ten Edits"}


def edit_words(work):
    """The ten edits as EDIT options, in the order a definition file applies them."""
    words = ["--set", "RCDATA", "CONFIG", "1033", os.path.join(work, "config.bin"),
             "--icon", os.path.join(work, "app.ico"),
             "--execution-level", "requireAdministrator",
             "--string", "7=first string", "--string", "300=second string",
             "--file-version", "1.2.3.4", "--product-version", "5.6"]
    for key, value in STRINGS.items():
        words += ["--version-string", "%s=%s" % (key, value)]
    return words + ["--remove-version-string", "Comments"]


def definition(work, folder):
    """The same edits as a definition file in `folder`, with files relative to it."""
    rel = os.path.relpath(work, folder)
    strings = dict(STRINGS)
    strings["Comments"] = None
    return {"set": [{"type": "RCDATA", "name": "CONFIG", "language": 1033, "file": os.path.join(rel, "config.bin")}],
            "icon": os.path.join(rel, "app.ico"), "execution_level": "requireAdministrator",
            "strings": {"7": "first string", "300": "second string"},
            "version": {"file": "1.2.3.4", "product": "5.6", "strings": strings}}


def listed(peres, image):
    code, out, err = peres.run("list", "--crc32", image)
    peres.check(code == 0, "list %s: %s" % (image, err))
    rows = {}
    for line in out.decode("utf-8").splitlines():
        t, n, lang, size, page, crc = line.split("\t")
        rows[(t, n, lang)] = (size, page, crc)
    return rows


def dry_run_rows(text):
    rows = {}
    for line in text.splitlines():
        fields = line.split("\t")
        if fields[0] in "+-~" and len(fields) == 7:
            old, new = fields[4].split(" -> ")
            rows[(fields[1], fields[2], fields[3])] = (fields[0], old, new, fields[5], fields[6])
    return rows


def expected_rows(before, after):
    rows = {}
    for k, (size, page, crc) in before.items():
        if k not in after:
            rows[k] = ("-", size, "0", page, crc)
        elif after[k] != before[k]:
            rows[k] = ("~", size, after[k][0], after[k][1], after[k][2])
    for k, (size, page, crc) in after.items():
        if k not in before:
            rows[k] = ("+", "0", size, page, crc)
    return rows


def renames(peres, args):
    """How many renames peres makes (strace, natively), or None under Wine."""
    if peres.under_wine:
        return None
    log = tempfile.mktemp(prefix="peres-strace-")
    subprocess.run(["strace", "-f", "-qq", "-o", log, "-e", "trace=rename,renameat,renameat2", peres.program] + args,
                   capture_output=True)
    count = sum(1 for line in open(log) if "rename" in line and "= 0" in line)
    os.unlink(log)
    return count


def probe(peres, image, requests):
    result = peres.run_windows(peres.probe, "Z:" + image, *requests)
    if result is None:
        return None
    peres.check(result[0] == 0, "%s: the probe loads it: %s" % (image, result[1]))
    return [line for line in result[1].splitlines() if line.split("\t")[0] in ("fixed", "ver", "str", "res", "icon", "level")]


def check_ten_edits(peres, work, image, name):
    check = peres.check
    target = shutil.copy(image, os.path.join(work, name))
    pristine = read(target)
    before = listed(peres, target)
    words = edit_words(work)

    # --dry-run: nothing written, and its lines are what the write then changes.
    code, out, err = peres.run("edit", target, "--dry-run", *words)
    check(code == 0, "%s: edit --dry-run exits 0: %s" % (name, err))
    check(read(target) == pristine, "%s: --dry-run writes nothing" % name)
    dry = out.decode("utf-8")
    check(dry.rstrip("\n").split("\n")[-1].startswith("moves\t"), "%s: --dry-run ends with a moves line: %s" % (name, dry))

    inode = os.stat(target).st_ino
    count = renames(peres, ["edit", target] + words)
    if count is None:
        code, _, err = peres.run("edit", target, *words)
        check(code == 0, "%s: edit exits 0: %s" % (name, err))
    else:
        check(count == 1, "%s: one rename, not %s" % (name, count))
    check(os.stat(target).st_ino != inode, "%s: the file was replaced once, by a rename" % name)
    after = listed(peres, target)
    check(dry_run_rows(dry) == expected_rows(before, after),
          "%s: --dry-run's lines are list --crc32's difference:\n%s\nvs %s" % (name, dry, expected_rows(before, after)))

    # Every value through the Windows API.
    res = Resources(target)
    check(res.checksum_ok, "%s: the checksum is right" % name)
    config = read(os.path.join(work, "config.bin"))
    groups = [k[1] for k in after if k[0] == "14"]
    group = groups[0] if groups else "1"
    group = "#" + group if group.isdigit() else group
    answers = probe(peres, target, ["fixed"] + ["ver:" + k for k in list(STRINGS) + ["Comments", "FileVersion"]] +
                    ["str:7", "str:300", "res:#10:CONFIG", "level", "icon:" + group])
    if answers is not None:
        import zlib
        expected = ["fixed\t1.2.3.4\t5.6.0.0"] + ["ver\t%s\t%s" % kv for kv in STRINGS.items()] + [
            "ver\tComments\tmissing", "ver\tFileVersion\t1.2.3.4", "str\t7\tfirst string", "str\t300\tsecond string",
            "res\t#10\tCONFIG\t%d\t%08x" % (len(config), zlib.crc32(config)), "level\trequireAdministrator"]
        check(answers[:-1] == expected, "%s: the Windows API reads every value:\n%s" % (name, "\n".join(answers)))
        check(answers[-1].startswith("icon\t") and not answers[-1].endswith("missing"),
              "%s: the loader finds the icon: %s" % (name, answers[-1]))

    # --from, from another folder, gives the same bytes.
    folder = os.path.join(work, "definitions")
    os.makedirs(folder, exist_ok=True)
    definition_file = write(os.path.join(folder, name + ".json"), json.dumps(definition(work, folder)).encode())
    from_file = os.path.join(work, name + ".from")
    code, _, err = peres.run("edit", image, "--from", definition_file, "-o", from_file)
    check(code == 0 and read(from_file) == read(target), "%s: --from gives the same bytes: %s" % (name, err))
    if not peres.under_wine:  # the Wine runner gives the program no standard input
        code, _, err = peres.run("edit", image, "--from", "-", "-o", from_file + "2",
                                 stdin=json.dumps(definition(work, os.getcwd())).encode())
        check(code == 0 and read(from_file + "2") == read(target), "%s: --from - gives the same bytes: %s" % (name, err))


def main():
    peres = Peres(sys.argv[1:])
    check = peres.check
    work = tempfile.mkdtemp(prefix="peres-edit-")
    try:
        subprocess.run(["convert", "-size", "32x32", "xc:#1f4e9c", "-define", "icon:auto-resize=32,16",
                        os.path.join(work, "app.ico")], check=True)
        write(os.path.join(work, "config.bin"), os.urandom(1500))
        write(os.path.join(work, "old.bin"), b"old")
        program = peres.build_program(work, "program", [
            '1 VERSIONINFO FILEVERSION 0,1,0,0 { BLOCK "StringFileInfo" { BLOCK "040904b0" { '
            'VALUE "Comments", "to be removed" VALUE "CompanyName", "Old" } } '
            'BLOCK "VarFileInfo" { VALUE "Translation", 0x409, 1200 } }',
            'OLD1 RCDATA "old.bin"', 'OLD2 RCDATA "old.bin"', 'STRINGTABLE { 1, "kept" }'])
        corpus = os.path.join(peres.corpus, "comdlg32.dll")
        check_ten_edits(peres, work, program, "edited-program.exe")
        check_ten_edits(peres, work, corpus, "edited-comdlg32.dll")

        # A failed edit writes nothing and names itself.
        target = shutil.copy(program, os.path.join(work, "failing.exe"))
        pristine = read(target)
        code, _, err = peres.run("edit", target, "--file-version", "2.0", "--delete", "RCDATA", "NOSUCH", "1033")
        check(code == 1 and "--delete RCDATA NOSUCH 1033: no resource" in err and read(target) == pristine,
              "a failed edit is named, nothing written: %d %s" % (code, err))
        code, _, err = peres.run("edit", target, "--icon", os.path.join(work, "config.bin"), "--string", "1=x")
        check(code == 1 and "--icon " in err and read(target) == pristine, "a bad icon file is named: %s" % err)
        bad = write(os.path.join(work, "bad.json"), b'{"version": {"file": "1.0", "colour": "red"}}')
        code, _, err = peres.run("edit", target, "--from", bad)
        check(code == 1 and '"colour"' in err and read(target) == pristine, "an unknown key is refused by name: %s" % err)

        # --dry-run on every write command: nothing written, its lines the difference the write makes.
        res_file = os.path.join(work, "extra.res")
        code, _, err = peres.run("export", program, "-o", res_file)
        manifest = write(os.path.join(work, "app.manifest"), b"<assembly xmlns='urn:schemas-microsoft-com:asm.v1' "
                         b"manifestVersion='1.0'/>\n")
        singles = [["set", "RCDATA", "NEW", "1033", os.path.join(work, "config.bin")], ["delete", "RCDATA", "OLD1", "1033"],
                   ["delete", "RCDATA"], ["set-icon", os.path.join(work, "app.ico")],
                   ["set-version", "--file-version", "3.0", "--string", "CompanyName=Dry"],
                   ["set-manifest", manifest], ["set-string", "40", "dry"], ["import", res_file],
                   ["edit", "--language", "1031", "--string", "5=x", "--delete", "RCDATA", "OLD2"]]
        for command in singles:
            target = shutil.copy(program, os.path.join(work, "dry.exe"))
            pristine = read(target)
            before = listed(peres, target)
            code, out, err = peres.run(command[0], target, "--dry-run", *command[1:])
            check(code == 0 and read(target) == pristine, "%s --dry-run writes nothing: %d %s" % (command, code, err))
            code, _, err = peres.run(command[0], target, *command[1:])
            expected = expected_rows(before, listed(peres, target))
            check(code == 0 and dry_run_rows(out.decode("utf-8")) == expected,
                  "%s --dry-run's lines are the write's difference: %s vs %s" % (command, out, expected))
        check(("6", "1", "1031") in listed(peres, target), "--language applies to the edits after it")

        # Wildcard delete: every language of a name, a whole type; nothing matching is refused.
        target = shutil.copy(program, os.path.join(work, "wildcard.exe"))
        code, _, err = peres.run("delete", target, "RCDATA")
        check(code == 0 and "deleted 10/OLD1/1033" in err and "deleted 10/OLD2/1033" in err,
              "delete TYPE deletes every match and lists them: %s" % err)
        check(not Resources(target).of_type("10"), "no RCDATA is left")
        code, _, err = peres.run("delete", target, "RCDATA")
        check(code == 1 and "no resource 10" in err, "delete of nothing is refused: %d %s" % (code, err))

        # A new resource-only DLL of each machine, filled by edit, loads as a data file.
        for machine, magic in (("i386", 0x10B), ("x64", 0x20B), ("arm64", 0x20B)):
            dll = os.path.join(work, "new-%s.dll" % machine)
            code, _, err = peres.run("new", "-o", dll, "--machine", machine)
            check(code == 0, "new --machine %s: %s" % (machine, err))
            code, _, err = peres.run("edit", dll, "--set", "RCDATA", "CONFIG", "1033", os.path.join(work, "config.bin"),
                                     "--string", "7=first string", "--file-version", "1.2.3.4")
            check(code == 0, "edit fills the new %s DLL: %s" % (machine, err))
            made = os.path.join(work, "made-%s.dll" % machine)
            code, _, err = peres.run("edit", "--new", "--machine", machine, made, "--set", "RCDATA", "CONFIG", "1033",
                                     os.path.join(work, "config.bin"), "--string", "7=first string",
                                     "--file-version", "1.2.3.4")
            check(code == 0 and read(made) == read(dll), "edit --new gives the same DLL: %s" % err)
            res = Resources(dll)
            check(res.pe.OPTIONAL_HEADER.Magic == magic and res.pe.FILE_HEADER.Characteristics & 0x2000 and
                  res.checksum_ok and not hasattr(res.pe, "DIRECTORY_ENTRY_IMPORT"),
                  "the %s DLL is a DLL of its form without imports" % machine)
            answers = probe(peres, dll, ["res:#10:CONFIG", "str:7", "fixed"])
            if answers is not None:
                check(answers[1] == "str\t7\tfirst string" and answers[2].startswith("fixed\t1.2.3.4\t") and
                      answers[0].endswith("\t%d\t%08x" % (len(read(os.path.join(work, "config.bin"))),
                                                          __import__("zlib").crc32(read(os.path.join(work, "config.bin"))))),
                      "the %s DLL loads as a data file with every entry: %s" % (machine, answers))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return peres.finish()


if __name__ == "__main__":
    sys.exit(main())
