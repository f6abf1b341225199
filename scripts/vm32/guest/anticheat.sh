#!/bin/bash
# In the 32-bit guest: the win32 tovrel-host with the win32 TovrelServer.dll and four win32
# client hosts on loopback, through the real 32-bit interception engine on the system's
# recvfrom (Winsock 2 and wsock32). The fake master runs on the machine outside (10.0.2.2,
# tovrel.cfg staged by stage.sh).
#   alice  TovrelClient.dll, Winsock 2: hello, version, GUID, game build, memory checks, consoles;
#   wendy  TovrelClient.dll on a host receiving through wsock32's recvfrom;
#   bob    no module: kicked "Client not responding";
#   carol  comes from 10.0.2.15, listed in ipbans.txt: kicked "IP Ban".
# Prints "RESULT: N passed, M failed".
set -u
source "$ROOT/lib/e2e.sh"
source "$ROOT/guest/waits.sh"
BIN=$ROOT/bin
require_files "$BIN/TovrelServer.dll" "$BIN/TovrelClient.dll" "$BIN/tovrel-host.exe" "$ROOT/tovrel.cfg"
e2e_workdir tovrel-vm32
cp "$BIN/TovrelServer.dll" "$BIN/tovrel-host.exe" "$ROOT/tovrel.cfg" .
printf '# banned for the test\n10.0.2.15\n' >ipbans.txt

mkfifo server.in
exec 3<>server.in
timeout 400 "$WINE" tovrel-host.exe server --port 0 --port-file host.port --run-seconds 380 <server.in >server.log 2>&1 &
e2e_pids+=($!)
wait_for host.port '^[0-9]+' 120 || { echo "server host did not start"; cat server.log; failed=$((failed + 1)); finish; }
port=$(tr -d '\r\n' <host.port)
check "server module initialised (v1.069)" wait_for server.log '^\[module\] Initialized \(v1\.069\)' 60

declare -A fd_of
next_fd=4
start_client() {  # NAME IDENTITY|- module|- ADDRESS [host options...]
  local name=$1 identity=$2 module=$3 address=$4 args=()
  shift 4
  mkdir -p "$name"
  if [ "$module" != - ]; then
    cp "$BIN/TovrelClient.dll" tovrel.cfg "$name/"
    args=(--module "$name\\TovrelClient.dll")
  fi
  mkfifo "$name.in"
  eval "exec $next_fd<>$name.in"
  fd_of[$name]=$next_fd
  next_fd=$((next_fd + 1))
  timeout 380 "$WINE" tovrel-host.exe client --server "$address:$port" --name "$name" --identity "$identity" \
    "${args[@]}" "$@" --ping-ms 250 --run-seconds 360 <"$name.in" >"$name.log" 2>&1 &
  e2e_pids+=($!)
}
console() { echo "$2" >&"${fd_of[$1]}"; }

start_client alice alice-id module 127.0.0.1
check "Alice joined the game" wait_for alice.log '^\[game\] joined as player' 120
start_client wendy wendy-id module 127.0.0.1 --wsock32
start_client bob - - 127.0.0.1
start_client carol carol-id module 10.0.2.15

alice_guid=$(printf 'QValice-id' | md5sum | cut -c1-32)
wendy_guid=$(printf 'QVwendy-id' | md5sum | cut -c1-32)
check "client module initialised (v1.130)" grep -q '^\[module\] Initialized (v1\.130)$' alice.log
check "version: up to date" wait_for alice.log '^\[module\] Server requiring client version 1\.130\. Up-to-date$' 60
wait_for alice.log '^\[module\] Server computed GUID: ' 60
check "GUID: the client shows the MD5 the server computed" bash -c \
  "grep -q '^\[module\] Server computed GUID: $alice_guid\$' alice.log &&
   grep -q 'Player #[0-9]* alice (127.0.0.1:[0-9]*) - $alice_guid\$' server.log"
check "hello, version, GUID, game build, memory check: all taken out of the game's recvfrom" \
  wait_for alice.log 'ignored \(opcode 4\)' 60
check "protocol order seen by the game: 0 1 2 3 before the first check" bash -c \
  "grep -oE 'ignored \(opcode [0-9]+\)' alice.log | grep -oE '[0-9]+' | grep -E '^[0-4]$' | uniq | head -5 | tr -d '\n' | grep -q '^01234'"
check "client message relayed through the master" wait_for alice.log '^\[module\] Play fair$' 60
check "the 32-bit module's memory checks over the game's code pass (no kick)" bash -c \
  "for i in \$(seq 300); do [ \$(grep -c 'ignored (opcode 4)' alice.log) -ge 2 ] && break; sleep 0.2; done;
   [ \$(grep -c 'ignored (opcode 4)' alice.log) -ge 2 ] && ! grep -q 'kicked' alice.log"
check "wsock32 receiver: the session reaches its GUID" \
  wait_for wendy.log "^\[module\] Server computed GUID: $wendy_guid\$" 90

console alice guid
check "client console: guid" wait_for alice.log "^\[module\] My GUID: $alice_guid\$" 30
console alice players
check "client console: players answered by the server" wait_for alice.log "^[0-9]+ alice $alice_guid\$" 30
console alice bogus
check "client console: unknown command" wait_for alice.log '^\[module\] Unknown command$' 30
echo players >&3
check "server console: players" wait_for server.log "^[0-9]+ alice 127\.0\.0\.1:[0-9]+ $alice_guid\$" 30
echo bogus >&3
check "server console: unknown command" wait_for server.log '^\[module\] Unknown command$' 30
check "IP ban from ipbans.txt" wait_for carol.log '^\[game\] kicked: IP Ban$' 60
check "Bob (no module) kicked: Client not responding" wait_for bob.log '^\[game\] kicked: Client not responding$' 150
check "the server carried out both kicks" bash -c \
  "grep -qE '^\[game\] kicked player [0-9]+: Client not responding$' server.log &&
   grep -qE '^\[game\] kicked player [0-9]+: IP Ban$' server.log"

console alice quit
console wendy quit
check "client hosts stopped cleanly (ModuleExit)" bash -c \
  "for i in \$(seq 300); do grep -q '^\[host\] stopped' alice.log && grep -q '^\[host\] stopped' wendy.log && break; sleep 0.2; done;
   grep -q '^\[host\] stopped' alice.log && grep -q '^\[host\] stopped' wendy.log"
check "game traffic flowed unchanged through both recvfrom functions" bash -c \
  "grep -qE '^\[game\] [1-9][0-9]* pongs, 0 bad$' alice.log && grep -qE '^\[game\] [1-9][0-9]* pongs, 0 bad$' wendy.log &&
   ! grep -q 'bad pong' alice.log wendy.log bob.log carol.log"
check "no module frame reached a game from a real address" bash -c "! grep -q 'unknown' alice.log wendy.log server.log"
echo quit >&3
check "server host stopped cleanly (ModuleExit)" wait_for server.log '^\[host\] stopped' 60

if [ "$failed" -ne 0 ]; then
  for f in server.log alice.log wendy.log bob.log carol.log; do
    echo "==== $f"
    grep -v 'ignored' "$f" | tail -n 40
  done
fi
finish
