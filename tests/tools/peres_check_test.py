#!/usr/bin/python3
"""peres check: one image per finding, made from a MinGW program and damaged as earlier tools damage
images (python3-pefile finds what to patch); each is reported with exactly its codes, in the
order errors, warnings, notes, as text and as --json. --fix repairs the mechanical ones in one write,
and witnesses other than peres agree: python3-pefile's checksum and directory order, and with
--probe the Windows API under Wine (FindResourceEx finds every entry of the once-unsorted tree,
CheckSumMappedFile agrees); osslsigncode signs an image whose dangling certificate entry was
cleared. --dry-run writes nothing.

usage: peres_check_test.py [--runner PROGRAM] [--wine RUNNER --probe RESOURCE_PROBE64] PERES
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peres_checks import Peres, Resources, build_program, read, write  # noqa: E402

SEVERITY_ORDER = {"error": 0, "warning": 1, "note": 2}


def png(depth):
    """A 1x1 grey PNG of `depth` bits per channel."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\0" + b"\x80" * (depth // 8)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, depth, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row)) + chunk(b"IEND", b""))


def ico(picture, bits):
    """A .ico file of one picture."""
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 1, 1, 0, 0, 1, bits, len(picture), 22) + picture


def cur(picture, hotspot):
    """A .cur file of one picture with its hotspot."""
    return (struct.pack("<HHH", 0, 2, 1) + struct.pack("<BBBBHHII", 1, 1, 0, 0, *hotspot, len(picture), 22) +
            picture)


def dib_1x1():
    """A 1x1 32-bit icon picture: BITMAPINFOHEADER (height doubled for the mask), a pixel, the AND mask."""
    return struct.pack("<IiiHHIIiiII", 40, 1, 2, 1, 32, 0, 8, 0, 0, 0, 0) + b"\x10\x20\x30\xff" + b"\0\0\0\0"


MANIFEST = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">\n'
            b'<trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>'
            b'<requestedExecutionLevel level="asInvoker" uiAccess="false"/></requestedPrivileges></security>'
            b'</trustInfo>\n</assembly>\n')


def rc_lines(work, icon):
    write(os.path.join(work, "app.ico"), icon)
    write(os.path.join(work, "app.cur"), cur(dib_1x1(), (0, 0)))
    write(os.path.join(work, "app.manifest"), MANIFEST)
    write(os.path.join(work, "alpha.bin"), b"alpha data " * 8)
    write(os.path.join(work, "beta.bin"), b"beta data " * 8)
    return ['MAINICON ICON "app.ico"',
            'MAINCURSOR CURSOR "app.cur"',
            '1 24 "app.manifest"',
            'ALPHA RCDATA "alpha.bin"',
            'BETA RCDATA "beta.bin"',
            'STRINGTABLE', 'BEGIN', '  1 "first"', '  2 "second"', 'END',
            '1 VERSIONINFO', 'FILEVERSION 1,2,3,4', 'PRODUCTVERSION 1,2,3,4', 'BEGIN',
            '  BLOCK "StringFileInfo"', '  BEGIN', '    BLOCK "040904B0"', '    BEGIN',
            '      VALUE "FileVersion", "1.2.3.4"', '      VALUE "ProductVersion", "1.2.3.4"',
            '    END', '  END',
            '  BLOCK "VarFileInfo"', '  BEGIN', '    VALUE "Translation", 0x409, 1200', '  END', 'END']


class Image:
    """An image's bytes with pefile's reading of them, patched in place."""

    def __init__(self, path):
        self.data = bytearray(read(path))
        self.pe = pefile.PE(data=bytes(self.data))

    def u32(self, at):
        return struct.unpack_from("<I", self.data, at)[0]

    def put(self, at, fmt, *values):
        struct.pack_into(fmt, self.data, at, *values)

    def optional(self, field):
        return self.pe.OPTIONAL_HEADER.get_field_absolute_offset(field)

    def directory(self, index):
        return self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[index].get_file_offset()

    def section(self, name):
        return next(s for s in self.pe.sections if s.Name.rstrip(b"\0") == name)

    def type_entry(self, type_id):
        return next(t for t in self.pe.DIRECTORY_ENTRY_RESOURCE.entries if t.id == type_id)

    def leaf(self, type_id, name):
        """The IMAGE_RESOURCE_DATA_ENTRY of the first language of a type and name."""
        t = self.type_entry(type_id)
        n = next(n for n in t.directory.entries if (str(n.name) if n.name is not None else n.id) == name)
        return n.directory.entries[0].data.struct

    def data_of(self, type_id, name):
        d = self.leaf(type_id, name)
        return self.pe.get_offset_from_rva(d.OffsetToData), d.Size

    def save(self, path, checksum=True):
        """Writes the bytes, with the checksum pefile computes unless the fixture is about it."""
        if checksum:
            at = self.optional("CheckSum")
            self.put(at, "<I", 0)
            self.put(at, "<I", pefile.PE(data=bytes(self.data), fast_load=True).generate_checksum())
        return write(path, bytes(self.data))


