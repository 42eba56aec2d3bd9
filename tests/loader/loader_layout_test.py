#!/usr/bin/python3
"""Images laid out as the Windows loader reads them but as linkers seldom write them, made from a
MinGW program: a resource tree 0x100 bytes into its section, a data entry in another section,
data past its section's SizeOfRawData, and headers overlapping the DOS header (e_lfanew 0x10).
The loader under Wine (LoaderProbe) is the witness: `peres list --crc32` gives every resource the
loader finds, with the loader's size and CRC-32; edits are written where the writer can make them
sound, refused with the reason otherwise, and the loader still finds every resource afterwards.

usage: loader_layout_test.py [--runner PROGRAM] [--x86-64] --wine RUNNER --probe PROBE PERES
--runner runs peres (peres.exe under Wine); RUNNER runs PROBE (scripts/wine-exec.sh).
"""
import os
import shutil
import struct
import sys
import tempfile
import zlib

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peres_checks import Peres, read, write  # noqa: E402
from loader_probe import listed, loader_finds  # noqa: E402

RC = [
    "LANGUAGE 9, 1",
    '1 RCDATA { "first resource" }',
    'HELLO RCDATA { "hello, loader" }',
    "ZEROS RCDATA { 0L, 0L, 0L, 0L }",
    "STRINGTABLE { 1, \"Game Controllers\" }",
]


def align(value, to):
    return (value + to - 1) // to * to


def resource_leaves(pe):
    """[(type, name, language, data entry struct)] in stored order; keys as FindResource takes them."""
    leaves = []
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                keys = tuple("#%d" % e.id if e.name is None else str(e.name) for e in (t, n))
                leaves.append(keys + (lang.id, lang.data.struct))
    return leaves


def with_new_section(image, make_content, virtual_extra=0):
    """The image with one more section after the last, holding make_content(va, raw_pointer); its
    VirtualSize is the content's size plus virtual_extra. Gives (image, va)."""
    pe = pefile.PE(data=image)
    fa, sa = pe.OPTIONAL_HEADER.FileAlignment, pe.OPTIONAL_HEADER.SectionAlignment
    last = pe.sections[-1]
    va = align(last.VirtualAddress + max(last.Misc_VirtualSize, last.SizeOfRawData), sa)
    pointer = align(len(image), fa)
    record = last.get_file_offset() + 40
    assert record + 40 <= pe.OPTIONAL_HEADER.SizeOfHeaders and not any(image[record:record + 40])
    content = make_content(va)
    raw = align(len(content), fa)
    data = bytearray(image) + bytes(pointer - len(image)) + content + bytes(raw - len(content))
    data[record:record + 40] = struct.pack("<8sIIIIIIHHI", b".loader", len(content) + virtual_extra, va, raw,
                                           pointer, 0, 0, 0, 0, 0x40000040)
    pe.FILE_HEADER.NumberOfSections += 1
    pe.OPTIONAL_HEADER.SizeOfImage = align(va + len(content) + virtual_extra, sa)
    for field in (pe.FILE_HEADER, pe.OPTIONAL_HEADER):
        data[field.get_file_offset():field.get_file_offset() + len(field.__pack__())] = field.__pack__()
    return bytes(data), va


def resource_copy(image, new_root, moved=lambda leaf: True):
    """The resource section's bytes from the root on, with the data entries that `moved` picks
    pointing at their copies in the new place (new_root) and the others where they were."""
    pe = pefile.PE(data=image)
    root = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress
    section = pe.get_section_by_rva(root)
    tree = bytearray(section.get_data()[root - section.VirtualAddress:])
    for leaf in resource_leaves(pe):
        entry = leaf[3]
        at = entry.get_file_offset() - section.PointerToRawData - (root - section.VirtualAddress)
        if moved(leaf):
            struct.pack_into("<I", tree, at, entry.OffsetToData - root + new_root)
    return tree


