#!/usr/bin/env bash
# Start-up benchmark of the built program beside a bare GTK + WebKitGTK window, on a
# private Xvfb display with openbox and a dbus session with an unlocked gnome-keyring.
# Usage: bench/startup.sh [build dir, default build] [runs, default 5]
# Paired: BENCH_BARE=<another tivoro binary> puts that program on the bare side (say, a
# copy of the landed build), so one run compares two builds alike, launches alternating.
# BENCH_KEPT_PROFILE=1: each program keeps its profile, so every measured launch is a later start.
# Build first: cmake --build <build dir> --target tivoro bare_window startup_bench
# Xvfb has no GPU: the program then paints on the CPU (platform/linux/painting_mode.h),
# while the bare window keeps WebKit's default; WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 in
# the environment makes both paint on the CPU. Both leave compositing off there, as the
# program does wherever GL would run in software.
set -euo pipefail
build="$(realpath "${1:-build}")"
runs="${2:-5}"
for f in tivoro bare_window startup_bench; do
  [ -x "$build/$f" ] || { echo "missing $build/$f: build the targets tivoro bare_window startup_bench" >&2; exit 2; }
done

tmp="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(tr -d '\n' <"$tmp/display")"
openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

export HOME="$tmp/home"
mkdir -p "$HOME"
exec 3>&-
# The bus's services chatter on stderr: that goes to a log, the bench's own errors do not.
dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@" 2>&4' sh \
  "$build/startup_bench" --runs "$runs" --tivoro "$build/tivoro" --bare "${BENCH_BARE:-$build/bare_window}" \
  --kept-profile "${BENCH_KEPT_PROFILE:-0}" 4>&2 2>"$tmp/dbus.log"
