# The set-up the end-to-end scripts share, sourced after they have read their arguments: a work
# folder removed at exit (kept with KEEP_E2E set), fail() that shows the viewer's standard error,
# the X tools checked, and an X server of the script's own on $DISPLAY, so that runs side by side
# never share a server. Exits 77 (skipped) only when no X server can be started; the other tools
# are the project's declared dependencies, and their absence is a failure.
# shellcheck shell=bash
skip=77

work=$(mktemp -d)
xvfb_pid="" viewer_pid=""
cleanup() {
    [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    if [ -n "${KEEP_E2E:-}" ]; then echo "files kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -s "$work/viewer.err" ] && sed 's/^/viewer stderr: /' "$work/viewer.err" | head -20 >&2
    exit 1
}

command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed" >&2; exit $skip; }
for tool in xdotool import convert compare xdpyinfo; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done

# shellcheck source=xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
display=""
start_xvfb "$work/xvfb.log" && display=$DISPLAY
if [ -z "$display" ]; then
    echo "SKIP: Xvfb could not start" >&2
    sed 's/^/Xvfb: /' "$work/xvfb.log" >&2
    exit $skip
fi

# start_viewer DATABASE: starts the viewer in the work folder (where its save dialog opens, so a
# plain file name is enough there), its standard output and error in $work/viewer.out and .err,
# and waits for its window: sets viewer_pid, window, window_x, window_y and WIDTH, HEIGHT.
start_viewer() {
    (cd "$work" && exec env QT_QPA_PLATFORM=xcb "$viewer" "$1" >"$work/viewer.out" 2>"$work/viewer.err") &
    viewer_pid=$!
    window=""
    for _ in $(seq 1 100); do
        window=$(xdotool search --onlyvisible --name ' - OSTREL-GUI$' 2>/dev/null | head -1)
        [ -n "$window" ] && break
        kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended before showing its window"
        sleep 0.1
    done
    [ -n "$window" ] || fail "no viewer window appeared"
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$window")"
    window_x=$X window_y=$Y
}

# quit_viewer: ends the viewer with Ctrl+Q through the X test extension, as a keyboard would (the
# window takes the focus first), and fails unless it exits with status 0 within ten seconds.
quit_viewer() {
    xdotool windowfocus --sync "$window" || fail "cannot focus the viewer window"
    xdotool key ctrl+q
    for _ in $(seq 1 100); do
        kill -0 "$viewer_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$viewer_pid" 2>/dev/null && fail "Ctrl+Q did not end the viewer"
    local status=0
    wait "$viewer_pid" || status=$?
    viewer_pid=""
    [ "$status" = 0 ] || fail "the viewer ended with status $status"
}

# screen_picture OUT: the window's 500 x 500 picture as it is on screen now (picture_x and
# picture_y: its place in the window).
screen_picture() {
    import -display "$display" -window root "$work/screen.png" || fail "screenshot failed"
    convert "$work/screen.png" -crop "500x500+$((window_x + picture_x))+$((window_y + picture_y))" \
        +repage -alpha off "$1"
}

# wait_picture REFERENCE: looks at the picture on screen (into $work/shown.png) until it is the
# reference, for up to 15 s, since on a busy machine the label may repaint late; false when it
# never is, with the last count of differing pixels in $differing.
wait_picture() {
    for _ in $(seq 1 60); do
        screen_picture "$work/shown.png"
        differing=$(compare -metric AE "$work/shown.png" "$1" null: 2>&1)
        [ "$differing" = 0 ] && return 0
        sleep 0.25
    done
    return 1
}

# expect_output REFERENCE WHEN: waits until the viewer has printed as many lines as the reference
# (failing if it ends meanwhile), gives it a second to print any more, then fails unless its
# standard output is the reference; WHEN names the step in the messages.
expect_output() {
    local lines
    lines=$(wc -l <"$1")
    for _ in $(seq 1 600); do
        [ "$(wc -l <"$work/viewer.out")" -ge "$lines" ] && break
        kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended during $2"
        sleep 0.2
    done
    sleep 1
    cmp -s "$work/viewer.out" "$1" \
        || fail "standard output after $2 differs from the reference ($(wc -l <"$work/viewer.out") lines, expected $lines)"
}
