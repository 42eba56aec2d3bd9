#!/usr/bin/python3
"""Where peres writes: outputs that are devices, FIFOs, sockets, folders or IMAGE itself, -o "",
locks on OUT, the flushes of a replacement, a full disk, extended attributes, owners and set-ID
bits, hard links, images too large or from standard input. Everything is made in a test folder
(devices too, with mknod), never on the machine's /dev. python3-pefile reads what was written.

peres.exe runs under Wine itself (as in peres_write_safety_test.py); the native-only cases need
root (mknod, mount, other owners) or strace.

usage: peres_write_paths_test.py [--runner PROGRAM] PERES
"""
import fcntl
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import traceback

import peres_write_safety_test as safety
from peres_write_safety_test import Peres, check, fresh, leftovers, read, resources, write

NOBODY = 65534


def read_fifo(path, into):
    with open(path, "rb") as f:
        into.append(f.read())


def empty_output(peres, work):
    image = fresh(work, "empty-out.exe")
    pristine = read(image)
    payload = os.path.join(work, "p.bin")
    write(payload, b"abc")
    write(os.path.join(work, "icon.bin"), b"x")
    for args in (("set", image, "10", "X", "0", payload, "-o", ""), ("delete", image, "24", "1", "0", "-o", ""),
                 ("extract", image, "24", "1", "0", "-o", ""), ("get-icon", image, "-o", ""),
                 ("export", image, "-o", "")):
        rc, out, err = peres.run(*args)
        check(rc == 2 and "empty path" in err and out == b"" and read(image) == pristine,
              "%s -o \"\": exit %d (2 expected), nothing written: %s" % (args[0], rc, err))


def image_as_output(peres, work):
    image = fresh(work, "same.exe")
    pristine = read(image)
    hard, soft = os.path.join(work, "same-hard.exe"), os.path.join(work, "same-soft.exe")
    os.link(image, hard)
    os.symlink("same.exe", soft)
    for out in (image, hard, soft):
        for args in (("extract", image, "24", "1", "1033", "-o", out), ("get-icon", image, "-o", out),
                     ("export", image, "-o", out)):
            rc, _, err = peres.run(*args)
            check(rc == 1 and "itself" in err and read(image) == pristine,
                  "%s -o %s (IMAGE itself) is refused: exit %d: %s" % (args[0], os.path.basename(out), rc, err))
    payload = os.path.join(work, "p.bin")
    write(payload, b"in place through another name")
    rc, _, err = peres.run("set", image, "10", "SAME", "0", payload, "-o", hard)
    check(rc == 0 and resources(image)[0].get((10, "SAME", 0)) == read(payload) and os.path.islink(soft),
          "set -o (IMAGE under another name) edits IMAGE in place: " + err)
    # The replaced file's other name still names the old file, and says so.
    check("1 other name" in err and read(hard) == pristine, "the other hard link keeps the old content: " + err)
    check(leftovers(work) == [], "same-file outputs leave no new file: %s" % leftovers(work))


def folders(peres, work):
    image = fresh(work, "folders.exe")
    pristine = read(image)
    folder = os.path.join(work, "a-folder")
    os.mkdir(folder)
    missing = os.path.join(work, "no-such-folder", "out.exe")
    reason = "Is a directory" if not peres.wine else "Directory name invalid"
    for args in (("set", image, "10", "X", "0", image, "-o", folder), ("extract", image, "24", "1", "1033", "-o", folder),
                 ("export", image, "-o", folder)):
        rc, _, err = peres.run(*args)
        check(rc == 1 and "a-folder" in err and reason in err and os.path.isdir(folder) and os.listdir(folder) == [],
              "%s -o FOLDER: exit %d, the folder named with the reason: %s" % (args[0], rc, err))
    for args in (("set", image, "10", "X", "0", image, "-o", missing), ("extract", image, "24", "1", "1033", "-o", missing)):
        rc, _, err = peres.run(*args)
        check(rc == 1 and "no-such-folder" in err and ("No such file" if not peres.wine else "not found") in err,
              "%s -o into a missing folder names it: %s" % (args[0], err))
    for args, why in ((("list", folder), "Is a directory" if not peres.wine else "Access denied"),
                      (("list", os.path.join(work, "missing.exe")), "No such file" if not peres.wine else "File not found")):
        rc, _, err = peres.run(*args)
        check(rc == 1 and ("peres: %s: cannot open the image file: " % args[1]) in err and why in err,
              "%s: the system's reason: %s" % (args, err))
    check(read(image) == pristine and leftovers(work) == [], "folders change nothing")


