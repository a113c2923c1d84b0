#!/usr/bin/env bash
# A Wine session for the Windows tests: a virtual display and a fresh Wine prefix in one locale.
#
#   wine-session.sh start <session dir> <locale>   starts Xvfb and boots the prefix
#   wine-session.sh run <session dir> <program> [arguments...]
#                                                  runs a Windows program in the session
#   wine-session.sh stop <session dir>             stops the session's wineserver and Xvfb
#
# The session directory keeps the display number, the ids of what was started and the prefix.
set -euo pipefail

wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
command=$1
session=$2

enter_session() {
    export DISPLAY=":$(cat "$session/display")"
    export WINEPREFIX="$session/prefix"
    export WINEDEBUG=-all
    export LC_ALL
    LC_ALL=$(cat "$session/locale")
}

start() {
    local locale=$1
    stop_if_running
    rm -rf "$session"
    mkdir -p "$session"
    echo "$locale" >"$session/locale"

    # Xvfb picks a free display and writes its number to the descriptor it is given.
    exec {display_fd}>"$session/display"
    Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp >"$session/xvfb.log" 2>&1 &
    echo $! >"$session/xvfb.pid"
    exec {display_fd}>&-
    for _ in $(seq 100); do
        [ -s "$session/display" ] && break
        sleep 0.1
    done
    [ -s "$session/display" ] || { echo "Xvfb did not start" >&2; exit 1; }

    enter_session
    "$wine64" wineboot --init >"$session/wineboot.log" 2>&1
    # Wine draws the window frames itself, as Windows does, since the display has no window manager.
    "$wine64" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >>"$session/wineboot.log" 2>&1
    "$wineserver" -w
    echo "session ready: display $DISPLAY, prefix $WINEPREFIX, $LC_ALL"
}

stop_if_running() {
    [ -f "$session/xvfb.pid" ] || return 0
    if [ -d "$session/prefix" ]; then
        WINEPREFIX="$session/prefix" "$wineserver" -k 2>/dev/null || true
    fi
    kill "$(cat "$session/xvfb.pid")" 2>/dev/null || true
    rm -f "$session/xvfb.pid"
}

case $command in
start) start "$3" ;;
run)
    shift 2
    enter_session
    exec "$wine64" "$@"
    ;;
stop) stop_if_running ;;
*)
    echo "usage: $0 start|run|stop <session dir> ..." >&2
    exit 2
    ;;
esac
