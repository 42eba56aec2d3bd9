"""What the python tests of peres's edit commands share: running peres (natively or under Wine),
reading an image's resources with python3-pefile, and building reference programs with windres."""
import os
import subprocess

import pefile

MINGW_GCC = "i686-w64-mingw32-gcc"
WINDRES = "i686-w64-mingw32-windres"


class Peres:
    def __init__(self, argv):
        """argv: [--runner PROGRAM] PERES"""
        self.runner = []
        if argv and argv[0] == "--runner":
            self.runner, argv = [argv[1]], argv[2:]
        self.program = argv[0]
        self.failures = []

    @property
    def under_wine(self):
        return bool(self.runner)

    def run(self, *args, stdin=None):
        """(exit code, standard output, messages). The Wine runner hands the program's stderr on
        through its stdout, so there standard output holds both."""
        done = subprocess.run(self.runner + [self.program] + [str(a) for a in args], capture_output=True, input=stdin)
        return done.returncode, done.stdout, (done.stderr + (done.stdout if self.runner else b"")).decode("latin-1")

    def check(self, condition, what):
        if not condition:
            self.failures.append(what)
            print("FAIL:", what)

    def finish(self):
        print("%d failures" % len(self.failures))
        return 1 if self.failures else 0


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


class Resources:
    """(type, name, language) -> bytes of an image, with the checks every edit must pass."""

    def __init__(self, path):
        self.pe = pefile.PE(path)
        self.entries = {}
        self.ordered = True
        if hasattr(self.pe, "DIRECTORY_ENTRY_RESOURCE"):
            root = self.pe.DIRECTORY_ENTRY_RESOURCE.entries
            self.ordered &= in_loader_order(root)
            for t in root:
                self.ordered &= in_loader_order(t.directory.entries)
                for n in t.directory.entries:
                    self.ordered &= in_loader_order(n.directory.entries)
                    for lang in n.directory.entries:
                        d = lang.data.struct
                        self.entries[(key(t), key(n), lang.id)] = self.pe.get_data(d.OffsetToData, d.Size)
        self.checksum_ok = self.pe.OPTIONAL_HEADER.CheckSum == self.pe.generate_checksum()

    def of_type(self, type_key):
        return {k: v for k, v in self.entries.items() if k[0] == type_key}


def key(entry):
    return entry.name.decode("utf-8") if entry.name is not None else str(entry.id)


def in_loader_order(entries):
    named = [e for e in entries if e.name is not None]
    ids = [e for e in entries if e.name is None]
    units = [tuple(e.name.decode("utf-8").encode("utf-16-le")) for e in named]
    return entries == named + ids and units == sorted(units) and [e.id for e in ids] == sorted(e.id for e in ids)


def unchanged_except(before, after, changed):
    """The keys of `before` outside `changed` whose bytes differ in `after` or are missing."""
    return [k for k, v in before.items() if k not in changed and after.get(k) != v]


def build_program(work, name, rc_lines, dll=False):
    """A small PE32 program (or DLL) linked by MinGW with the resources windres compiles from
    rc_lines; its main returns 42."""
    source = write(os.path.join(work, name + ".c"), b"int main(void) { return 42; }\n" if not dll else
                   b"__declspec(dllexport) int Answer(void) { return 42; }\n")
    objects = []
    if rc_lines:
        rc = write(os.path.join(work, name + ".rc"), "\n".join(rc_lines).encode() + b"\n")
        res = os.path.join(work, name + ".res.o")
        subprocess.run([WINDRES, rc, "-O", "coff", "-o", res], check=True, cwd=work)
        objects.append(res)
    out = os.path.join(work, name + (".dll" if dll else ".exe"))
    subprocess.run([MINGW_GCC, "-s"] + (["-shared"] if dll else []) + [source] + objects + ["-o", out], check=True, cwd=work)
    return out
