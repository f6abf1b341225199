#!/usr/bin/env bash
# The release build (scripts/release) with a throwaway studio key and code-signing certificate:
#   - the development key is refused, as a key file and as --public-key, before anything builds;
#   - the win32 release holds every deliverable and the Linux tools, SHA256SUMS checks, every
#     Windows file carries an Authenticode signature by the certificate, both modules hold the
#     studio's key and master host name and neither the development key nor its warning text, and the release's
#     tovrel-sign checks against the studio's key by default; a wrong certificate password stops
#     a later release and leaves the earlier one untouched;
#   - the modules of the same release built as win64 (wine here runs only 64-bit programs): the server module,
#     under tovrel-host with a player connected, refuses an update signed with the development key
#     and installs one signed with the studio's key, without the development-key warning.
# The release trees (build/release-*) share the compiler cache with the test trees; a new key
# recompiles only the few files that read it. Prints "RESULT: N passed, M failed".
set -u
source "$(dirname "$0")/lib/e2e.sh"

RELEASE=$ROOT/scripts/release
SIGN=$ROOT/out/host/tovrel-sign
FAKE_MASTER=$ROOT/out/host/tovrel-fake-master
FAKE_CLIENT=$ROOT/out/host/tovrel-fake-client
HOST=$ROOT/out/win64/tovrel-host.exe
DEV_KEY=$ROOT/tools/tovrel-fake-master/keys/dev_update_key.pem
DEV_WARNING='development update key'
require_files "$RELEASE" "$SIGN" "$FAKE_MASTER" "$FAKE_CLIENT" "$HOST" "$DEV_KEY" /usr/bin/osslsigncode /usr/bin/openssl

e2e_workdir tovrel-release-e2e
started=$SECONDS

# ---- A throwaway studio key and code-signing certificate.
studio_hex=$("$SIGN" keygen studio.pem | grep -oE '^04[0-9a-f]{128}$')
openssl pkey -in studio.pem -pubout -out studio.pub.pem 2>/dev/null
dev_hex=$("$SIGN" pubkey "$DEV_KEY" | grep -oE '^04[0-9a-f]{128}$')
check "throwaway key pair made" test -n "$studio_hex"
password="pw-$$-$RANDOM"
openssl req -x509 -newkey rsa:2048 -keyout cert-key.pem -out cert.pem -days 2 -nodes \
  -subj "/CN=Release Test Studio" >/dev/null 2>&1
openssl pkcs12 -export -out studio.pfx -inkey cert-key.pem -in cert.pem -passout "pass:$password" >/dev/null 2>&1
printf '%s\n' "$password" >password.txt

# ---- The development key is refused, whichever way it is given.
refused() {  # refused OUTPUT_DIR ARGS... — fails with the reason and builds nothing
  local out=$1
  shift
  ! "$RELEASE" "$@" -o "$out" >refusal.log 2>&1 && grep -q 'development update key' refusal.log && [ ! -e "$out" ]
}
check "development key file refused" refused dev1 "$DEV_KEY"
check "development public key file refused" refused dev2 "${DEV_KEY%.pem}.pub.pem"
check "development key as --public-key refused (any case)" refused dev3 --public-key "$(echo "$dev_hex" | tr a-f A-F)"

# ---- The win32 release.
build_started=$SECONDS
check "win32 release built" bash -c "'$RELEASE' studio.pub.pem --master-host master.release-test.example \
  --sign-pfx studio.pfx --sign-pass-file password.txt -o rel32 >rel32.log 2>&1"
echo "win32 release: $((SECONDS - build_started)) s"
windows_files=(Setup.exe Uninstall.exe TovrelServer.dll TovrelClient.dll setupkit.exe)
for f in "${windows_files[@]}"; do
  check "$f released, PE32 and Authenticode-signed by the studio's certificate" bash -c \
    "i686-w64-mingw32-objdump -f rel32/win32/$f | grep -q 'file format pei-i386' && \
     osslsigncode verify -CAfile cert.pem -in rel32/win32/$f >/dev/null 2>&1"
done
check "Linux tools released" test -x rel32/linux/setupkit -a -x rel32/linux/tovrel-master -a -x rel32/linux/tovrel-sign -a -f rel32/linux/tovrel-master.service
check "Linux server module released: exactly Init and GetVer, the studio's key and master, no development key" bash -c \
  "[ \"\$(nm -D --defined-only rel32/linux/libTovrelServer.so | awk '{print \$3}' | sort | tr '\n' ' ')\" = 'GetVer Init ' ] &&
   grep -aq '$studio_hex' rel32/linux/libTovrelServer.so && grep -aq 'master.release-test.example' rel32/linux/libTovrelServer.so &&
   ! grep -aq -e '$dev_hex' -e '$DEV_WARNING' rel32/linux/libTovrelServer.so"
check "SHA256SUMS covers all ten files and checks" bash -c \
  "cd rel32 && [ \$(wc -l <SHA256SUMS) = 10 ] && sha256sum --quiet -c SHA256SUMS"