def swap_names(img):
    """The two named RCDATA entries in the wrong order: FindResource misses ALPHA."""
    d = img.type_entry(10).directory.struct.get_file_offset() + 16
    first, second = bytes(img.data[d:d + 8]), bytes(img.data[d + 8:d + 16])
    img.data[d:d + 16] = second + first


def lower_name(img):
    """BETA stored as "beta", which still sorts after ALPHA."""
    n = next(n for n in img.type_entry(10).directory.entries if str(n.name) == "BETA")
    rsrc = img.pe.get_offset_from_rva(img.pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress)
    at = rsrc + (n.struct.Name & 0x7FFFFFFF) + 2
    img.data[at:at + 8] = "beta".encode("utf-16-le")


def data_outside(img):
    img.put(img.leaf(10, "ALPHA").get_file_offset(), "<I", 0x7FFF0000)


def data_shared(img):
    alpha, beta = img.leaf(10, "ALPHA"), img.leaf(10, "BETA")
    img.put(beta.get_file_offset(), "<II", alpha.OffsetToData, alpha.Size)


def append_table(img, pad, record_length, table_size, after=b""):
    """A certificate table after `pad` bytes at the end of the file, `after` bytes following it."""
    img.data += b"\0" * pad
    offset = len(img.data)
    record = struct.pack("<IHH", record_length, 0x200, 2) + b"\x30" * (table_size - 8)
    img.data += record + after
    img.put(img.directory(4), "<II", offset, table_size)


def dangling_certificate(img):
    img.put(img.directory(4), "<II", len(img.data) + 0x100, 0x800)


def group_names_missing_icon(img):
    at, size = img.data_of(14, "MAINICON")
    img.put(at + size - 2, "<H", 99)


def group_names_missing_cursor(img):
    at, size = img.data_of(12, "MAINCURSOR")
    img.put(at + size - 2, "<H", 99)


def version_broken(img):
    at, _ = img.data_of(16, 1)
    img.put(at, "<H", 0xFFF0)


def manifest_broken(img):
    at, size = img.data_of(24, 1)
    end = bytes(img.data[at:at + size]).index(b"</assembly>")
    img.data[at + end:at + end + 11] = b"</assemblx>"


def strings_broken(img):
    at, _ = img.data_of(6, 1)
    img.put(at, "<H", 0x7FFF)


def version_strings_disagree(img):
    at, size = img.data_of(16, 1)
    text = "1.2.3.4".encode("utf-16-le")
    first = bytes(img.data[at:at + size]).index(text)
    img.data[at + first:at + first + len(text)] = "1.2.3.5".encode("utf-16-le")


def checksum_stale(img):
    img.put(img.optional("CheckSum"), "<I", 0x1234)


def bytes_past_virtual_size(img):
    s = next(s for s in img.pe.sections if s.SizeOfRawData > s.Misc_VirtualSize + 4)
    img.data[s.PointerToRawData + s.Misc_VirtualSize] = 0x58


def tree_inside_section(img):
    """The tree moved 16 bytes into its section, every data address following it."""
    s = img.section(b".rsrc")
    raw, size = s.PointerToRawData, s.Misc_VirtualSize
    leaves = [lang.data.struct.get_file_offset() for t in img.pe.DIRECTORY_ENTRY_RESOURCE.entries
              for n in t.directory.entries for lang in n.directory.entries]
    assert s.SizeOfRawData >= size + 16
    img.data[raw:raw + size + 16] = b"\0" * 16 + bytes(img.data[raw:raw + size])
    for leaf in leaves:
        img.put(leaf + 16, "<I", img.u32(leaf + 16) + 16)
    img.put(s.get_file_offset() + 8, "<I", size + 16)
    img.put(img.directory(2), "<I", s.VirtualAddress + 16)


def debug_inside_resources(img):
    img.put(img.directory(6), "<II", img.section(b".rsrc").VirtualAddress + 0x40, 0x1C)


def headers_too_small(img):
    img.put(img.optional("SizeOfHeaders"), "<I", 0x80)


def relocations_overrun(img):
    d = img.pe.OPTIONAL_HEADER.DATA_DIRECTORY[5]
    img.put(img.pe.get_offset_from_rva(d.VirtualAddress) + 4, "<I", d.Size + 0x1000)


def overlay(img):
    img.data += b"payload!" * 16


