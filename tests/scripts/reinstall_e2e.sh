#!/usr/bin/env bash
# Installing again over an installation under wine64 (the installer host with the engine
# alone): a reinstall that fails on a later file, and one whose Setup.exe is killed in the
# middle of the copy and then started again, leave every file as it was before — bytes, write
# time and permissions — and a finished reinstall leaves no backup behind.
set -u
source "$(dirname "$0")/lib/e2e.sh"

SETUPKIT=$ROOT/out/host/setupkit
HOST_EXE=$ROOT/out/win64/test-programs/engine_setup_host.exe
require_files "$SETUPKIT" "$HOST_EXE"
e2e_own_prefix reinstall-e2e
work=$(mktemp -d)
tag=RI$$
install_rel=QuellonReinstall$tag
install=$WINEPREFIX/drive_c/$install_rel
setup_pid=
cleanup() {
  [ -n "$setup_pid" ] && kill -9 "$setup_pid" 2>/dev/null
  rm -rf "$work" "$install"
  e2e_cleanup_prefix
}
trap cleanup EXIT

kit=$work/kit
mkdir -p "$kit/game"
echo "game v2" > "$kit/game/game.exe"
echo "port=2" > "$kit/game/server.cfg"
echo "readme v2" > "$kit/game/readme.txt"
head -c 400M /dev/zero > "$kit/game/big.pak"
echo "last file" > "$kit/game/last.txt"
crlf > "$kit/setup.dat" <<EOF
R:Software\\Quellon$tag
U:D:Uninstall.exe:Quellon$tag:Quellon E2E
A:Quellon $tag
I:N:C:\\$install_rel
L:1000000
Q:forceinstall:silent
Q:showresultok:no
F:game\\game.exe:game.exe
F:game\\server.cfg:cfg\\server.cfg
F:game\\readme.txt:readme.txt
F:game\\big.pak:big.pak
F:game\\last.txt:last.txt
EOF
cat > "$kit/setup.csv" <<'EOF'
LANGUAGE,English
SETUP_STR_APP_NAME,E2E Setup
SETUP_STR_ERR_FILE_CRC,CRC %1
SETUP_STR_RESULT_ERROR,RESULT ERROR
EOF
printf 'setup %s\nloose game\ncrc\n' "$HOST_EXE" > "$kit/kit.txt"
"$SETUPKIT" build "$kit" -o "$work/dist" > /dev/null

# Diagnostic lines reach wine's "seh" channel (OutputDebugString) and land in $work/wine.err.
run_setup() {
  rm -f "$work/messages"
  "$WINE" reg add "HKLM\\Software\\Quellon$tag" /f >/dev/null 2>&1
  (cd "$work/dist" && SETUP_MESSAGE_LOG="$work/messages" WINEDEBUG=-all,warn+seh timeout 300 "$WINE" Setup.exe \
    >/dev/null 2>"$work/wine.err")
  touch "$work/messages"
}

# Every file with its bytes, write time and permissions, and every folder with its permissions
# (a folder's own time changes with any file made in it).
look() {
  (cd "$install" && find . -type d -printf '%p %m\n' | sort && find . -type f -printf '%p %m %T@\n' | sort &&
    find . -type f -exec sha1sum {} + | sort)
}
damage_last() { echo "damaged" > "$work/dist/game/last.txt"; }
mend_last() { cp "$kit/game/last.txt" "$work/dist/game/last.txt"; }

# The first installation, then the operator's edit: a read-only config with an old time.
run_setup
check "the first installation succeeds" eval 'cmp -s "$install/cfg/server.cfg" "$kit/game/server.cfg" && [ ! -s "$work/messages" ]'
echo "port=27015 # edited" > "$install/cfg/server.cfg"
touch -d '2024-01-02 03:04:05' "$install/cfg/server.cfg"
chmod a-w "$install/cfg/server.cfg"
look > "$work/before"

# --- a reinstall failing on the last file -----------------------------------------------------
damage_last
run_setup
check "failing reinstall: CRC message and ERROR" \
  eval 'grep -q "text=CRC C:.*last.txt" "$work/messages" && grep -q "text=RESULT ERROR" "$work/messages"'
look > "$work/after"
check "failing reinstall: every file as before (bytes, time, permissions), no backup or journal" \
  cmp -s "$work/before" "$work/after"
mend_last

# --- Setup.exe killed in the middle of the copy, then started again ---------------------------
(cd "$work/dist" && exec "$WINE" Setup.exe >/dev/null 2>&1) &
setup_pid=$!
for ((i = 0; i < 600; i++)); do
  compgen -G "$install/big.pak.*.setup-backup" >/dev/null && break  # the large copy has begun
  sleep 0.05
done
kill -9 "$setup_pid" 2>/dev/null
wait "$setup_pid" 2>/dev/null
setup_pid=
"${WINE%/*}/wineserver" -k >/dev/null 2>&1 || wineserver -k >/dev/null 2>&1
check "killed reinstall: the journal and the backups stay behind" \
  eval '[ -f "$install/setup-rollback.journal" ] && compgen -G "$install/cfg/server.cfg.*.setup-backup" >/dev/null'
check "killed reinstall: the config was replaced when it was killed" grep -q "port=2" "$install/cfg/server.cfg"
# The next run finishes the rollback first, says so in its diagnostics, then installs; this one
# fails on the last file, so what it rolls back must be the state before the killed run.
damage_last
run_setup
check "next run: the interrupted installation's rollback is reported" \
  grep -aq "OutputDebugString.*Rolled back an interrupted installation in C:.*$install_rel" "$work/wine.err"
look > "$work/after"
check "next run: every file as before the killed run" cmp -s "$work/before" "$work/after"
mend_last

# --- a finished reinstall ---------------------------------------------------------------------
run_setup
check "finished reinstall: new files in place, no backup and no journal left" \
  eval 'grep -q "port=2" "$install/cfg/server.cfg" && [ -z "$(find "$install" -name "*.setup-backup*" -o -name "setup-rollback.journal")" ] && [ ! -s "$work/messages" ]'

finish
