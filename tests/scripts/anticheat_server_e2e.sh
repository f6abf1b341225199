#!/usr/bin/env bash
# End-to-end session of the server module under wine64: the fake master, tovrel-host with
# TovrelServer.dll (win64) on loopback and three scripted game clients (Linux programs):
#   Alice answers every request and asks for the player list,
#   Bob stays silent and is kicked for it,
#   Carol comes from an address listed in ipbans.txt,
#   Dave answers the memory check with a hit of the process scan.
# Then a second session: the master offers a signed new server module, the module stores it
# beside itself and the host restarts it; an unsigned offer is refused.
# Prints "RESULT: N passed, M failed".
set -u
source "$(dirname "$0")/lib/e2e.sh"

DLL=$ROOT/out/win64/TovrelServer.dll
HOST=$ROOT/out/win64/tovrel-host.exe
MASTER=$ROOT/out/host/tovrel-fake-master
CLIENT=$ROOT/out/host/tovrel-fake-client
require_files "$DLL" "$HOST" "$MASTER" "$CLIENT"
e2e_own_prefix tovrel-e2e
e2e_workdir tovrel-server-e2e
cp "$DLL" "$HOST" .

# One check entry (build 0, offset 0x10, 64 bytes, CRC 0x11223344) and one detection
# (number 7, kind 5 "GameHack", 4 data bytes).
check_entry=00100000004000000044332211$(printf '0%.0s' {1..32})
detection=07000500000000000400000061696d21
"$MASTER" --port 0 --port-file master.port --lifetime 300 --server-message "Welcome to the e2e server" \
  --client-message "Play fair" --check-entry "$check_entry" --detection "$detection" \
  --report-log reports.log >master.log 2>&1 &
e2e_pids+=($!)
wait_for master.port '^[0-9]+' 10 || { echo "fake master did not start"; failed=$((failed + 1)); finish; }
printf '# e2e master\nmaster_host=127.0.0.1\nmaster_port=%s\n' "$(cat master.port)" >tovrel.cfg
printf '# banned for the test\n127.0.0.2\n' >ipbans.txt

mkfifo console
exec 3<>console
timeout 240 "$WINE" tovrel-host.exe server --port 0 --port-file host.port --run-seconds 200 <console >host.log 2>&1 &
e2e_pids+=($!)
wait_for host.port '^[0-9]+' 60 || { echo "host did not start"; cat host.log; failed=$((failed + 1)); finish; }
port=$(tr -d '\r\n' <host.port)
check "module initialised (v1.069)" wait_for host.log '^\[module\] Initialized \(v1\.069\)' 30

"$CLIENT" --server 127.0.0.1:$port --name Alice --identity alice-id --ask-list --check-crc 11223344 \
  --seconds 90 >alice.log 2>&1 &
e2e_pids+=($!)
"$CLIENT" --server 127.0.0.1:$port --name Bob --mode silent --seconds 90 >bob.log 2>&1 &
e2e_pids+=($!)
"$CLIENT" --server 127.0.0.1:$port --bind 127.0.0.2 --name Carol --seconds 90 >carol.log 2>&1 &
e2e_pids+=($!)
"$CLIENT" --server 127.0.0.1:$port --name Dave --identity dave-id --check-crc 11223344 --cheat \
  --seconds 90 >dave.log 2>&1 &
e2e_pids+=($!)

expected_guid=$(printf 'QValice-id' | md5sum | cut -c1-32)
check "master exchange reached the data (players waited for it)" wait_for master.log 'data request' 30
check "handshake hello, version, GUID, game build" wait_for alice.log '^handshake complete' 30
check "frames arrived in protocol order" bash -c \
  "grep -E '^frame (0|1|2|3) ' alice.log | cut -d' ' -f2 | uniq | tr -d '\n' | grep -q '^0123'"
check "client received the GUID the server printed" bash -c \
  "grep -q '^guid $expected_guid\$' alice.log && grep -q 'Player #[0-9]* Alice (127.0.0.1:[0-9]*) - $expected_guid' host.log"
check "client message relayed" wait_for alice.log '^message Play fair$' 10
check "server message printed" grep -q '^\[module\] Welcome to the e2e server' host.log
check "player list answered to the client" wait_for alice.log '^list Players on server:\|\[#\] \[Name\] \[GUID\]\|-{30}\|.*Alice '"$expected_guid" 10
check "module frames reach the game with a zeroed source address" \
  grep -qE '^\[game\] [0-9]+-byte datagram from 0\.0\.0\.0:0 ignored' host.log
