#!/usr/bin/env bash
# End-to-end session of the client module under wine64 on loopback: the fake master, one
# tovrel-host server with TovrelServer.dll and four tovrel-host clients (all win64, real UDP
# through the intercepted recvfrom):
#   Alice  TovrelClient.dll 1.130: hello, version, GUID, game build, memory checks, the client
#          message, "guid" and "players" on her console; at the end a process-scan hit;
#   Bob    plays without the module and is kicked "Client not responding";
#   Carol  an older module (1.129): "Updating...", fetches the signed update from the master, her
#          host restarts the module, and the repeated version question finds her up to date;
#   Dan    an older module whose master serves an unsigned file: "Failed to update" after the
#          repeated version question.
# The test game's own pings keep flowing and are checked by the client hosts.
# Prints "RESULT: N passed, M failed".
set -u
source "$(dirname "$0")/lib/e2e.sh"

SERVER_DLL=$ROOT/out/win64/TovrelServer.dll
CLIENT_DLL=$ROOT/out/win64/TovrelClient.dll
OLD_DLL=$ROOT/out/win64/fixtures/TovrelClient_v129.dll
HOST=$ROOT/out/win64/tovrel-host.exe
MASTER=$ROOT/out/host/tovrel-fake-master
OBJDUMP=$(command -v x86_64-w64-mingw32-objdump || command -v objdump)
require_files "$SERVER_DLL" "$CLIENT_DLL" "$OLD_DLL" "$HOST" "$MASTER"
e2e_own_prefix tovrel-client-e2e
e2e_workdir tovrel-client-e2e
cp "$SERVER_DLL" "$HOST" .

