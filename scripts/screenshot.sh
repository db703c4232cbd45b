#!/usr/bin/env bash
# Screenshots of Pigmo: starts it in a private Xvfb server, opens an image
# through its file dialog, converts it, and saves the main window before and
# after the conversion; then starts it again with the image on its command
# line, as a file manager's "Open with" does, and saves the window it opens.
#
#   scripts/screenshot.sh [build-dir] [image]
#
# Defaults: build-gui and samples/sample.png. Writes docs/screenshot-opened.png,
# docs/screenshot-converted.png and docs/screenshot-command-line.png. Needs
# Xvfb, xdotool and ImageMagick.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-gui}"
image="$(realpath "${2:-$root/samples/sample.png}")"
pigmo="$build/gui/Pigmo"
[ -x "$pigmo" ] || { echo "no Pigmo at $pigmo; build it first" >&2; exit 1; }
[ -f "$image" ] || { echo "no image at $image" >&2; exit 1; }

work="$(mktemp -d)"
xvfb_pid=""
pigmo_pid=""
cleanup() {
  [ -n "$pigmo_pid" ] && kill "$pigmo_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

# A home of its own, so the file dialog starts in a known Pictures folder.
mkdir -p "$work/home/Pictures" "$work/config"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work"
"$pigmo" &
pigmo_pid=$!

wait_for_window() {  # name -> window id
  for _ in $(seq 100); do
    id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "window '$1' did not appear" >&2
  return 1
}
press() {  # window, keys...
  local window="$1"; shift
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key "$@"
}
# Clicks at a point given in dialog units of the 320 x 200 main window: the
# window is that many units across and down, whatever its font.
click_units() {  # window, x, y
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --window "$1" $((WIDTH * $2 / 320)) $((HEIGHT * $3 / 200)) click 1
}

shoot() {  # window, file: the window's area of the screen
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
}
other_window() {  # waits for a visible window other than the main one
  for _ in $(seq 100); do
    id="$(xdotool search --onlyvisible --name '.' 2>/dev/null | grep -vx "$main" | tail -1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no dialog appeared" >&2
  return 1
}

main="$(wait_for_window '^Pigmo$')"
sleep 0.5
click_units "$main" 198 186               # Open
files="$(other_window)"
sleep 0.5
# Without a window manager nothing gives focus but us; keys go through XTEST.
xdotool windowfocus --sync "$files" 2>/dev/null || true
xdotool type --delay 5 "$image"
press "$files" Return
sleep 1
shoot "$main" "$root/docs/screenshot-opened.png"

click_units "$main" 271 186               # Convert to 256 colors
box="$(other_window)"                     # "Converted to 256 colors successfully"
sleep 0.5
press "$box" Return
sleep 0.5
shoot "$main" "$root/docs/screenshot-converted.png"
press "$main" Escape                      # ends the program
for _ in $(seq 50); do kill -0 "$pigmo_pid" 2>/dev/null || break; sleep 0.1; done
kill "$pigmo_pid" 2>/dev/null || true
wait "$pigmo_pid" 2>/dev/null || true

"$pigmo" "$image" &
pigmo_pid=$!
main="$(wait_for_window '^Pigmo$')"
sleep 0.5
shoot "$main" "$root/docs/screenshot-command-line.png"
echo "wrote docs/screenshot-opened.png, docs/screenshot-converted.png and docs/screenshot-command-line.png"