def devices(peres, work):
    """Native: a character device made in the test folder, a FIFO and a socket."""
    if peres.wine:
        return
    image = fresh(work, "devices.exe")
    pristine = read(image)
    rc, reference, _ = peres.run("export", image, "-o", "-")
    check(rc == 0, "export to standard output")
    nul = os.path.join(work, "nul")
    try:
        os.mknod(nul, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    except PermissionError:
        nul = None
    if nul:
        for args in (("extract", image, "24", "1", "1033", "-o", nul), ("export", image, "-o", nul),
                     ("set", image, "10", "X", "0", image, "-o", nul), ("get-icon", image, "-o", nul)):
            rc, _, err = peres.run(*args)
            check(rc == 0 and stat.S_ISCHR(os.stat(nul).st_mode), "%s -o DEVICE writes through it: %s" % (args[0], err))
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    for args, expected in ((("export", image, "-o", fifo), reference),
                           (("set", image, "10", "FIFO", "0", "-", "-o", fifo), None)):
        got = []
        reader = threading.Thread(target=read_fifo, args=(fifo, got))
        reader.start()
        rc, _, err = peres.run(*args, stdin=b"through a fifo")
        reader.join(30)
        ok = rc == 0 and got and stat.S_ISFIFO(os.stat(fifo).st_mode)
        if ok and expected is not None:
            ok = got[0] == expected
        elif ok:
            ok = resources(got[0])[0].get((10, "FIFO", 0)) == b"through a fifo"
        check(ok, "%s -o FIFO: the reader gets the bytes, the FIFO stays: %s" % (args[0], err))
    sock = os.path.join(work, "sock")
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(sock)
    rc, _, err = peres.run("export", image, "-o", sock)
    check(rc == 1 and "sock" in err and "No such device or address" in err and stat.S_ISSOCK(os.stat(sock).st_mode),
          "-o SOCKET fails as a redirection would, the socket kept: " + err)
    listener.close()
    check(read(image) == pristine and leftovers(work) == [], "devices leave the image and the folder as they were")


def windows_devices(peres, work):
    """peres.exe: NUL takes the bytes; CON is the console, which Wine gives a program on a
    terminal (here script's). Nothing named NUL or CON appears."""
    if not peres.wine:
        return
    image = fresh(work, "devices.exe")
    pristine = read(image)
    marker = os.path.join(work, "marker.txt")
    write(marker, b"written through the console")
    for device in ("NUL", "nul", "CON"):
        for args in (("extract", image, "24", "1", "1033", "-o", device), ("set", image, "10", "X", "0", marker, "-o", device)):
            line = " ".join("'%s'" % a for a in peres.command(args))
            done = subprocess.run(["script", "-qec", line, "/dev/null"], capture_output=True, env=peres.env, cwd=work,
                                  stdin=subprocess.DEVNULL)
            shown = done.stdout.replace(b"\r", b"")
            arrived = (b"<assembly" if args[0] == "extract" else b"written through the console") in shown
            check(done.returncode == 0 and b"peres:" not in shown and (device != "CON" or arrived),
                  "peres.exe %s -o %s: exit %d: %r" % (args[0], device, done.returncode, shown[-300:]))
    # Without a console CON cannot open: an error that names it, and no file.
    rc, _, err = peres.run("extract", image, "24", "1", "1033", "-o", "CON")
    check(rc == 1 and "peres: CON: cannot open for writing" in err, "CON without a console: " + err)
    check(read(image) == pristine and sorted(os.listdir(work)) == ["devices.exe", "marker.txt"],
          "devices make no file: %s" % os.listdir(work))


def windows_attributes(peres, work):
    """peres.exe: the target's attributes carry over, as the Windows API under Wine shows them."""
    if not peres.wine:
        return
    image = fresh(work, "hidden.exe")
    attrib = lambda *args: subprocess.run(["wine", "cmd", "/c", "attrib"] + list(args) + [image], capture_output=True,
                                          env=peres.env).stdout.decode("utf-8", "replace")
    attrib("+h")
    before = attrib()
    rc, _, err = peres.run("set", image, "10", "HIDDEN", "0", image)
    after = attrib()
    check(rc == 0 and " H " in before and " H " in after and resources(image)[0].get((10, "HIDDEN", 0)),
          "an in-place edit keeps the hidden attribute: %r %r %s" % (before, after, err))


def output_locks(peres, work):
    a, b = fresh(work, "A.exe"), fresh(work, "B.exe")
    payload = os.path.join(work, "p.bin")
    write(payload, os.urandom(3000))
    if not peres.wine:
        # Natively the lock is flock on the file: held here, a -o B writer must wait for it.
        with open(b, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            process = peres.start("set", a, "10", "WAITED", "0", payload, "-o", b)
            time.sleep(1.0)
            waiting = process.poll() is None and resources(b)[0].get((10, "WAITED", 0)) is None
            fcntl.flock(held, fcntl.LOCK_UN)
        rc, _, err = Peres.finish(process)
        check(waiting and rc == 0 and resources(b)[0].get((10, "WAITED", 0)) == read(payload),
              "a -o B writer waits for B's lock: " + err)
    # In-place edits of B beside -o B writers: the result is that of one order of them all.
    writers = []
    for i in range(10):
        writers.append(("X%d" % i, peres.start("set", a, "10", "X%d" % i, "0", payload, "-o", b), time.monotonic()))
        writers.append(("Y%d" % i, peres.start("set", b, "10", "Y%d" % i, "0", payload), time.monotonic()))
    ended = {}
    results = []
    for name, process, started in writers:
        results.append(Peres.finish(process)[::2])
        ended[name] = time.monotonic()
    check(all(rc == 0 for rc, _ in results), "every concurrent writer exits 0: %s" % results)
    found, checksum_ok, ordered = resources(b)
    xs = [n for (t, n, _) in found if t == 10 and str(n).startswith("X")]
    ys = {n for (t, n, _) in found if t == 10 and str(n).startswith("Y")}
    check(len(xs) == 1 and checksum_ok and ordered, "one -o writer's image is the base: %s" % xs)
    if len(xs) == 1:
        # Every in-place writer that began after that -o writer ended edited its result.
        starts = {name: started for name, _, started in writers}
        late = {n for n in starts if n.startswith("Y") and starts[n] > ended[xs[0]]}
        check(late <= ys, "no in-place edit begun after the last -o writer is lost: %s missing" % (late - ys))
    # set A -o B beside set B -o A: each holds its IMAGE's lock and wants the other's; neither may
    # wait for ever.
    crossed = []
    for i in range(6):
        crossed.append(peres.start("set", a, "10", "AB%d" % i, "0", payload, "-o", b))
        crossed.append(peres.start("set", b, "10", "BA%d" % i, "0", payload, "-o", a))
    deadline = time.monotonic() + 120
    while any(p.poll() is None for p in crossed) and time.monotonic() < deadline:
        time.sleep(0.05)
    stuck = [p for p in crossed if p.poll() is None]
    for p in stuck:
        p.kill()
    results = [Peres.finish(p)[::2] for p in crossed]
    check(not stuck and all(rc == 0 for rc, _ in results), "crossed -o writers all end, exit 0: %d stuck, %s" %
          (len(stuck), results))
    check(resources(a)[1] and resources(b)[1], "after crossed writers both images are whole")
    check(leftovers(work) == [], "locked writers leave no new file: %s" % leftovers(work))


def flushes(peres, work):
    """strace shows the new file flushed before the rename and the folder after it."""
    if peres.wine or shutil.which("strace") is None:
        return
    image = fresh(work, "flushed.exe")
    payload = os.path.join(work, "p.bin")
    write(payload, b"durable")
    for args in (("set", image, "10", "D", "0", payload), ("extract", image, "10", "D", "0", "-o", os.path.join(work, "d.bin"))):
        trace = os.path.join(work, "trace")
        # LeakSanitizer cannot run under ptrace.
        env = dict(peres.env, ASAN_OPTIONS="detect_leaks=0")
        done = subprocess.run(["strace", "-f", "-o", trace, "-e", "trace=fsync,fdatasync,rename,renameat,renameat2,close",
                               peres.program] + list(args), capture_output=True, env=env)
        calls = [line.split(None, 1)[-1] for line in read(trace).decode().splitlines()]
        os.unlink(trace)
        syncs = [i for i, c in enumerate(calls) if c.startswith(("fsync(", "fdatasync(")) and c.endswith("= 0")]
        renames = [i for i, c in enumerate(calls) if c.startswith("rename") and ".new-" in c]
        ok = done.returncode == 0 and len(renames) == 1 and len(syncs) == 2 and syncs[0] < renames[0] < syncs[1]
        check(ok, "%s: fsync, rename, fsync of the folder: %s" % (args[0], [c for c in calls if not c.startswith("close")]))


def full_disk(peres, work):
    """A tmpfs with 80 KB more than the image: the writes fail with the system's reason, the targets stay as they were."""
    disk = os.path.join(work, "disk")
    os.mkdir(disk)
    size = os.path.getsize(os.path.join(safety.CORPUS, "notepad.exe")) + (80 << 10)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tramevo-full", disk],
                      capture_output=True).returncode:
        print("full_disk: no tmpfs can be mounted here; skipped")
        return
    try:
        image = os.path.join(disk, "full.exe")
        shutil.copy(os.path.join(safety.CORPUS, "notepad.exe"), image)
        pristine = read(image)
        big = os.path.join(work, "big.bin")
        write(big, os.urandom(200000))
        write(os.path.join(disk, "old.bin"), b"older file")
        reason = "No space left on device" if not peres.wine else "Disk full"
        for args, target, expected in ((("set", image, "10", "BIG", "0", big), image, pristine),
                                       (("set", image, "10", "BIG", "0", big, "-o", os.path.join(disk, "o.exe")),
                                        os.path.join(disk, "o.exe"), None)):
            rc, _, err = peres.run(*args)
            kept = read(target) == expected if expected is not None else not os.path.exists(target)
            check(rc == 1 and reason in err and kept, "full disk: exit %d, %r, target as it was: %s" % (rc, reason, err))
        rc, _, err = peres.run("set", image, "10", "BIG", "0", big, "-o", os.path.join(work, "roomy.exe"))
        check(rc == 0, "the same edit to a folder with room: " + err)
        rc, _, err = peres.run("extract", os.path.join(work, "roomy.exe"), "10", "BIG", "0", "-o",
                               os.path.join(disk, "old.bin"))
        check(rc == 1 and reason in err and read(os.path.join(disk, "old.bin")) == b"older file",
              "extract onto a full disk: " + err)
        check(leftovers(disk) == [], "a full disk keeps no new file: %s" % leftovers(disk))
    finally:
        subprocess.run(["umount", disk])


def attributes(peres, work):
    """Native: extended attributes, owners and set-ID bits, as root and as nobody."""
    if peres.wine or os.geteuid() != 0:
        return
    image = fresh(work, "attributes.exe")
    payload = os.path.join(work, "p.bin")
    write(payload, b"attributes")
    os.setxattr(image, "user.origin", b"kept")
    os.setxattr(image, "security.tramevo", b"kept too")
    rc, _, err = peres.run("set", image, "10", "A", "0", payload)
    check(rc == 0 and os.getxattr(image, "user.origin") == b"kept" and os.getxattr(image, "security.tramevo") == b"kept too",
          "an in-place edit keeps user.* and security.* attributes: " + err)

    # As nobody: a security.* attribute cannot be set, and the owner of another's file cannot be kept.
    shared = os.path.join(work, "shared")
    os.mkdir(shared)
    os.chmod(shared, 0o777)
    mine = fresh(shared, "mine.exe")
    os.chown(mine, NOBODY, NOBODY)
    os.setxattr(mine, "user.origin", b"kept")
    os.setxattr(mine, "security.tramevo", b"root's")
    os.chmod(mine, 0o4755)
    theirs = fresh(shared, "theirs.exe")
    os.chown(theirs, 1, 1)
    os.chmod(theirs, 0o6777)

    def as_nobody():
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)

    # A checkout under /root is out of nobody's reach: nobody runs a copy.
    built = peres.program
    peres.program = shutil.copy2(built, os.path.join(shared, "peres"))
    os.chmod(peres.program, 0o755)
    rc, _, err = peres.run("set", mine, "10", "A", "0", payload, preexec=as_nobody)
    info = os.stat(mine)
    check(rc == 0 and "security.tramevo" in err and os.getxattr(mine, "user.origin") == b"kept",
          "an attribute that cannot be copied is named on stderr: " + err)
    check(info.st_uid == NOBODY and stat.S_IMODE(info.st_mode) == 0o4755, "its own file keeps S_ISUID: %o" % info.st_mode)
    rc, _, err = peres.run("set", theirs, "10", "A", "0", payload, preexec=as_nobody)
    info = os.stat(theirs)
    check(rc == 0 and info.st_uid == NOBODY and stat.S_IMODE(info.st_mode) == 0o777,
          "another's file, whose owner cannot be kept, loses S_ISUID and S_ISGID: %o %s" % (info.st_mode, err))
    os.unlink(peres.program)
    peres.program = built
    check(leftovers(work) == [] and leftovers(shared) == [], "attributes leave no new file")


