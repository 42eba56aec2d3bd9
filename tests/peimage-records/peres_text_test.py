#!/usr/bin/python3
"""peres version, set-version, string and set-string on programs made at test time (windres and
MinGW), checked by independent readers: the Windows API under Wine (TextProbe: GetFileVersionInfo,
VerQueryValue, LoadString) reads what was set and what was kept, python3-pefile finds every other
resource byte for byte and the CheckSum right, and edited programs still start.

usage: peres_text_test.py [--runner PROGRAM] PERES WINE_EXEC PROBE32 [PROBE64]
--runner runs PERES (peres.exe under Wine); WINE_EXEC runs the Windows programs.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import pefile

failures = []

RC = r"""
1 VERSIONINFO
FILEVERSION 1,2,3,4
PRODUCTVERSION 1,2,0,0
FILEFLAGSMASK 0x3f
FILEOS 0x40004
FILETYPE 0x1
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "CompanyName", "Acme"
      VALUE "FileDescription", "Test program"
      VALUE "FileVersion", "1.2.3.4"
      VALUE "ProductVersion", "1.2"
    END
    BLOCK "040704E4"
    BEGIN
      VALUE "FileDescription", "Testprogramm"
      VALUE "FileVersion", "1.2.3.4"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200, 0x407, 1252
  END
END
STRINGTABLE
BEGIN
  1 "one"
  17 "seventeen"
  31 "thirty-one"
