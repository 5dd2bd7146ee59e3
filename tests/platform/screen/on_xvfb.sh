#!/bin/bash
# on_xvfb.sh PROGRAM [ARG...]: runs PROGRAM on an X server of its own (Xvfb,
# no window manager) with Qt's X11 platform, and gives its exit status.
set -u
source "$(dirname "$0")/../../support/session.sh"
fail() { echo "on_xvfb: $*" >&2; exit 1; }
unset WAYLAND_DISPLAY
start_xvfb
QT_QPA_PLATFORM=xcb "$@"
