#!/usr/bin/env bash
# End-to-end session of the server module: the fake master, tovrel-host with the server module on
# loopback and scripted game clients (Linux programs). TOVREL_SERVER_PLATFORM picks the server:
# win64 (default; TovrelServer.dll in tovrel-host.exe under wine64) or linux (libTovrelServer.so in
# the native tovrel-host; anticheat_server_linux_e2e.sh). The clients:
#   Alice answers every request and asks for the player list,
#   Bob stays silent and is kicked for it,
#   Carol comes from an address listed in ipbans.txt,
#   Dave answers the memory check with a hit of the process scan.
# Then a second session: the master offers a signed new server module, the module stores it
# beside itself and the host restarts it; an unsigned offer is refused. The Linux server also meets
# Windows game clients with TovrelClient (tovrel-host.exe under wine64), the usual mix in the field.
# Prints "RESULT: N passed, M failed".
set -u
source "$(dirname "$0")/lib/e2e.sh"

PLATFORM=${TOVREL_SERVER_PLATFORM:-win64}
MASTER=$ROOT/out/host/tovrel-fake-master
CLIENT=$ROOT/out/host/tovrel-fake-client
if [ "$PLATFORM" = linux ]; then
  DLL=$ROOT/out/host/libTovrelServer.so
  HOST=$ROOT/out/host/tovrel-host
  WIN_HOST=$ROOT/out/win64/tovrel-host.exe
  CLIENT_DLL=$ROOT/out/win64/TovrelClient.dll
  require_files "$DLL" "$HOST" "$MASTER" "$CLIENT" "$WIN_HOST" "$CLIENT_DLL"
  run_host=(./tovrel-host)
else
  DLL=$ROOT/out/win64/TovrelServer.dll
  HOST=$ROOT/out/win64/tovrel-host.exe
  require_files "$DLL" "$HOST" "$MASTER" "$CLIENT"
  run_host=("$WINE" tovrel-host.exe)
fi
module=$(basename "$DLL")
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
timeout 240 "${run_host[@]}" server --port 0 --port-file host.port --run-seconds 200 <console >host.log 2>&1 &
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
  rm -f master.port host.port $module.new
  "$MASTER" --port 0 --port-file master.port --lifetime 120 --server-version 70,69 \
    --update "$DLL" "$@" >"master-$label.log" 2>&1 &
  e2e_pids+=($!)
  wait_for master.port '^[0-9]+' 10 || return 1
  printf 'master_host=127.0.0.1\nmaster_port=%s\n' "$(cat master.port)" >tovrel.cfg
  exec 4<>"console-$label"
  timeout 120 "${run_host[@]}" server --port 0 --port-file host.port --run-seconds 100 \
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
  "grep -q '^\[host\] restarting the module' host-signed.log && [ ! -e $module.new ] && \
   [ \$(grep -c '^\[module\] Initialized (v1.069)' host-signed.log) -eq 2 ]"
check "the restarted module takes the player through the handshake" wait_for erin-signed.log '^handshake complete' 40
echo quit >&4
wait_for host-signed.log '^\[host\] stopped' 30

run_update_session unsigned
check "unsigned update refused and deleted" wait_for host-unsigned.log '^\[module\] Update attempt failed$' 40
check "no restart and no .new file after the refused update" bash -c \
  "! grep -q 'restarting the module' host-unsigned.log && [ ! -e $module.new ]"
echo quit >&4
wait_for host-unsigned.log '^\[host\] stopped' 30

# ---- The Linux host loads its module by full path only: a library of the module's name planted in
# the library search path is never loaded in place of a missing module file.
if [ "$PLATFORM" = linux ]; then
  mkdir -p planted empty
  cp "$DLL" planted/
  (cd empty && LD_LIBRARY_PATH=$E2E_WORK/planted timeout 20 ../tovrel-host server --port 0 --run-seconds 1 \
    </dev/null >../host-planted.log 2>&1)
  check "a module planted in the library search path is not loaded" bash -c \
    "grep -q '^\[host\] no module file libTovrelServer.so' host-planted.log && ! grep -q 'loaded\|Initialized' host-planted.log"
