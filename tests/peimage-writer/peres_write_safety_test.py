#!/usr/bin/python3
"""How far peres's writes can be trusted: concurrent writers on one image, links planted at the new
file's names, images given as links or read-only, inputs too large or from standard input, standard
output that fails, writes that fail or are interrupted. python3-pefile reads what was written.

peres.exe runs under Wine itself (not through the runner, which takes over standard input and
output); the runner only makes sure the prefix is ready.

usage: peres_write_safety_test.py [--runner PROGRAM] PERES
"""
import glob
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pefile

CORPUS = "/usr/lib/i386-linux-gnu/wine/i386-windows"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


class Peres:
    """Runs peres natively or peres.exe under Wine, with output through files (Wine's helper
    processes keep the descriptors they inherit)."""

    def __init__(self, program, runner, work):
        self.program, self.wine, self.work = program, bool(runner), work
        self.env = dict(os.environ)
        if self.wine:
            self.env.update(WINEDEBUG="-all", LC_ALL="C.UTF-8")
            self.env.setdefault("WINEPREFIX", os.path.join(os.environ.get("TMPDIR", "/tmp"),
                                                           "tramevo-wine-%d" % os.getuid(), "prefix"))
            subprocess.run([runner, program, "--version"], capture_output=True, env=self.env)

    def command(self, args):
        return (["wine"] if self.wine else []) + [self.program] + [a if isinstance(a, bytes) else str(a) for a in args]

    def start(self, *args, stdin=subprocess.DEVNULL, stdout=None, preexec=None):
        stamp = time.monotonic_ns()
        out = stdout or open(os.path.join(self.work, "stdout.%d" % stamp), "w+b")
        err = open(os.path.join(self.work, "stderr.%d" % stamp), "w+b")
        process = subprocess.Popen(self.command(args), stdin=stdin, stdout=out, stderr=err, env=self.env,
                                   preexec_fn=preexec)
        process.out, process.err = out, err
        return process

    @staticmethod
    def finish(process):
        rc = process.wait()
        outputs = []
        for f in (process.out, process.err):
            try:
                f.seek(0)
                outputs.append(f.read())
            except OSError:  # /dev/full
                outputs.append(b"")
            f.close()
        for f in (process.out, process.err):
            if os.path.basename(f.name).startswith(("stdout.", "stderr.")):
                os.unlink(f.name)
        return rc, outputs[0], outputs[1].decode("utf-8", "replace").replace("\r", "")

    def run(self, *args, stdin=None, stdout=None, preexec=None):
        process = self.start(*args, stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
                             stdout=stdout, preexec=preexec)
        if stdin is not None:
            feed(process, stdin)
        return self.finish(process)


def feed(process, data):
    try:
        process.stdin.write(data)
        process.stdin.close()
    except BrokenPipeError:  # it did not read its input: the checks of its result say so
        pass


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def resources(path_or_bytes):
    """(type, name, language) -> bytes, whether the CheckSum is right, whether every directory is
    in the loader's order."""
    pe = pefile.PE(data=path_or_bytes) if isinstance(path_or_bytes, bytes) else pefile.PE(path_or_bytes)
    found, ordered = {}, True

    def key(entry):
        return entry.name.decode("utf-8") if entry.name is not None else entry.id

    def in_order(entries):
        named = [e for e in entries if e.name is not None]
        ids = [e for e in entries if e.name is None]
        units = [e.name.decode("utf-8").encode("utf-16-le") for e in named]
        units = [tuple(w[i] | w[i + 1] << 8 for i in range(0, len(w), 2)) for w in units]
        return entries == named + ids and units == sorted(units) and [e.id for e in ids] == sorted(e.id for e in ids)

    root = pe.DIRECTORY_ENTRY_RESOURCE.entries
    ordered &= in_order(root)
    for t in root:
        ordered &= in_order(t.directory.entries)
        for n in t.directory.entries:
            ordered &= in_order(n.directory.entries)
            for lang in n.directory.entries:
                d = lang.data.struct
                found[(key(t), key(n), lang.id)] = pe.get_data(d.OffsetToData, d.Size)
    return found, pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum(), ordered


def leftovers(directory):
    return [n for n in os.listdir(directory) if ".new-" in n]


def fresh(work, name):
    path = os.path.join(work, name)
    shutil.copy(os.path.join(CORPUS, "notepad.exe"), path)
    os.chmod(path, 0o644)
    return path