# (name, program, damage, codes reported, in order). "png16": the program with a 16-bit PNG icon;
# "dll": the DLL (it has relocations).
CASES = [
    ("clean", "app", None, []),
    ("unsorted", "app", swap_names, ["PE100"]),
    ("lower-case name", "app", lower_name, ["PE101"]),
    ("data outside", "app", data_outside, ["PE102"]),
    ("shared data", "app", data_shared, ["PE103"]),
    ("dangling certificate entry", "app", dangling_certificate, ["PE104"]),
    ("table not at the end", "app", lambda i: append_table(i, 0, 16, 16, b"tail" * 4), ["PE105", "PE300", "PE301"]),
    ("unaligned table", "app", lambda i: append_table(i, 4, 16, 16), ["PE106", "PE300", "PE301"]),
    ("records do not fill", "app", lambda i: append_table(i, 0, 8, 32), ["PE107"]),
    ("group names a missing icon", "app", group_names_missing_icon, ["PE108"]),
    ("group names a missing cursor", "app", group_names_missing_cursor, ["PE108"]),
    ("version does not parse", "app", version_broken, ["PE109"]),
    ("manifest not well-formed", "app", manifest_broken, ["PE110"]),
    ("string block", "app", strings_broken, ["PE111"]),
    ("checksum", "app", checksum_stale, ["PE200"]),
    ("bytes past VirtualSize", "app", bytes_past_virtual_size, ["PE201"]),
    ("tree not at section start", "app", tree_inside_section, ["PE202"]),
    ("debug data in resources", "app", debug_inside_resources, ["PE203"]),
    ("SizeOfHeaders", "app", headers_too_small, ["PE204"]),
    ("relocations", "dll", relocations_overrun, ["PE205"]),
    ("overlay", "app", overlay, ["PE300"]),
    ("signed", "app", "sign", ["PE301"]),
    ("16-bit PNG", "png16", None, ["PE302"]),
    ("version strings", "app", version_strings_disagree, ["PE303"]),
]


def check(peres, *args):
    code, out, err = peres.run("check", *args)
    lines = [line.split("\t") for line in out.decode("utf-8", "replace").splitlines() if line.count("\t") == 4]
    return code, lines, err


def make_key(work):
    key, cert = os.path.join(work, "signer.key"), os.path.join(work, "signer.crt")
    if not os.path.exists(cert):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=peres check test"], check=True, capture_output=True)
    return key, cert


def sign(work, image, signed):
    key, cert = make_key(work)
    done = subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256", "-in", image,
                           "-out", signed], capture_output=True)
    return done.returncode == 0, (done.stdout + done.stderr).decode(errors="replace")


def verified(work, image):
    _, cert = make_key(work)
    done = subprocess.run(["osslsigncode", "verify", "-in", image, "-CAfile", cert], capture_output=True)
    return done.returncode == 0


def findings_tests(peres, work, programs):
    for name, program, damage, expected in CASES:
        path = os.path.join(work, name.replace(" ", "_") + ".exe")
        if damage == "sign":
            ok, why = sign(work, programs[program], path)
            peres.check(ok, "%s: osslsigncode signs the program: %s" % (name, why))
        else:
            img = Image(programs[program])
            if damage:
                damage(img)
            img.save(path, checksum=damage is not checksum_stale)
        code, lines, err = check(peres, path)
        codes = [line[2] for line in lines]
        peres.check(codes == expected, "%s: check reports %s, not %s (%s)" % (name, codes, expected, err))
        peres.check(all(line[0] == path for line in lines), "%s: every line names the image" % name)
        severities = [SEVERITY_ORDER.get(line[1], 9) for line in lines]
        peres.check(severities == sorted(severities), "%s: errors, then warnings, then notes: %s" % (name, lines))
        above_note = any(line[1] != "note" for line in lines)
        peres.check(code == (1 if above_note else 0), "%s: check exits %d" % (name, code))
        code, out, err = peres.run("check", "--json", path)
        try:
            document = json.loads(out.decode("utf-8"))
            listed = [(f["severity"], f["code"], f["where"], f["message"]) for f in document[0]["findings"]]
        except (ValueError, KeyError, IndexError) as e:
            peres.check(False, "%s: --json gives a document: %s %s" % (name, e, out[:200]))
            continue
        peres.check(listed == [tuple(line[1:]) for line in lines], "%s: --json holds what the lines hold" % name)


def probe_list(path, work, name):
    """The entries pefile reads, as ResourceProbe's list: TYPE NAME LANGUAGE SIZE CRC32."""
    lines = []
    for (t, n, lang), data in Resources(path).entries.items():
        key = lambda k: "#" + k if k.isdigit() else k  # noqa: E731
        lines.append("%s\t%s\t%d\t%d\t%08x\n" % (key(t), key(n), lang, len(data), zlib.crc32(data)))
    return write(os.path.join(work, name + ".list"), "".join(lines).encode())