check "no module frame reached the game from a real address" bash -c "! grep -q '^\[game\] unknown' host.log"
check "memory checks of the code range answered and passed" wait_for alice.log '^check 2 offset 16 length 64$' 30
check "process-scan hit kicked with its detection name" wait_for dave.log '^kicked GameHack #7$' 30
check "detection reported to the master" wait_for reports.log 'detection=7 .*name=Dave' 20
check "IP ban from ipbans.txt" wait_for carol.log '^kicked IP Ban$' 20
check "host carried out the ban kick" grep -qE '^\[game\] kicked player [0-9]+: IP Ban$' host.log
check "silent client kicked for not responding" wait_for bob.log '^kicked Client not responding$' 60
check "silent client was asked 14 or 15 times, never more" bash -c \
  "n=\$(grep -c '^frame 0 ' bob.log); [ \$n -ge 14 ] && [ \$n -le 15 ]"

echo players >&3
check "console players list" wait_for host.log '^\(1 players in total\)' 20
check "console list line of the connected player" \
  grep -qE "^[0-9]+ Alice 127\.0\.0\.1:[0-9]+ $expected_guid\$" host.log
echo bogus >&3
check "unknown console command" wait_for host.log '^\[module\] Unknown command$' 20
echo quit >&3
check "host stopped cleanly" wait_for host.log '^\[host\] stopped' 30
check "game traffic kept flowing beside the module's frames" grep -q '^pong$' alice.log


# ---- Self-update: the master announces version 70 once and serves a signed module file.
run_update_session() {  # $1: label, $2...: extra fake-master options
  local label=$1
  shift
  rm -f master.port host.port TovrelServer.dll.new
  "$MASTER" --port 0 --port-file master.port --lifetime 120 --server-version 70,69 \
    --update "$DLL" "$@" >"master-$label.log" 2>&1 &
  e2e_pids+=($!)
  wait_for master.port '^[0-9]+' 10 || return 1
  printf 'master_host=127.0.0.1\nmaster_port=%s\n' "$(cat master.port)" >tovrel.cfg
  exec 4<>"console-$label"
  timeout 120 "$WINE" tovrel-host.exe server --port 0 --port-file host.port --run-seconds 100 \
    <"console-$label" >"host-$label.log" 2>&1 &
  e2e_pids+=($!)
  wait_for host.port '^[0-9]+' 60 || return 1
  "$CLIENT" --server 127.0.0.1:$(tr -d '\r\n' <host.port) --name Erin --identity erin-id --seconds 60 \
    >"erin-$label.log" 2>&1 &
  e2e_pids+=($!)
}

mkfifo console-signed console-unsigned
run_update_session signed --sign-key "$ROOT/tools/tovrel-fake-master/keys/dev_update_key.pem"
check "signed update stored and announced" \
  wait_for host-signed.log '^\[module\] Update successfully completed\. Restarting\.\.\.$' 40
check "host restarted the module from its .new file" bash -c \
  "grep -q '^\[host\] restarting the module' host-signed.log && [ ! -e TovrelServer.dll.new ] && \
   [ \$(grep -c '^\[module\] Initialized (v1.069)' host-signed.log) -eq 2 ]"
check "the restarted module takes the player through the handshake" wait_for erin-signed.log '^handshake complete' 40
echo quit >&4
wait_for host-signed.log '^\[host\] stopped' 30

run_update_session unsigned
check "unsigned update refused and deleted" wait_for host-unsigned.log '^\[module\] Update attempt failed$' 40
check "no restart and no .new file after the refused update" bash -c \
  "! grep -q 'restarting the module' host-unsigned.log && [ ! -e TovrelServer.dll.new ]"
echo quit >&4
wait_for host-unsigned.log '^\[host\] stopped' 30

if [ "$failed" -ne 0 ]; then
  for f in host.log master.log reports.log alice.log bob.log carol.log dave.log host-signed.log \
    master-signed.log erin-signed.log host-unsigned.log master-unsigned.log; do
    echo "==== $f"
    tail -n 40 "$f"
  done
fi
finish