def concurrent_writers(peres, work):
    image = fresh(work, "concurrent.exe")
    payloads = {"WRITER%d" % i: os.urandom(100000 + i) for i in range(8)}
    for name, data in payloads.items():
        write(os.path.join(work, name), data)
    started = [peres.start("set", image, "10", name, "1046", os.path.join(work, name), stdout=open(os.devnull, "wb"))
               for name in payloads]
    results = [Peres.finish(p) for p in started]
    check(all(rc == 0 for rc, _, _ in results), "8 concurrent writers all exit 0: %s" % [r[::2] for r in results])
    found, checksum_ok, ordered = resources(image)
    check(all(found.get((10, name, 1046)) == data for name, data in payloads.items()),
          "every concurrent writer's entry is in the image")
    check(checksum_ok and ordered, "after concurrent writers the checksum is right and the order kept")
    check(leftovers(work) == [], "concurrent writers leave no new file: %s" % leftovers(work))


def planted_links(peres, work):
    image = fresh(work, "planted.exe")
    victim = os.path.join(work, "victim.txt")
    write(victim, b"not to be touched")
    pristine = read(image)
    payload = b"through standard input"

    def plant(names):
        for n in names:
            os.symlink(victim, n)

    def clear(names):
        for n in names:
            os.unlink(n)

    if not peres.wine:
        # peres waits for standard input, so its process ID, which names its new files, is known in
        # time to plant links at them.
        for taken, expect_rc in ((3, 0), (100, 1)):
            process = peres.start("set", image, "10", "PLANTED", "0", "-", stdin=subprocess.PIPE)
            names = ["%s.new-%d-%d" % (image, process.pid, n) for n in range(1, taken + 1)]
            plant(names)
            feed(process, payload)
            rc, _, err = Peres.finish(process)
            check(rc == expect_rc, "planted links at %d names: exit %d: %s" % (taken, rc, err))
            check(read(victim) == b"not to be touched" and all(os.path.islink(n) for n in names),
                  "links planted at %d names are left as they were" % taken)
            if expect_rc == 0:
                check(resources(image)[0].get((10, "PLANTED", 0)) == payload, "the edit lands beside planted links")
            else:
                check("cannot create a new file beside it" in err and read(image) == pristine,
                      "with every name taken nothing is written: " + err)
            clear(names)
            write(image, pristine)
    else:
        # Wine's process IDs are small multiples of 4: links at the first two names of each.
        names = ["%s.new-%d-%d" % (image, pid, n) for pid in range(4, 1 << 14, 4) for n in (1, 2)]
        plant(names)
        rc, _, err = peres.run("set", image, "10", "PLANTED", "0", "-", stdin=payload)
        check(rc == 0, "peres.exe beside planted links exits 0: " + err)
        check(read(victim) == b"not to be touched" and all(os.path.islink(n) for n in names),
              "peres.exe leaves planted links as they were")
        check(resources(image)[0].get((10, "PLANTED", 0)) == payload, "peres.exe's edit lands beside planted links")
        clear(names)
    check(leftovers(work) == [], "no new file is left beside planted links: %s" % leftovers(work))


def links_and_read_only(peres, work):
    image = fresh(work, "target.exe")
    link = os.path.join(work, "link.exe")
    os.symlink("target.exe", link)
    payload = os.path.join(work, "payload.bin")
    write(payload, os.urandom(5000))
    rc, _, err = peres.run("set", link, "10", "THROUGH", "0", payload)
    check(rc == 0 and os.path.islink(link) and os.readlink(link) == "target.exe", "a linked IMAGE stays a link: " + err)
    check(resources(image)[0].get((10, "THROUGH", 0)) == read(payload), "the link's target is edited")

    out = os.path.join(work, "out.exe")
    write(out, b"old output")
    out_link = os.path.join(work, "out-link.exe")
    os.symlink("out.exe", out_link)
    rc, _, err = peres.run("set", image, "10", "OUT", "0", payload, "-o", out_link)
    check(rc == 0 and os.path.islink(out_link) and resources(out)[0].get((10, "OUT", 0)) == read(payload),
          "-o through a link writes the file it points to: " + err)

    for what, args in (("set", ("set", image, "10", "RO", "0", payload)), ("delete", ("delete", image, "10", "THROUGH", "0")),
                       ("set -o", ("set", fresh(work, "source.exe"), "10", "RO", "0", payload, "-o", out))):
        target = out if "-o" in args else image
        os.chmod(target, 0o444)
        kept = read(target)
        rc, _, err = peres.run(*args)
        check(rc == 1 and "read-only" in err and read(target) == kept, "%s of a read-only target is refused: %s" % (what, err))
        os.chmod(target, 0o644)
    check(leftovers(work) == [], "links and read-only targets leave no new file: %s" % leftovers(work))