def probe(peres, path, work, name):
    """(passed, output) of ResourceProbe on the image; None without a probe."""
    if not peres.probe:
        return None
    result = peres.run_windows(peres.probe, "Z:" + path, "Z:" + probe_list(path, work, name))
    return result[0] == 0, result[1]


def fix_tests(peres, work, programs):
    # The tree out of order, with a stale checksum: one write repairs both.
    img = Image(programs["fix"])
    swap_names(img)
    checksum_stale(img)
    unsorted = img.save(os.path.join(work, "fix_unsorted.exe"), checksum=False)
    before = Resources(unsorted)
    peres.check(not before.ordered and not before.checksum_ok, "pefile sees the damage it was given")
    was = probe(peres, unsorted, work, "unsorted")
    if was is not None:
        peres.check(not was[0], "the loader misses an entry of the unsorted tree: %s" % was[1])

    original = read(unsorted)
    code, lines, err = check(peres, "--fix", "--dry-run", unsorted)
    peres.check(read(unsorted) == original, "--dry-run writes nothing")
    peres.check(sorted(line[2] for line in lines if line[1] == "would-fix") == ["PE100", "PE200"] and code == 1,
                "--dry-run names what it would fix: %s %s" % (lines, err))

    code, lines, err = check(peres, "--fix", unsorted)
    peres.check(code == 0 and sorted(line[2] for line in lines if line[1] == "fixed") == ["PE100", "PE200"],
                "--fix repairs the order and the checksum: %d %s %s" % (code, lines, err))
    after = Resources(unsorted)
    peres.check(after.ordered and after.checksum_ok, "pefile reads the repaired tree in order, with its checksum")
    peres.check(after.entries == before.entries, "every entry keeps its bytes")
    code, lines, _ = check(peres, unsorted)
    peres.check(code == 0 and lines == [], "check finds nothing after --fix: %s" % lines)
    now = probe(peres, unsorted, work, "sorted")
    if now is not None:
        peres.check(now[0], "the loader finds every entry and CheckSumMappedFile agrees: %s" % now[1])

    # A certificate entry left pointing past the end of the file: cleared, and the image signs.
    img = Image(programs["fix"])
    dangling_certificate(img)
    dangling = img.save(os.path.join(work, "fix_dangling.exe"))
    code, lines, err = check(peres, "--fix", dangling)
    peres.check(code == 0 and [line[1:3] for line in lines] == [["error", "PE104"], ["fixed", "PE104"]],
                "--fix clears the dangling entry: %d %s %s" % (code, lines, err))
    pe = pefile.PE(dangling, fast_load=True)
    d = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
    peres.check((d.VirtualAddress, d.Size) == (0, 0), "data directory 4 is zero")
    peres.check(pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum(), "the cleared image's checksum is right")
    peres.check(Resources(dangling).entries == Resources(programs["fix"]).entries, "the resources are as built")
    signed = os.path.join(work, "fix_signed.exe")
    ok, why = sign(work, dangling, signed)
    peres.check(ok and verified(work, signed), "osslsigncode signs and verifies the repaired image: %s" % why)
    now = probe(peres, dangling, work, "dangling")
    if now is not None:
        peres.check(now[0], "the loader reads the repaired image: %s" % now[1])

    # A signed image is not written, whatever its checksum.
    img = Image(signed)
    checksum_stale(img)
    stale = img.save(os.path.join(work, "fix_signed_stale.exe"), checksum=False)
    original = read(stale)
    code, lines, err = check(peres, "--fix", stale)
    peres.check(code == 1 and read(stale) == original and "signed" in err,
                "--fix refuses a signed image and leaves it: %d %s" % (code, err))

    code, _, err = peres.run("check", "--dry-run", stale)
    peres.check(code == 2, "--dry-run without --fix is bad usage: %d %s" % (code, err))


def main():
    peres = Peres(sys.argv[1:])
    work = tempfile.mkdtemp(prefix="peres-check-")
    try:
        programs = {
            "app": build_program(work, "app", rc_lines(work, ico(dib_1x1(), 32))),
            "dll": build_program(work, "lib", ["1 RCDATA \"alpha.bin\""], dll=True),
        }
        png_work = os.path.join(work, "png16")
        os.mkdir(png_work)
        programs["png16"] = build_program(png_work, "png16", rc_lines(png_work, ico(png(16), 32)))
        fix_work = os.path.join(work, "fix")
        os.mkdir(fix_work)
        # The Windows API checks run in a 64-bit probe, which reads PE32+ images.
        programs["fix"] = build_program(fix_work, "fix", rc_lines(fix_work, ico(dib_1x1(), 32)),
                                        machine="x86_64" if peres.probe else "i686")
        findings_tests(peres, work, programs)
        fix_tests(peres, work, programs)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return peres.finish()


if __name__ == "__main__":
    sys.exit(main())