# The memory check: CRC-32 of 256 bytes at offset 0x40 of the host's code section, read from
# the file (the gzip trailer carries the CRC-32 of what was compressed).
read -r text_size text_offset < <("$OBJDUMP" -h tovrel-host.exe | awk '/^ *[0-9]+ /{size=$3; off=$6} /CODE/{print size, off; exit}')
text_offset=$((16#${text_offset:-0}))
[ $((16#${text_size:-0})) -ge 320 ] || { echo "no code section in tovrel-host.exe"; failed=$((failed + 1)); finish; }
crc=$(dd if=tovrel-host.exe bs=1 skip=$((text_offset + 64)) count=256 2>/dev/null | gzip -c | tail -c 8 | head -c 4 |
  od -An -tx1 | tr -d ' \n')
# Entry: build 0, offset 0x40, length 256, CRC (all little-endian), 16 reserved zero bytes.
check_entry=004000000000010000${crc}$(printf '0%.0s' {1..32})
# Detections: number 7 ("GameHack") names nothing that runs; number 8 ("GameHack") names a
# process the session starts at the end. Relayed target byte 2 = running processes.
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
len_le() { printf '%02x000000' "$1"; }
d7name=e2e-aimbot.exe
d8name=e2e-trainer.exe
detection7=0700050200000000$(len_le ${#d7name})$(hex $d7name)
detection8=0800050200000000$(len_le ${#d8name})$(hex $d8name)

"$MASTER" --port 0 --port-file master.port --lifetime 400 --client-version 130 \
  --client-message "Play fair" --check-entry "$check_entry" --detection "$detection7" --detection "$detection8" \
  --update "$CLIENT_DLL" --sign-key "$ROOT/tools/tovrel-fake-master/keys/dev_update_key.pem" \
  --event-log master-events.log >master.log 2>&1 &
e2e_pids+=($!)
"$MASTER" --port 0 --port-file unsigned.port --lifetime 400 --client-version 130 --update "$CLIENT_DLL" \
  --event-log unsigned-events.log >unsigned.log 2>&1 &
e2e_pids+=($!)
wait_for master.port '^[0-9]+' 10 && wait_for unsigned.port '^[0-9]+' 10 ||
  { echo "fake masters did not start"; failed=$((failed + 1)); finish; }
printf '# e2e master\nmaster_host=127.0.0.1\nmaster_port=%s\n' "$(cat master.port)" >tovrel.cfg

mkfifo server.in
exec 3<>server.in
timeout 330 "$WINE" tovrel-host.exe server --port 0 --port-file host.port --run-seconds 300 <server.in >server.log 2>&1 &
e2e_pids+=($!)
wait_for host.port '^[0-9]+' 60 || { echo "server host did not start"; cat server.log; failed=$((failed + 1)); finish; }
port=$(tr -d '\r\n' <host.port)
check "server module initialised" wait_for server.log '^\[module\] Initialized \(v1\.069\)' 30

# start_client NAME IDENTITY DLL|- MASTER_PORT_FILE: its own folder, module and tovrel.cfg.
declare -A fd_of
next_fd=4
start_client() {
  local name=$1 identity=$2 dll=$3 master_port_file=$4 module_args=()
  mkdir -p "$name"
  if [ "$dll" != - ]; then
    cp "$dll" "$name/TovrelClient.dll"
    printf 'master_host=127.0.0.1\nmaster_port=%s\n' "$(cat "$master_port_file")" >"$name/tovrel.cfg"
    module_args=(--module "$name\\TovrelClient.dll")
  fi
  mkfifo "$name.in"
  eval "exec $next_fd<>$name.in"
  fd_of[$name]=$next_fd
  next_fd=$((next_fd + 1))
  timeout 320 "$WINE" tovrel-host.exe client --server 127.0.0.1:$port --name "$name" --identity "$identity" \
    "${module_args[@]}" --ping-ms 250 --run-seconds 290 <"$name.in" >"$name.log" 2>&1 &
  e2e_pids+=($!)
}
console() { echo "$2" >&"${fd_of[$1]}"; }

# Alice first: her arrival starts the server's master exchange, whose end broadcasts the client
# message to everybody connected then.
start_client alice alice-id "$CLIENT_DLL" master.port
check "Alice joined the game" wait_for alice.log '^\[game\] joined as player' 60
start_client bob - - master.port
start_client carol carol-id "$OLD_DLL" master.port
start_client dan dan-id "$OLD_DLL" unsigned.port

alice_guid=$(printf 'QValice-id' | md5sum | cut -c1-32)
carol_guid=$(printf 'QVcarol-id' | md5sum | cut -c1-32)
check "client module initialised (v1.130)" grep -q '^\[module\] Initialized (v1\.130)$' alice.log
check "version: up to date" wait_for alice.log '^\[module\] Server requiring client version 1\.130\. Up-to-date$' 30
wait_for alice.log '^\[module\] Server computed GUID: ' 30
check "GUID: the client shows the MD5 the server computed" bash -c \
  "grep -q '^\[module\] Server computed GUID: $alice_guid\$' alice.log &&
   grep -q 'Player #[0-9]* alice (127.0.0.1:[0-9]*) - $alice_guid\$' server.log"
check "hello, version, GUID, game build, then memory checks, all in the game's recvfrom from 0.0.0.0:0" \
  wait_for alice.log 'ignored \(opcode 4\)' 30
check "protocol order seen by the game: 0 1 2 3 before the first check" bash -c \
  "grep -oE 'ignored \(opcode [0-9]+\)' alice.log | grep -oE '[0-9]+' | grep -E '^[0-4]$' | uniq | head -5 | tr -d '\n' | grep -q '^01234'"
check "client message relayed and printed" wait_for alice.log '^\[module\] Play fair$' 20
check "memory checks over the game's code pass (three checks, no kick)" bash -c \
  "for i in \$(seq 100); do [ \$(grep -c 'ignored (opcode 4)' alice.log) -ge 3 ] && break; sleep 0.2; done;
   [ \$(grep -c 'ignored (opcode 4)' alice.log) -ge 3 ] && ! grep -q 'kicked' alice.log"

console alice guid
check "client console: guid" wait_for alice.log "^\[module\] My GUID: $alice_guid\$" 20
console alice players
check "client console: players answered by the server" wait_for alice.log "^[0-9]+ alice $alice_guid\$" 20
check "client's player list has its header" grep -q '^\[module\] Players on server:$' alice.log
console alice PLAYERS
console alice bogus
check "client console: unknown command" wait_for alice.log '^\[module\] Unknown command$' 20
echo players >&3
check "server console: players" wait_for server.log "^[0-9]+ alice 127\.0\.0\.1:[0-9]+ $alice_guid\$" 20

check "Dan: version mismatch, Updating..." \
  wait_for dan.log '^\[module\] Server requiring client version 1\.130\. Updating\.\.\.$' 60
console dan guid
check "Dan: guid before the server sent one is 32 zeros" wait_for dan.log '^\[module\] My GUID: 0{32}$' 20
check "Dan: the unsigned update is refused" wait_for dan.log '^\[module\] Update attempt failed$' 40
check "Carol: version mismatch, Updating..." \
  grep -q '^\[module\] Server requiring client version 1\.130\. Updating\.\.\.$' carol.log
check "Carol: the signed update is fetched and stored" \
  wait_for carol.log '^\[module\] Update successfully completed\. Restarting\.\.\.$' 60
check "Carol: the master served the client's version query and update" bash -c \
  "grep -q 'version query kind 1 -> 130' master-events.log && grep -q 'update request' master-events.log"
wait_for carol.log '^\[module\] Initialized \(v1\.130\)$' 30
check "Carol: her host put the signed .new file in place and restarted the module (1.129, then 1.130)" bash -c \
  "grep -q '^\[module\] Initialized (v1\.129)$' carol.log && grep -q '^\[module\] Initialized (v1\.130)$' carol.log &&
   grep -q '^\[host\] restarting the module' carol.log && [ ! -e carol/TovrelClient.dll.new ] &&
   cmp -s -n \$(stat -c %s '$CLIENT_DLL') carol/TovrelClient.dll '$CLIENT_DLL' &&
   [ \$(stat -c %s carol/TovrelClient.dll) -eq \$((\$(stat -c %s '$CLIENT_DLL') + 84)) ]"
check "Bob (no module) kicked: Client not responding" wait_for bob.log '^\[game\] kicked: Client not responding$' 60
check "the server carried out Bob's kick" grep -qE '^\[game\] kicked player [0-9]+: Client not responding$' server.log

# The server asks again 150 s after the "not up to date" answers.
check "Dan kicked after the repeated version question: Failed to update" \
  wait_for dan.log '^\[game\] kicked: Failed to update$' 200
check "Dan kept retrying every 15 s meanwhile" bash -c "[ \$(grep -c '^\[module\] Update attempt failed$' dan.log) -ge 5 ]"
check "Carol, updated, answers the repeated question: up to date, then her GUID" \
  wait_for carol.log "^\[module\] Server computed GUID: $carol_guid\$" 60
check "Carol reaches the memory checks" wait_for carol.log 'ignored \(opcode 4\)' 30

# A listed process starts: the next scan finds it and the memory-check answer reports it.
cp tovrel-host.exe "$d8name"
timeout 60 "$WINE" "$d8name" client --server 127.0.0.1:9 --ping-ms 0 --run-seconds 50 </dev/null >trainer.log 2>&1 &
e2e_pids+=($!)
check "process scan: Alice kicked for the listed running process" wait_for alice.log '^\[game\] kicked: GameHack #8$' 60

check "game traffic flowed unchanged the whole time" bash -c \
  "grep -qE '^\[game\] [1-9][0-9]+ pongs, 0 bad$' alice.log && ! grep -q 'bad pong' alice.log carol.log dan.log bob.log"
check "no module frame reached a game from a real address" bash -c "! grep -q 'unknown' alice.log carol.log server.log"
echo quit >&3
check "server host stopped cleanly" wait_for server.log '^\[host\] stopped' 30

if [ "$failed" -ne 0 ]; then
  for f in server.log alice.log bob.log carol.log dan.log master.log master-events.log unsigned-events.log; do
    echo "==== $f"
    grep -v 'ignored' "$f" | tail -n 40
  done
fi
finish