def point_directory(image, rva):
    pe = pefile.PE(data=image)
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2]
    data = bytearray(image)
    struct.pack_into("<I", data, directory.get_file_offset(), rva)
    return bytes(data)


def tree_moved_into_section(image):
    """A copy of the tree 0x100 bytes into a new section; its data copied with it."""
    data, va = with_new_section(image, lambda va: bytes(0x100) + resource_copy(image, va + 0x100))
    return point_directory(data, va + 0x100)


def data_in_another_section(image):
    """The tree in a new section; HELLO's data entry still points into the old resource section."""
    data, va = with_new_section(image, lambda va: bytes(resource_copy(image, va, lambda l: l[1] != "HELLO")))
    return point_directory(data, va)


def data_past_raw_data(image):
    """The tree in a new section whose ZEROS data entry points past the section's raw data (filled
    with zeros by the loader, up to its VirtualSize)."""
    pe = pefile.PE(data=image)
    fa = pe.OPTIONAL_HEADER.FileAlignment
    zeros = [l for l in resource_leaves(pe) if l[1] == "ZEROS"][0][3]

    def content(va):
        tree = resource_copy(image, va)
        tree += bytes(align(len(tree), fa) - len(tree))
        root = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress
        section = pe.get_section_by_rva(root)
        at = zeros.get_file_offset() - section.PointerToRawData - (root - section.VirtualAddress)
        struct.pack_into("<I", tree, at, va + len(tree))
        return bytes(tree)

    data, va = with_new_section(image, content, virtual_extra=zeros.Size)
    return point_directory(data, va)


def small_lfanew(image):
    """The PE headers moved to 0x10, so that e_lfanew (0x3C) is BaseOfCode of the optional header."""
    pe = pefile.PE(data=image)
    lfanew = pe.DOS_HEADER.e_lfanew
    table_end = pe.sections[-1].get_file_offset() + 40
    headers = bytearray(image[lfanew:table_end])
    struct.pack_into("<I", headers, 0x3C - 0x10, 0x10)
    data = bytearray(image)
    data[0x10:table_end] = bytes(headers) + bytes(table_end - 0x10 - len(headers))
    return bytes(data)


FIXTURES = [("tree 0x100 into its section", tree_moved_into_section, None),
            ("data in another section", data_in_another_section, None),
            ("data past SizeOfRawData", data_past_raw_data, None),
            ("e_lfanew 0x10", small_lfanew, None)]


def main():
    peres = Peres(sys.argv[1:])
    work = tempfile.mkdtemp(prefix="peres-loader-")
    try:
        program = read(peres.build_program(work, "app", RC))
        expected = {(t, n, str(lang)) for t, n, lang, _ in resource_leaves(pefile.PE(data=program))}
        for what, make, refusal in FIXTURES:
            path = write(os.path.join(work, what.replace(" ", "_") + ".exe"), make(program))
            keys = sorted(expected)
            loader = loader_finds(peres, path, keys)
            peres.check(all(v != ("missing",) for v in loader.values()), "%s: the loader finds %s" % (what, loader))
            peres.check(listed(peres, path) == loader, "%s: peres lists what the loader finds: %s, %s" %
                        (what, listed(peres, path), loader))
            edited = path + ".edited.exe"
            code, _, err = peres.run("set", path, "10", "ADDED", "1033", write(path + ".bin", b"added"), "-o", edited)
            if refusal:
                peres.check(code == 1 and refusal in err and not os.path.exists(edited),
                            "%s: set is refused, saying so: %d %s" % (what, code, err))
                continue
            peres.check(code == 0, "%s: set exits %d: %s" % (what, code, err))
            after = loader_finds(peres, edited, keys + [("#10", "ADDED", "1033")])
            added = {("#10", "ADDED", "1033"): ("5", "%08x" % zlib.crc32(b"added"))}
            peres.check(after == {**loader, **added},
                        "%s: after set the loader finds every resource: %s" % (what, after))
    finally:
        shutil.rmtree(work)
    return peres.finish()


if __name__ == "__main__":
    sys.exit(main())
