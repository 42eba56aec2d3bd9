#!/usr/bin/env bash
# Checks the built installer images with independent tools (objdump, python3-pefile): imports,
# ASLR and DEP flags, .reloc last, the icon and manifest, and the packed payloads' convention.
set -uo pipefail
cd "$(dirname "$0")/.."
build=build/win32
stub=$build/installer-stub.exe
packed=$build/InstalaTramevo.exe
[ -f "$stub" ] || { echo "test-installer-stub: $stub is missing" >&2; exit 1; }

imports=$(i686-w64-mingw32-objdump -p "$stub" | sed -n 's/^\tDLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
expected="ADVAPI32.DLL COMCTL32.DLL GDI32.DLL KERNEL32.DLL MSVCRT.DLL USER32.DLL "
if [ "$imports" != "$expected" ]; then
  echo "test-installer-stub: the stub imports $imports, expected $expected" >&2
  exit 1
fi

images=("$stub")
[ -f "$packed" ] && images+=("$packed")
/usr/bin/python3 - "${images[@]}" <<'PY'
import sys
import pefile

RT_RCDATA, RT_GROUP_ICON, RT_MANIFEST = 10, 14, 24
PAYLOADS = ["TRAMEVO.DLL", "TRAMEVO.MDB", "PELVARO.CFG", "QUIBRASEL.BMP", "DORNALIS.JPG",
            "SORVENTIX.DLL", "MURZELA.DLL", "TEVRANO.DLL"]
failures = []

def entries(pe, type_id):
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id == type_id:
            for name in kind.directory.entries:
                for lang in name.directory.entries:
                    key = str(name.name) if name.name is not None else name.id
                    yield key, lang.id, pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)

for path in sys.argv[1:]:
    pe = pefile.PE(path)
    def check(ok, what):
        if not ok:
            failures.append(f"{path}: {what}")
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    check(flags & 0x0040, "no dynamic base flag")
    check(flags & 0x0100, "no NX compatible flag")
    check(pe.sections[-1].Name.rstrip(b"\0") == b".reloc", "the last section is not .reloc")
    check(pe.OPTIONAL_HEADER.DATA_DIRECTORY[5].Size > 0, "no base relocations")
    check(any(key == "MAINICON" for key, _, _ in entries(pe, RT_GROUP_ICON)), "no icon group MAINICON")
    manifests = [data for _, _, data in entries(pe, RT_MANIFEST)]
    check(any(b'level="requireAdministrator"' in m for m in manifests), "no requireAdministrator manifest")
    if path.endswith("InstalaTramevo.exe"):
        payloads = {key: (lang, data) for key, lang, data in entries(pe, RT_RCDATA)}
        check(sorted(payloads) == sorted(PAYLOADS), f"payloads {sorted(payloads)}")
        for name, (lang, data) in payloads.items():
            check(lang == 1046, f"{name} has language {lang}")
            check(data[:2] == b"\x78\xda", f"{name} does not start with 78 DA")
        check(len(payloads.get("PELVARO.CFG", (0, b""))[1]) == 47, "PELVARO.CFG is not 47 bytes of zlib data")
        check(pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum(), "the checksum does not match the file")

for failure in failures:
    print("test-installer-stub:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