def peak_memory(peres, args):
    """(exit code, messages, processor seconds, peak resident KB) of one run. Processor time, not
    wall time: reading 5 GiB costs seconds of it, while a loaded machine only delays the start."""
    process = subprocess.Popen(peres.command(args), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=peres.env)
    err = process.stderr.read().decode("utf-8", "replace")
    _, status, usage = os.wait4(process.pid, 0)
    return os.waitstatus_to_exitcode(status), err, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def sizes_and_standard_input(peres, work):
    image = fresh(work, "small.exe")
    # A sanitizer's own memory is no part of what a run takes.
    baseline = peak_memory(peres, ("list", image))[3]
    huge = os.path.join(work, "huge.exe")
    with open(huge, "wb") as f:
        f.truncate(5 << 30)
    for command in (("list",), ("info",), ("extract", "-o", "-", "24", "1", "1033"), ("set", "10", "X", "0", image)):
        args = (command[0], huge) + command[1:]
        rc, err, elapsed, peak = peak_memory(peres, args)
        message = "huge.exe: the image is 5368709120 bytes; peres reads images of at most 2147483647 bytes"
        check(rc == 1 and message in err, "%s of a 5 GiB file is refused by its size: %s" % (command[0], err))
        if not peres.wine:
            check(elapsed < 1.0 and peak - baseline < 64 * 1024,
                  "%s refuses 5 GiB in %.2f s of processor time with %d KB more than a list of a small image" %
                  (command[0], elapsed, peak - baseline))
    os.unlink(huge)

    data = read(image)
    rc, listed, err = peres.run("list", "-", stdin=data)
    rc2, expected, _ = peres.run("list", image)
    check(rc == 0 and rc2 == 0 and listed == expected, "list - reads the image from standard input: " + err)
    rc, extracted, err = peres.run("extract", "-", "24", "1", "1033", stdin=data)
    check(rc == 0 and extracted and extracted == peres.run("extract", image, "24", "1", "1033")[1], "extract -: " + err)
    out = os.path.join(work, "from-stdin.exe")
    rc, _, err = peres.run("set", "-", "10", "STDIN", "0", image, "-o", out, stdin=data)
    check(rc == 0 and resources(out)[0].get((10, "STDIN", 0)) == data, "set - -o OUT: " + err)
    rc, _, err = peres.run("set", "-", "10", "STDIN", "0", image, stdin=data)
    check(rc == 2 and "-o" in err, "set - without -o is bad usage: " + err)
    rc, _, err = peres.run("list", "-", stdin=b"MZ not an image")
    check(rc == 1 and "standard input" in err, "a bad image on standard input is named so: " + err)
    if not peres.wine:
        fifo = os.path.join(work, "image-fifo")
        os.mkfifo(fifo)
        feeder = threading.Thread(target=lambda: write(fifo, data))
        feeder.start()
        rc, listed, err = peres.run("list", fifo)
        feeder.join(30)
        check(rc == 0 and listed == expected, "a FIFO as IMAGE is read to its end: " + err)
        rc, _, err = peres.run("set", fifo, "10", "X", "0", image)
        check(rc == 2 and "-o" in err and stat.S_ISFIFO(os.stat(fifo).st_mode), "set FIFO without -o is bad usage: " + err)


def main():
    work = tempfile.mkdtemp(prefix="peres-paths-")
    os.chmod(work, 0o755)
    try:
        peres = Peres(PERES, RUNNER, work)
        for test in (empty_output, image_as_output, folders, devices, windows_devices, windows_attributes, output_locks,
                     flushes, full_disk, attributes, sizes_and_standard_input):
            directory = os.path.join(work, test.__name__)
            os.mkdir(directory)
            peres.work = directory
            try:
                test(peres, directory)
            except Exception as e:  # the next test still runs; where it stopped is in the message
                where = traceback.extract_tb(e.__traceback__)[-1]
                check(False, "%s: %r %s at line %d (%s)" % (test.__name__, e, getattr(e, "filename", "") or "",
                                                            where.lineno, where.line))
    finally:
        shutil.rmtree(work)
    print("%d failures" % len(safety.failures))
    return 1 if safety.failures else 0


if __name__ == "__main__":
    argv = sys.argv[1:]
    RUNNER = None
    if argv and argv[0] == "--runner":
        RUNNER, argv = argv[1], argv[2:]
    PERES = os.path.abspath(argv[0])
    sys.exit(main())