END
7 RCDATA { "payload", 1L, 2L }
"""
KEYS = ["CompanyName", "FileDescription", "FileVersion", "ProductVersion", "ProductName", "Comments"]


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def peres(*args):
    done = subprocess.run(RUNNER + [PERES] + [a if isinstance(a, bytes) else str(a) for a in args],
                          capture_output=True)
    # The Wine runner hands the program's stderr on through its stdout.
    return done.returncode, done.stdout.decode("utf-8", "replace"), (done.stderr + done.stdout).decode("utf-8", "replace")


def windows(program, *args):
    done = subprocess.run([WINE_EXEC, program] + [str(a) for a in args], capture_output=True)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def probe(program, image, strings=()):
    """The probe's lines for IMAGE ("self": the program's own file) as a set."""
    args = ["self" if image == "self" else "Z:" + image]
    for key in KEYS + (["Ünï"] if not RUNNER else []):
        args += ["--key", key]
    for s in strings:
        args += ["--string", s]
    rc, out = windows(program, *args)
    check(rc == 0, "%s: the probe exits %d: %s" % (image, rc, out))
    return set(out.splitlines())


def resources(path):
    """{(type, name, language): bytes} as pefile reads them, and whether the CheckSum is right."""
    pe = pefile.PE(path)
    found = {}
    for t in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None).entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                d = lang.data.struct
                key = tuple(str(e.name) if e.name is not None else str(e.id) for e in (t, n)) + (lang.id,)
                found[key] = pe.get_data(d.OffsetToData, d.Size)
    return found, pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def expect_kept(before_path, after_path, changed, what):
    """Every resource but those of `changed` keys is there with its bytes; the CheckSum is right."""
    before, _ = resources(before_path)
    after, checksum_ok = resources(after_path)
    check(checksum_ok, what + ": the CheckSum is right")
    for key, data in before.items():
        if key not in changed:
            check(after.get(key) == data, "%s: %s kept byte for byte" % (what, key))
    check(set(after) - set(before) <= set(changed), what + ": nothing else added: %s" % (set(after) - set(before)))
    return after


def build_fixtures(work):
    rc = os.path.join(work, "app.rc")
    with open(rc, "w", encoding="utf-8") as f:
        f.write(RC)
    main = os.path.join(work, "main.c")
    with open(main, "w") as f:
        f.write("int main(void) { return 7; }\n")
    obj = os.path.join(work, "app.o")
    subprocess.run(["i686-w64-mingw32-windres", "-c", "65001", rc, "-O", "coff", "-o", obj], check=True)
    app, bare = os.path.join(work, "app.exe"), os.path.join(work, "bare.exe")
    subprocess.run(["i686-w64-mingw32-gcc", "-o", app, main, obj], check=True)
    subprocess.run(["i686-w64-mingw32-gcc", "-o", bare, main], check=True)
    return app, bare


def test_version_prints_what_windres_compiled(app):
    rc, out, err = peres("version", app)
    check(rc == 0, "version exits 0: " + err)
    check(out.splitlines() == ["Language\t0x0409", "FileVersion\t1.2.3.4", "ProductVersion\t1.2.0.0", "CompanyName\tAcme",
                               "FileDescription\tTest program", "FileVersion\t1.2.3.4", "ProductVersion\t1.2",
                               "Translation\t0x0409 0x04b0", "Translation\t0x0407 0x04e4"],
          "version prints the windres values: " + repr(out))


def test_set_version(work, app):
    out = os.path.join(work, "set-version.exe")
    pristine = read(app)
    strings = ["--string", "CompanyName=Zeta", "--string", "ProductName=Widget"]
    if not RUNNER:
        strings += ["--string", "Ünï=Grüße ✓"]
    rc, _, err = peres("set-version", app, "--file-version", "2.5", "--product-version", "3.0.1", *strings, "-o", out)
    check(rc == 0, "set-version exits 0: " + err)
    check(read(app) == pristine, "set-version -o leaves the input alone")
    expect_kept(app, out, {("16", "1", 1033)}, "set-version")

    rc, printed, err = peres("version", out)
    lines = printed.splitlines()
    check(lines[:3] == ["Language\t0x0409", "FileVersion\t2.5.0.0", "ProductVersion\t3.0.1.0"] and "CompanyName\tZeta" in lines and
          "FileDescription\tTest program" in lines and "FileVersion\t2.5.0.0" in lines and
          "ProductVersion\t3.0.1.0" in lines and "ProductName\tWidget" in lines and
          lines[-2:] == ["Translation\t0x0409 0x04b0", "Translation\t0x0407 0x04e4"],
          "version prints what set-version set: " + repr(printed))

    seen = probe(PROBE32, out)
    expected = {"FileVersion\t2.5.0.0", "ProductVersion\t3.0.1.0", "FileType\t1",
                "Translation\t0x0409 0x04b0", "Translation\t0x0407 0x04e4",
                "040904B0\\CompanyName\tZeta", "040904B0\\FileDescription\tTest program",
                "040904B0\\FileVersion\t2.5.0.0", "040904B0\\ProductVersion\t3.0.1.0",
                "040904B0\\ProductName\tWidget", "040904B0\\Comments\t<absent>",
                # The other table keeps its strings; its file version follows the fixed one.
                "040704E4\\FileDescription\tTestprogramm", "040704E4\\FileVersion\t2.5.0.0",
                "040704E4\\CompanyName\t<absent>", "040704E4\\ProductName\t<absent>"}
    if not RUNNER:
        expected.add("040904B0\\Ünï\tGrüße ✓")
    check(expected <= seen, "the Windows API reads what set-version set and kept: missing %s" % (expected - seen))
    rc, _ = windows(out)
    check(rc == 7, "the edited program still starts (exit %d)" % rc)

    # Values print escaped, so that none can forge a line; --remove-string takes a string out; the
    # same values again change nothing.
    rc, _, err = peres("set-version", out, "--string", "Comments=a\nFake\tvalue\\", "--remove-string", "CompanyName")
    rc2, printed, _ = peres("version", out)
    check(rc == 0 and "Comments\ta\\nFake\\tvalue\\\\" in printed.splitlines() and "Fake" not in
          [l.split("\t")[0] for l in printed.splitlines()] and not any(l.startswith("CompanyName") for l in printed.splitlines()),
          "escaped values and a removed string: " + err + repr(printed))
    before = os.stat(out)
    rc, _, err = peres("set-version", out, "--file-version", "2.5", "--string", "ProductName=Widget")
    check(rc == 0 and "nothing to change" in err and os.stat(out).st_ino == before.st_ino,
          "set-version to the values it has writes nothing: " + err)


def test_set_version_creates_one(work, bare):
    image = os.path.join(work, "created.exe")
    shutil.copy(bare, image)
    rc, _, err = peres("set-version", image, "--file-version", "1.0", "--string", "ProductName=Made")
    check(rc == 0, "set-version on an image without resources exits 0: " + err)
    after = expect_kept(bare, image, {("16", "1", 1033)}, "set-version creating")
    check(("16", "1", 1033) in after, "the new version resource is RT_VERSION 1, language 1033")
    seen = probe(PROBE32, image)
    expected = {"FileVersion\t1.0.0.0", "ProductVersion\t0.0.0.0", "FileType\t1", "Translation\t0x0409 0x04b0",
                "040904B0\\FileVersion\t1.0.0.0", "040904B0\\ProductName\tMade", "040904B0\\CompanyName\t<absent>"}
    check(expected <= seen, "the Windows API reads a new version resource: missing %s" % (expected - seen))
    rc, _ = windows(image)
    check(rc == 7, "a program given its first resources still starts (exit %d)" % rc)

    # A language the resource lacks gets its string table and Translation inside it.
    rc, _, err = peres("set-version", image, "--language", "1031", "--string", "Comments=Deutsch")
    after, _ = resources(image)
    check(rc == 0 and ("16", "1", 1031) not in after and ("16", "1", 1033) in after,
          "--language 1031 adds no second version resource: " + err)
    seen = probe(PROBE32, image)
    check({"Translation\t0x0409 0x04b0", "Translation\t0x0407 0x04b0", "040704B0\Comments\tDeutsch"} <= seen,
          "the Windows API reads the 1031 table added to the version resource: %s" % sorted(seen))


def test_set_string(work, app):
    image = os.path.join(work, "set-string.exe")
    shutil.copy(app, image)
    text = "eighteen" if RUNNER else "achtzehn ✓"
    for sid, value in (("18", text), ("1000", "thousand"), ("1", "ONE")):
        rc, _, err = peres("set-string", image, sid, value)
        check(rc == 0, "set-string %s exits 0: %s" % (sid, err))
    expect_kept(app, image, {("6", "2", 1033), ("6", "63", 1033), ("6", "1", 1033)}, "set-string")
    seen = probe(PROBE32, image, ["1", "17", "18", "31", "1000", "19"])
    expected = {"string 1\tONE", "string 17\tseventeen", "string 18\t" + text, "string 31\tthirty-one",
                "string 1000\tthousand", "string 19\t<absent>", "FileVersion\t1.2.3.4"}
    check(expected <= seen, "LoadString gives the strings set and kept: missing %s" % (expected - seen))
    for sid, value in (("18", text), ("17", "seventeen"), ("1000", "thousand")):
        rc, out, err = peres("string", image, sid)
        check(rc == 0 and out == value + "\n", "string %s prints it: %r %s" % (sid, out, err))
    rc, _, err = peres("string", image, "19")
    check(rc == 1 and "no string 19" in err, "an empty slot is no string: " + err)
    rc, _, err = peres("string", image, "18", "--language", "1031")
    check(rc == 1, "no block of that language: " + err)
    rc, _ = windows(image)
    check(rc == 7, "the program with strings set still starts (exit %d)" % rc)
    # Emptying the only string of block 63 removes the block.
    rc, _, err = peres("set-string", image, "1000", "")
    _, listed, _ = peres("list", image)
    check(rc == 0 and "6\t63\t1033\t" not in listed and "6\t2\t1033\t" in listed, "an emptied block is removed: " + err)


def test_edited_probe_reads_itself(work):
    image = os.path.join(work, "probe-edited.exe")
    shutil.copy(PROBE32, image)
    for args in (["set-version", image, "--file-version", "4.3.2.1", "--string", "CompanyName=Self"],
                 ["set-string", image, "5", "five"]):
        rc, _, err = peres(*args)
        check(rc == 0, " ".join(args[:1]) + " on the probe exits 0: " + err)
    seen = probe(image, "self", ["5"])
    expected = {"FileVersion\t4.3.2.1", "040904B0\\CompanyName\tSelf", "string 5\tfive"}
    check(expected <= seen, "the edited probe starts and reads its own resources: missing %s" % (expected - seen))


def test_refusals(work, app, bare):
    junk = os.path.join(work, "junk.bin")
    with open(junk, "wb") as f:
        f.write(b"\x40\x00\x00\x00\x00\x00VS_VERSION_INFO")
    bad = os.path.join(work, "bad.exe")
    shutil.copy(app, bad)
    for args in (["set", bad, "16", "1", "1033", junk], ["set", bad, "6", "1", "1033", junk]):
        before = read(bad)
        rc, _, err = peres(*args)
        check(rc == 1 and read(bad) == before, "set refuses malformed typed data: " + err)
        rc, _, err = peres(*(args + ["--raw"]))
        check(rc == 0, "planting a malformed resource with --raw: " + err)
    kept = read(bad)
    for args, message in ((["set-version", bad, "--file-version", "2"], "version information: the root block"),
                          (["version", bad], "version information: the root block"),
                          (["set-string", bad, "3", "x"], "RT_STRING 1 of language 1033"),
                          (["string", bad, "3"], "RT_STRING 1 of language 1033"),
                          (["version", bare], "no version resource")):
        rc, _, err = peres(*args)
        check(rc == 1 and message in err, "%s refused: %s" % (" ".join(args[:1]), err))
    check(read(bad) == kept, "refused edits leave the image as it was")
    check(not [n for n in os.listdir(work) if ".new-" in n], "refused edits leave no file behind")

    for args in (["set-version", app, "--file-version", "1.2.3.4.5"], ["set-version", app, "--product-version", "65536"],
                 ["set-version", app, "--string", "NoValue"], ["set-version", app, "--string", "=x"],
                 ["set-version", app, "--language", "70000"], ["set-string", app, "70000", "x"],
                 ["set-string", app, "1"], ["string", app, "x1"], ["set-version", app]):
        rc, _, err = peres(*args)
        check(rc == 2, "bad usage exits 2: %s: %s" % (" ".join(args[2:]), err))
    if not RUNNER:
        rc, _, err = peres("set-string", bad, "3", b"\xff")
        check(rc == 1 and "TEXT is not UTF-8: byte 0xFF at offset 0" in err, "TEXT must be UTF-8: " + err)


def main():
    work = tempfile.mkdtemp(prefix="peres-text-")
    try:
        app, bare = build_fixtures(work)
        test_version_prints_what_windres_compiled(app)
        test_set_version(work, app)
        test_set_version_creates_one(work, bare)
        test_set_string(work, app)
        test_edited_probe_reads_itself(work)
        test_refusals(work, app, bare)
    finally:
        shutil.rmtree(work)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    argv = sys.argv[1:]
    RUNNER = []
    if argv and argv[0] == "--runner":
        RUNNER = [argv[1]]
        argv = argv[2:]
    PERES, WINE_EXEC, PROBE32 = argv[:3]
    PROBE64 = argv[3] if len(argv) > 3 else None
    sys.exit(main())
