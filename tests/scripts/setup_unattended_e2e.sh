#!/usr/bin/env bash
# Unattended installs with the real Setup.exe under wine64, on a distribution made by
# `setupkit build` from a kit that is not "forceinstall": /VERYSILENT with /DIR and /LOG installs
# every file, registry value and shortcut; a second run from another current directory, with the
# product installed and an NSIS-style /D= holding blanks; a named data module from elsewhere;
# /SILENT; a second run while the first is busy (1618, nothing changed); an unknown switch
# (1639); a relative /DIR (1603); a checksum fault (1603, rolled back, the reason in the log); a
# missing disc (1603); /NORESTART when a prerequisite asks for a restart (3010). Exit codes are
# read as Windows returns them (through cmd's ERRORLEVEL, not the 8 bits of a Linux exit status).
# Windows need a display (scripts/test provides one; run alone, an Xvfb of its own is started).
# Prints "RESULT: N passed, M failed".
set -u
source "$(dirname "$0")/lib/e2e.sh"

SETUPKIT=$ROOT/out/host/setupkit
SETUP=$ROOT/out/win64/Setup.exe
DSETUP=$ROOT/out/win64/standins/dsetup.dll
require_files "$SETUPKIT" "$SETUP" "$DSETUP"
e2e_own_display  # before the prefix: wine's desktop process starts with it
e2e_own_prefix setup-unattended-e2e

id="Unatt$$$RANDOM"
work=$(mktemp -d /tmp/setup-unattended-e2e.XXXXXX)
games_w="C:\\$id Games"
games_u=$WINEPREFIX/drive_c/$id\ Games
cleanup() {
  "$WINE" reg delete "HKLM\\Software\\$id" /f >/dev/null 2>&1
  "$WINE" reg delete "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$id" /f >/dev/null 2>&1
  e2e_cleanup_display
  rm -rf "$work" "$games_u"
  e2e_cleanup_prefix
}
trap cleanup EXIT

# The kit: a volume with a file and a folder, a loose file, checksums; the script and the table
# bound into Setup.exe; an install log group (what the rollback undoes). Welcome and licence
# pages, which an unattended run never shows.
kit=$work/kit
mkdir -p "$kit/game/data" "$kit/data"
head -c 300000 /dev/urandom >"$kit/game/game.bin"
echo "Read me first." >"$kit/game/readme.txt"
echo "first map" >"$kit/game/data/one.map"
printf 'The licence text.\r\n' >"$kit/data/license"
size=$(find "$kit/game" -type f -printf '%s\n' | paste -sd+ | bc)
crlf >"$kit/setup.dat" <<EOF
U:D:Uninstall.exe:$id:$id Game
A:$id Game
R:Software\\$id
I:N:C:\\$id Default
G:$id
L:$size
Q:welcome:yes
Q:license:yes
Q:directx:no
Q:openAL:no
Q:registry:Path:string:hklm:Software\\$id\\Settings:%(INSTALL_PATH)
F:game\\game.bin:game.bin
F:game\\readme.txt:readme.txt
D:game\\data\\:data\\
S:Play $id:game.bin
EOF
printf '%s\r\n' 'LANGUAGE,English' 'SETUP_STR_APP_NAME,%0 Setup' 'SETUP_STR_RESULT_ERROR,Setup failed.' \
  'SETUP_STR_ALREADY_INSTALLED,%0 is already installed. Install again?' \
  'SETUP_STR_ERR_FILE_CRC,Checksum error in %1' >"$kit/setup.csv"
printf 'volume 1 game/game.bin game/data\nloose game/readme.txt\nresource data\ncrc\n' >"$kit/kit.txt"
"$SETUPKIT" build "$kit" -o "$work/dist" --setup-exe "$SETUP" >"$work/build.txt" 2>&1
check "setupkit builds the kit" test -f "$work/dist/Setup.exe" -a -f "$work/dist/setup01.bin"
dist_w=$(winpath "$work/dist")
work_w=$(winpath "$work")

# run_setup NAME FOLDER ARGUMENTS — runs "FOLDER\Setup.exe ARGUMENTS" from the current directory
# CWD (default: FOLDER) exactly as written on a Windows command line, waits for it and prints the
# exit code Windows reports.
run_setup() {
  local name=$1 folder=$2 arguments=$3 cwd=${CWD:-$2}
  printf '@echo off\r\ncd /d "%s"\r\nstart "" /wait "%s\\Setup.exe" %s\r\necho EXIT=%%ERRORLEVEL%%\r\n' \
    "$cwd" "$folder" "$arguments" >"$work/$name.bat"
  timeout 180 "$WINE" cmd /c "$work_w\\$name.bat" 2>/dev/null | tr -d '\r' | sed -n 's/^EXIT=//p'
}
log_has() { grep -qF -- "$2" "$work/$1"; }

