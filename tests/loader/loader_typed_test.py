#!/usr/bin/python3
"""Typed data that `set` and `set-manifest` store, as the Windows API uses it, with LoaderProbe under
Wine as the witness: a .bmp stored by `set IMAGE BITMAP` holds windres's bytes for it and LoadBitmap
loads it at its size (stored with --raw, its file header kept, LoadBitmap cannot); a manifest file
stored by set-manifest gives an activation context, made from the loaded image, with its run level.

usage: loader_typed_test.py [--runner PROGRAM] [--x86-64] --wine RUNNER --probe PROBE PERES
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peres_checks import Peres, Resources, write  # noqa: E402

BITMAPS = [  # name, ImageMagick's arguments, size
    ("rgb24", ["-size", "20x10", "xc:#4080c0", "-type", "truecolor", "BMP3:"], "20x10"),
    ("palette", ["-size", "17x9", "gradient:red-blue", "-type", "palette", "-colors", "16", "BMP3:"], "17x9"),
    ("v5-alpha", ["-size", "12x30", "xc:#4080c080", "-alpha", "on", "BMP:"], "12x30"),
]

MANIFEST = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="Peres.Test.Typed" version="1.0.0.0"/>
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>
    <requestedExecutionLevel level="%s" uiAccess="false"/>
  </requestedPrivileges></security></trustInfo>
</assembly>
"""


def probe(peres, *args):
    code, out = peres.run_windows(peres.probe, *args)
    peres.check(code == 0, "the probe %s: %s" % (args, out))
    lines = out.strip().splitlines()
    return lines[-1] if lines else ""


def main():
    peres = Peres(sys.argv[1:])
    check = peres.check
    work = tempfile.mkdtemp(prefix="peres-typed-")
    try:
        for name, args, size in BITMAPS:
            bmp = os.path.join(work, name + ".bmp")
            subprocess.run(["convert"] + args[:-1] + [args[-1] + bmp], check=True)
            reference = Resources(peres.build_program(work, "ref-" + name, ['7 BITMAP "%s.bmp"' % name]))
            program = peres.build_program(work, "plain", ['1 RCDATA "%s.bmp"' % name])
            out = os.path.join(work, name + ".exe")
            rc, _, err = peres.run("set", program, "BITMAP", "7", "1033", bmp, "-o", out)
            check(rc == 0, "%s: set BITMAP exits 0: %s" % (name, err))
            if rc != 0:
                continue
            stored = Resources(out).entries.get(("2", "7", 1033))
            check(stored == reference.entries[("2", "7", 1033)], "%s: set stores windres's bytes" % name)
            loaded = probe(peres, "bitmap", "Z:" + out, "7")
            check(loaded.split(" ")[0] == size, "%s: LoadBitmap loads it at %s: %s" % (name, size, loaded))
            raw = os.path.join(work, name + "-raw.exe")
            rc, _, err = peres.run("set", program, "BITMAP", "7", "1033", bmp, "--raw", "-o", raw)
            loaded = probe(peres, "bitmap", "Z:" + raw, "7") if rc == 0 else ""
            check(rc == 0 and loaded == "missing", "%s: with its file header it is no bitmap: %s %s" % (name, loaded, err))

        # A manifest file stored by set-manifest, as the activation context Windows makes of it.
        for level, expected in (("requireAdministrator", 3), ("asInvoker", 1)):
            manifest = write(os.path.join(work, level + ".manifest"), (MANIFEST % level).encode())
            program = peres.build_program(work, "plain", [])
            rc, _, err = peres.run("set-manifest", program, manifest)
            check(rc == 0, "set-manifest %s exits 0: %s" % (level, err))
            made = probe(peres, "actctx", "Z:" + program, "1")
            check(made == "run level %d" % expected, "%s: the activation context has run level %d: %s" %
                  (level, expected, made))
    finally:
        shutil.rmtree(work)
    return peres.finish()


if __name__ == "__main__":
    sys.exit(main())
