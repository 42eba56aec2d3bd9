#!/usr/bin/python3
"""Edits that change only what they must, on MinGW programs (PE32 and PE32+) laid out as real
images are: imports inside .rsrc (as UPX leaves them), a gap between sections in memory (as EFI
images have), a stale base relocation entry, an entry point in a discardable section after .rsrc,
and a 1 MB overlay. For each: python3-pefile finds only the fields the edit owns changed, every other
resource byte-identical, the checksum right; and the edited program still runs under Wine.

usage: peres_layout_test.py RUNNER PERES
RUNNER runs a Windows program (scripts/wine-exec.sh).
"""
import os
import random
import subprocess
import sys
import tempfile

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peres_checks import Resources, build_program, read, write  # noqa: E402

failures = []
OWNED = {"OPT.CheckSum", "OPT.SizeOfImage", "OPT.SizeOfInitializedData", "DIR.IMAGE_DIRECTORY_ENTRY_RESOURCE"}
RC = ["LANGUAGE 9, 1", '1 RCDATA { "0123456789abcdef0123456789abcdef" }', '2 RCDATA { "kept" }',
      'STRINGTABLE { 7, "seven" }']
BIG = bytes(random.Random(7).getrandbits(8) for _ in range(8192))


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def peres(*args):
    done = subprocess.run([PERES] + [str(a) for a in args], capture_output=True)
    return done.returncode, done.stderr.decode(errors="replace")


def runs(path):
    """The program's exit code under Wine; main returns 42."""
    return subprocess.run([RUNNER, path], capture_output=True).returncode


def fields(path):
    pe = pefile.PE(path, fast_load=True)
    found = {}
    for prefix, header in (("FILE.", pe.FILE_HEADER), ("OPT.", pe.OPTIONAL_HEADER)):
        for name, value in header.dump_dict().items():
            if isinstance(value, dict):
                found[prefix + name] = value["Value"]
    for d in pe.OPTIONAL_HEADER.DATA_DIRECTORY:
        found["DIR." + d.name] = (d.VirtualAddress, d.Size)
    for i, s in enumerate(pe.sections):
        for f in ("Name", "Misc_VirtualSize", "VirtualAddress", "SizeOfRawData", "PointerToRawData",
                  "PointerToRelocations", "PointerToLinenumbers", "NumberOfRelocations", "NumberOfLinenumbers",
                  "Characteristics"):
            found["SEC%d.%s" % (i, f)] = getattr(s, f)
    return found


def section_index(path, name):
    return [s.Name.rstrip(b"\0") for s in pefile.PE(path, fast_load=True).sections].index(name)


def sealed(pe):
    """The image's bytes with its checksum made right, as a linker leaves it."""
    data = bytearray(pe.write())
    pe = pefile.PE(data=bytes(data), fast_load=True)
    pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
    return bytes(pe.write())


def imports_in_rsrc(program):
    """The import descriptors moved to the end of .rsrc's raw data, the old ones zeroed."""
    pe = pefile.PE(program)
    rsrc = next(s for s in pe.sections if s.Name.rstrip(b"\0") == b".rsrc")
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[1]
    count = len(pe.DIRECTORY_ENTRY_IMPORT) + 1
    descriptors = pe.get_data(directory.VirtualAddress, 20 * count)
    at = (rsrc.SizeOfRawData - len(descriptors)) & ~15
    tree_end = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].Size
    if at < tree_end + 32 or any(pe.get_data(rsrc.VirtualAddress + at, len(descriptors))):
        return None
    pe.set_bytes_at_rva(directory.VirtualAddress, bytes(len(descriptors)))
    pe.set_bytes_at_rva(rsrc.VirtualAddress + at, descriptors)
    directory.VirtualAddress = rsrc.VirtualAddress + at
    rsrc.Misc_VirtualSize = rsrc.SizeOfRawData
    return sealed(pe)


def memory_gap(program):
    """The last section (.reloc) moved 64 KiB up in memory, leaving a gap before it."""
    pe = pefile.PE(program, fast_load=True)
    last = pe.sections[-1]
    assert last.Name.rstrip(b"\0") == b".reloc"
    last.VirtualAddress += 0x10000
    pe.OPTIONAL_HEADER.DATA_DIRECTORY[5].VirtualAddress += 0x10000
    pe.OPTIONAL_HEADER.SizeOfImage += 0x10000
    return sealed(pe)


def stale_relocations(program):
    """A base relocation entry 0x908 bytes longer than its section."""
    pe = pefile.PE(program, fast_load=True)
    pe.OPTIONAL_HEADER.DATA_DIRECTORY[5].Size += 0x908
    return sealed(pe)


