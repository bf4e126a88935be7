#!/usr/bin/env bash
# End to end: the real viewer in a real X server. Clicks an object and the Raytrace button with
# real input events, then checks the picture on screen pixel for pixel against the offscreen
# render of the same object and camera, its centre pixel against the analytic colour, the
# shading lines on standard output; then chooses View > Fit to Object from the keyboard and checks
# the new picture against the window's fit made offscreen and that the object fills it, saves it
# with Save Picture (Ctrl+S, a file name typed into the dialog) and compares the file with the
# screen; and that Ctrl+Q ends the program with status 0.
#
# usage: viewer_e2e.sh VIEWER REFERENCE_HELPER DATABASE OBJECT [CENTRE_RGB]
#   CENTRE_RGB, e.g. 255,127,204, is the colour expected at the picture's centre pixel (250, 249).
# Exits 77 (skipped) only when no X server can be started; the other tools it drives are the
# project's declared dependencies, and their absence is a failure.
set -uo pipefail

viewer=$1 helper=$2 database=$3 object=$4 centre=${5:-}
# shellcheck source=e2e_session.sh
source "$(dirname "$0")/e2e_session.sh"

# What the viewer should show and print, made offscreen by the same renderer.
env -u DISPLAY "$helper" render "$database" "$object" "$work/reference.png" >"$work/reference.out" \
    || fail "reference render failed"
# Where the widgets sit, measured on the same X server, fonts and style as the viewer's.
QT_QPA_PLATFORM=xcb "$helper" layout "$database" "$object" >"$work/layout.txt" 2>"$work/layout.err" \
    || fail "layout helper failed: $(cat "$work/layout.err")"
read -r _ item_x item_y < <(grep '^item ' "$work/layout.txt")
read -r _ button_x button_y < <(grep '^button ' "$work/layout.txt")
read -r _ picture_x picture_y < <(grep '^picture ' "$work/layout.txt")
expected_lines=$(wc -l <"$work/reference.out")
[ "$expected_lines" -gt 0 ] || fail "the reference render shaded no ray"
env -u DISPLAY "$helper" fit "$database" "$object" "$work/fit-reference.png" >"$work/fit-reference.out" \
    2>"$work/fit-reference.err" || fail "reference fit failed: $(cat "$work/fit-reference.err")"
cat "$work/reference.out" "$work/fit-reference.out" >"$work/both-reference.out"

# In the work folder, where the save dialog opens: no completion pops up while a name is typed.
start_viewer "$database"
[ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 720 ] || fail "window is ${WIDTH}x${HEIGHT}, not 1280x720"

xdotool mousemove --window "$window" "$item_x" "$item_y" click 1
sleep 0.3
xdotool mousemove --window "$window" "$button_x" "$button_y" click 1

expect_output "$work/reference.out" "Raytrace"
convert "$work/reference.png" -alpha off "$work/reference-rgb.png"
wait_picture "$work/reference-rgb.png" \
    || fail "$differing pixels of the picture on screen differ from the reference"
cp "$work/shown.png" "$work/picture.png"

if [ -n "$centre" ]; then
    got=$(convert "$work/picture.png" -format '%[fx:int(255*p{250,249}.r)],%[fx:int(255*p{250,249}.g)],%[fx:int(255*p{250,249}.b)]' info:)
    [ "$got" = "$centre" ] || fail "centre pixel is $got, expected $centre"
fi

# View > Fit to Object through the keyboard: Alt+V opens the menu on its first item.
xdotool windowfocus --sync "$window" || fail "cannot focus the viewer window"
xdotool key alt+v
sleep 0.5
xdotool key Return
expect_output "$work/both-reference.out" "Fit to Object"
convert "$work/fit-reference.png" -alpha off "$work/fit-reference-rgb.png"
wait_picture "$work/fit-reference-rgb.png" \
    || fail "$differing pixels of the fitted picture differ from the reference"
cp "$work/shown.png" "$work/fitted.png"
# The object fills the picture along its longer side but for the margin: 500 / 1.1 pixels.
read -r lit_w lit_h < <(convert "$work/fitted.png" -trim -format '%w %h' info:)
lit=$((lit_w > lit_h ? lit_w : lit_h))
[ "$lit" -ge 450 ] && [ "$lit" -le 458 ] || fail "the fitted object spans ${lit_w}x${lit_h} pixels, not about 454"

# Save Picture: Ctrl+S, then the file name typed into the dialog and Return.
saved="$work/saved picture.png"
xdotool windowfocus --sync "$window" || fail "cannot focus the viewer window"
xdotool key ctrl+s
dialog=""
for _ in $(seq 1 100); do
    dialog=$(xdotool search --onlyvisible --name '^Save Picture$' 2>/dev/null | head -1)
    [ -n "$dialog" ] && break
    sleep 0.1
done
[ -n "$dialog" ] || fail "Save Picture opened no dialog"
sleep 0.5
xdotool windowfocus --sync "$dialog" || fail "cannot focus the save dialog"
xdotool type --delay 10 "$(basename "$saved")"
xdotool key Return
for _ in $(seq 1 300); do
    [ -s "$saved" ] && break
    sleep 0.1
done
[ -s "$saved" ] || fail "Save Picture wrote no file"
sleep 0.5
[ "$(identify -format '%m %wx%h %[opaque]' "$saved" | tr '[:upper:]' '[:lower:]')" = "png 500x500 true" ] \
    || fail "the saved picture is $(identify -format '%m %wx%h opaque=%[opaque]' "$saved"), not an opaque 500x500 PNG"
differing=$(compare -metric AE "$saved" "$work/fitted.png" null: 2>&1)
[ "$differing" = 0 ] || fail "$differing pixels of the saved picture differ from the screen"

quit_viewer

echo "PASS: $(wc -l <"$work/viewer.out") shading lines, pictures identical to the references, fitted span $lit pixels, saved picture as shown, exit status 0"
