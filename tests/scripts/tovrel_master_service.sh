#!/usr/bin/env bash
# The master's systemd unit (tools/tovrel-master/tovrel-master.service), checked without a running
# systemd: `systemd-analyze verify` finds no fault in it (a misspelt setting is only a warning
# there, so any output fails), its sandboxing rates as OK in `systemd-analyze security`, and the
# command lines it runs work: ExecStart's options start the real master (on a test folder and a
# free port), ExecReload's command makes it reload, SIGTERM stops it cleanly.
source "$(dirname "$0")/lib/e2e.sh"

master="$ROOT/out/host/tovrel-master"
unit="$ROOT/tools/tovrel-master/tovrel-master.service"
installed=/usr/local/bin/tovrel-master
require_files "$master" "$unit"
command -v systemd-analyze >/dev/null || { echo "systemd-analyze missing (scripts/bootstrap installs systemd)"; failed=$((failed + 1)); finish; }
e2e_workdir tovrel-service

# The unit as installed, with the program where this build has it (verify checks it exists).
mkdir units
sed "s#$installed#$master#g" "$unit" >units/tovrel-master.service

verify() { (cd "$(dirname "$1")" && systemd-analyze verify --man=no "./$(basename "$1")" >verify.out 2>&1) && [ ! -s "$(dirname "$1")/verify.out" ]; }
check "systemd-analyze verify finds nothing to say about the unit" verify units/tovrel-master.service
cat units/verify.out

# The check itself catches a misspelt setting and a missing program.
mkdir typo missing
sed 's/^ProtectHome=/ProtectHom=/' units/tovrel-master.service >typo/tovrel-master.service
sed "s#$master#/nonexistent/tovrel-master#" units/tovrel-master.service >missing/tovrel-master.service
refused() { ! verify "$1"; }
check "a misspelt setting fails the check" refused typo/tovrel-master.service
check "a missing program fails the check" refused missing/tovrel-master.service

check "the sandboxing rates at most 2.0 (OK) in systemd-analyze security" \
  bash -c "cd units && systemd-analyze security --offline=true --threshold=20 ./tovrel-master.service >security.out"
grep -a 'Overall exposure' units/security.out

check "ExecStart's --data is the StateDirectory" \
  grep -qE "^ExecStart=.* --data /var/lib/$(sed -n 's/^StateDirectory=//p' "$unit")( |\$)" "$unit"
check "the unit sets LimitNOFILE above what --max-connections 4096 needs" \
  bash -c "[ \"\$(sed -n 's/^LimitNOFILE=//p' '$unit')\" -ge 4160 ]"

# ExecStart's command line, on a data folder of this test: the state directory is where the unit
# points --data, so that path is replaced; a free port and a log file are added.
mkdir data
printf 'server_version=69\nclient_version=130\n' >data/master.cfg
exec_start=$(sed -n 's/^ExecStart=//p' units/tovrel-master.service)
read -r -a command <<<"${exec_start//\/var\/lib\/tovrel-master/$E2E_WORK/data}"
"${command[@]}" --bind 127.0.0.1 --port 0 --port-file port --log master.log &
MAINPID=$!
e2e_pids+=("$MAINPID")
check "ExecStart's command starts the master" wait_for master.log 'listening on 127\.0\.0\.1:' 10

printf 'server_version=70\nclient_version=130\n' >data/master.cfg
exec_reload=$(sed -n 's/^ExecReload=//p' "$unit")
eval "${exec_reload//\$MAINPID/$MAINPID}"
check "ExecReload's command reloads the data folder" wait_for master.log 'data reloaded: server version 70' 10

kill -TERM "$MAINPID"
wait "$MAINPID"
check "SIGTERM stops the master with status 0" test $? -eq 0
cat master.log
finish
