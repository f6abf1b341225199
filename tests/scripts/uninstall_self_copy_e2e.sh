#!/usr/bin/env bash
# The uninstaller's copy of itself (it removes the uninstaller and its log after the first stage
# has ended) against what another program of the user could prepare in %TEMP%: a planted
# version.dll that only records that it ran (wine told to prefer a native version.dll, as
# Windows' search order does for a DLL in the program's folder), and a line appended to any list
# of what is left to delete the moment it appears. The copy must load nothing from %TEMP%, delete
# only what the uninstaller handed it, and still finish its job.
# Prints "RESULT: N passed, M failed".
set -u
source "$(dirname "$0")/lib/e2e.sh"

UNINSTALL=$ROOT/out/win64/Uninstall.exe
MARKER_DLL=$ROOT/out/win64/test-programs/planted-marker.dll
require_files "$UNINSTALL" "$MARKER_DLL"
e2e_own_prefix self-copy-e2e
e2e_workdir self-copy-e2e
work=$E2E_WORK

tag=SelfCopy$$
game_w="C:\\$tag\\Game"
game_u=$WINEPREFIX/drive_c/$tag/Game
victim_w="C:\\VictimB$tag\\diary.txt"
victim_u=$WINEPREFIX/drive_c/VictimB$tag/diary.txt
temp_u=$(unixpath "$("$WINE" cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')")
export PLANTED_MARKER_LOG
PLANTED_MARKER_LOG=$(winpath "$work/planted.txt")

# An installation as the installer leaves it: the game, the uninstaller and its log.
mkdir -p "$game_u" "${victim_u%/*}"
echo game >"$game_u/game.txt"
cp "$UNINSTALL" "$game_u/Uninstall.exe"
printf '%s\r\n' "$tag" "F:$game_w\\game.txt" "F:$game_w\\Uninstall.exe" "F:$game_w\\Uninstall.log" \
  >"$game_u/Uninstall.log"
echo mine >"$victim_u"

# The attacker: a version.dll in %TEMP%, and a watcher that appends a line of its own to every
# list the uninstaller writes there (in %TEMP% or in any folder below it).
cp "$MARKER_DLL" "$temp_u/version.dll"
(while [ ! -f "$work/stop" ]; do
  for list in "$temp_u"/uninst-*.txt "$temp_u"/*/*.txt; do
    [ -f "$list" ] && ! grep -q VictimB "$list" && printf 'F:%s\r\n' "$victim_w" >>"$list"
  done
  sleep 0.01
done) &
e2e_pids+=($!)

WINEDLLOVERRIDES="$WINEDLLOVERRIDES;version=n,b" timeout 120 "$WINE" "$game_u/Uninstall.exe" /S >/dev/null 2>&1
code=$?
# The copy runs on after the first stage: until the uninstaller is gone (at most 30 s).
for ((i = 0; i < 60; i++)); do
  [ -e "$game_u/Uninstall.exe" ] || break
  sleep 0.5
done
sleep 2
touch "$work/stop"

check "the uninstaller finished (exit code 0)" [ "$code" -eq 0 ]
check "the copy removed the uninstaller and its log" [ ! -e "$game_u/Uninstall.exe" -a ! -e "$game_u/Uninstall.log" -a ! -e "$game_u/game.txt" ]
check "the planted version.dll never ran" [ ! -s "$work/planted.txt" ]
check "a line appended by another program deleted nothing" grep -qx mine "$victim_u"
check "no list of what is left to delete was ever written to a file" \
  eval '[ -z "$(find "$temp_u" -name "uninst-*" -o -path "$temp_u/Uninstall-*/*" ! -name Uninstall.exe)" ]'
[ "$failed" -eq 0 ] || cat "$work/planted.txt" 2>/dev/null
# The copy and its folder wait for a restart; this prefix never has one.
rm -rf "$temp_u/version.dll" "$temp_u"/uninst-* "$temp_u"/Uninstall-* "$WINEPREFIX/drive_c/$tag" "${victim_u%/*}"
finish