fi

# ---- The Linux server with Windows game clients (TovrelClient in tovrel-host.exe under wine64):
# Wendy goes through hello, version, GUID and the client message; Mallory's GUID is banned.
if [ "$PLATFORM" = linux ]; then
  rm -f master.port host.port
  cp "$WIN_HOST" .
  "$MASTER" --port 0 --port-file master.port --lifetime 200 --client-version 130 --client-message "Play fair" \
    >master-mixed.log 2>&1 &
  e2e_pids+=($!)
  wait_for master.port '^[0-9]+' 10 || { echo "fake master did not start"; failed=$((failed + 1)); finish; }
  printf 'master_host=127.0.0.1\nmaster_port=%s\n' "$(cat master.port)" >tovrel.cfg
  mallory_guid=$(printf 'QVmallory-id' | md5sum | cut -c1-32)
  printf '%s\n' "$mallory_guid" >guidbans.txt
  mkfifo console-mixed
  exec 5<>console-mixed
  timeout 180 "${run_host[@]}" server --port 0 --port-file host.port --run-seconds 160 \
    <console-mixed >host-mixed.log 2>&1 &
  e2e_pids+=($!)
  wait_for host.port '^[0-9]+' 30 || { echo "host did not start"; failed=$((failed + 1)); finish; }
  port=$(tr -d '\r\n' <host.port)
  for name in wendy mallory; do
    mkdir -p $name
    cp "$CLIENT_DLL" $name/TovrelClient.dll
    cp tovrel.cfg $name/
    timeout 170 "$WINE" tovrel-host.exe client --server 127.0.0.1:$port --name $name --identity $name-id \
      --module "$name\\TovrelClient.dll" --ping-ms 250 --run-seconds 150 </dev/null >$name.log 2>&1 &
    e2e_pids+=($!)
  done
  wendy_guid=$(printf 'QVwendy-id' | md5sum | cut -c1-32)
  check "Windows client: module initialised (v1.130)" wait_for wendy.log '^\[module\] Initialized \(v1\.130\)$' 90
  check "Windows client: version up to date" \
    wait_for wendy.log '^\[module\] Server requiring client version 1\.130\. Up-to-date$' 60
  check "Windows client: shows the GUID the Linux server computed" \
    wait_for wendy.log "^\\[module\\] Server computed GUID: $wendy_guid\$" 30
  check "Linux server printed the same GUID" grep -q "Player #[0-9]* wendy (127.0.0.1:[0-9]*) - $wendy_guid\$" host-mixed.log
  check "Windows client: client message relayed" wait_for wendy.log '^\[module\] Play fair$' 30
  check "Windows client: module frames reach its game from 0.0.0.0:0" \
    grep -q 'datagram from 0\.0\.0\.0:0 ignored (opcode' wendy.log
  check "GUID ban from guidbans.txt kicks the Windows client" wait_for mallory.log '^\[game\] kicked: GUID Ban$' 30
  echo players >&5
  check "Linux server console lists the Windows client" \
    wait_for host-mixed.log "^[0-9]+ wendy 127\.0\.0\.1:[0-9]+ $wendy_guid\$" 20
  echo quit >&5
  check "Linux host stopped cleanly" wait_for host-mixed.log '^\[host\] stopped' 30
fi

if [ "$failed" -ne 0 ]; then
  for f in host.log master.log reports.log alice.log bob.log carol.log dave.log host-signed.log \
    master-signed.log erin-signed.log host-unsigned.log master-unsigned.log host-mixed.log master-mixed.log \
    wendy.log mallory.log; do
    [ -e "$f" ] || continue
    echo "==== $f"
    tail -n 40 "$f"
  done
fi
finish