# 1. Very silent, with folder and log: everything installed, exit 0, the log tells the run.
code=$(run_setup first "$dist_w" "/VERYSILENT /DIR=\"$games_w\\First\" /LOG=\"$work_w\\first.log\"")
check "/VERYSILENT /DIR /LOG exits with 0" test "$code" = 0
installed_files_match() {
  cmp -s "$kit/game/game.bin" "$games_u/First/game.bin" && cmp -s "$kit/game/readme.txt" "$games_u/First/readme.txt" &&
    cmp -s "$kit/game/data/one.map" "$games_u/First/data/one.map"
}
check "every file is installed in the /DIR folder, as the kit has it" installed_files_match
check "the registry value names the /DIR folder" \
  eval "\"\$WINE\" reg query 'HKLM\\Software\\$id\\Settings' /v Path 2>/dev/null | tr -d '\r' | grep -qF '$games_w\\First'"
check "the start-menu shortcut is made" \
  test -n "$(find "$WINEPREFIX/drive_c/users" -name "Play $id.lnk" 2>/dev/null)"
check "the script's default folder stays untouched" test ! -e "$WINEPREFIX/drive_c/$id Default"
first_log_complete() {
  log_has first.log "options: very silent, folder \"$games_w\\First\"" &&
    log_has first.log "copy $games_w\\First\\game.bin" && log_has first.log "copy $games_w\\First\\readme.txt" &&
    log_has first.log "copy $games_w\\First\\data\\one.map" && log_has first.log "step 50" &&
    log_has first.log "result 0, exit code 0" && ! log_has first.log "message:"
}
check "the log holds the options, each file copied, the steps and the result" first_log_complete

# 2. Installed already, started from another current directory, NSIS-style folder with blanks:
# no question, the kit found beside Setup.exe.
code=$(CWD="C:\\" run_setup again "$dist_w" "/S /LOG=\"$work_w\\again.log\" /D=$games_w\\Second Copy")
check "a run from another current directory, product installed, exits with 0" test "$code" = 0
check "it installs into the /D= folder with its blanks" cmp -s "$kit/game/game.bin" "$games_u/Second Copy/game.bin"
check "it asks nothing and finds the kit beside Setup.exe" \
  eval "log_has again.log 'kit folder: $dist_w' && ! log_has again.log 'already installed'"

