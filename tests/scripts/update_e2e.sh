#!/usr/bin/env bash
# End-to-end update path under wine64 against the reference master (out/host/tovrel-master):
#   - the master's data folder offers server version 70 with a TovrelServer.dll signed by
#     tovrel-sign (development key) as the server module version 70, and client version 131 with
#     a TovrelClient.dll signed as the client module version 131;
#   - tovrel-host (server mode, win64 TovrelServer.dll) downloads the server update, stores it
#     beside itself and restarts on it; meanwhile the operator publishes version 69 again and
#     sends SIGHUP, so the restarted module finds itself current and fetches the data;
#   - a scripted game client (Dave) answers a memory check with a process-scan hit: kicked and
#     reported, and the report shows up in the master's log;
#   - tovrel-host in client mode with TovrelClient.dll (when built) is told it is out of date,
#     downloads its update from the same master and restarts on it;
#   - publishing an unsigned module, or one signed for another version, is refused by the
#     master's reload.
# Prints "RESULT: N passed, M failed".
set -u
source "$(dirname "$0")/lib/e2e.sh"

SERVER_DLL=$ROOT/out/win64/TovrelServer.dll
CLIENT_DLL=$ROOT/out/win64/TovrelClient.dll
HOST=$ROOT/out/win64/tovrel-host.exe
MASTER=$ROOT/out/host/tovrel-master
SIGN=$ROOT/out/host/tovrel-sign
FAKE_CLIENT=$ROOT/out/host/tovrel-fake-client
KEY=$ROOT/tools/tovrel-fake-master/keys/dev_update_key.pem
require_files "$SERVER_DLL" "$HOST" "$MASTER" "$SIGN" "$FAKE_CLIENT" "$KEY"
with_client=0
if [ -d "$ROOT/anticheat/client" ] && [ -f "$CLIENT_DLL" ]; then
  with_client=1
else
  echo "note: no TovrelClient.dll; the client's self-update is not exercised"
fi

e2e_own_prefix tovrel-update
e2e_workdir tovrel-update-e2e
master_pid=
mkdir game data
cp "$SERVER_DLL" "$HOST" game/
[ "$with_client" -eq 1 ] && cp "$CLIENT_DLL" game/

# ---- The operator signs the modules and publishes them with the data.
check "server module signed" "$SIGN" sign "$SERVER_DLL" data/TovrelServer.signed.dll "$KEY" --kind server --version 70
check "signature verifies under the build's key and names what it is for" bash -c \
  "'$SIGN' verify data/TovrelServer.signed.dll | grep -q 'signature valid (server module, version 70)'"
client_lines=
if [ "$with_client" -eq 1 ]; then
  "$SIGN" sign "$CLIENT_DLL" data/TovrelClient.signed.dll "$KEY" --kind client --version 131 >/dev/null
  client_lines='client_update=TovrelClient.signed.dll'
fi
# One check entry (offset 0x10, 64 bytes, CRC 0x11223344) and one detection (number 7, "GameHack").
check_entry=00100000004000000044332211$(printf '0%.0s' {1..32})
detection=07000500000000000400000061696d21
publish() {  # publish SERVER_VERSION [server update file] [extra line]
  cat >data/master.cfg.tmp <<EOF
# published by the update e2e session
server_version=$1
client_version=131
${2:+server_update=$2}
$client_lines
server_message=Welcome to the update e2e server
client_message=Play fair
check=$check_entry
detection=$detection
${3:-}
EOF
  mv data/master.cfg.tmp data/master.cfg
}
publish 70 TovrelServer.signed.dll

"$MASTER" --data data --bind 127.0.0.1 --port 0 --port-file master.port --log master.log --timeout 20 &
master_pid=$!
e2e_pids+=($master_pid)
wait_for master.port '^[0-9]+' 10 || { echo "master did not start"; cat master.log; failed=$((failed + 1)); finish; }
check "master loaded the signed modules" \
  grep -qE 'data loaded: server version 70 \(update [0-9]+ bytes\)' master.log
printf '# the e2e master\nmaster_host=127.0.0.1\nmaster_port=%s\n' "$(cat master.port)" >game/tovrel.cfg

cd game
mkfifo server-console client-console
exec 3<>server-console 4<>client-console
timeout 150 "$WINE" tovrel-host.exe server --port 0 --port-file host.port --run-seconds 130 \
  <server-console >../server.log 2>&1 &
