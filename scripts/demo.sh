#!/usr/bin/env bash
# The main job: sets up, builds both presets (the win32 one packs the sample payloads into
# InstalaTramevo.exe), creates a throwaway Wine prefix holding a demo Varelo host platform, runs the
# installer in it and shows what it did: the module's registry key, the component's version before
# and after, the installed files, and a screenshot of the window taken during extraction.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh
cmake --preset native >/dev/null && cmake --build --preset native
cmake --preset win32 >/dev/null && cmake --build --preset win32

build=$root/build/win32
for f in InstalaTramevo.exe demo-watch.exe; do
  [ -f "$build/$f" ] || { echo "demo: $build/$f was not built" >&2; exit 1; }
done

run_dir=$(mktemp -d)
source scripts/wine-session.sh
echo "== Creating a Wine prefix with a demo host platform in $run_dir/wine-prefix"
start_wine_session "$run_dir"

# The host keys live in the 32-bit registry view, where the 32-bit installer looks.
reg() { wine reg "$@" /reg:32 >>"$run_dir/wine.log" 2>&1; }
reg add 'HKLM\SOFTWARE\Varelo' /v DiretorioInstalacao /t REG_SZ /d 'C:\Varelo' /f
reg add 'HKLM\SOFTWARE\Varelo\CurriculoVarelo\Configuracoes' /v DiretorioInstalacao /t REG_SZ /d 'C:\Varelo\Curriculo' /f
reg add 'HKLM\SOFTWARE\Varelo\Comunicacao\Balcor' /v Versao /t REG_SZ /d 2.4 /f
reg add 'HKLM\SOFTWARE\Varelo\CurriculoVarelo\InterVarelo\Modulos' /f
mkdir -p "$WINEPREFIX/drive_c/Varelo/Arquivos Comuns/Bibliotecas"

query() { wine reg query "$@" /reg:32 2>/dev/null | tr -d '\r' | sed -n 's/^ \{4\}/    /p'; }
balcor_before=$(query 'HKLM\SOFTWARE\Varelo\Comunicacao\Balcor' /v Versao)

winpath() { echo "Z:$1" | tr '/' '\\'; }
ready=$run_dir/window.txt go=$run_dir/go
shot=$build/demo-screenshot.png
rm -f "$shot"
echo "== Running InstalaTramevo.exe"
wine "$build/demo-watch.exe" "$(winpath "$build/InstalaTramevo.exe")" "$(winpath "$ready")" "$(winpath "$go")" \
  >"$run_dir/watch.log" 2>&1 </dev/null &
watch_pid=$!
for _ in $(seq 600); do [ -s "$ready" ] && break; sleep 0.1; done
if [ -s "$ready" ]; then
  sleep 0.2  # the last paint reaches the X server
  # The window stands at 134,110 and is 459x102: keep it with a small margin.
  import -window root -crop 479x122+124+100 +repage "$shot" || true
fi
touch "$go"
set +e
wait "$watch_pid"
rc=$?
set -e
wineserver -w

echo
echo "Installer exit code: $rc"
tr -d '\r' <"$run_dir/watch.log" | iconv -f CP1252 -t UTF-8
if [ -s "$ready" ]; then
  echo "Window seen during extraction:"
  iconv -f CP1252 -t UTF-8 <"$ready" | sed 's/^/    /'
fi
echo
echo "Module key HKLM\\SOFTWARE\\Varelo\\CurriculoVarelo\\InterVarelo\\Modulos\\Tramevo.dll (32-bit view):"
query 'HKLM\SOFTWARE\Varelo\CurriculoVarelo\InterVarelo\Modulos\Tramevo.dll'
echo
echo "Communication component HKLM\\SOFTWARE\\Varelo\\Comunicacao\\Balcor, Versao:"
echo "  before: ${balcor_before:-    (none)}"
echo "  after:  $(query 'HKLM\SOFTWARE\Varelo\Comunicacao\Balcor' /v Versao)"
echo
echo "Installed files (bytes, path under C:\\Varelo):"
(cd "$WINEPREFIX/drive_c/Varelo" && find . -type f -printf '%12s  %P\n' | sort -k2)
echo
if [ -f "$shot" ]; then
  echo "Screenshot of the window during extraction: $shot"
else
  echo "No screenshot was taken."
fi
exit "$rc"
