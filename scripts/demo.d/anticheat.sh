#!/usr/bin/env bash
# A short anti-cheat session under wine64 on loopback: the fake master, one game server with
# TovrelServer.dll and two game clients with TovrelClient.dll (win64 builds); prints the three
# consoles. Needs the host and win64 trees built (scripts/demo does that).
set -u
ROOT=${ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
WINE=${WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
for f in out/win64/TovrelServer.dll out/win64/TovrelClient.dll out/win64/tovrel-host.exe out/host/tovrel-fake-master; do
  [ -f "$ROOT/$f" ] || { echo "missing $f (build host and win64 first)"; exit 1; }
done
work=$(mktemp -d /tmp/tovrel-demo.XXXXXX)
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$work/prefix
  echo "preparing a wine prefix..."
  "$WINE" wineboot -i >/dev/null 2>&1
fi
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
cp "$ROOT"/out/win64/TovrelServer.dll "$ROOT"/out/win64/tovrel-host.exe .
wait_for() { for ((i = 0; i < $3 * 10; i++)); do grep -qE -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done; return 1; }

"$ROOT/out/host/tovrel-fake-master" --port 0 --port-file master.port --lifetime 120 \
  --server-message "Welcome to the demo server" --client-message "Play fair" >master.log 2>&1 &
pids+=($!)
wait_for master.port '^[0-9]+' 10 || { echo "the fake master did not start"; exit 1; }
printf 'master_host=127.0.0.1\nmaster_port=%s\n' "$(cat master.port)" >tovrel.cfg
mkfifo server.in alice.in bob.in
exec 3<>server.in 4<>alice.in 5<>bob.in
"$WINE" tovrel-host.exe server --port 0 --port-file host.port --run-seconds 90 <server.in >server.log 2>&1 &
pids+=($!)
wait_for host.port '^[0-9]+' 60 || { echo "the server did not start"; cat server.log; exit 1; }
port=$(tr -d '\r\n' <host.port)
for name in alice bob; do
  mkdir "$name"
  cp "$ROOT/out/win64/TovrelClient.dll" tovrel.cfg "$name/"
done
"$WINE" tovrel-host.exe client --server 127.0.0.1:$port --name Alice --identity alice-id \
  --module 'alice\TovrelClient.dll' --run-seconds 80 <alice.in >alice.log 2>&1 &
pids+=($!)
wait_for alice.log 'joined as player' 60
"$WINE" tovrel-host.exe client --server 127.0.0.1:$port --name Bob --identity bob-id \
  --module 'bob\TovrelClient.dll' --run-seconds 80 <bob.in >bob.log 2>&1 &
pids+=($!)
wait_for bob.log 'Server computed GUID' 60
sleep 3
echo guid >&4
echo players >&4
echo players >&3
sleep 5
echo quit >&4
echo quit >&5
echo quit >&3
wait_for server.log '^\[host\] stopped' 20
for f in server alice bob; do
  echo "---- $f console"
  grep -v 'datagram from 0.0.0.0:0 ignored' "$f.log"
done
