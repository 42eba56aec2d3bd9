#!/usr/bin/env bash
# Runs the project and its peers side by side in one run and prints one table: each of the
# project's figures beside its floor or peer, the ratio (medians of RUNS runs) and the target.
#   extraction  ExtractPayload of the eight payload rows vs one-shot uncompress + one write per file
#   reading     peres list --crc32 over the 20 largest Wine DLLs in one process, over shell32.dll and
#               over tzres.dll, vs reading into one fresh buffer and copying once, python3-pefile,
#               wrestool -x (extracting every resource) and wrestool -l (listing)
#   checking    peres check over the 20 largest Wine DLLs vs peres list --crc32 over them and vs reading
#               them into one fresh buffer and copying once (the checksum reads every byte)
#   writing     peres set of a 1 MB entry into shell32.dll and mshtml.dll vs read, copy once, write;
#               and into shell32.dll in place (locked, through a new file renamed over it), each run
#               on a fresh copy
#   no-op       peres set in place of the bytes shell32.dll already holds (compared, nothing written)
#               vs that set in place
#   PE32+       peres list --crc32 and peres set on the largest 64-bit DLL (mshtml.dll) vs their floors,
#               the ratios beside those of its PE32 twin
#   ten edits   peres edit of an icon, two versions, four version strings, the execution level and two
#               strings on shell32.dll vs one peres set of a 1 MB entry, the ten single commands one
#               after another, rcedit (npm, under Wine) and resedit-cli (npm, on nodejs; the seven
#               of the ten it has options for, on shell32.dll stripped of its symbols, which it refuses)
#   JSON        peres list --json over the 20 largest Wine DLLs vs peres list --crc32 over them
#   icons       peres set-icon of a 1024-pixel PNG (eight sizes) into notepad.exe vs ImageMagick's
#               auto-resize + set-icon of its .ico; its CPU time vs the goal and vs storing a ready .ico
#   memory      peak RSS of peres list and peres set on shell32.dll and mshtml.dll vs the file size
#   large       peres set of a 600 MB FILE into notepad.exe and of 1 KB into notepad.exe with a 1 GB
#               overlay, each vs read, copy once, write, with their peak RSS; peak RSS of set-version on
#               mshtml.dll vs rcedit's (under Wine), and of importing shell32.dll's own .res into it
#   start-up    peres --version vs true
# Usage: bench/compare.sh [RUNS]   (default 10; builds the native preset's peres and tramevo_bench)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}

cmake --preset native >/dev/null
cmake --build --preset native --target peres tramevo_bench >/dev/null
peres=build/native/tools/peres/peres
bench=build/native/bench/tramevo_bench

work=$(mktemp -d)
trap '[ ! -d "$work/wine-prefix" ] || WINEPREFIX="$work/wine-prefix" wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
c++ -O2 -o "$work/read_floor" bench/floor/read_floor.cpp
c++ -O2 -o "$work/write_floor" bench/floor/write_floor.cpp
head -c 1048576 /dev/urandom >"$work/entry.bin"
head -c 1024 /dev/urandom >"$work/small.bin"
head -c $((600 << 20)) /dev/urandom >"$work/big.bin"