def entry_in_discardable_section(program):
    """A discardable code section after .reloc holding the entry point: a jump to the real one,
    relative, so the program crashes if the section moves and the entry point does not follow."""
    pe = pefile.PE(program, fast_load=True)
    data = bytearray(pe.__data__)
    last = pe.sections[-1]
    alignment = pe.OPTIONAL_HEADER.SectionAlignment
    address = (last.VirtualAddress + max(last.Misc_VirtualSize, last.SizeOfRawData) + alignment - 1) // alignment * alignment
    pointer = len(data)
    entry = pe.OPTIONAL_HEADER.AddressOfEntryPoint
    code = b"\xE9" + ((entry - (address + 5)) & 0xFFFFFFFF).to_bytes(4, "little")
    data += code + bytes(0x200 - len(code))
    header = (b".stub\0\0\0" + (0x10).to_bytes(4, "little") + address.to_bytes(4, "little") +
              (0x200).to_bytes(4, "little") + pointer.to_bytes(4, "little") + bytes(12) +
              (0x62000020).to_bytes(4, "little"))
    table_end = pe.sections[-1].get_file_offset() + 40
    assert not any(data[table_end:table_end + 40])
    data[table_end:table_end + 40] = header
    pe = pefile.PE(data=bytes(data), fast_load=True)
    pe.FILE_HEADER.NumberOfSections += 1
    pe.OPTIONAL_HEADER.AddressOfEntryPoint = address
    pe.OPTIONAL_HEADER.SizeOfImage = address + alignment
    return sealed(pe)


def with_overlay(program):
    return read(program) + bytes(random.Random(3).getrandbits(8) for _ in range(1 << 20))


def check_edit(label, before, after, allowed, added):
    """Only `allowed` header fields changed; the resources are the old ones plus `added`."""
    changed = {k for k in set(fields(before)) | set(fields(after)) if fields(before).get(k) != fields(after).get(k)}
    check(changed <= OWNED | allowed, "%s: only owned fields change, not %s" % (label, sorted(changed - OWNED - allowed)))
    old, new = Resources(before), Resources(after)
    check(new.checksum_ok, label + ": the checksum is right")
    expected = dict(old.entries)
    expected.update(added)
    check(new.entries == expected, label + ": every other resource is byte-identical")
    check(runs(after) == 42, label + ": the edited program runs")


