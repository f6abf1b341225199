#!/usr/bin/env bash
# Signed distributions: `setupkit build` signs Setup.exe and the executables it places beside
# it with a throwaway certificate; osslsigncode accepts every signed file; the signed
# single-file Setup.exe installs under wine64 with every file checked against the checksum
# list; `setupkit verify` reads it clean; a wrong password, a missing certificate or an unset
# password variable stops the build with a clear message and leaves nothing behind; the
# password never shows in any output.
set -u
source "$(dirname "$0")/lib/e2e.sh"

SETUPKIT=$ROOT/out/host/setupkit
HOST_EXE=$ROOT/out/win64/test-programs/engine_setup_host.exe
HELPER_EXE=$ROOT/fuzz/corpus/pe_resources_fuzz/tiny_with_rcdata.exe
require_files "$SETUPKIT" "$HOST_EXE" "$HELPER_EXE" /usr/bin/osslsigncode /usr/bin/openssl
e2e_own_prefix signed-e2e
work=$(mktemp -d)
tag=SIG$$
install_rel=QuellonSigned$tag
install=$WINEPREFIX/drive_c/$install_rel
cleanup() {
  rm -rf "$work" "$install"
  "$WINE" reg delete "HKLM\\Software\\Quellon$tag" /f >/dev/null 2>&1
  e2e_cleanup_prefix
}
trap cleanup EXIT

# --- a throwaway code-signing certificate -----------------------------------------------
password="pw-$tag-$RANDOM$RANDOM"
openssl req -x509 -newkey rsa:2048 -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 -nodes \
  -subj "/CN=Quellon Test Studio" >/dev/null 2>&1
openssl pkcs12 -export -out "$work/studio.pfx" -inkey "$work/key.pem" -in "$work/cert.pem" \
  -passout "pass:$password" >/dev/null 2>&1
printf '%s\n' "$password" > "$work/password.txt"
printf 'not the password\n' > "$work/wrong.txt"
check "openssl made the certificate" test -s "$work/studio.pfx"

# --- the kit: loose files (one of them an executable), a volume, a resource ---------------
kit=$work/kit
mkdir -p "$kit/game" "$kit/data" "$kit/res"
cp "$HELPER_EXE" "$kit/game/helper.exe"
echo "read me" > "$kit/game/readme.txt"
head -c 300000 /dev/urandom > "$kit/data/vol.bin"
printf 'volume gz text\n%.0s' $(seq 1 300) > "$work/text.txt"
gzip -c "$work/text.txt" > "$kit/data/text.txt.gz"
echo "resource text" > "$kit/res/one.txt"
total=$(( $(stat -c %s "$kit/data/vol.bin") + $(stat -c %s "$work/text.txt") + $(stat -c %s "$kit/res/one.txt") +
          $(stat -c %s "$kit/game/readme.txt") ))
write_script() {  # the helper's signed size joins the total once it is known
  crlf > "$kit/setup.dat" <<EOF
R:Software\\Quellon$tag
A:Quellon $tag
I:N:C:\\$install_rel
L:$1
Q:forceinstall:silent
Q:showresultok:no
F:game\\helper.exe:helper.exe
F:game\\readme.txt:readme.txt
F:data\\vol.bin:vol.bin
F:data\\text.txt.gz:text.txt
F:res\\one.txt:one.txt
EOF
}
cat > "$kit/setup.csv" <<'EOF'
LANGUAGE,English
SETUP_STR_APP_NAME,Signed Setup
SETUP_STR_ERR_FILE_CRC,CRC %1
SETUP_STR_ERR_FILE_READ,READ %1
SETUP_STR_RESULT_ERROR,RESULT ERROR
SETUP_STR_RESULT_OK,RESULT OK
EOF
kit_text() { printf 'setup %s\nloose game\nvolume 1 data\nresource res\ncrc\nappend\n%s\n' "$HOST_EXE" "$1" > "$kit/kit.txt"; }

outputs=$work/outputs  # everything setupkit printed, searched for the password at the end
build() {  # build DIST [setupkit options...]: exit code in $built, messages in $work/err
  local dist=$1; shift
  "$SETUPKIT" build "$kit" -o "$dist" "$@" >"$work/out" 2>"$work/err"; built=$?
  cat "$work/out" "$work/err" >> "$outputs"
}
signed_ok() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >/dev/null 2>&1; }

