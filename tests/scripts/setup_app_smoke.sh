#!/usr/bin/env bash
# Setup.exe end to end under wine64: a source folder with "setup.dat" and "setup.csv", messages
# routed to a transcript (SETUP_MESSAGE_LOG) and answered from a list (SETUP_MESSAGE_ANSWERS).
set -u
source "$(dirname "$0")/lib/e2e.sh"
SETUP="$ROOT/out/win64/Setup.exe"
DRIVER="$ROOT/out/win64/demo-driver.exe"
require_files "$SETUP" "$DRIVER"
work=$(mktemp -d)
key="Software\\SetupSmoke-$$"
trap 'rm -rf "$work"; "$WINE" reg delete "HKLM\\$key" /f >/dev/null 2>&1' EXIT

write_table() {
  printf '%s\r\n' 'LANGUAGE,English' 'SETUP_STR_APP_NAME,%0 Setup' \
    'SETUP_STR_ALREADY_INSTALLED,%0 is already installed. Install again?' \
    'SETUP_STR_ERR_FILE_READ,Cannot read %1.' 'SETUP_STR_RESULT_INTERERR,Internal error.' \
    'SETUP_STR_RESULT_CANCELUSER,Cancelled by the user.' 'SETUP_STR_RESULT_ERROR,Setup failed.' \
    'SETUP_RESULTOK_MESSAGE,%0 is installed.' >"$1/setup.csv"
}

run_setup() {  # folder, answers
  (cd "$1" && SETUP_MESSAGE_LOG=messages.txt SETUP_MESSAGE_ANSWERS="$2" timeout 120 "$WINE" "$SETUP" >/dev/null 2>&1)
}

# 1. A usable script whose product is installed, with a silent forced reinstall: no wizard, the
# installation runs and ends with the success text. (No prerequisites: the OpenAL installer would
# otherwise be looked for and reported missing.)
mkdir -p "$work/ok" && write_table "$work/ok"
printf 'A:Veskar\r\nR:%s\r\nL:1000\r\nQ:openAL:no\r\nQ:directx:no\r\nQ:forceinstall:silent\r\n' "$key" >"$work/ok/setup.dat"
"$WINE" reg add "HKLM\\$key" /f >/dev/null 2>&1
# The success text comes in the result dialog: the demo driver presses its OK (and answers its
# screenshot requests with nothing).
mkdir -p "$work/driver"
"$WINE" "$DRIVER" "$(winpath "$work/driver")" 100 >"$work/driver/out.txt" 2>&1 &
driver_pid=$!
( while [ ! -f "$work/driver/stop" ]; do rm -f "$work/driver/request.txt"; sleep 0.2; done ) &
answer_pid=$!
run_setup "$work/ok" ""
touch "$work/driver/stop"; wait "$driver_pid" "$answer_pid" 2>/dev/null
"$WINE" reg delete "HKLM\\$key" /f >/dev/null 2>&1
check "successful silent reinstall ends with the success text in the result dialog" \
  eval '[ ! -s "$work/ok/messages.txt" ] && grep -q "Veskar is installed" "$work/driver/out.txt"'

# 2. The product key exists: the reinstall question, answered No, ends in the cancel message.
"$WINE" reg add "HKLM\\$key" /f >/dev/null 2>&1
mkdir -p "$work/again" && write_table "$work/again"
printf 'A:Veskar\r\nR:%s\r\nL:1000\r\n' "$key" >"$work/again/setup.dat"
run_setup "$work/again" "no"
expected=$'flags=0x24\ncaption=Veskar Setup\ntext=Veskar is already installed. Install again?\nanswer=7\n\nflags=0x30\ncaption=Veskar Setup\ntext=Cancelled by the user.\nanswer=1'
check "declined reinstall ends with the cancel message" [ "$(cat "$work/again/messages.txt" 2>/dev/null)" = "$expected" ]
"$WINE" reg delete "HKLM\\$key" /f >/dev/null 2>&1

# 3. No script: the read error names the path, then the internal-error message.
mkdir -p "$work/none" && write_table "$work/none"
run_setup "$work/none" ""
read_then_internal_error() {
  grep -q '^text=Cannot read .*\\\\none\\\\setup\.dat\.$' "$1" 2>/dev/null &&
    [ "$(grep -c '^flags=' "$1")" = 2 ] && grep -q '^text=Internal error\.$' "$1"
}
check "missing script shows the read error and the internal error" read_then_internal_error "$work/none/messages.txt"

# 4. A script without an install size: only the error message.
mkdir -p "$work/bad" && write_table "$work/bad"
printf 'A:Veskar\r\n' >"$work/bad/setup.dat"
run_setup "$work/bad" ""
expected=$'flags=0x30\ncaption=Veskar Setup\ntext=Setup failed.\nanswer=1'
check "unusable script shows only the error message" [ "$(cat "$work/bad/messages.txt" 2>/dev/null)" = "$expected" ]
finish