# A program without a kit of its own, given the distribution's Setup.exe as its data module, from
# another current directory: the kit is the one beside the data module.
code=$(CWD="C:\\" run_setup module "$(winpath "${SETUP%/*}")" "/VERYSILENT \"$dist_w\\Setup.exe\" /DIR=\"$games_w\\Module\" /LOG=\"$work_w\\module.log\"")
check "a named data module from another current directory installs from beside it (exit 0)" \
  eval '[ "$code" = 0 ] && cmp -s "$kit/game/game.bin" "$games_u/Module/game.bin" && log_has module.log "kit folder: $dist_w"'

# The same with /SILENT: the wizard with its install page alone, which closes by itself.
code=$(run_setup silent "$dist_w" "/SILENT /SUPPRESSMSGBOXES /DIR=\"$games_w\\Silent\" /LOG=\"$work_w\\silent.log\"")
check "/SILENT /SUPPRESSMSGBOXES installs and exits with 0" \
  eval '[ "$code" = 0 ] && cmp -s "$kit/game/game.bin" "$games_u/Silent/game.bin" && log_has silent.log "step 50"'

# 3. Unknown switch: 1639, nothing installed, the reason in the log.
code=$(run_setup bad "$dist_w" "/VERYSILENT /DIR=\"$games_w\\Bad\" /QUIETLY /LOG=\"$work_w\\bad.log\"")
check "an unknown switch exits with 1639 and installs nothing" eval '[ "$code" = 1639 ] && [ ! -e "$games_u/Bad" ]'
check "the log names the unknown switch" log_has bad.log "The command line is not valid: /QUIETLY"

# 4. A relative /DIR: 1603 with the reason in the log, nothing installed.
code=$(run_setup relative "$dist_w" "/VERYSILENT /DIR=Games\\Relative /LOG=\"$work_w\\relative.log\"")
check "a relative /DIR exits with 1603" test "$code" = 1603
check "the log says why" log_has relative.log 'The install folder "Games\Relative" is not a whole path'

# 5. One run at a time: an interactive run waits at its already-installed question; a very silent
# run of the same product meanwhile exits with 1618 and changes nothing.
printf '@echo off\r\ncd /d "%s"\r\nSetup.exe /LOG="%s\\busy.log" /DIR="%s\\Busy"\r\n' "$dist_w" "$work_w" "$games_w" \
  >"$work/busy.bat"
"$WINE" cmd /c "$work_w\\busy.bat" >/dev/null 2>&1 &
busy_pid=$!
wait_for "$work/busy.log" "install folder:" 60
code=$(run_setup second "$dist_w" "/VERYSILENT /DIR=\"$games_w\\Second Run\" /LOG=\"$work_w\\second.log\"")
check "a second run while the first is busy exits with 1618" test "$code" = 1618
check "it changes nothing" eval '[ ! -e "$games_u/Second Run" ] && [ ! -e "$games_u/Busy" ]'
check "its log says why" log_has second.log "another installation of this product is running"
"${WINE%/*}/wineserver" -k >/dev/null 2>&1
wait "$busy_pid" 2>/dev/null

# 6. A checksum fault: 1603, the files of the run rolled back, the reason in the log.
cp -a "$work/dist" "$work/damaged"
printf 'Read me FIRST.\n' >"$work/damaged/game/readme.txt"
code=$(run_setup damaged "$(winpath "$work/damaged")" "/VERYSILENT /DIR=\"$games_w\\Damaged\" /LOG=\"$work_w\\damaged.log\"")
check "a checksum fault exits with 1603" test "$code" = 1603
check "the rollback leaves no file of the run" test -z "$(find "$games_u/Damaged" -type f 2>/dev/null)"
check "the log holds the checksum error" eval "grep -qF 'Checksum error in' '$work/damaged.log' && log_has damaged.log 'exit code 1603'"

# 7. A disc that is not in a drive: nobody can insert it, so the run fails (1603) and says why.
mkdir -p "$work/kit-disc"
crlf >"$work/kit-disc/setup.dat" <<EOF
U:D:Uninstall.exe:$id:$id Game
A:$id Game
R:Software\\$id
L:1000
Q:directx:no
Q:openAL:no
C:${id^^}_DISC:disc.id:files\\
F:a.bin:a.bin
EOF
echo "# every file comes from the disc" >"$work/kit-disc/kit.txt"
"$SETUPKIT" build "$work/kit-disc" -o "$work/dist-disc" --setup-exe "$SETUP" >>"$work/build.txt" 2>&1
code=$(run_setup disc "$(winpath "$work/dist-disc")" "/VERYSILENT /DIR=\"$games_w\\Disc\" /LOG=\"$work_w\\disc.log\"")
check "a missing disc fails an unattended run with 1603" test "$code" = 1603
check "the log names the disc" log_has disc.log "disc \"${id^^}_DISC\" is not in a drive and nobody can insert it"

# 8. /NORESTART: the DirectX setup (a stand-in) asks for a restart; the run ends with 3010,
# everything installed, Windows not restarted.
mkdir -p "$work/kit-dx"
cp -a "$kit/." "$work/kit-dx/"
sed -i 's/^Q:directx:no/Q:directx:silent/' "$work/kit-dx/setup.dat"
"$SETUPKIT" build "$work/kit-dx" -o "$work/dist-dx" --setup-exe "$SETUP" >>"$work/build.txt" 2>&1
mkdir -p "$work/dist-dx/DirectX" && cp "$DSETUP" "$work/dist-dx/DirectX/"
export STANDIN_DSETUP_RESULT=1 STANDIN_DSETUP_LOG
STANDIN_DSETUP_LOG=$(winpath "$work/dsetup.txt")
code=$(run_setup restart "$(winpath "$work/dist-dx")" "/VERYSILENT /NORESTART /DIR=\"$games_w\\Restart\" /LOG=\"$work_w\\restart.log\"")
unset STANDIN_DSETUP_RESULT STANDIN_DSETUP_LOG
check "/NORESTART with a prerequisite that needs a restart exits with 3010" test "$code" = 3010
check "the DirectX setup ran and the game is installed" \
  eval 'grep -q "^DirectXSetupA" "$work/dsetup.txt" && cmp -s "$kit/game/game.bin" "$games_u/Restart/game.bin"'
check "the log says a restart is needed" log_has restart.log "a restart of Windows is needed"

finish