def bad_inputs(peres, work):
    image = fresh(work, "bad.exe")
    pristine = read(image)
    huge, large = os.path.join(work, "huge.bin"), os.path.join(work, "large.bin")
    for path, size in ((huge, (1 << 32) + 100), (large, 2200000000)):
        with open(path, "wb") as f:
            f.truncate(size)  # sparse: nothing of it is read
    payload = os.path.join(work, "small.bin")
    write(payload, b"abc")
    os.mkdir(os.path.join(work, "a-directory"))
    cases = [
        (("set", image, "10", "HUGE", "0", huge), 1, "holds 4294967396 bytes"),
        (("set", image, "10", "LARGE", "0", large), 1, "holds 2200000000 bytes"),
        (("set", image, "10", "X", "-1", payload), 2, "bad language \"-1\""),
        (("set", image, "10", "X", "70000", payload), 2, "bad language \"70000\""),
        (("set", image, "10", "65536", "0", payload), 2, "identifiers are 0 to 65535"),
        (("set", image, "10", "#0", "0", payload), 1, "identifier 0 cannot be given to a new resource"),
        (("set", image, "0", "X", "0", payload), 1, "identifier 0 cannot be given to a new resource"),
        (("set", image, "10", "A\tB", "0", payload), 2, "cannot hold a tab or a line break"),
        (("set", image, "10", "A\nB", "0", payload), 2, "cannot hold a tab or a line break"),
        (("set", image, "10", "X", "0", os.path.join(work, "missing.bin")), 1, "missing.bin: cannot open"),
        (("set", image, "10", "X", "0", os.path.join(work, "a-directory")), 1, "a-directory: cannot open"),
        (("set", os.path.join(work, "missing.exe"), "10", "X", "0", payload), 1, "missing.exe: cannot open the image file"),
        (("set", image, "10", "X", "0", payload, "-o", os.path.join(work, "no-such-dir", "o.exe")), 1,
         "o.exe: cannot create a new file beside it"),
        (("delete", image, "10", "NOTTHERE", "0"), 1, "no resource"),
        (("info", os.path.join(work, "small.bin")), 1, "small.bin: "),
    ]
    if not peres.wine:  # Linux passes the bytes of a name as they are; Windows has UTF-16 only
        cases.append((("set", image, "10", b"\xC4DIT", "0", payload), 1, "is not UTF-8"))
    for args, expect_rc, message in cases:
        rc, out, err = peres.run(*args)
        check(rc == expect_rc and message in err and read(image) == pristine,
              "%s: exit %d (%d expected), image unchanged, message %r: %r" % (args[1:], rc, expect_rc, message, err))
    check(not os.path.exists(os.path.join(work, "no-such-dir")), "nothing is made for a bad -o")
    os.unlink(huge)
    os.unlink(large)
    check(leftovers(work) == [], "bad inputs leave no new file: %s" % leftovers(work))


def keys_standard_streams(peres, work):
    image = fresh(work, "keys.exe")
    pristine = read(image)
    data = bytes(range(256)) * 3 + b"\r\n\x1a\n"  # text mode would change these
    out = os.path.join(work, "keys-out.exe")
    rc, _, err = peres.run("set", image, "RT_RCDATA", "#123", "0x416", "-", "-o", out, stdin=data)
    check(rc == 0, "set from standard input: " + err)
    rc, _, err = peres.run("set", out, "icon", "\u00c4\u00d6\u00dc", "1033", "-", stdin=b"icon bytes")
    check(rc == 0, "set with a UTF-8 name: " + err)
    found, checksum_ok, _ = resources(out)
    check(found.get((10, 123, 1046)) == data, "RT_RCDATA #123 0x416 from standard input is stored exactly")
    check(found.get((3, "\u00c4\u00d6\u00dc", 1033)) == b"icon bytes" and checksum_ok,
          "a UTF-8 name is stored as its UTF-16 form under the standard type ICON")
    rc, listed, _ = peres.run("list", out)
    check(b"3\t\xc3\x84\xc3\x96\xc3\x9c\t1033\t10\t0\n" in listed, "list prints the name as UTF-8: %r" % listed[-200:])

    rc, extracted, err = peres.run("extract", out, "10", "123", "1046", "-o", "-")
    check(rc == 0 and extracted == data and not os.path.exists(os.path.join(work, "-")),
          "extract -o - writes standard output: " + err)
    rc, written, err = peres.run("set", image, "10", "TOSTDOUT", "0", "-", "-o", "-", stdin=b"x")
    check(rc == 0 and resources(written)[0].get((10, "TOSTDOUT", 0)) == b"x" and read(image) == pristine,
          "set -o - writes the image to standard output: " + err)
    if not peres.wine:
        piped = os.path.join(work, "piped.exe")
        rc, _, err = peres.run("set", image, "10", "DEVSTDIN", "0", "/dev/stdin", "-o", piped, stdin=b"hi\n")
        check(rc == 0 and resources(piped)[0].get((10, "DEVSTDIN", 0)) == b"hi\n", "/dev/stdin is read to its end: " + err)

    manifest = os.path.join(work, "pack.manifest")
    write(manifest, b"PAYLOAD.BIN\tsmall.bin\n")
    write(os.path.join(work, "small.bin"), b"abc")
    for args in (("list", out), ("list", "--crc32", out), ("extract", out, "10", "123", "1046"), ("info", out),
                 ("--version",), ("--help",), ("set", image, "10", "X", "0", manifest, "-o", "-"),
                 ("delete", out, "10", "123", "1046", "-o", "-"), ("pack", image, manifest, "-o", "-")):
        with open("/dev/full", "wb") as full:
            rc, _, err = peres.run(*args, stdout=full)
        check(rc == 1 and "peres: cannot write to standard output" in err, "%s > /dev/full: exit %d: %s" % (args, rc, err))
    check(read(image) == pristine and leftovers(work) == [], "failed standard output changes nothing")


