#!/usr/bin/python3
"""peres set on an image that someone cuts short while peres has it mapped: peres does not crash,
says which file changed, exits with 1 and leaves no output behind.

peres is stopped as soon as the image appears among its mappings, the image is cut short, and
peres goes on.

usage: peres_cut_short_test.py PERES
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

CORPUS = "/usr/lib/i386-linux-gnu/wine/i386-windows"


def mapped(pid, path):
    try:
        with open(f"/proc/{pid}/maps") as maps:
            return path in maps.read()
    except OSError:
        return False


def attempt(peres, work):
    image = os.path.join(work, "shell32.dll")
    shutil.copyfile(os.path.join(CORPUS, "shell32.dll"), image)
    entry = os.path.join(work, "entry.bin")
    with open(entry, "wb") as f:
        f.write(os.urandom(1 << 20))
    out = os.path.join(work, "out.dll")
    proc = subprocess.Popen([peres, "set", image, "10", "CUT", "1046", entry, "-o", out],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    while proc.poll() is None and not mapped(proc.pid, image):
        pass
    if proc.poll() is not None:
        proc.communicate()
        return None  # finished before it could be stopped: try again
    os.kill(proc.pid, signal.SIGSTOP)
    os.truncate(image, 4096)
    os.kill(proc.pid, signal.SIGCONT)
    _, stderr = proc.communicate(timeout=60)
    failures = []
    message = stderr.decode()
    if proc.returncode != 1:
        failures.append(f"exit code {proc.returncode}, not 1: {message!r}")
    expected = f'peres: {image}: the image file was changed or cut short while it was read\n'
    if message != expected:
        failures.append(f"message {message!r}, expected {expected!r}")
    left = sorted(set(os.listdir(work)) - {"shell32.dll", "entry.bin"})
    if left:
        failures.append(f"output left behind: {left}")
    return failures


def main():
    peres = os.path.abspath(sys.argv[1])
    for _ in range(20):
        with tempfile.TemporaryDirectory() as work:
            failures = attempt(peres, work)
        if failures is not None:
            break
    else:
        failures = ["peres always finished before it could be stopped"]
    for f in failures:
        print("FAIL:", f)
    print("FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
