#!/usr/bin/env bash
# Installs what is missing, builds, and starts Glyphmill.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/ensure-packages.sh

# Whether a display server listens where DISPLAY or WAYLAND_DISPLAY point, told at once rather
# than after installing and building. The program tries the display itself too, authorisation
# included; this only looks for a listening server.
display_listens() {
    local platform=${QT_QPA_PLATFORM:-} wayland=${WAYLAND_DISPLAY:-}
    if [ -n "$platform" ] && [[ $platform != xcb* ]]; then
        return 0
    fi
    if [[ ${DISPLAY:-} =~ ^([^:/]*):([0-9]+)(\.[0-9]+)?$ ]]; then
        local host=${BASH_REMATCH[1]} number=${BASH_REMATCH[2]}
        if [ -z "$host" ] || [ "$host" = unix ]; then
            # The server's socket in the file system, or its abstract twin.
            [ -S "/tmp/.X11-unix/X$number" ] && return 0
            grep -q "@/tmp/.X11-unix/X$number\$" /proc/net/unix 2>/dev/null && return 0
        else
            timeout 3 bash -c "exec 3<>/dev/tcp/$host/$((6000 + number))" 2>/dev/null && return 0
        fi
    elif [ -n "${DISPLAY:-}" ]; then
        return 0  # a form not known here: the program will tell
    fi
    if [ -z "$platform" ] && [ -n "$wayland" ]; then
        [[ $wayland == /* ]] || wayland=${XDG_RUNTIME_DIR:-}/$wayland
        [ -S "$wayland" ] && return 0
    fi
    return 1
}

if ! display_listens; then
    why="DISPLAY is not set"
    [ -n "${DISPLAY:-}" ] && why="DISPLAY=$DISPLAY"
    [ -n "${WAYLAND_DISPLAY:-}" ] && why+=", WAYLAND_DISPLAY=$WAYLAND_DISPLAY"
    echo "Glyphmill needs a graphical display, and none could be opened ($why)." >&2
    exit 1
fi

ensure_packages "${BUILD_PACKAGES[@]}" "${RUNTIME_PACKAGES[@]}"
cmake -S . -B build-app -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLYPHMILL_BUILD_TESTS=OFF -DGLYPHMILL_BUILD_BENCH=OFF >/dev/null
cmake --build build-app -j "$(nproc)" --target glyphmill
exec build-app/glyphmill "$@"
