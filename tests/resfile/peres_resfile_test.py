#!/usr/bin/python3
"""`peres import`, `peres export` and `peres list --json` with windres as the source of .res files and
python3-pefile (and, given FINDER, the Windows resource loader under Wine) as the readers.

usage: peres_resfile_test.py [--runner PROGRAM] PERES [FINDER]
--runner PROGRAM (scripts/wine-exec.sh) prepares Wine's prefix; PERES and FINDER then run under wine.
FINDER: the FindResources program, which reads resources back with FindResourceEx/LoadResource.
"""
import json
import os
import resource
import signal
import shutil
import struct
import subprocess
import sys
import tempfile

import resfile

CORPORA = {"PE32": "/usr/lib/i386-linux-gnu/wine/i386-windows",
           "PE32+": "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"}
failures = []

# Language 0 replaces comctl32's WINE_MANIFEST, and adds an icon group beside comctl32's own, whose
# pictures 1 and 2 take identifiers its icons leave free; language 1 replaces its string block 65;
# everything else is added.
SCRIPT = """\
LANGUAGE 0, 0
1 ICON "app.ico"
WINE_MANIFEST 24 "app.manifest"
LANGUAGE 1, 0
STRINGTABLE
BEGIN
  1024 "Replaced block 65"
  1025 "Zweite Zeile äöü"
END
LANGUAGE 9, 1
1 VERSIONINFO
FILEVERSION 1,2,3,4
PRODUCTVERSION 5,6,7,8
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "FileVersion", "1.2.3.4"
      VALUE "ProductName", "Tramevo ✓"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
STRINGTABLE
BEGIN
  1 "Hello"
  17 "Wörld"
END
CONFIG RCDATA { "abc", 1L }
"SETTINGS.JSON" RCDATA settings.json
"ÄÖÜ" RCDATA { "umlauts" }
"ЖУК" DATEN { "cyrillic" }
"😀" DATEN { "astral" }
LANGUAGE 7, 1
"ÄÖÜ" RCDATA { "deutsch" }
"""


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


def execute(command, stdin=None):
    """(exit code, stdout, stderr); a .exe runs under wine itself, its output through files, since
    Wine's helper processes keep the descriptors they inherit."""
    if RUNNER:
        command = ["wine"] + command
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        done = subprocess.run(command, input=stdin, stdin=None if stdin is not None else subprocess.DEVNULL,
                              stdout=out, stderr=err, env=ENV)
        out.seek(0)
        err.seek(0)
        return done.returncode, out.read(), err.read().decode("utf-8", "replace").replace("\r", "")


def run(*args, stdin=None):
    return execute([PERES] + [str(a) for a in args], stdin)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def resources(path):
    """{(type, name, language): bytes}, whether every directory is in the loader's order, checksum ok."""
    found, pe = resfile.pefile_resources(path)
    return {e[:3]: e[3] for e in found}, resfile.in_loader_order(pe), pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum()


