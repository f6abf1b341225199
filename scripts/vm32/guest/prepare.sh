#!/bin/sh
# First boot of a new image: makes the 32-bit wine prefix /root/prefix once, so that every
# later run starts from it (a fresh prefix takes minutes under emulation).
export WINEPREFIX=/root/prefix WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
rm -rf "$WINEPREFIX"
start=$(date +%s)
timeout 800 /usr/lib/wine/wine wineboot -i || { echo "wineboot failed"; exit 1; }
timeout 120 /usr/lib/wine/wineserver -w
echo "prefix made in $(( $(date +%s) - start )) s"
[ -f "$WINEPREFIX/system.reg" ] && touch /share/prepared
