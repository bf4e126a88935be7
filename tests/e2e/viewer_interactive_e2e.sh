#!/usr/bin/env bash
# End to end, the interactive camera: the real viewer in a real X server. Clicks an object,
# switches View > Interactive Camera on with its shortcut, waits for the preview (which must be
# the picture the Raytrace button would make of the form's camera), drags on the picture with
# the left button and then with Shift, turns the wheel, all with real input events, and checks
# that the picture and the camera form changed while standard output stayed empty. Then reads the
# nine form fields back through the clipboard, renders that camera offscreen, and checks that the
# last preview on screen is that picture and that Raytrace gives it again with its shading lines.
#
# usage: viewer_interactive_e2e.sh VIEWER REFERENCE_HELPER DATABASE OBJECT
# Exits 77 (skipped) only when no X server can be started.
set -uo pipefail

viewer=$1 helper=$2 database=$3 object=$4
# shellcheck source=e2e_session.sh
source "$(dirname "$0")/e2e_session.sh"

QT_QPA_PLATFORM=xcb "$helper" layout "$database" "$object" >"$work/layout.txt" 2>"$work/layout.err" \
    || fail "layout helper failed: $(cat "$work/layout.err")"
read -r _ item_x item_y < <(grep '^item ' "$work/layout.txt")
read -r _ button_x button_y < <(grep '^button ' "$work/layout.txt")
read -r _ picture_x picture_y < <(grep '^picture ' "$work/layout.txt")
read -r _ field_x field_y form_x form_y form_w form_h < <(grep '^form ' "$work/layout.txt")
env -u DISPLAY "$helper" render "$database" "$object" "$work/start.png" >/dev/null \
    || fail "reference render failed"
convert "$work/start.png" -alpha off "$work/start-rgb.png"

start_viewer "$database"

screen_crop() { # OUT WIDTHxHEIGHT+X+Y, relative to the window
    import -display "$display" -window root "$work/screen.png" || fail "screenshot failed"
    convert "$work/screen.png" -crop "$2" +repage -alpha off "$1"
}
picture() { screen_picture "$1"; }
form() { screen_crop "$1" "${form_w}x${form_h}+$((window_x + form_x))+$((window_y + form_y))"; }
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }
# Waits until the picture on screen holds still (the full preview is in) and keeps it in $1.
settled_picture() {
    picture "$1"
    for _ in $(seq 1 60); do
        sleep 0.3
        picture "$work/again.png"
        same "$1" "$work/again.png" && return 0
        cp "$work/again.png" "$1"
    done
    return 1
}

xdotool mousemove --window "$window" "$item_x" "$item_y" click 1
sleep 0.3
xdotool windowfocus --sync "$window" || fail "cannot focus the viewer window"
xdotool key ctrl+i
# Switched on, the object is previewed with the form's camera: the Raytrace button's picture.
wait_picture "$work/start-rgb.png" || fail "the first preview is not the picture of the form's camera"
form "$work/form-before.png"

# Orbit with the left button, pan with Shift and the left button, zoom with the wheel.
centre_x=$((picture_x + 250)) centre_y=$((picture_y + 250))
xdotool mousemove --window "$window" "$centre_x" "$centre_y" mousedown 1
for k in $(seq 1 15); do
    xdotool mousemove --window "$window" $((centre_x + 6 * k)) $((centre_y + 3 * k))
    sleep 0.03
done
xdotool mouseup 1
settled_picture "$work/orbited.png" || fail "the picture did not settle after the orbit"
same "$work/orbited.png" "$work/start-rgb.png" && fail "the orbit did not change the picture"
form "$work/form-orbited.png"
same "$work/form-orbited.png" "$work/form-before.png" && fail "the orbit did not change the camera form"

xdotool mousemove --window "$window" "$centre_x" "$centre_y" keydown shift mousedown 1
for k in $(seq 1 10); do
    xdotool mousemove --window "$window" $((centre_x - 4 * k)) "$centre_y"
    sleep 0.03
done
xdotool mouseup 1 keyup shift
xdotool click 4
settled_picture "$work/moved.png" || fail "the picture did not settle after the pan and zoom"
same "$work/moved.png" "$work/orbited.png" && fail "the pan and the wheel did not change the picture"
form "$work/form-moved.png"
same "$work/form-moved.png" "$work/form-orbited.png" && fail "the pan and the wheel did not change the form"

[ -s "$work/viewer.out" ] && fail "the previews printed on standard output: $(head -3 "$work/viewer.out")"

# The form's nine fields, through the clipboard: the first by a click, the others by Tab, which
# selects the whole text of the field it enters.
camera=()
# On a busy machine the click, the selection or the copy may not have reached the viewer by the
# time the clipboard is read: each field is copied again, up to ten times, before it counts as
# empty (the first one clicked and selected again as well).
xdotool mousemove --window "$window" "$field_x" "$field_y" click 1
sleep 0.2
xdotool key ctrl+a
for k in $(seq 1 9); do
    [ "$k" -gt 1 ] && xdotool key Tab
    sleep 0.1
    value=""
    for attempt in $(seq 1 10); do
        if [ "$k" -eq 1 ] && [ "$attempt" -gt 1 ]; then
            xdotool mousemove --window "$window" "$field_x" "$field_y" click 1
            sleep 0.2
            xdotool key ctrl+a
        fi
        xdotool key ctrl+c
        if [ "$attempt" -eq 1 ]; then sleep 0.2; else sleep 0.5; fi
        value=$("$helper" clipboard 2>/dev/null) || fail "cannot read the clipboard"
        [ -n "$value" ] && break
    done
    [ -n "$value" ] || fail "form field $k is empty"
    camera+=("$value")
done
echo "camera after the drags: ${camera[*]}"

env -u DISPLAY "$helper" render "$database" "$object" "$work/reference.png" "${camera[@]}" \
    >"$work/reference.out" || fail "reference render of the dragged camera failed"
convert "$work/reference.png" -alpha off "$work/reference-rgb.png"
expected_lines=$(wc -l <"$work/reference.out")
[ "$expected_lines" -gt 0 ] || fail "the dragged camera shows nothing"
wait_picture "$work/reference-rgb.png" || fail "the last preview is not the picture of the camera in the form"

xdotool mousemove --window "$window" "$button_x" "$button_y" click 1
expect_output "$work/reference.out" "Raytrace"
wait_picture "$work/reference-rgb.png" || fail "the Raytrace picture differs from the reference"

quit_viewer

echo "PASS: previews followed the drags and the wheel silently; Raytrace gave the last preview's picture and its $expected_lines shading lines"
