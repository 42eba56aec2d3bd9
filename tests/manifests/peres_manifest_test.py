#!/usr/bin/python3
"""peres manifest and set-manifest checked with python3-pefile: the manifest is stored as given or
with only its execution level changed, an existing one keeps its name and language, every other
resource keeps its bytes, the checksum is right, and bad input writes nothing.

usage: peres_manifest_test.py [--runner PROGRAM] [--x86-64 [--wine RUNNER --probe PROBE]] PERES
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peres_checks import Peres, Resources, read, unchanged_except, write  # noqa: E402

MANIFEST = "24"

ADMIN = b"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="Test.Program" version="1.0.0.0"/>
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level='requireAdministrator' uiAccess='false'/>
      </requestedPrivileges>
    </security>
  </trustInfo>
</assembly>
"""

PLAIN = b"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <!-- no trustInfo yet -->
  <assemblyIdentity type="win32" name="Test.Plain" version="2.0.0.0"/>
</assembly>
"""


def main():
    peres = Peres(sys.argv[1:])
    check = peres.check
    work = tempfile.mkdtemp(prefix="peres-manifests-")
    try:
        write(os.path.join(work, "admin.manifest"), ADMIN)
        plain = write(os.path.join(work, "plain.manifest"), PLAIN)
        write(os.path.join(work, "data.bin"), os.urandom(3000))
        program = peres.build_program(work, "program", ['1 24 "admin.manifest"', '100 RCDATA "data.bin"',
                                                  'STRINGTABLE { 1, "hello" }'])
        before = Resources(program)

        rc, out, err = peres.run("manifest", program)
        check(rc == 0 and out == ADMIN, "manifest prints RT_MANIFEST 1: " + err)

        # A file replaces the manifest as given, in its name and language.
        edited = os.path.join(work, "edited.exe")
        rc, _, err = peres.run("set-manifest", program, plain, "-o", edited)
        after = Resources(edited)
        check(rc == 0 and err == "", "set-manifest FILE exits 0 quietly: " + err)
        check(after.of_type(MANIFEST) == {(MANIFEST, "1", 1033): PLAIN}, "the manifest is stored as given")
        check(not unchanged_except(before.entries, after.entries, {(MANIFEST, "1", 1033)}), "the rest keeps its bytes")
        check(after.ordered and after.checksum_ok, "loader order and checksum")

        # The level alone: only the attribute value changes, or the trustInfo block is added.
        rc, _, err = peres.run("set-manifest", program, "--execution-level", "asInvoker", "-o", edited)
        expected = ADMIN.replace(b"'requireAdministrator'", b"'asInvoker'")
        after = Resources(edited)
        check(rc == 0 and after.entries.get((MANIFEST, "1", 1033)) == expected, "only the level changes: " + err)
        if peres.probe:
            rc, output = peres.run_windows(peres.probe, edited, 1, 1, write(os.path.join(work, "expected"), expected))
            check(rc == 0, "the Windows API reads the manifest and its level: " + output)
            rc, output = peres.run_windows(edited)
            check(rc == 42, "the edited program starts: %d %s" % (rc, output))
        check(not unchanged_except(before.entries, after.entries, {(MANIFEST, "1", 1033)}) and after.checksum_ok,
              "the level edit keeps the rest")
        rc, _, err = peres.run("set-manifest", edited, plain, "--execution-level", "highestAvailable")
        stored = Resources(edited).entries.get((MANIFEST, "1", 1033), b"")
        block = (b'  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">\n    <security>\n      <requestedPrivileges>\n'
                 b'        <requestedExecutionLevel level="highestAvailable" uiAccess="false"/>\n'
                 b'      </requestedPrivileges>\n    </security>\n  </trustInfo>\n')
        check(rc == 0 and stored == PLAIN.replace(b"</assembly>", block + b"</assembly>"),
              "a trustInfo block is added to a manifest without one: %r %s" % (stored, err))
        if peres.probe:
            rc, output = peres.run_windows(peres.probe, edited, 1, 2)
            check(rc == 0, "the Windows API reads the added trustInfo block: " + output)
        if not peres.under_wine:
            rc, out, err = peres.run("set-manifest", edited, "-", stdin=PLAIN)
            check(rc == 0 and Resources(edited).entries.get((MANIFEST, "1", 1033)) == PLAIN, "- reads standard input: " + err)

        # No manifest yet: a program gets RT_MANIFEST 1, a DLL RT_MANIFEST 2, both in 1033.
        bare = peres.build_program(work, "bare", ['100 RCDATA "data.bin"'])
        rc, _, err = peres.run("set-manifest", bare, "--execution-level", "requireAdministrator")
        made = Resources(bare).of_type(MANIFEST)
        check(rc == 0 and list(made) == [(MANIFEST, "1", 1033)] and b'level="requireAdministrator"' in made[(MANIFEST, "1", 1033)],
              "a minimal manifest is added: %s %s" % (made, err))
        if peres.probe:
            rc, output = peres.run_windows(peres.probe, bare, 1, 3)
            check(rc == 0, "the Windows API reads the minimal manifest: " + output)
        rc, out, err = peres.run("manifest", bare)
        check(rc == 0 and out.startswith(b"<?xml") and b"requireAdministrator" in out, "manifest prints it: " + err)
        dll = peres.build_program(work, "library", [], dll=True)
        rc, _, err = peres.run("set-manifest", dll, plain)
        check(rc == 0 and list(Resources(dll).of_type(MANIFEST)) == [(MANIFEST, "2", 1033)], "a DLL's manifest is 2: " + err)

        # An existing manifest of another name and language keeps them.
        comctl = os.path.join(work, "comctl32.dll")
        shutil.copy(os.path.join(peres.corpus, "comctl32.dll"), comctl)
        wine_before = Resources(comctl)
        (name,) = wine_before.of_type(MANIFEST)
        rc, _, err = peres.run("set-manifest", comctl, "--execution-level", "asInvoker")
        wine_after = Resources(comctl)
        check(rc == 0 and list(wine_after.of_type(MANIFEST)) == [name], "the manifest keeps %s: %s" % (name, err))
        check(b'level="asInvoker"' in wine_after.entries[name] and wine_after.checksum_ok
              and not unchanged_except(wine_before.entries, wine_after.entries, {name}), "comctl32's level is set")

        # Bad input: a clear error, the image as it was.
        kept = read(edited)
        bad = write(os.path.join(work, "bad.manifest"), b"<assembly><a></b></assembly>")
        utf16 = write(os.path.join(work, "utf16.manifest"), "\ufeff<assembly/>".encode("utf-16-le"))
        for args, message in [((bad, "--execution-level", "asInvoker"), "</b> closes <a>"),
                              ((utf16, "--execution-level", "asInvoker"), "UTF-16"),
                              ((os.path.join(work, "missing.manifest"),), "missing.manifest")]:
            rc, _, err = peres.run("set-manifest", edited, *args)
            check(rc == 1 and message in err and read(edited) == kept, "refused %s: %s" % (args, err))
        rc, _, err = peres.run("manifest", peres.build_program(work, "plain", []))
        check(rc == 1 and "has no manifest" in err, "manifest of an image without one: " + err)
        for args in (["set-manifest", edited], ["set-manifest", edited, plain, "--execution-level", "root"],
                     ["manifest"]):
            rc, _, err = peres.run(*args)
            check(rc == 2 and read(edited) == kept, "bad usage exits 2: %s: %s" % (args, err))
        # What Windows could not read is refused, with where the fault lies; set --raw stores any bytes.
        broken = write(os.path.join(work, "broken.manifest"), b'<?xml version="1.0"?>\n<assembly xmlns="urn:schemas-microsoft-com:asm.v1">\n  <a>\n</assembly>\n')
        wrong = write(os.path.join(work, "wrong.manifest"), b'<assembly xmlns="urn:example"/>')
        empty = write(os.path.join(work, "empty.manifest"), b"")
        for path, message in ((os.path.join(work, "data.bin"), "not well-formed XML"), (broken, "line 4, column 1"),
                              (wrong, "namespace"), (empty, "holds no element")):
            rc, _, err = peres.run("set-manifest", edited, path)
            check(rc == 1 and message in err and read(edited) == kept, "a broken manifest is refused: " + err)
        rc, _, err = peres.run("set", edited, "MANIFEST", 1, 1033, os.path.join(work, "data.bin"))
        check(rc == 1 and "not well-formed" in err and read(edited) == kept, "set refuses a broken manifest: " + err)
        rc, _, err = peres.run("set", edited, "MANIFEST", 1, 1033, os.path.join(work, "data.bin"), "--raw")
        check(rc == 0, "set --raw stores any bytes as a manifest: " + err)
        check(not [n for n in os.listdir(work) if n.endswith(".peres-new")], "no file is left beside the target")
    finally:
        shutil.rmtree(work)
    return peres.finish()


if __name__ == "__main__":
    sys.exit(main())
