#!/usr/bin/env bash
# Makes every reference image of cases.txt again, on purpose: after a change that is meant to
# change pictures. Look at the new PNGs (and `git diff --stat`) before committing them.
#
# usage: tests/reference/update-images.sh [BUILD_DIR]   (default: build)
#
# "render" cases are written by ostrel-render. The "window" case, the README screenshot, is the
# real viewer in an X server of its own (Xvfb): the object is clicked in the list and the Raytrace
# button pressed with real input events (xdotool), the screen taken with ImageMagick's import and
# cut to the window; the picture's place in it is kept in the PNG's comment ("picture X,Y"), where
# the reference test finds it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(realpath "${1:-$source_dir/build}")
render="$build/tools/render/ostrel-render"
viewer="$build/src/OSTREL-GUI"
helper="$build/tests/e2e/viewer_reference"
for program in "$render" "$viewer" "$helper"; do
    [ -x "$program" ] || { echo "$program is not built (cmake --build $build)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid="" viewer_pid=""
cleanup() {
    [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=../e2e/xvfb.sh
source "$here/../e2e/xvfb.sh"

# Starts the X server of this run, once.
start_x() {
    for tool in Xvfb xdotool import convert compare xdpyinfo; do
        command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
    done
    start_xvfb "$work/xvfb.log" || { echo "Xvfb could not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
}

# window OUT.png DATABASE OBJECT
window_shot() {
    local out=$1 database=$2 object=$3
    [ -n "$xvfb_pid" ] || start_x
    local expected_lines
    expected_lines=$("$render" --quiet --print-shading "$database" "$object" -o "$work/picture.png" |
        wc -l)
    QT_QPA_PLATFORM=xcb "$helper" layout "$database" "$object" >"$work/layout.txt"
    local item_x item_y button_x button_y picture_x picture_y
    read -r _ item_x item_y < <(grep '^item ' "$work/layout.txt")
    read -r _ button_x button_y < <(grep '^button ' "$work/layout.txt")
    read -r _ picture_x picture_y < <(grep '^picture ' "$work/layout.txt")

    QT_QPA_PLATFORM=xcb "$viewer" "$database" >"$work/viewer.out" 2>"$work/viewer.err" &
    viewer_pid=$!
    local window=""
    for _ in $(seq 1 100); do
        window=$(xdotool search --onlyvisible --name ' - OSTREL-GUI$' 2>/dev/null | head -1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "no viewer window appeared" >&2; exit 1; }
    sleep 0.5
    # shellcheck disable=SC2034
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" "$item_x" "$item_y" click 1
    sleep 0.3
    xdotool mousemove --window "$window" "$button_x" "$button_y" click 1
    for _ in $(seq 1 600); do
        [ "$(wc -l <"$work/viewer.out")" -ge "$expected_lines" ] && break
        sleep 0.2
    done
    # The picture on screen must be ostrel-render's before the shot is kept.
    local differing=""
    for _ in $(seq 1 20); do
        sleep 0.5
        import -window root "$work/screen.png"
        convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage -alpha off \
            "$work/window.png"
        convert "$work/window.png" -crop "500x500+$picture_x+$picture_y" +repage "$work/shown.png"
        convert "$work/picture.png" -alpha off "$work/picture-rgb.png"
        differing=$(compare -metric AE "$work/shown.png" "$work/picture-rgb.png" null: 2>&1 || true)
        [ "$differing" = 0 ] && break
    done
    [ "$differing" = 0 ] || { echo "the window's picture differs from ostrel-render's" >&2; exit 1; }
    kill "$viewer_pid"
    wait "$viewer_pid" 2>/dev/null || true
    viewer_pid=""
    # No time stamps: the same window gives the same file.
    convert "$work/window.png" -strip -set comment "picture $picture_x,$picture_y" \
        -define png:exclude-chunk=date,time "$out"
}

trim() { sed 's/^ *//; s/ *$//' <<<"$1"; }

while IFS='|' read -r kind png database object options; do
    kind=$(trim "$kind") png=$(trim "$png") database=$(trim "$database") object=$(trim "$object")
    out="$source_dir/$png"
    mkdir -p "$(dirname "$out")"
    echo "$png" >&2
    case $kind in
    render)
        # shellcheck disable=SC2086
        "$render" --quiet "$build/$database" "$object" $options -o "$out"
        ;;
    window)
        window_shot "$out" "$build/$database" "$object"
        ;;
    *)
        echo "cases.txt: unknown kind '$kind'" >&2
        exit 1
        ;;
    esac
done < <(grep -E '^[a-z]' "$here/cases.txt")