def failed_writes(peres, work):
    """A file-size limit makes every write beyond 64 KiB fail, as a full disk would. Natively only:
    under Wine the limit would reach the wineserver that the run may start, and its registry."""
    if peres.wine:
        return
    image = fresh(work, "limited.exe")
    big = os.path.join(work, "big.bin")
    write(big, os.urandom(200000))
    rc, _, err = peres.run("set", image, "10", "BIG", "0", big)
    check(rc == 0, "a 200 KB entry is added: " + err)
    pristine = read(image)
    extracted = os.path.join(work, "extracted.bin")
    write(extracted, b"older file")

    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))

    cases = ((("extract", image, "10", "BIG", "0", "-o", extracted), extracted, b"older file"),
             (("extract", image, "10", "BIG", "0", "-o", os.path.join(work, "new.bin")), os.path.join(work, "new.bin"),
              None),
             (("set", image, "10", "X", "0", image), image, pristine),
             (("set", image, "10", "X", "0", image, "-o", os.path.join(work, "o.exe")), os.path.join(work, "o.exe"), None))
    for args, target, expected in cases:
        rc, _, err = peres.run(*args, preexec=limit)
        kept = read(target) == expected if expected is not None else not os.path.exists(target)
        check(rc == 1 and kept, "a failed write leaves %s as it was: exit %d: %s" % (os.path.basename(target), rc, err))
    check(leftovers(work) == [], "failed writes leave no new file: %s" % leftovers(work))


def interrupted_writes(peres, work):
    image = fresh(work, "interrupted.exe")
    big = os.path.join(work, "big.bin")
    with open(big, "wb") as f:
        f.truncate(150 << 20)
    rc, _, err = peres.run("set", image, "10", "BIG", "0", big)
    check(rc == 0, "a 150 MB image is made: " + err)
    os.unlink(big)
    pristine = read(image)
    # Windows has no SIGTERM; Wine turns SIGINT into the console's Ctrl+C, but for a 32-bit program
    # only: a 64-bit one's control handler is never called (Wine 8), so there is nothing to check.
    if peres.wine and pefile.PE(peres.program, fast_load=True).FILE_HEADER.Machine == 0x8664:
        return
    for sig in (signal.SIGINT,) if peres.wine else (signal.SIGTERM, signal.SIGINT):
        # A shell may have started the tests with SIGINT ignored; peres keeps a signal ignored.
        process = peres.start("set", image, "10", "MORE", "0", image,
                              preexec=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        deadline = time.monotonic() + 60
        while not leftovers(work) and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.001)
        seen = bool(leftovers(work))
        process.send_signal(sig)
        rc, _, err = Peres.finish(process)
        time.sleep(0.2)
        check(seen and rc != 0 and read(image) == pristine and leftovers(work) == [],
              "%s during the write: exit %d, the image as it was, no new file left (%s) %s"
              % (signal.Signals(sig).name, rc, leftovers(work), err))
        for name in leftovers(work):
            os.unlink(os.path.join(work, name))


def main():
    work = tempfile.mkdtemp(prefix="peres-safety-")
    try:
        peres = Peres(PERES, RUNNER, work)
        for test in (concurrent_writers, planted_links, links_and_read_only, bad_inputs, keys_standard_streams,
                     failed_writes, interrupted_writes):
            directory = os.path.join(work, test.__name__)
            os.mkdir(directory)
            peres.work = directory
            try:
                test(peres, directory)
            except Exception as e:  # an image that is not there or not an image: the next test still runs
                check(False, "%s: %r" % (test.__name__, e))
    finally:
        shutil.rmtree(work)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    argv = sys.argv[1:]
    RUNNER = None
    if argv and argv[0] == "--runner":
        RUNNER, argv = argv[1], argv[2:]
    PERES = os.path.abspath(argv[0])
    sys.exit(main())
