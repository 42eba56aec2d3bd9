# Sourced by the scripts that run PE32 programs: a throwaway Wine prefix under $1 and, when there is no
# display, an Xvfb of its own; both go when the calling script exits.
start_wine_session() {
  session_dir=$1
  export WINEPREFIX=$session_dir/wine-prefix WINEDEBUG=-all LC_ALL=C.UTF-8
  session_xvfb=
  trap 'wineserver -k >/dev/null 2>&1 || true; [ -n "$session_xvfb" ] && kill "$session_xvfb" 2>/dev/null; rm -rf "$session_dir"' EXIT
  if [ -z "${DISPLAY:-}" ]; then
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$session_dir/display" >/dev/null 2>&1 &
    session_xvfb=$!
    for _ in $(seq 50); do [ -s "$session_dir/display" ] && break; sleep 0.1; done
    export DISPLAY=:$(cat "$session_dir/display")
  fi
  "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh"
}