def fixture(work):
    subprocess.run(["convert", "-size", "16x16", "xc:red", os.path.join(work, "a16.png")], check=True)
    subprocess.run(["convert", "-size", "32x32", "gradient:blue-yellow", os.path.join(work, "a32.png")], check=True)
    subprocess.run(["convert", os.path.join(work, "a16.png"), os.path.join(work, "a32.png"),
                    os.path.join(work, "app.ico")], check=True)
    write(os.path.join(work, "app.manifest"),
          b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
          b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0"/>\n')
    write(os.path.join(work, "settings.json"), b'{"a": 1}\n' * 100 + b"x")
    return resfile.compile_rc(SCRIPT, work)


def find_with_windows(image, entries, work):
    """What the Windows loader gives for each entry's keys: [(size, bytes) or None]."""
    def key(k):
        return "#%d" % k if isinstance(k, int) else k.encode("utf-16-le", "surrogatepass").hex()
    keys, out = os.path.join(work, "keys.txt"), os.path.join(work, "found.txt")
    with open(keys, "w") as f:
        for t, n, language, _, _ in entries:
            f.write("%s %s %d\n" % (key(t), key(n), language))
    rc, stdout, err = execute([FINDER, image, keys, out])
    if not check(rc == 0, "FindResources runs: " + stdout.decode(errors="replace") + err):
        return []
    found = []
    for line in read(out).decode().splitlines()[:len(entries)]:
        size, _, data = line.partition(" ")
        found.append(None if line == "missing" else (int(size), bytes.fromhex(data)))
    return found


def as_imported(before, entries):
    """The .res entries as an import stores them: the pictures of its icon groups whose identifiers
    the image's icons use, in any language, take the lowest free ones, and the groups follow."""
    used = {n for (t, n, _) in before if t == 3}
    free = (i for i in range(1, 0x10000) if i not in used | {e[1] for e in entries if e[0] == 3})
    named = {struct.unpack_from("<H", e[4], 6 + 14 * i + 12)[0] for e in entries if e[0] == 14
             for i in range(struct.unpack_from("<H", e[4], 4)[0])}
    moved = {}
    for t, n, _, _, _ in entries:
        if t == 3 and n in named and n in used and n not in moved:
            moved[n] = next(free)
    stored = []
    for t, n, language, flags, data in entries:
        if t == 3:
            n = moved.get(n, n)
        if t == 14:
            data = bytearray(data)
            for i in range(struct.unpack_from("<H", data, 4)[0]):
                at = 6 + 14 * i + 12
                (old,) = struct.unpack_from("<H", data, at)
                struct.pack_into("<H", data, at, moved.get(old, old))
            data = bytes(data)
        stored.append((t, n, language, flags, data))
    return stored


def check_import(form, source, res, entries, work):
    image = os.path.join(work, form + "-" + os.path.basename(source))
    shutil.copy(source, image)
    before, _, _ = resources(image)
    out = image + ".out"
    rc, _, err = run("import", image, res, "-o", out)
    if not check(rc == 0, form + ": import exits 0: " + err):
        return
    check(read(image) == read(source), form + ": import -o leaves the input alone")
    after, ordered, checksum_ok = resources(out)
    entries = as_imported(before, entries)
    check(any(e[0] == 3 and e[1] > 2 for e in entries), form + ": the fixture's icons clash with the image's")
    expected = dict(before)
    expected.update({e[:3]: e[4] for e in entries})
    replaced = sum(1 for e in entries if e[:3] in before)
    check(replaced >= 2 and len(expected) > len(before), form + ": the fixture both replaces and adds entries")
    check(after == expected, form + ": the image holds its entries with the .res entries added or replaced")
    check(ordered, form + ": every directory is in the loader's order")
    check(checksum_ok, form + ": the CheckSum is right")

    # In place and from standard input: the same image.
    rc, _, err = run("import", image, "-", stdin=read(res))
    check(rc == 0 and read(image) == read(out), form + ": import in place from standard input writes the same image: " + err)

    if FINDER:
        found = find_with_windows(out, entries, work)
        for entry, got in zip(entries, found):
            check(got == (len(entry[4]), entry[4]), "%s: the Windows loader finds %r with its bytes" % (form, entry[:3]))
        check(len(found) == len(entries), form + ": the Windows loader was asked for every entry")

    # Export gives the image's entries, with windres's flags for each type.
    exported = out + ".res"
    rc, _, err = run("export", out, "-o", exported)
    check(rc == 0, form + ": export exits 0: " + err)
    ours = resfile.parse_res(read(exported))
    check({e[:3]: e[4] for e in ours} == after and len(ours) == len(after), form + ": export gives every entry")
    windres_flags = {e[0]: e[3] for e in entries}
    check(all(windres_flags.get(e[0], e[3]) == e[3] for e in ours), form + ": export gives windres's MemoryFlags")
    check(resfile.windres_reads(exported) is None, form + ": windres reads the export")
    return out


def check_refusals(image, res, work):
    good = read(res)
    kept = read(image)
    first = struct.unpack_from("<I", good, 32)[0]  # the first entry's DataSize
    header = struct.unpack_from("<I", good, 36)[0]
    files = set(os.listdir(work)) | {"bad.res"}
    broken = {
        "cut in its data": (good[:32 + header + first - 1], "offset 0x"),
        "a HeaderSize that does not match": (good[:36] + struct.pack("<I", header + 4) + good[40:], "does not match"),
        "an unterminated name": (good[:32] + struct.pack("<II", 0, 32) + b"A\0" * 12 + bytes(8), "unterminated"),
        "not a .res file": (b"MZ" + bytes(100), "does not start with the empty entry"),
    }
    for what, (data, message) in broken.items():
        bad = os.path.join(work, "bad.res")
        write(bad, data)
        rc, _, err = run("import", image, bad)
        check(rc == 1 and message in err and "bad.res" in err and read(image) == kept,
              "a .res with %s is refused, naming the file and where, nothing written: %s" % (what, err.strip()))
    # Typed entries must serve as their type, as for set: the refusal names the entry and the fault.
    typed = {
        "a version that does not parse": (16, b"\x10\x00\x00\x00garbage!", "not version information"),
        "a manifest that is not well-formed": (24, b"<assembly", "line 1"),
        "a string block of 3 bytes": (6, b"\x05\x00A", "not a string block"),
    }
    for what, (kind, data, message) in typed.items():
        bad = os.path.join(work, "bad.res")
        write(bad, resfile.build_res([(10, 5, 1033, 0x30, b"fine"), (kind, 1, 1033, 0x30, data)]))
        rc, _, err = run("import", image, bad)
        check(rc == 1 and "bad.res: entry %d/1/1033: " % kind in err and message in err and read(image) == kept,
              "a .res with %s is refused, naming the entry: %s" % (what, err.strip()))
    check(set(os.listdir(work)) == files, "a refused import leaves no file behind")
    # A text name that reads as a number stays a text name.
    numbered = os.path.join(work, "numbered.dll")
    write(numbered, kept)
    number = os.path.join(work, "number.res")
    write(number, resfile.build_res([(10, "123", 0, 0x1030, b"x")]))
    rc, _, err = run("import", numbered, number)
    found = resfile.pefile_resources(numbered)[0] if rc == 0 else {}
    check(rc == 0 and any(k[1] == "123" for k in found), "a .res name 123 is imported as a text name: %s %s" %
          (err, [k for k in found if k[1] in ("123", 123)]))
    os.remove(numbered)
    os.remove(number)
    for args in (["import", image], ["export", image], ["export", "-o", os.path.join(work, "x.res")]):
        rc, _, _ = run(*args)
        check(rc == 2, "bad usage exits 2: " + " ".join(args))


def check_export_failures(image, work):
    # An image whose resource data runs past its section: nothing is written, an old file stays as
    # it was.
    big = os.path.join(work, "big-id.dll")
    pe = resfile.pefile_resources(image)[1]
    version = next(t for t in pe.DIRECTORY_ENTRY_RESOURCE.entries if t.id == 16)
    version.directory.entries[-1].directory.entries[0].data.struct.Size = 0x7FFFFFF0
    pe.write(big)
    target = os.path.join(work, "kept.res")
    write(target, b"old")
    files = set(os.listdir(work))
    rc, _, err = run("export", big, "-o", target)
    check(rc == 1 and "runs past the end of section" in err and read(target) == b"old",
          "an unreadable image's export writes nothing: " + err)
    rc, _, err = run("export", image, "-o", os.path.join(work, "no", "such", "folder.res"))
    check(rc == 1, "export into a missing folder fails: " + err)
    check(set(os.listdir(work)) == files, "a failed export leaves no file behind")

    if not RUNNER:
        # A write that fails part way (the file size limit) leaves the old file as it was.
        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        done = subprocess.run([PERES, "export", image, "-o", target], capture_output=True, preexec_fn=small_files)
        check(done.returncode == 1 and read(target) == b"old", "a write that fails leaves the old file: %s" %
              done.stderr.decode(errors="replace").strip())
        check(set(os.listdir(work)) == files, "a failed write leaves no file behind")
    rc, stdout, err = run("export", image, "-o", "-")
    rc2, _, _ = run("export", image, "-o", target)
    check(rc == 0 and rc2 == 0 and stdout == read(target), "export -o - writes the .res to standard output")


def check_json(image, work):
    missing = os.path.join(work, "missing.dll")
    rc, stdout, err = run("list", "--json", image, missing, image)
    try:
        document = json.loads(stdout)
    except ValueError:
        check(False, "list --json gives JSON even with a failing image")
        return
    check(rc == 1 and "missing.dll" in err, "list --json exits 1 and says why when an image fails")
    check([d.get("image") for d in document] == [image, missing, image], "list --json lists every image in order")
    check("error" in document[1] and "resources" not in document[1], "the failing image has an error")
    listed = {(r["type"], r["name"], r["language"]): r for r in document[0]["resources"]}
    after, _, _ = resources(image)
    check(set(listed) == set(after), "list --json gives every entry, identifiers as numbers and names as UTF-8")
    cyrillic = listed.get(("DATEN", "ЖУК", 1033), {})
    check(cyrillic.get("size") == 8 and cyrillic.get("crc32") == "%08x" % (resfile.crc32(b"cyrillic")),
          "list --json gives size and CRC-32: %r" % cyrillic)
    check(list(document[0]["resources"][0]) == ["type", "name", "language", "size", "codepage", "crc32"],
          "list --json gives the fields in their documented order")


def main():
    work = tempfile.mkdtemp(prefix="peres-resfile-")
    try:
        res = fixture(work)
        entries = resfile.parse_res(read(res))
        check(len(entries) >= 12, "windres compiled the fixture")
        out = check_import("PE32", os.path.join(CORPORA["PE32"], "comctl32.dll"), res, entries, work)
        if out:
            check_json(out, work)
            check_refusals(out, res, work)
            check_export_failures(out, work)
        check_import("PE32+", os.path.join(CORPORA["PE32+"], "comctl32.dll"), res, entries, work)
    finally:
        shutil.rmtree(work)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    argv = sys.argv[1:]
    RUNNER = []
    if argv and argv[0] == "--runner":
        RUNNER, argv = [argv[1]], argv[2:]
    PERES = argv[0]
    FINDER = argv[1] if len(argv) > 1 else None
    ENV = dict(os.environ)
    if RUNNER:
        ENV.update(WINEDEBUG="-all", LC_ALL="C.UTF-8")
        ENV.setdefault("WINEPREFIX", os.path.join(os.environ.get("TMPDIR", "/tmp"), "tramevo-wine-%d" % os.getuid(),
                                                  "prefix"))
        subprocess.run(RUNNER + [PERES, "--version"], capture_output=True, env=ENV)  # makes the prefix
    sys.exit(main())
