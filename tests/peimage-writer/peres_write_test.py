#!/usr/bin/python3
"""Checks the write commands of peres (set, delete, pack) with python3-pefile as an independent
reader: what was written is there with its bytes, every directory is in the order the Windows
loader searches, the CheckSum field is right, and failures leave the target as it was.

usage: peres_write_test.py [--runner PROGRAM] [--corpus FOLDER] PERES
FOLDER holds the comctl32.dll and notepad.exe to edit (default: 32-bit Wine's; 64-bit Wine's for PE32+).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zlib

import pefile

CORPUS = "/usr/lib/i386-linux-gnu/wine/i386-windows"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    done = subprocess.run(RUNNER + [PERES] + [str(a) for a in args], capture_output=True)
    # The Wine runner hands the program's stderr on through its stdout.
    return done.returncode, (done.stderr + done.stdout).decode("latin-1")


def placed_before(data):
    return [(s.Name, s.VirtualAddress, s.PointerToRawData, s.SizeOfRawData) for s in pefile.PE(data=data).sections]


def resources(path):
    """(type, name, language) -> bytes, and the loader order check of every directory."""
    pe = pefile.PE(path)
    found = {}
    ordered = True

    def key(entry):
        return entry.name.decode("utf-8") if entry.name is not None else entry.id

    def in_order(entries):
        named = [e for e in entries if e.name is not None]
        ids = [e for e in entries if e.name is None]
        wide = [e.name.decode("utf-8").encode("utf-16-le") for e in named]
        as_units = [tuple(w[i] | w[i + 1] << 8 for i in range(0, len(w), 2)) for w in wide]
        return entries == named + ids and as_units == sorted(as_units) and [e.id for e in ids] == sorted(e.id for e in ids)

    if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        root = pe.DIRECTORY_ENTRY_RESOURCE.entries
        ordered &= in_order(root)
        for t in root:
            ordered &= in_order(t.directory.entries)
            for n in t.directory.entries:
                ordered &= in_order(n.directory.entries)
                for lang in n.directory.entries:
                    d = lang.data.struct
                    found[(str(key(t)), str(key(n)), lang.id)] = pe.get_data(d.OffsetToData, d.Size)
    checksum_ok = pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum()
    return found, ordered, checksum_ok, pe


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    work = tempfile.mkdtemp(prefix="peres-write-")
    try:
        original = os.path.join(work, "comctl32.dll")
        shutil.copy(os.path.join(CORPUS, "comctl32.dll"), original)
        before, _, _, _ = resources(original)
        payload = os.path.join(work, "payload.bin")
        with open(payload, "wb") as f:
            f.write(os.urandom(300000))

        # set with -o: the input stays as it was.
        out = os.path.join(work, "out.dll")
        pristine = read(original)
        rc, err = run("set", original, "10", "NEWDATA", "1046", payload, "-o", out)
        check(rc == 0, "set -o exits 0: " + err)
        check(read(original) == pristine, "set -o leaves the input alone")
        after, ordered, checksum_ok, _ = resources(out)
        check(after.get(("10", "NEWDATA", 1046)) == read(payload), "set stores the file's bytes")
        check(len(after) == len(before) + 1, "set adds one entry")
        check(all(after[k] == v for k, v in before.items()), "set keeps every other entry")
        check(ordered, "set keeps the directories in loader order")
        check(checksum_ok, "set writes the PE checksum")

        # set --zlib in place, replacing the entry just added.
        rc, err = run("set", out, "10", "NEWDATA", "1046", payload, "--zlib")
        check(rc == 0, "set --zlib exits 0: " + err)
        after, ordered, checksum_ok, _ = resources(out)
        stored = after.get(("10", "NEWDATA", 1046), b"")
        check(stored[:2] == b"\x78\xda" and zlib.decompress(stored) == read(payload), "set --zlib stores zlib level 9")
        check(len(after) == len(before) + 1, "set replaces an entry with the same keys")
        check(checksum_ok and ordered, "in-place set keeps checksum and order")
        check(not [n for n in os.listdir(work) if ".new-" in n], "no file is left beside the target")

        # delete: the entry goes; a missing one is an error that changes nothing.
        rc, err = run("delete", out, "10", "NEWDATA", "1046")
        check(rc == 0, "delete exits 0: " + err)
        after, _, checksum_ok, _ = resources(out)
        check(after.keys() == before.keys() and checksum_ok, "delete removes the entry")
        kept = read(out)
        rc, err = run("delete", out, "10", "NEWDATA", "1046")
        check(rc == 1 and ("peres: %s: no resource 10/NEWDATA/1046" % out) in err and read(out) == kept,
              "deleting a missing entry fails cleanly: " + err)

        # pack: comments, blank lines, CRLF, relative files; payloads as RT_RCDATA 1046 zlib.
        names = {"ZETA.DLL": os.urandom(5000), "ALPHA.CFG": b"x" * 39, "MIDDLE.BMP": os.urandom(70000)}
        lines = ["# payloads", ""]
        for name, data in names.items():
            with open(os.path.join(work, name.lower()), "wb") as f:
                f.write(data)
            lines.append(name + "\t" + name.lower())
        manifest = os.path.join(work, "payloads.manifest")
        with open(manifest, "wb") as f:
            f.write("\r\n".join(lines).encode() + b"\r\n")
        stub = os.path.join(CORPUS, "notepad.exe")
        packed = os.path.join(work, "packed.exe")
        rc, err = run("pack", stub, manifest, "-o", packed)
        check(rc == 0, "pack exits 0: " + err)
        after, ordered, checksum_ok, _ = resources(packed)
        for name, data in names.items():
            got = after.get(("10", name, 1046), b"")
            check(got[:2] == b"\x78\xda" and zlib.decompress(got) == data, "pack stores " + name)
        check(ordered and checksum_ok, "pack keeps loader order and the checksum")

        with open(manifest, "a") as f:
            f.write("MISSING.DAT\tno-such-file\n")
        gone = os.path.join(work, "never.exe")
        rc, err = run("pack", stub, manifest, "-o", gone)
        check(rc == 1 and not os.path.exists(gone), "pack with a missing file writes nothing: " + err)

        rc, err = run("set", out, "10", "lower.txt", "1046", payload, "-o", os.path.join(work, "lower.dll"))
        check(rc == 0 and "warning" in err and "lower-case" in err, "a lower-case name is warned about")

        for args in (["set", out], ["pack", stub, manifest], ["set", out, "10", "A", "x", payload], ["delete", "--bad"]):
            rc, _ = run(*args)
            check(rc == 2, "bad usage exits 2: " + " ".join(args))

        # A signed image is refused unless its signature is stripped.
        signed = os.path.join(work, "signed.dll")
        pe = pefile.PE(original)
        image = bytearray(pe.write())
        certificate = b"\x20\x00\x00\x00\x00\x02\x02\x00" + os.urandom(24)
        security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
        security.VirtualAddress, security.Size = len(image), len(certificate)
        image = bytearray(pe.write()) + certificate
        with open(signed, "wb") as f:
            f.write(image)
        rc, err = run("set", signed, "10", "NEWDATA", "1046", payload)
        check(rc == 1 and "--strip-signature" in err and read(signed) == bytes(image),
              "a signed image is refused, naming --strip-signature, and left as it was: " + err)
        rc, err = run("set", signed, "10", "NEWDATA", "1046", payload, "-o", os.path.join(work, "unsigned-edit.dll"))
        check(rc == 1 and not os.path.exists(os.path.join(work, "unsigned-edit.dll")), "a refused edit writes no OUT")
        data = read(signed)

        # --strip-signature takes the table and its directory entry out, without a warning.
        stripped = os.path.join(work, "stripped.dll")
        rc, err = run("set", signed, "10", "NEWDATA", "1046", payload, "--strip-signature", "-o", stripped)
        check(rc == 0 and err == "", "set --strip-signature: " + err)
        found, _, checksum_ok, pe = resources(stripped)
        directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
        check(directory.VirtualAddress == 0 and directory.Size == 0, "the stripped image has no certificate table")
        check(checksum_ok and certificate not in read(stripped), "the stripped image is shorter, its checksum right")
        check(found.get(("10", "NEWDATA", 1046)) == read(payload), "set --strip-signature also sets")

        # Bytes after the table would move: nothing is written.
        trailing = os.path.join(work, "trailing.dll")
        with open(trailing, "wb") as f:
            f.write(data + b"after the table")
        rc, err = run("set", trailing, "10", "NEWDATA", "1046", payload, "--strip-signature")
        check(rc == 1 and "follow the certificate table" in err and read(trailing) == data + b"after the table",
              "bytes after the certificate table refuse --strip-signature: " + err)

        # peres info shows the table where pefile finds it, and a damaged record without failing.
        directory = pefile.PE(signed).OPTIONAL_HEADER.DATA_DIRECTORY[4]
        done = subprocess.run(RUNNER + [PERES, "info", signed], capture_output=True)
        table = "Certificate table  offset 0x%08X size 0x%08X" % (directory.VirtualAddress, directory.Size)
        record = "  1  offset 0x%08X length 0x00000020 revision 0x0200 type 2 (PKCS#7 signed data)" % directory.VirtualAddress
        lines = done.stdout.decode("latin-1").replace("\r", "").splitlines()
        check(done.returncode == 0 and table in lines and record in lines, "info shows the certificate table")
        damaged = os.path.join(work, "damaged.dll")
        with open(damaged, "wb") as f:
            f.write(data[:directory.VirtualAddress] + b"\x40" + data[directory.VirtualAddress + 1:])
        done = subprocess.run(RUNNER + [PERES, "info", damaged], capture_output=True)
        text = done.stdout.decode("latin-1")
        check(done.returncode == 0 and table in text and "unreadable: certificate record" in text,
              "info shows a damaged certificate table as such: " + text[-300:])

        # A section after the resources that the program addresses cannot move: the new tree goes to
        # a new section, and every old section keeps its place and bytes.
        fixed = os.path.join(work, "fixed.dll")
        pe = pefile.PE(original)
        names_after = [s for s in pe.sections if s.VirtualAddress > pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress]
        victim = names_after[1]  # the first DWARF section behind .reloc
        victim.Characteristics &= ~0x02000000
        pe.write(fixed)
        kept = read(fixed)
        rc, err = run("set", fixed, "10", "NEWDATA", "1046", payload)
        placed = lambda path: [(s.Name, s.VirtualAddress, s.PointerToRawData, s.SizeOfRawData) for s in pefile.PE(path).sections]
        after = placed(fixed)
        check(rc == 0 and after[:-1] == placed_before(kept) and after[-1][0].rstrip(b"\0") == b".rsrc2",
              "an unmovable section stays where it is and the tree goes to a new section: " + err)
        check(resources(fixed)[0].get(("10", "NEWDATA", 1046)) == read(payload), "the new entry is in the new section")
        check(not [n for n in os.listdir(work) if ".new-" in n], "a failed write leaves no file behind")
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
    if argv and argv[0] == "--corpus":
        CORPUS = argv[1]
        argv = argv[2:]
    PERES = argv[0]
    sys.exit(main())
