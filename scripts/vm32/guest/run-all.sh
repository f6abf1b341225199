#!/bin/bash
# Runs in the 32-bit guest (started by scripts/vm32/stage.sh through boot.sh): copies the staged
# files out of the shared folder, starts Xvfb and runs each part, writing its output to
# /share/results/PART.log. Parts: unit (the win32 GoogleTest programs), anticheat (tovrel-host
# with the win32 modules on loopback), install (Setup.exe and Uninstall.exe of the sample game).
set -u
export ROOT=/tmp/vm32 WINE=/usr/lib/wine/wine WINEPREFIX=/root/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
results=/share/results
mkdir -p "$ROOT" "$results"
cp -r /share/stage/. "$ROOT/"

Xvfb :1 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:1
for _ in $(seq 100); do [ -e /tmp/.X11-unix/X1 ] && break; sleep 0.1; done
start=$(date +%s)
# Xvfb has no window manager: wine draws the title bars itself (they show in the screenshots).
timeout 120 "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
echo "wine up in $(( $(date +%s) - start )) s"

for part in $(cat "$ROOT/parts"); do
  start=$(date +%s)
  timeout --kill-after=10 "$(cat "$ROOT/limit-$part" 2>/dev/null || echo 600)" \
    bash "$ROOT/guest/$part.sh" >"$results/$part.log" 2>&1
  rc=$?
  echo "$part: exit $rc after $(( $(date +%s) - start )) s"
  echo "$rc" >"$results/$part.rc"
  timeout 30 /usr/lib/wine/wineserver -k >/dev/null 2>&1
done
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit 0
