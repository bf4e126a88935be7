# shellcheck shell=bash
# Sourced by scripts that drive the viewer in an X server of their own.
#
# start_xvfb LOG: starts Xvfb (1600 x 1000, 24 bits, 96 dpi) on a display number that no lock
# file and no listening socket claims, waits until it answers, sets xvfb_pid and exports DISPLAY.
# Lock files are seen only within one root directory, but the abstract sockets X clients try
# first are shared by every root of the machine, hence both checks. Returns 1, with the server's
# output in LOG, when no server comes up.
start_xvfb() {
    local log=$1 n
    for _ in $(seq 1 20); do
        n=$((200 + RANDOM % 700))
        [ -e "/tmp/.X$n-lock" ] && continue
        grep -q "/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null && continue
        # -noreset: without it the server resets each time its last client leaves, and a client
        # that connects during the reset is turned away.
        Xvfb ":$n" -screen 0 1600x1000x24 -dpi 96 -nolisten tcp -noreset >"$log" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 1 100); do
            kill -0 "$xvfb_pid" 2>/dev/null || break
            if xdpyinfo -display ":$n" >/dev/null 2>&1; then
                export DISPLAY=":$n"
                return 0
            fi
            sleep 0.1
        done
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
        xvfb_pid=""
    done
    return 1
}