def machine_cases(work, machine):
    tag = machine
    program = build_program(work, "prog-" + tag, RC, machine=machine)
    bare = build_program(work, "bare-" + tag, [], machine=machine)
    blob = write(os.path.join(work, "big.bin"), BIG)
    small = write(os.path.join(work, "small.bin"), b"tiny")
    rsrc = section_index(program, b".rsrc")
    reloc = section_index(program, b".reloc")
    count = len(pefile.PE(program, fast_load=True).sections)
    new_section = {"FILE.NumberOfSections", "OPT.SizeOfHeaders"} | {"SEC%d.%s" % (count, f) for f in (
        "Name", "Misc_VirtualSize", "VirtualAddress", "SizeOfRawData", "PointerToRawData", "PointerToRelocations",
        "PointerToLinenumbers", "NumberOfRelocations", "NumberOfLinenumbers", "Characteristics")}
    rsrc_grows = {"SEC%d.Misc_VirtualSize" % rsrc, "SEC%d.SizeOfRawData" % rsrc}
    added = {("10", "TEST", 1033): BIG}

    # Setting an entry to the bytes it has changes nothing on disk: same inode, same bytes.
    same = write(os.path.join(work, "same-%s.exe" % tag), read(program))
    kept = write(os.path.join(work, "kept.bin"), Resources(same).entries[("10", "1", 1033)])
    before = os.stat(same)
    rc, err = peres("set", same, "RCDATA", 1, 1033, kept)
    after = os.stat(same)
    check(rc == 0 and "nothing to change" in err and (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns)
          and read(same) == read(program), tag + ": a no-op edit writes nothing: " + err)
    rc, err = peres("set", same, "RCDATA", 1, 1033, small)
    check(rc == 0 and "nothing to change" not in err and os.stat(same).st_ino != before.st_ino,
          tag + ": a real edit replaces the file: " + err)

    # Imports inside .rsrc: the tree cannot be rebuilt over them, so it goes to a new section.
    fixture = imports_in_rsrc(program)
    if fixture is None:
        check(False, tag + ": the test program's .rsrc has no room for its import descriptors")
    else:
        image = write(os.path.join(work, "imports-%s.exe" % tag), fixture)
        check(runs(image) == 42, tag + ": the program with its imports in .rsrc runs")
        out = os.path.join(work, "imports-out-%s.exe" % tag)
        rc, err = peres("set", image, "RCDATA", "TEST", 1033, blob, "-o", out)
        check(rc == 0, tag + ": set on imports in .rsrc: " + err)
        if rc == 0:
            check_edit(tag + " imports in .rsrc", image, out, new_section, added)
            names = lambda p: [e.dll for e in getattr(pefile.PE(p), "DIRECTORY_ENTRY_IMPORT", [])]
            check(names(out) == names(image), tag + ": the imports are all still there")
            r = pefile.PE(image, fast_load=True).sections[rsrc]
            span = slice(r.PointerToRawData, r.PointerToRawData + r.SizeOfRawData)
            check(read(out)[span] == read(image)[span], tag + ": the old .rsrc bytes stay where they were")

    # A gap in memory before the last section, no resources: nothing moves, a section is added.
    image = write(os.path.join(work, "gap-%s.exe" % tag), memory_gap(bare))
    check(runs(image) == 42, tag + ": the program with a gap in memory runs")
    out = os.path.join(work, "gap-out-%s.exe" % tag)
    rc, err = peres("set", image, "RCDATA", "TEST", 1033, blob, "-o", out)
    check(rc == 0, tag + ": set on an image with a gap between sections: " + err)
    if rc == 0:
        bare_count = len(pefile.PE(image, fast_load=True).sections)
        allowed = {"FILE.NumberOfSections", "OPT.SizeOfHeaders"} | {k for k in fields(out) if k.startswith("SEC%d." % bare_count)}
        check_edit(tag + " gap in memory", image, out, allowed, added)
        headers = pefile.PE(image, fast_load=True).OPTIONAL_HEADER.SizeOfHeaders
        check(read(out)[headers:len(read(image))] == read(image)[headers:], tag + ": every section byte stays where it was")

    # A stale relocation entry does not block an edit that moves .reloc whole.
    image = write(os.path.join(work, "stale-%s.exe" % tag), stale_relocations(program))
    out = os.path.join(work, "stale-out-%s.exe" % tag)
    rc, err = peres("set", image, "RCDATA", "TEST", 1033, blob, "-o", out)
    check(rc == 0, tag + ": set on an image with a stale relocation entry: " + err)
    if rc == 0:
        moved = rsrc_grows | {"SEC%d.VirtualAddress" % reloc, "SEC%d.PointerToRawData" % reloc,
                              "DIR.IMAGE_DIRECTORY_ENTRY_BASERELOC"}
        check_edit(tag + " stale relocation entry", image, out, moved, added)
        size = lambda p: pefile.PE(p, fast_load=True).OPTIONAL_HEADER.DATA_DIRECTORY[5].Size
        check(size(out) == size(image), tag + ": the relocation entry keeps its size")

    # The entry point in a discardable section after .rsrc: that section may not move.
    image = write(os.path.join(work, "entry-%s.exe" % tag), entry_in_discardable_section(program))
    check(runs(image) == 42, tag + ": the program entered through its discardable section runs")
    out = os.path.join(work, "entry-out-%s.exe" % tag)
    rc, err = peres("set", image, "RCDATA", "TEST", 1033, blob, "-o", out)
    check(rc == 0, tag + ": set on an entry point in a discardable section: " + err)
    if rc == 0:
        allowed = {"FILE.NumberOfSections", "OPT.SizeOfHeaders"} | {k for k in fields(out) if k.startswith("SEC%d." % (count + 1))}
        check_edit(tag + " entry point in a discardable section", image, out, allowed, added)

    # A 1 MB overlay: in place it keeps its offset, also with --keep-layout; an edit that would move
    # it is refused with --keep-layout, and otherwise noted.
    image = write(os.path.join(work, "overlay-%s.exe" % tag), with_overlay(program))
    overlay = read(image)[-(1 << 20):]
    out = os.path.join(work, "overlay-out-%s.exe" % tag)
    rc, err = peres("set", image, "RCDATA", 1, 1033, small, "--keep-layout", "-o", out)
    check(rc == 0, tag + ": an in-place edit with --keep-layout: " + err)
    if rc == 0:
        check(len(read(out)) == len(read(image)) and read(out)[-(1 << 20):] == overlay,
              tag + ": the overlay keeps its offset and bytes")
        check("installers" not in err, tag + ": no note when the overlay stays")
        check_edit(tag + " overlay, in place", image, out, set(), {("10", "1", 1033): b"tiny"})
    refused = os.path.join(work, "overlay-refused-%s.exe" % tag)
    rc, err = peres("set", image, "RCDATA", "TEST", 1033, blob, "--keep-layout", "-o", refused)
    check(rc == 1 and "keep-layout" in err and not os.path.exists(refused),
          tag + ": --keep-layout refuses an edit that moves the overlay: %d %s" % (rc, err))
    rc, err = peres("set", image, "RCDATA", "TEST", 1033, blob, "-o", out)
    check(rc == 0 and "installers" in err, tag + ": moving the overlay is noted: " + err)
    if rc == 0:
        check(read(out)[-(1 << 20):] == overlay, tag + ": the overlay keeps its bytes")
        moved = rsrc_grows | {"SEC%d.VirtualAddress" % reloc, "SEC%d.PointerToRawData" % reloc,
                              "DIR.IMAGE_DIRECTORY_ENTRY_BASERELOC"}
        check_edit(tag + " overlay, grown", image, out, moved, added)


def main():
    global RUNNER, PERES
    RUNNER, PERES = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        for machine in ("i686", "x86_64"):
            machine_cases(work, machine)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