# --- signed single-file distribution (password file named in kit.txt) --------------------
write_script 1
kit_text "sign ../studio.pfx password-file ../password.txt"
build "$work/probe"
helper_size=$(stat -c %s "$work/probe/game/helper.exe" 2>/dev/null || echo 0)
rm -rf "$work/probe"
write_script $((total + helper_size))
build "$work/single"
check "signed single-file build succeeds" test "$built" -eq 0
check "osslsigncode accepts the signed Setup.exe" signed_ok "$work/single/Setup.exe"
check "osslsigncode accepts the signed helper beside it" signed_ok "$work/single/game/helper.exe"
check "files that are not executables are placed unchanged" cmp -s "$work/single/game/readme.txt" "$kit/game/readme.txt"
check "no volume file: the volumes are inside the signed Setup.exe" test ! -e "$work/single/setup01.bin"
"$SETUPKIT" verify "$work/single" > "$work/verify" 2>&1
check "setupkit verify reads the signed single-file distribution clean" \
  eval 'grep -q "5 items.*1 volumes.*5 checksums checked: no problems" "$work/verify"'
sed 's/^/       /' "$work/verify"

rm -f "$work/messages"
"$WINE" reg add "HKLM\\Software\\Quellon$tag" /f >/dev/null 2>&1
(cd "$work/single" && SETUP_MESSAGE_LOG="$work/messages" timeout 300 "$WINE" Setup.exe >/dev/null 2>"$work/wine.err")
touch "$work/messages"
check "the signed single-file Setup.exe installs every file, checksums checked" \
  eval 'cmp -s "$install/helper.exe" "$work/single/game/helper.exe" && cmp -s "$install/vol.bin" "$kit/data/vol.bin" &&
        cmp -s "$install/text.txt" "$work/text.txt" && cmp -s "$install/one.txt" "$kit/res/one.txt" &&
        cmp -s "$install/readme.txt" "$kit/game/readme.txt"'
check "no message from the installer" eval '[ ! -s "$work/messages" ]'
rm -rf "$install"

# --- password from an environment variable; options on the command line ------------------
kit_text "sign ../studio.pfx password-env KIT_TEST_SIGN_PASSWORD"
KIT_TEST_SIGN_PASSWORD=$password build "$work/env"
check "password from the variable named in kit.txt" eval '[ "$built" -eq 0 ] && signed_ok "$work/env/Setup.exe"'
kit_text ""
build "$work/cli" --sign-pfx "$work/studio.pfx" --sign-pass-file "$work/password.txt"
check "--sign-pfx and --sign-pass-file sign an unsigned kit" \
  eval '[ "$built" -eq 0 ] && signed_ok "$work/cli/Setup.exe" && signed_ok "$work/cli/game/helper.exe"'

# --- failures stop the build and leave nothing -----------------------------------------
nothing_left() { [ ! -e "$work/$1" ] && [ ! -e "$work/$1.partial" ]; }
build "$work/bad1" --sign-pfx "$work/studio.pfx" --sign-pass-file "$work/wrong.txt"
check "wrong password: exit 1, the message says so, nothing left" \
  eval '[ "$built" -eq 1 ] && grep -q "cannot sign .*Wrong password" "$work/err" && nothing_left bad1'
sed 's/^/       /' "$work/err"
build "$work/bad2" --sign-pfx "$work/nowhere.pfx" --sign-pass-file "$work/password.txt"
check "missing certificate: exit 1, the message names it, nothing left" \
  eval '[ "$built" -eq 1 ] && grep -q "nowhere.pfx: no such certificate file" "$work/err" && nothing_left bad2'
kit_text "sign ../studio.pfx password-env KIT_TEST_SIGN_UNSET"
build "$work/bad3"
check "unset password variable: exit 1, the message names it, nothing left" \
  eval '[ "$built" -eq 1 ] && grep -q "KIT_TEST_SIGN_UNSET" "$work/err" && nothing_left bad3'
check "the password appears in no output of setupkit" eval '! grep -qF -- "$password" "$outputs"'

finish