check "the certificate's password shows in no output" bash -c "! grep -q '$password' rel32.log"
for f in TovrelServer.dll TovrelClient.dll; do
  check "$f trusts the studio's key and asks the studio's master" bash -c \
    "grep -aq '$studio_hex' rel32/win32/$f && grep -aq 'master.release-test.example' rel32/win32/$f"
  check "$f holds neither the development key nor its warning" \
    bash -c "! grep -aq -e '$dev_hex' -e '$DEV_WARNING' rel32/win32/$f"
done
printf 'not the password\n' >wrong.txt
check "a wrong certificate password stops the release and leaves the last one as it was" bash -c \
  "! '$RELEASE' --public-key $studio_hex --sign-pfx studio.pfx --sign-pass-file wrong.txt -o rel32 >wrong.log 2>&1 && \
   grep -q 'Wrong password' wrong.log && [ ! -e rel32.partial ] && cd rel32 && sha256sum --quiet -c SHA256SUMS"
cp "$ROOT/out/win64/tovrel-host.exe" probe.dll
"$SIGN" sign probe.dll probe.signed.dll studio.pem --kind server --version 70 >/dev/null
check "the released tovrel-sign verifies with the studio's key by default" bash -c \
  "rel32/linux/tovrel-sign verify probe.signed.dll | grep -q 'signature valid (server module, version 70)'"
check "the test build's tovrel-sign (development key) does not" bash -c "! '$SIGN' verify probe.signed.dll >/dev/null 2>&1"

# ---- The win64 flavour of the same release, and its server module's updates.
build_started=$SECONDS
check "win64 release built" bash -c "'$RELEASE' --public-key $studio_hex --target win64 -o rel64 >rel64.log 2>&1"
echo "win64 release: $((SECONDS - build_started)) s"
[ -f rel64/win64/TovrelServer.dll ] || { tail -n 30 rel64.log; finish; }

e2e_own_prefix tovrel-release
mkdir game
cp rel64/win64/TovrelServer.dll "$HOST" game/
# session NAME KEY — a master offering server version 70 signed on the fly with KEY, the release
# server module under tovrel-host and one player (the server's exchange runs only while a player
# is connected); the session ends once the module printed its update's outcome.
session() {
  local name=$1 key=$2 master_pid host_pid port
  rm -f master.port game/host.port
  "$FAKE_MASTER" --bind 127.0.0.1 --port 0 --port-file master.port --server-version 70 \
    --update "$PWD/rel64/win64/TovrelServer.dll" --sign-key "$key" --lifetime 120 >>master.log 2>&1 &
  master_pid=$!
  e2e_pids+=($master_pid)
  wait_for master.port '^[0-9]+' 10 || { echo "master did not start"; return 1; }
  printf 'master_host=127.0.0.1\nmaster_port=%s\n' "$(cat master.port)" >game/tovrel.cfg
  (cd game && exec timeout 100 "$WINE" tovrel-host.exe server --port 0 --port-file host.port --run-seconds 80 \
    </dev/null >"../$name.log" 2>&1) &
  host_pid=$!
  e2e_pids+=($host_pid)
  wait_for game/host.port '^[0-9]+' 60 || { echo "host did not start"; return 1; }
  port=$(tr -d '\r\n' <game/host.port)
  "$FAKE_CLIENT" --server 127.0.0.1:$port --name Dave --identity dave-id --seconds 60 >>dave.log 2>&1 &
  e2e_pids+=($!)
  wait_for "$name.log" '^\[module\] Update (file rejected|successfully completed)' 60
  wait_for "$name.log" '^\[host\] restarting the module' 5
  kill "$host_pid" "$master_pid" 2>/dev/null
  wait "$host_pid" "$master_pid" 2>/dev/null
  return 0
}

session dev-signed "$DEV_KEY"
check "an update signed with the development key is refused" \
  grep -q '^\[module\] Update file rejected: no valid signature$' dev-signed.log
check "and neither stored nor left behind" bash -c "[ ! -e game/TovrelServer.dll.new ] && [ ! -e game/TovrelServer.dll.part ]"
session studio-signed studio.pem
check "an update signed with the studio's key is installed" \
  grep -q '^\[module\] Update successfully completed\. Restarting\.\.\.$' studio-signed.log
check "the host restarted the module on it" grep -q '^\[host\] restarting the module' studio-signed.log
check "the installed module is the studio-signed update" bash -c \
  "rel32/linux/tovrel-sign verify game/TovrelServer.dll | grep -q 'signature valid (server module, version 70)'"
check "the release module never printed the development-key warning" \
  bash -c "grep -q '^\[module\] Initialized' dev-signed.log && ! grep -q '$DEV_WARNING' dev-signed.log studio-signed.log"

echo "release_e2e: $((SECONDS - started)) s in all"
if [ "$failed" -ne 0 ]; then
  for f in rel32.log rel64.log master.log dev-signed.log studio-signed.log dave.log; do
    [ -f "$f" ] && { echo "==== $f"; tail -n 30 "$f"; }
  done
fi
finish