e2e_pids+=($!)
wait_for host.port '^[0-9]+' 60 || { echo "host did not start"; cat ../server.log; failed=$((failed + 1)); finish; }
port=$(tr -d '\r\n' <host.port)
cd ..

"$FAKE_CLIENT" --server 127.0.0.1:$port --name Dave --identity dave-id --check-crc 11223344 --cheat \
  --seconds 110 >dave.log 2>&1 &
e2e_pids+=($!)
if [ "$with_client" -eq 1 ]; then
  (cd game && timeout 140 "$WINE" tovrel-host.exe client --server 127.0.0.1:$port --name Fay \
    --identity fay-id --module TovrelClient.dll --run-seconds 120 <client-console >../client.log 2>&1) &
  e2e_pids+=($!)
fi

# ---- Server self-update.
check "server module asked, master offered version 70" wait_for master.log 'server version query -> 70' 40
# The module that runs here is really version 69 again after its restart; publish 69 at once (the
# current version needs no update file), as an operator would once the new build is the current
# one. The connection already open keeps the data it started with and still gets the version 70 file.
publish 69
kill -HUP "$master_pid"
check "SIGHUP reloaded the data" wait_for master.log 'data reloaded: server version 69' 10
check "master sent the signed server module" wait_for master.log 'server update sent \([0-9]+ bytes\)' 20
check "server module stored the verified update" \
  wait_for server.log '^\[module\] Update successfully completed\. Restarting\.\.\.$' 60
check "host restarted the module once, from its .new file" bash -c \
  "$(declare -f wait_for wait_count); wait_for server.log '^\[host\] restarting the module' 10 && \
   wait_count server.log '^\[module\] Initialized \(v1\.069\)' 2 20 && [ ! -e game/TovrelServer.dll.new ]"
check "the new module file is the signed update" cmp -s game/TovrelServer.dll data/TovrelServer.signed.dll
check "restarted module is current and fetched the data" wait_for master.log 'data sent \(1 check entries, 1 detections\)' 30
check "server message printed" wait_for server.log '^\[module\] Welcome to the update e2e server' 20

# ---- Detection report.
check "process-scan hit kicked with its detection name" wait_for dave.log '^kicked GameHack #7$' 40
check "detection report in the master's log with the player's address, port and name" \
  wait_for master.log 'report server=127\.0\.0\.1:[0-9]+ local_port=[0-9]+ detection=7 player=127\.0\.0\.1:[0-9]+ name=Dave$' 20

# ---- Client self-update.
if [ "$with_client" -eq 1 ]; then
  check "client module told it is out of date asked the master" wait_for master.log 'client version query -> 131' 40
  check "master sent the signed client module" wait_for master.log 'client update sent \([0-9]+ bytes\)' 20
  check "client module stored the verified update" \
    wait_for client.log '^\[module\] Update successfully completed\. Restarting\.\.\.$' 60
  check "client host restarted the module on the new file" bash -c \
    "$(declare -f wait_for); wait_for client.log '^\[host\] restarting the module' 10 && \
     [ ! -e game/TovrelClient.dll.new ] && cmp -s game/TovrelClient.dll data/TovrelClient.signed.dll"
fi

# ---- Publishing a module without a valid signature, or signed for another version, is refused;
# the master keeps serving.
cp "$SERVER_DLL" data/TovrelServer.unsigned.dll
publish 69 TovrelServer.unsigned.dll
kill -HUP "$master_pid"
check "unsigned module refused at reload" \
  wait_for master.log 'reload failed, still serving the previous data: .*no valid update signature' 10
publish 69 TovrelServer.signed.dll
kill -HUP "$master_pid"
check "module signed as version 70 refused as version 69 at reload" \
  wait_for master.log 'reload failed, still serving the previous data: .*signed as the server module version 70' 10
check "master still answers after the refused reload" bash -c \
  "exec 5<>/dev/tcp/127.0.0.1/$(cat master.port) && printf '\\000\\000' >&5 && \
   [ \"\$(head -c 4 <&5 | od -An -tu4 | tr -d ' ')\" = 69 ]"

echo quit >&3
[ "$with_client" -eq 1 ] && echo quit >&4
check "server host stopped cleanly" wait_for server.log '^\[host\] stopped' 30
kill -TERM "$master_pid"
check "master stopped on SIGTERM" bash -c "$(declare -f wait_for); wait_for master.log ' stopped$' 10"

if [ "$failed" -ne 0 ]; then
  for f in master.log server.log client.log dave.log; do
    echo "==== $f"
    tail -n 40 "$f"
  done
fi
finish
