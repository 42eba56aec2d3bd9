#!/usr/bin/python3
"""`peres strings` against the Windows loader: on five Wine DLLs, every string of every block in every
language, as LoaderProbe under Wine reads them (FindResourceEx on each block and language it
enumerates, the block walked as LoadString walks it), in ID then language order; --language L gives
exactly L's lines.

usage: loader_strings_test.py [--runner PROGRAM] [--x86-64] --wine RUNNER --probe PROBE PERES
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peres_checks import Peres  # noqa: E402

# Many strings, several of them in many languages.
DLLS = ["shell32.dll", "comctl32.dll", "user32.dll", "comdlg32.dll", "wininet.dll"]


def lines(text):
    return [line for line in text.split("\n") if line[:1].isdigit()]


def main():
    peres = Peres(sys.argv[1:])
    for dll in DLLS:
        image = os.path.join(peres.corpus, dll)
        code, out = peres.run_windows(peres.probe, "strings", "Z:" + image)
        peres.check(code == 0, "%s: the probe answers %d" % (dll, code))
        # The runner decodes as Latin-1; the probe writes UTF-8.
        expected = sorted(lines(out.encode("latin-1").decode("utf-8")), key=lambda line: tuple(int(f) for f in line.split("\t")[:2]))
        code, listed, err = peres.run("strings", image)
        got = lines(listed.decode("utf-8"))
        peres.check(code == 0 and len(expected) > 16, "%s: strings exits %d with %d lines: %s" % (dll, code, len(got), err))
        peres.check(got == expected, "%s: strings differs from the loader, first at %s" %
                    (dll, next(((e, g) for e, g in zip(expected, got) if e != g), (len(expected), len(got)))))
        languages = sorted({line.split("\t")[1] for line in expected})
        peres.check(len(languages) > 1 or dll != "shell32.dll", "%s: strings in one language only" % dll)
        language = languages[-1]
        code, listed, err = peres.run("strings", image, "--language", language)
        peres.check(code == 0 and lines(listed.decode("utf-8")) == [l for l in expected if l.split("\t")[1] == language],
                    "%s: strings --language %s gives other lines: %s" % (dll, language, err))
    return peres.finish()


if __name__ == "__main__":
    sys.exit(main())
