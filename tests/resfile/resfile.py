"""Win32 .res files for the tests, read independently of peres: a strict parser, windres to compile
scripts, and python3-pefile's view of an image's resources in the same form."""
import os
import struct
import subprocess
import zlib

import pefile

WINDRES = "i686-w64-mingw32-windres"


class Malformed(Exception):
    pass


def parse_res(data):
    """[(type, name, language, memory flags, bytes)]: type and name are ints (ordinals) or strs."""
    def key(at, end):
        if at + 2 > end:
            raise Malformed("key past the header at %#x" % at)
        if struct.unpack_from("<H", data, at)[0] == 0xFFFF:
            return struct.unpack_from("<H", data, at + 2)[0], at + 4
        stop = at
        while True:
            if stop + 2 > end:
                raise Malformed("unterminated key at %#x" % at)
            if struct.unpack_from("<H", data, stop)[0] == 0:
                return data[at:stop].decode("utf-16-le", errors="surrogatepass"), stop + 2
            stop += 2

    if data[:32] != struct.pack("<IIHHHH", 0, 32, 0xFFFF, 0, 0xFFFF, 0) + bytes(16):
        raise Malformed("no empty first entry")
    entries, at = [], 32
    while at < len(data):
        size, header = struct.unpack_from("<II", data, at)
        end = at + header
        t, p = key(at + 8, end)
        n, p = key(p, end)
        p = (p + 3) & ~3
        if p + 16 != end:
            raise Malformed("header size at %#x" % at)
        _, flags, language, _, _ = struct.unpack_from("<IHHII", data, p)
        if end + size > len(data):
            raise Malformed("data past the end at %#x" % at)
        entries.append((t, n, language, flags, data[end:end + size]))
        at = (end + size + 3) & ~3
    return entries


def compile_rc(script, folder, name="fixture", codepage=65001):
    """Compiles the script with windres in `folder` (where the files it names are); gives the path."""
    rc = os.path.join(folder, name + ".rc")
    with open(rc, "w", encoding="utf-8") as f:
        f.write(script)
    out = os.path.join(folder, name + ".res")
    subprocess.run([WINDRES, "-c", str(codepage), rc, "-O", "res", "-o", out], cwd=folder, check=True,
                   capture_output=True)
    return out


def windres_reads(res_path):
    """windres's error text when it cannot turn the .res into a script, else None."""
    done = subprocess.run([WINDRES, "-i", res_path, "-O", "rc"], capture_output=True)
    return None if done.returncode == 0 else done.stderr.decode(errors="replace").strip() or "exit %d" % done.returncode


def pefile_key(pe, entry):
    """An identifier, or the name read as the UTF-16 it is stored as (pefile's own text of a name
    escapes surrogate pairs)."""
    if entry.name is None:
        return entry.id
    at = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress + (entry.struct.Name & 0x7FFFFFFF)
    count = struct.unpack("<H", pe.get_data(at, 2))[0]
    return pe.get_data(at + 2, 2 * count).decode("utf-16-le", "surrogatepass")


def pefile_resources(path):
    """[(type, name, language, bytes)] in directory order, the pe object; [] without resources."""
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    found = []
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for t in root.entries if root else []:
        for n in t.directory.entries if hasattr(t, "directory") else []:
            for lang in n.directory.entries if hasattr(n, "directory") else []:
                d = lang.data.struct
                found.append((pefile_key(pe, t), pefile_key(pe, n), lang.id, pe.get_data(d.OffsetToData, d.Size)))
    return found, pe


def crc32(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def build_res(entries):
    """A .res file of [(type, name, language, memory flags, bytes)], as the format lays it out."""
    def key(k):
        return struct.pack("<HH", 0xFFFF, k) if isinstance(k, int) else k.encode("utf-16-le") + b"\0\0"

    out = bytearray(struct.pack("<IIHHHH", 0, 32, 0xFFFF, 0, 0xFFFF, 0) + bytes(16))
    for t, n, language, flags, data in entries:
        keys = key(t) + key(n)
        keys += bytes(-len(keys) % 4)
        out += struct.pack("<II", len(data), 8 + len(keys) + 16) + keys + struct.pack("<IHHII", 0, flags, language, 0, 0)
        out += data + bytes(-len(data) % 4)
    return bytes(out)


def in_loader_order(pe):
    """True when every resource directory holds its named entries first, in ordinal UTF-16 order,
    then its identifiers ascending: the order the Windows loader's binary search needs."""
    def ordered(entries):
        named = [e for e in entries if e.name is not None]
        ids = [e for e in entries if e.name is None]
        units = [tuple(struct.unpack("<%dH" % (len(w) // 2), w)) for w in
                 (pefile_key(pe, e).encode("utf-16-le", "surrogatepass") for e in named)]
        return entries == named + ids and units == sorted(units) and [e.id for e in ids] == sorted(e.id for e in ids)

    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if root is None:
        return True
    levels = [root.entries] + [t.directory.entries for t in root.entries] + \
        [n.directory.entries for t in root.entries for n in t.directory.entries]
    return all(ordered(level) for level in levels)