dir=/usr/lib/i386-linux-gnu/wine/i386-windows
mapfile -t largest < <(ls -S "$dir"/*.dll | head -n 20)
tzres=$dir/tzres.dll shell32=$dir/shell32.dll mshtml=$dir/mshtml.dll notepad=$dir/notepad.exe
{ cat "$notepad"; head -c $((1 << 30)) /dev/urandom; } >"$work/overlay.exe"
"$peres" export "$shell32" -o "$work/shell32.res"
dir64=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
mapfile -t by_size64 < <(ls -S "$dir64"/*.dll)
largest64=${by_size64[0]}
[ "$(basename "$largest64")" = mshtml.dll ] || echo "the largest 64-bit DLL is $largest64, not mshtml.dll" >&2
pefile="/usr/bin/python3 bench/peers/pefile_peer.py"

echo "extraction..." >&2
"$bench" --benchmark_filter='^BM_(ExtractPayloads|UncompressAndWriteOnce)$' --benchmark_repetitions="$runs" \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/extraction.json" 2>/dev/null

timed() {  # NAME then hyperfine's -n/command pairs; TIMED_RUNS overrides RUNS
  local name=$1
  shift
  echo "$name..." >&2
  hyperfine -N --style none --warmup 2 --runs "${TIMED_RUNS:-$runs}" --export-json "$work/$name.json" "$@" >/dev/null
}
timed read20 -n peres "$peres list --crc32 ${largest[*]}" -n floor "$work/read_floor ${largest[*]}" \
  -n pefile "$pefile ${largest[*]}" -n wrestool "wrestool -x --raw ${largest[*]}" -n wrestool-l "wrestool -l ${largest[*]}"
# check exits 1 on these DLLs: their stored checksums differ.
timed check20 -i -n check "$peres check ${largest[*]}" -n list "$peres list --crc32 ${largest[*]}" \
  -n floor "$work/read_floor ${largest[*]}"
timed shell32 -n peres "$peres list --crc32 $shell32" -n floor "$work/read_floor $shell32" \
  -n wrestool-l "wrestool -l $shell32"
timed tzres -n peres "$peres list --crc32 $tzres" -n floor "$work/read_floor $tzres" \
  -n pefile "$pefile $tzres" -n wrestool "wrestool -x --raw $tzres" -n wrestool-l "wrestool -l $tzres"
timed write -n peres-shell32 "$peres set $shell32 10 BENCH 1046 $work/entry.bin -o $work/shell32.dll" \
  -n floor-shell32 "$work/write_floor $shell32 $work/entry.bin $work/floor-shell32.dll" \
  -n peres-mshtml "$peres set $mshtml 10 BENCH 1046 $work/entry.bin -o $work/mshtml.dll" \
  -n floor-mshtml "$work/write_floor $mshtml $work/entry.bin $work/floor-mshtml.dll" \
  -n peres-mshtml64 "$peres set $largest64 10 BENCH 1046 $work/entry.bin -o $work/mshtml64.dll" \
  -n floor-mshtml64 "$work/write_floor $largest64 $work/entry.bin $work/floor-mshtml64.dll"
# The image holds the entry after the first run: each run starts from a copy without it.
timed inplace --prepare "cp $shell32 $work/inplace.dll" \
  -n peres-inplace "$peres set $work/inplace.dll 10 BENCH 1046 $work/entry.bin"
cp "$shell32" "$work/noop.dll"
"$peres" set "$work/noop.dll" 10 BENCH 1046 "$work/entry.bin"
timed noop -n peres-noop "$peres set $work/noop.dll 10 BENCH 1046 $work/entry.bin"
# A mapped list of one DLL takes about 2 ms: ten times the runs keep its median steady.
TIMED_RUNS=$((runs * 10)) timed read64 -n peres-mshtml "$peres list --crc32 $mshtml" -n floor-mshtml "$work/read_floor $mshtml" \
  -n peres-mshtml64 "$peres list --crc32 $largest64" -n floor-mshtml64 "$work/read_floor $largest64"

# Each of these moves a gigabyte or so: three runs each.
TIMED_RUNS=3 timed large -n peres-big "$peres set $notepad 10 BIG 1033 $work/big.bin -o $work/big.exe" \
  -n floor-big "$work/write_floor $notepad $work/big.bin $work/floor-big.exe" \
  -n peres-overlay "$peres set $work/overlay.exe 10 SMALL 1033 $work/small.bin -o $work/overlay-out.exe" \
  -n floor-overlay "$work/write_floor $work/overlay.exe $work/small.bin $work/floor-overlay.exe"
rm -f "$work"/floor-big.exe "$work"/floor-overlay.exe
# A process start takes about a millisecond: many runs keep the median steady.
TIMED_RUNS=$((runs * 30)) timed startup -n peres-version "$peres --version" -n true "true"
convert -size 32x32 "xc:#1f4e9c" -define icon:auto-resize=32,16 "$work/app.ico"
npm_peers=$(bench/peers/npm_peers.sh build/npm-peers)/node_modules
export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all
"$(pwd)/scripts/wine-prefix.sh" >/dev/null
ten=(--icon "$work/app.ico" --file-version 1.2.3.4 --product-version 5.6.7.8 --version-string CompanyName=Example
     --version-string FileDescription=Bench --version-string LegalCopyright=Nobody --version-string ProductName=Ten
     --execution-level requireAdministrator --string "7=first string" --string "300=second string")
{
  echo "set -e"
  echo "$peres set-icon $shell32 $work/app.ico -o $work/singles.dll"
  echo "$peres set-version $work/singles.dll --file-version 1.2.3.4"
  echo "$peres set-version $work/singles.dll --product-version 5.6.7.8"
  for s in CompanyName=Example FileDescription=Bench LegalCopyright=Nobody ProductName=Ten; do
    echo "$peres set-version $work/singles.dll --string $s"
  done
  echo "$peres set-manifest $work/singles.dll --execution-level requireAdministrator"
  echo "$peres set-string $work/singles.dll 7 'first string'"
  echo "$peres set-string $work/singles.dll 300 'second string'"
} >"$work/singles.sh"
# resedit-cli refuses an image with a COFF symbol table, as Wine's DLLs have: it and peres get
# shell32.dll without it.
i686-w64-mingw32-strip -o "$work/stripped.dll" "$shell32"
# rcedit edits in place: each run edits a fresh copy. Wine's own start is part of its cost.
{
  echo "set -e"
  echo "cp $shell32 $work/rcedit.dll"
  echo "WINEDEBUG=-all WINEPREFIX=\"$WINEPREFIX\" wine $npm_peers/rcedit/bin/rcedit.exe $work/rcedit.dll --set-icon $work/app.ico" \
       "--set-file-version 1.2.3.4 --set-product-version 5.6.7.8 --set-version-string CompanyName Example" \
       "--set-version-string FileDescription Bench --set-version-string LegalCopyright Nobody" \
       "--set-version-string ProductName Ten --set-requested-execution-level requireAdministrator" \
       "--set-resource-string 7 'first string' --set-resource-string 300 'second string' >/dev/null 2>&1"
} >"$work/rcedit.sh"
timed ten -n peres-edit "$peres edit $shell32 -o $work/ten.dll ${ten[*]@Q}" \
  -n peres-set "$peres set $shell32 10 BENCH 1046 $work/entry.bin -o $work/shell32.dll" \
  -n singles "bash $work/singles.sh" \
  -n rcedit "bash $work/rcedit.sh" \
  -n peres-edit-stripped "$peres edit $work/stripped.dll -o $work/ten-stripped.dll ${ten[*]@Q}" \
  -n resedit "$npm_peers/.bin/resedit --in $work/stripped.dll --out $work/resedit.dll --icon 1,$work/app.ico --file-version 1.2.3.4 --product-version 5.6.7.8 --company-name Example --file-description Bench --product-name Ten --original-filename Ten.dll"
# list --json beside list --crc32 over the same 20 DLLs: the document costs little more than the text.
timed json20 -n peres-json "$peres list --json ${largest[*]}" -n peres-crc32 "$peres list --crc32 ${largest[*]}"
# Icons from one 1024-pixel PNG into notepad.exe: peres making the eight sizes, beside ImageMagick
# making them and peres storing its .ico; the CPU seconds of peres's own run against its goal.
convert -size 1024x1024 xc:none -fill "#1f4e9c" -draw "circle 512,512 512,90" -fill "#f2c230" \
  -draw "rectangle 330,330 700,700" -depth 8 "PNG32:$work/logo.png"
timed icons --prepare "cp $notepad $work/icon.exe" -n peres "$peres set-icon $work/icon.exe $work/logo.png" \
  -n magick "sh -c 'convert $work/logo.png -define icon:auto-resize=256,64,48,40,32,24,20,16 $work/logo.ico && $peres set-icon $work/icon.exe $work/logo.ico'"
convert "$work/logo.png" -define icon:auto-resize=256,64,48,40,32,24,20,16 "$work/made.ico"
cpu() {  # median user + system seconds of a command over 5 runs
  for _ in 1 2 3 4 5; do cp "$notepad" "$work/icon.exe"; /usr/bin/time -f "%U %S" "$@" 2>&1 >/dev/null | tail -n 1; done |
    awk '{print $1 + $2}' | sort -n | sed -n 3p
}
echo "icon-png $(cpu "$peres" set-icon "$work/icon.exe" "$work/logo.png") $(cpu "$peres" set-icon "$work/icon.exe" "$work/made.ico")" \
  >"$work/icon-cpu.txt"

echo "memory..." >&2
peak() {  # median peak RSS in KiB of a command over 3 runs
  for _ in 1 2 3; do /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; done | sort -n | sed -n 2p
}
{
  echo "list-shell32 $(peak "$peres" list --crc32 "$shell32") $(stat -c %s "$shell32")"
  echo "list-mshtml $(peak "$peres" list --crc32 "$mshtml") $(stat -c %s "$mshtml")"
  echo "set-shell32 $(peak "$peres" set "$shell32" 10 BENCH 1046 "$work/entry.bin" -o "$work/shell32.dll") $(stat -c %s "$shell32")"
  echo "set-mshtml $(peak "$peres" set "$mshtml" 10 BENCH 1046 "$work/entry.bin" -o "$work/mshtml.dll") $(stat -c %s "$mshtml")"
  echo "set-version-mshtml $(peak "$peres" set-version "$mshtml" --file-version 1.2.3.4 --string Comments=bench -o "$work/mshtml.dll") $(stat -c %s "$mshtml")"
  # rcedit edits in place; its process under Wine is the Windows program with Wine's own DLLs.
  cp "$mshtml" "$work/rcedit-mshtml.dll"
  echo "rcedit-set-version-mshtml $(peak wine "$npm_peers/rcedit/bin/rcedit.exe" "$work/rcedit-mshtml.dll" \
    --set-file-version 1.2.3.4 --set-version-string Comments bench) $(stat -c %s "$mshtml")"
  echo "set-big $(peak "$peres" set "$notepad" 10 BIG 1033 "$work/big.bin" -o "$work/big.exe") $(stat -c %s "$work/big.bin")"
  echo "set-overlay $(peak "$peres" set "$work/overlay.exe" 10 SMALL 1033 "$work/small.bin" -o "$work/overlay-out.exe") $(stat -c %s "$work/overlay.exe")"
  echo "import-shell32 $(peak "$peres" import "$shell32" "$work/shell32.res" -o "$work/shell32.dll") $(( $(stat -c %s "$shell32") + $(stat -c %s "$work/shell32.res") ))"
} >"$work/memory.txt"

python3 - "$work" "$runs" "$(du -cb "${largest[@]}" | tail -n 1 | cut -f1)" <<'EOF'
import json, sys

work, runs, largest_bytes = sys.argv[1], sys.argv[2], int(sys.argv[3])

def medians(name):
    with open(f"{work}/{name}.json") as f:
        return {r["command"]: r["median"] * 1000 for r in json.load(f)["results"]}

with open(f"{work}/extraction.json") as f:
    ext = {b["run_name"]: b["real_time"] for b in json.load(f)["benchmarks"] if b.get("aggregate_name") == "median"}
read20, shell32, tzres, write, read64 = medians("read20"), medians("shell32"), medians("tzres"), medians("write"), medians("read64")
inplace, noop = medians("inplace"), medians("noop")
check20 = medians("check20")
large, startup = medians("large"), medians("startup")
ten = medians("ten")
memory = {}
with open(f"{work}/memory.txt") as f:
    for line in f:
        key, kib, size = line.split()
        memory[key] = (int(kib) * 1024, int(size))

rows = []  # measure, project, its figure, compared with, its figure, ratio, target
def row(measure, project, value, peer, peer_value, unit, target=None):
    # A peer below the timer's resolution (10 ms for /usr/bin/time) reads 0: no ratio, not a crash.
    ratio = value / peer_value if peer_value > 0 else float("inf")
    verdict = "" if target is None else ("met" if ratio <= target else "MISSED")
    rows.append([measure, project, f"{value:.1f} {unit}", peer, f"{peer_value:.1f} {unit}",
                 f"{ratio:.2f}x" if peer_value > 0 else "n/a",
                 "" if target is None else f"<= {target}x", verdict])

row("extraction (8 payloads, 1.5 MB)", "ExtractPayload x 8", ext["BM_ExtractPayloads"], "uncompress + 1 write each",
    ext["BM_UncompressAndWriteOnce"], "ms", 1.2)
label = f"reading 20 largest DLLs ({largest_bytes / 2**20:.0f} MiB)"
row(label, "peres list --crc32", read20["peres"], "read + copy once (floor)", read20["floor"], "ms", 1.0)
row(label, "peres list --crc32", read20["peres"], "python3-pefile", read20["pefile"], "ms")
row(label, "peres list --crc32", read20["peres"], "wrestool -x --raw", read20["wrestool"], "ms")
row(label, "peres list --crc32", read20["peres"], "wrestool -l", read20["wrestool-l"], "ms", 1.0)
checking = f"checking 20 largest DLLs ({largest_bytes / 2**20:.0f} MiB)"
row(checking, "peres check", check20["check"], "peres list --crc32", check20["list"], "ms", 1.5)
# The checksum needs every byte, which list does not read: the floor is the fair measure.
row(checking, "peres check", check20["check"], "read + copy once (floor)", check20["floor"], "ms", 1.0)
row("reading shell32.dll", "peres list --crc32", shell32["peres"], "read + copy once (floor)", shell32["floor"], "ms")
row("reading shell32.dll", "peres list --crc32", shell32["peres"], "wrestool -l", shell32["wrestool-l"], "ms", 1.0)
row("reading tzres.dll (2,501 resources)", "peres list --crc32", tzres["peres"], "read + copy once (floor)", tzres["floor"], "ms")
row("reading tzres.dll (2,501 resources)", "peres list --crc32", tzres["peres"], "python3-pefile", tzres["pefile"], "ms")
# Faster than wrestool: the ratio must stay below 1.
row("reading tzres.dll (2,501 resources)", "peres list --crc32", tzres["peres"], "wrestool -x --raw", tzres["wrestool"], "ms", 0.999)
row("reading tzres.dll (2,501 resources)", "peres list --crc32", tzres["peres"], "wrestool -l", tzres["wrestool-l"], "ms", 0.4)
for dll, target in (("shell32", 0.6), ("mshtml", 1.3)):
    row(f"writing {dll}.dll + 1 MB entry", "peres set", write[f"peres-{dll}"], "read + copy once + write (floor)",
        write[f"floor-{dll}"], "ms", target)
row("editing shell32.dll in place + 1 MB entry", "peres set", inplace["peres-inplace"], "read + copy once + write (floor)",
    write["floor-shell32"], "ms", 1.3)
row("no-op set of shell32.dll in place (1 MB entry)", "peres set, nothing to change", noop["peres-noop"],
    "peres set in place + 1 MB entry", inplace["peres-inplace"], "ms", 1.05)
row("ten edits of shell32.dll", "peres edit", ten["peres-edit"], "peres set of a 1 MB entry", ten["peres-set"], "ms", 1.2)
row("ten edits of shell32.dll", "peres edit", ten["peres-edit"], "the ten single commands", ten["singles"], "ms", 0.2)
row("ten edits of shell32.dll", "peres edit", ten["peres-edit"], "rcedit under Wine", ten["rcedit"], "ms")
row("ten edits of shell32.dll, stripped", "peres edit", ten["peres-edit-stripped"], "resedit-cli (7 of the 10)",
    ten["resedit"], "ms")
# PE32+ costs what PE32 costs: each ratio to its floor within 10 % of its PE32 twin's.
for what, times, command in (("reading", read64, "peres list --crc32"), ("writing", write, "peres set")):
    plain = times["peres-mshtml"] / times["floor-mshtml"]
    plus = times["peres-mshtml64"] / times["floor-mshtml64"]
    row(f"{what} 64-bit mshtml.dll" + (" + 1 MB entry" if what == "writing" else ""), command,
        times["peres-mshtml64"], "floor", times["floor-mshtml64"], "ms")
    row(f"{what} 64-bit mshtml.dll" + (" + 1 MB entry" if what == "writing" else ""), command,
        times["peres-mshtml64"], "the same on 32-bit mshtml.dll", times["peres-mshtml"], "ms")
    rows.append([f"{what} PE32+ vs PE32 mshtml.dll", "ratio to floor", f"{plus:.2f}x", "PE32 ratio to floor",
                 f"{plain:.2f}x", f"{plus / plain:.2f}x", "<= 1.1x", "met" if plus / plain <= 1.1 else "MISSED"])
json20 = medians("json20")
row(label, "peres list --json", json20["peres-json"], "peres list --crc32", json20["peres-crc32"], "ms", 1.3)
icons = medians("icons")
row("set-icon 1024-pixel PNG, 8 sizes, notepad.exe", "peres set-icon PNG", icons["peres"],
    "convert auto-resize + peres set-icon .ico", icons["magick"], "ms", 1.0)
with open(f"{work}/icon-cpu.txt") as f:
    _, png_cpu, ico_cpu = f.read().split()
row("set-icon 1024-pixel PNG, 8 sizes, notepad.exe", "CPU of peres set-icon PNG", float(png_cpu) * 1000, "goal",
    150.0, "ms", 1.0)
# The share of decoding, scaling and encoding: what storing ImageMagick's ready .ico does not cost.
row("set-icon 1024-pixel PNG, 8 sizes, notepad.exe", "CPU of peres set-icon PNG", float(png_cpu) * 1000,
    "CPU of peres set-icon of the ready .ico", float(ico_cpu) * 1000, "ms")
for command, target in (("list", 1.25), ("set", 1.3)):
    for dll in ("shell32", "mshtml"):
        rss, size = memory[f"{command}-{dll}"]
        row(f"peak memory, {dll}.dll", f"peres {command}", rss / 2**20, "file size", size / 2**20, "MiB",
            target if dll == "shell32" else None)
rss, size = memory["set-version-mshtml"]
rcedit_rss, _ = memory["rcedit-set-version-mshtml"]
row("peak memory, mshtml.dll", "peres set-version", rss / 2**20, "rcedit under Wine", rcedit_rss / 2**20, "MiB", 1.0)
row("writing notepad.exe + 600 MB FILE", "peres set", large["peres-big"], "read + copy once + write (floor)",
    large["floor-big"], "ms", 1.0)
rss, size = memory["set-big"]
row("peak memory, notepad.exe + 600 MB FILE", "peres set", rss / 2**20, "1.1 x FILE + 32 MiB",
    (1.1 * size + (32 << 20)) / 2**20, "MiB", 1.0)
row("writing 1 KB into notepad.exe + 1 GB overlay", "peres set", large["peres-overlay"],
    "read + copy once + write (floor)", large["floor-overlay"], "ms", 0.7)
rss, size = memory["set-overlay"]
row("peak memory, notepad.exe + 1 GB overlay", "peres set", rss / 2**20, "64 MiB", 64.0, "MiB", 1.0)
rss, size = memory["import-shell32"]
row("peak memory, import of shell32.dll's .res", "peres import", rss / 2**20, "file + .res", size / 2**20, "MiB", 1.3)
row("start-up", "peres --version", startup["peres-version"], "true", startup["true"], "ms", 1.5)

header = ["measure", "project", "median", "compared with", "median", "ratio", "target", ""]
widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
def show(r):
    print("  ".join(str(c).ljust(w) if i in (0, 1, 3) else str(c).rjust(w) for i, (c, w) in enumerate(zip(r, widths))).rstrip())
print(f"Medians of {runs} runs, one run of this script; ratio = project / compared.")
show(header)
print("  ".join("-" * w for w in widths))
for r in rows:
    show(r)
targets = [r for r in rows if r[7]]
print(f"targets met: {sum(r[7] == 'met' for r in targets)} of {len(targets)}")
EOF
