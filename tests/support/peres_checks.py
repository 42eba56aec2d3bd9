"""What the python tests of peres's edit commands share: running peres (natively or under Wine),
reading an image's resources with python3-pefile, and building reference programs with windres."""
import os
import subprocess

import pefile

CORPUS = {"i686": "/usr/lib/i386-linux-gnu/wine/i386-windows", "x86_64": "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"}


class Peres:
    def __init__(self, argv):
        """argv: [--runner PROGRAM] [--x86-64 [--wine RUNNER --probe PROBE]] PERES
        --runner runs peres itself (peres.exe under Wine); --x86-64 makes the test images PE32+,
        and --wine and --probe give the 64-bit Windows API checks their runner and program."""
        self.runner, self.machine, self.wine, self.probe = [], "i686", None, None
        while argv and argv[0].startswith("--"):
            if argv[0] == "--x86-64":
                self.machine, argv = "x86_64", argv[1:]
            else:
                setattr(self, {"--runner": "runner", "--wine": "wine", "--probe": "probe"}[argv[0]], argv[1])
                argv = argv[2:]
        if self.runner:
            self.runner = [self.runner]
        self.program = argv[0]
        self.corpus = CORPUS[self.machine]
        self.failures = []

    @property
    def under_wine(self):
        return bool(self.runner)

    def run(self, *args, stdin=None):
        """(exit code, standard output, messages). The Wine runner hands the program's stderr on
        through its stdout, so there standard output holds both."""
        done = subprocess.run(self.runner + [self.program] + [str(a) for a in args], capture_output=True, input=stdin)
        return done.returncode, done.stdout, (done.stderr + (done.stdout if self.runner else b"")).decode("latin-1")

    def build_program(self, work, name, rc_lines, dll=False):
        path = build_program(work, name, rc_lines, dll, self.machine)
        magic = pefile.PE(path, fast_load=True).OPTIONAL_HEADER.Magic
        assert magic == (0x20B if self.machine == "x86_64" else 0x10B), path
        return path

    def run_windows(self, *args):
        """(exit code, output) of a Windows program under Wine; None without a Wine runner."""
        if not self.wine:
            return None
        done = subprocess.run([self.wine] + [str(a) for a in args], capture_output=True)
        return done.returncode, (done.stdout + done.stderr).decode("latin-1")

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


def build_program(work, name, rc_lines, dll=False, machine="i686"):
    """A small program (or DLL), PE32 for i686 and PE32+ for x86_64, linked by MinGW with the
    resources windres compiles from rc_lines; its main returns 42."""
    source = write(os.path.join(work, name + ".c"), b"int main(void) { return 42; }\n" if not dll else
                   b"__declspec(dllexport) int Answer(void) { return 42; }\n")
    objects = []
    if rc_lines:
        rc = write(os.path.join(work, name + ".rc"), "\n".join(rc_lines).encode() + b"\n")
        res = os.path.join(work, name + ".res.o")
        subprocess.run([machine + "-w64-mingw32-windres", rc, "-O", "coff", "-o", res], check=True, cwd=work)
        objects.append(res)
    out = os.path.join(work, name + (".dll" if dll else ".exe"))
    subprocess.run([machine + "-w64-mingw32-gcc", "-s"] + (["-shared"] if dll else []) + [source] + objects + ["-o", out], check=True, cwd=work)
    return out
