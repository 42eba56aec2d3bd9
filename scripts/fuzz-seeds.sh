#!/usr/bin/env bash
# Makes the seed corpora of the fuzz targets in FOLDER (default build/fuzz/seeds): small images
# from the test builder in both forms, the project's own PE32 outputs and a few of Wine's PE32 and
# PE32+ DLLs cut down to their headers and resource section, valid zlib streams, and .res files
# compiled by windres. Nothing here is committed.
# Usage: scripts/fuzz-seeds.sh [FOLDER]   (needs the fuzz preset built: SeedImages)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/fuzz/seeds}
seed_images=build/fuzz/fuzz/SeedImages
seed_versions=build/fuzz/fuzz/SeedVersions
[ -x "$seed_images" ] && [ -x "$seed_versions" ] ||
  { echo "fuzz-seeds.sh: build the fuzz preset first ($seed_images, $seed_versions)" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/load" "$out/roundtrip" "$out/edit" "$out/inflate" "$out/versioninfo"
"$seed_images" "$out/load"

images=()
for f in build/win32/installer-stub.exe build/win32/peres.exe; do [ -f "$f" ] && images+=("$f"); done
# wine32:i386 and wine64 bring the PE32 and PE32+ DLLs in through libwine.
mapfile -t wine_dlls < <(dpkg -L libwine:i386 libwine:amd64 2>/dev/null |
  grep -E '/(i386|x86_64)-windows/[^/]+\.dll$' | sort -u)
images+=("${wine_dlls[@]}")

python3 - "$out" "${images[@]}" <<'EOF'
import os, struct, sys, zlib

out, paths = sys.argv[1], sys.argv[2:]

def cut_to_resources(data):
    """The headers and the resource section's bytes alone. The other sections keep their records
    with no raw data, so every address stays where it was."""
    if len(data) < 64 or data[:2] != b"MZ":
        return None
    lfanew = struct.unpack_from("<I", data, 60)[0]
    if lfanew + 24 > len(data) or data[lfanew:lfanew + 4] != b"PE\0\0":
        return None
    count, = struct.unpack_from("<H", data, lfanew + 6)
    opt_size, = struct.unpack_from("<H", data, lfanew + 20)
    opt = lfanew + 24
    # The data directories start at 96 in PE32, at 112 in PE32+.
    directories = {0x10B: 96, 0x20B: 112}.get(struct.unpack_from("<H", data, opt)[0])
    if directories is None or opt_size < directories + 8 * 3:
        return None
    file_align, = struct.unpack_from("<I", data, opt + 36)
    rsrc_rva, = struct.unpack_from("<I", data, opt + directories + 16)
    table = opt + opt_size
    table_end = table + 40 * count
    if table_end > len(data) or file_align == 0:
        return None
    headers_end = -(-table_end // file_align) * file_align
    image = bytearray(data[:table_end]) + bytes(headers_end - table_end)
    found = False
    for i in range(count):
        rec = table + 40 * i
        va, raw_size, raw_ptr = struct.unpack_from("<III", data, rec + 12)
        if va == rsrc_rva and raw_size and not found:
            found = True
            struct.pack_into("<I", image, rec + 20, headers_end)
            image += data[raw_ptr:raw_ptr + raw_size]
        else:
            struct.pack_into("<II", image, rec + 16, 0, 0)
    if not found:
        return None
    struct.pack_into("<I", image, lfanew + 8 + 4, 0)          # PointerToSymbolTable: gone
    struct.pack_into("<I", image, opt + 60, headers_end)      # SizeOfHeaders
    return bytes(image)

# Small cut-down images only (libFuzzer's speed falls with the input's length), spread over each
# corpus rather than its first names.
wanted = 24
candidates = {"i386": [], "x86_64": []}
for path in paths:
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        continue
    image = cut_to_resources(data)
    if image is None or len(image) > 24 * 1024:
        continue
    form = "x86_64" if "/x86_64-windows/" in path else "i386"
    candidates[form].append((form + "-" + os.path.basename(path), image))
for form, found in candidates.items():
    for name, image in found[::max(1, len(found) // wanted)]:
        with open(os.path.join(out, "load", name), "wb") as f:
            f.write(image)

# Inflate seeds: byte 0 is the operation count (low 4 bits), then 3 bytes per operation, then
# the zlib data.
def op(kind, arg):
    return bytes([kind]) + struct.pack("<H", arg)

texts = [
    b"",
    b"BaseDados=pelvaro\r\nDiretorio=C:\\Varelo\\\r\n",
    bytes(range(256)) * 40,
    b"Tramevo " * 3000,
    os.urandom(5000),
]
plans = [
    b"",
    op(0, 7) + op(2, 300) + op(3, 0) + op(0, 2048),
    op(1, 20) + op(4, 9000) + op(5, 1) + op(6, 3) + op(0, 100),
    op(7, 0) + op(2, 1025) + op(4, 1) + op(3, 0) + op(1, 4096),
]
n = 0
for text in texts:
    for level in (1, 6, 9):
        for plan in plans:
            with open(os.path.join(out, "inflate", "seed%03d" % n), "wb") as f:
                f.write(bytes([len(plan) // 3]) + plan + zlib.compress(text, level))
            n += 1
EOF

cp "$out"/load/* "$out/roundtrip/"
cp "$out"/load/* "$out/edit/"
"$seed_versions" "$out/versioninfo" "${images[@]}" >/dev/null

# Records, byte 0 naming the reader: 0 .ico and PNG files, 1 icon groups, 2 manifests, 3 animated
# cursors, 4 pictures decoded and scaled, 5 .cur files.
mkdir -p "$out/record"
convert -size 16x16 "xc:#1f4e9c" -depth 8 -define icon:auto-resize=32,16 "$out/record/icon.ico"
convert -size 8x8 "xc:#c03030" -depth 8 "$out/record/icon.png"

/usr/bin/python3 - "$out/record" installer/installer.manifest "${wine_dlls[@]}" <<'EOF'
import os, struct, sys
import pefile

out, manifest, dlls = sys.argv[1], sys.argv[2], sys.argv[3:]

def seed(name, kind, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([kind]) + data)

for name in ("icon.ico", "icon.png"):
    path = os.path.join(out, name)
    with open(path, "rb") as f:
        seed(name + ".seed", 0, f.read())
    os.remove(path)
def ico_of_dib(side, depth, kind=1):
    """A .ico (or .cur) file of one side x side DIB picture of `depth` bits, its bytes a pattern."""
    colours = 1 << depth if depth <= 8 else 0
    row, mask = (side * depth + 31) // 32 * 4, (side + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, depth, 0, 0, 0, 0, 0, 0)
    dib = header + bytes((i * 37 + 11) & 255 for i in range(colours * 4 + (row + mask) * side))
    entry = struct.pack("<BBBBHHII", side, side, 0, 0, 1, depth, len(dib), 22)
    return struct.pack("<HHH", 0, kind, 1) + entry + dib

for depth in (1, 4, 8, 16, 24, 32):
    seed("pixels%d.seed" % depth, 4, ico_of_dib(8, depth, 1 if depth != 16 else 2))
frame = ico_of_dib(16, 32, 2)
for depth, x, y in ((1, 0, 7), (32, 15, 3)):
    cur = bytearray(ico_of_dib(16, depth, 2))
    cur[10:14] = struct.pack("<HH", x, y)
    seed("cursor%d.seed" % depth, 5, bytes(cur))
with open(os.path.join(out, "icon.png.seed"), "rb") as f:
    png = f.read()[1:]
seed("png.cur.seed", 5, struct.pack("<HHHBBBBHHII", 0, 2, 1, 8, 8, 0, 0, 4, 4, len(png), 22) + png)

def riff(kind, data):
    return kind + len(data).to_bytes(4, "little") + data + (b"\0" if len(data) % 2 else b"")

anih = b"".join(v.to_bytes(4, "little") for v in (36, 2, 3, 0, 0, 0, 0, 10, 3))
steps = b"".join(v.to_bytes(4, "little") for v in (0, 1, 0))
seed("busy.ani", 3, riff(b"RIFF", b"ACON" + riff(b"anih", anih) + riff(b"rate", steps) + riff(b"seq ", steps) +
                         riff(b"LIST", b"fram" + riff(b"icon", frame) * 2)))
with open(manifest, "rb") as f:
    seed("installer.manifest", 2, f.read())
taken = {14: 0, 24: 0}
for path in dlls:
    if min(taken.values()) >= 12:
        break
    try:
        pe = pefile.PE(path, fast_load=True)
        pe.parse_data_directories(directories=[2])
    except pefile.PEFormatError:
        continue
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []:
        if t.id in taken and taken[t.id] < 12:
            taken[t.id] += 1
            d = t.directory.entries[0].directory.entries[0].data.struct
            seed("%s-%d" % (os.path.basename(path), t.id), 1 if t.id == 14 else 2, pe.get_data(d.OffsetToData, d.Size))
EOF
# .res seeds: small scripts compiled by windres, one kind of resource each and all of them together.
mkdir -p "$out/resfile"
res_out=$(cd "$out/resfile" && pwd)
rc_dir=$(mktemp -d)
trap 'rm -rf "$rc_dir"' EXIT
printf '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0"/>' >"$rc_dir/app.manifest"
cat >"$rc_dir/strings.rc" <<'RC'
STRINGTABLE
BEGIN
  1 "One"
  17 "Seventeen é"
END
RC
cat >"$rc_dir/version.rc" <<'RC'
1 VERSIONINFO
FILEVERSION 1,2,3,4
PRODUCTVERSION 5,6,7,8
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "FileVersion", "1.2.3.4"
      VALUE "ProductName", "Tramevo"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
RC
cat >"$rc_dir/named.rc" <<'RC'
CONFIG RCDATA { "abc", 1L }
"ÄÖ" RCDATA { "x" }
MYTYPE NAME1 { "y" }
LANGUAGE 7, 1
5 RCDATA VERSION 7 CHARACTERISTICS 9 { "de" }
6 RCDATA FIXED IMPURE PRELOAD { "f" }
RC
cat >"$rc_dir/dialog.rc" <<'RC'
1 24 "app.manifest"
100 MENU
BEGIN
  MENUITEM "&File", 1
END
200 DIALOG 0, 0, 100, 50
BEGIN
  PUSHBUTTON "OK", 1, 10, 10, 40, 14
END
300 ACCELERATORS
BEGIN
  "A", 1
END
RC
cat "$rc_dir"/strings.rc "$rc_dir"/version.rc "$rc_dir"/named.rc "$rc_dir"/dialog.rc >"$rc_dir/all.rc"
for rc in "$rc_dir"/*.rc; do
  (cd "$rc_dir" && i686-w64-mingw32-windres -c 65001 "$rc" -O res -o "$res_out/$(basename "$rc" .rc).res")
done
echo "seeds: $(ls "$out/load" | wc -l) images, $(ls "$out/inflate" | wc -l) zlib streams," \
  "$(ls "$out/versioninfo" | wc -l) version resources, $(ls "$out/record" | wc -l) records," \
  "$(ls "$out/resfile" | wc -l) .res files in $out"
