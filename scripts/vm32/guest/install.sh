#!/bin/bash
# In the 32-bit guest: the win32 Setup.exe and Uninstall.exe on the sample game's distributions
# (volumes, gzip and LZ entries, the embedded bank, the checksum list, registry values,
# shortcuts, file types, install logs), staged by stage.sh:
#   dist-wizard   the wizard, driven page by page by demo-driver.exe with a screenshot of each
#                 page (/share/results/screens/NAME.xwd), then Uninstall.exe from its entry;
#   dist-silent   the same kit forced silent, then Uninstall.exe /S;
#   dist-damaged  the silent kit with a damaged loose file: an error and a rollback.
# Afterwards the prefix must be as it was before the first installation.
# Prints "RESULT: N passed, M failed".
set -u
source "$ROOT/lib/e2e.sh"
source "$ROOT/guest/waits.sh"
BIN=$ROOT/bin
require_files "$ROOT/dist-wizard/Setup.exe" "$ROOT/dist-silent/Setup.exe" "$ROOT/dist-damaged/Setup.exe" \
  "$ROOT/expected-files.sha256" "$BIN/demo-driver.exe"
work=$(mktemp -d /tmp/install-vm32.XXXXXX)
shots=/share/results/screens
mkdir -p "$shots" "$work/handshake"

game_w='C:\Program Files\Quellon\Lantern Keep'
game_u=$(unixpath "$game_w")
product='Software\Quellon\Lantern Keep'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\LanternKeep'
appdata=$("$WINE" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
menu_u=$(unixpath "$appdata\\Microsoft\\Windows\\Start Menu\\Programs")
desktop_u=$(unixpath "$("$WINE" cmd /c echo %USERPROFILE%\\Desktop 2>/dev/null | tr -d '\r')")
keys=("HKLM\\$product" "HKCU\\$product" "$uninstall_key" 'HKCR\.lksave' 'HKCR\LanternKeep.SaveGame'
  'HKCR\.lkmap' 'HKCR\LanternKeep.Map')

# What the kit touches: files under Program Files, the start menu and the desktop, and its keys.
snapshot() {
  local k
  {
    find "$WINEPREFIX/drive_c/Program Files" "$menu_u" "$desktop_u" 2>/dev/null | grep -i -e quellon -e lantern | sort
    for k in "${keys[@]}"; do
      echo "== $k"
      "$WINE" reg query "$k" /s 2>/dev/null | tr -d '\r' | grep -v '^$'
    done
  } >"$1"
}

installed_like_the_kit() {
  (cd "$game_u" && sha256sum --quiet -c "$ROOT/expected-files.sha256")
}
registry_written() {
  "$WINE" reg query "HKLM\\$product\\Settings" /v Path 2>/dev/null | tr -d '\r' | grep -qF "$game_w" &&
    "$WINE" reg query "HKCU\\$product" /v Language >/dev/null 2>&1 &&
    "$WINE" reg query 'HKCR\.lksave' 2>/dev/null | tr -d '\r' | grep -q 'LanternKeep.SaveGame' &&
    "$WINE" reg query 'HKCR\.lkmap' 2>/dev/null | tr -d '\r' | grep -q 'LanternKeep.Map' &&
    "$WINE" reg query "$uninstall_key" /v UninstallString 2>/dev/null | tr -d '\r' | grep -qF "$game_w"
}
shortcuts_made() {
  ls "$menu_u/Quellon/Lantern Keep/"*.lnk >/dev/null 2>&1 && ls "$desktop_u/"*.lnk >/dev/null 2>&1
}
logs_written() {
  tr -d '\r' <"$game_u/Uninstall.log" | grep -q 'LanternKeep.exe' &&
    tr -d '\r' <"$game_u/Uninstall.log" | grep -q 'manual.txt'
}
uninstall_silently() {
  local cmd
  cmd=$("$WINE" reg query "$uninstall_key" /v UninstallString 2>/dev/null | tr -d '\r' |
    sed -n 's/.*UninstallString *REG_SZ *//p')
  [ -n "$cmd" ] || return 1
  timeout 200 "$WINE" "$cmd" /S >"$work/uninstall.out" 2>&1
  for _ in $(seq 120); do [ -e "$game_u" ] || break; sleep 0.5; done  # the self-delete's second stage
  [ ! -e "$game_u" ]
}
# The screenshots the driver asks for, until handshake/stop appears.
shooter() {
  local name
  while [ ! -e "$work/handshake/stop" ]; do
    if [ -f "$work/handshake/request.txt" ]; then
      name=$(tr -d '\r\n' <"$work/handshake/request.txt")
      xwd -root -silent >"$shots/$name.xwd" 2>/dev/null
      rm -f "$work/handshake/request.txt"
    fi
    sleep 0.1
  done
}

say() { echo "--- $* ($(date +%T))"; }
say "the prefix before"
snapshot "$work/before"

# --- the wizard -------------------------------------------------------------------------------
say "the wizard of dist-wizard/Setup.exe, driven by demo-driver.exe"
shooter &
shooter_pid=$!
"$WINE" "$BIN/demo-driver.exe" "$(winpath "$work/handshake")" 300 >"$work/driver.out" 2>&1 &
driver_pid=$!
(cd "$ROOT/dist-wizard" && timeout 300 "$WINE" Setup.exe >"$work/setup.out" 2>&1)
check "wizard: Setup.exe ends with exit code 0" test $? -eq 0
sleep 1
touch "$work/handshake/stop"
wait "$driver_pid" "$shooter_pid" 2>/dev/null
tr -d '\r' <"$work/driver.out" | sed 's/^/  driver: /'
check "wizard: the driver went through the pages" grep -q 'wizard pages seen' "$work/driver.out"
check "wizard: a screenshot of each page" test "$(ls "$shots" | wc -l)" -ge 5
check "wizard: the installed files are the kit's (volumes, gzip and LZ entries, loose file)" installed_like_the_kit
check "wizard: registry values, file types and the uninstall entry written" registry_written
check "wizard: start-menu and desktop shortcuts made" shortcuts_made
check "wizard: the install log lists the files" logs_written
say "Uninstall.exe /S from the uninstall entry"
check "Uninstall.exe /S from the uninstall entry removes the game" uninstall_silently
snapshot "$work/after-wizard"
check "after the uninstall the prefix is as before" diff "$work/before" "$work/after-wizard"

# --- silent ---------------------------------------------------------------------------------------
# A forced silent installation runs over an existing product key (a reinstall).
say "dist-silent/Setup.exe, forced silent"
"$WINE" reg add "HKLM\\$product" /f >/dev/null 2>&1
run_silent() {  # DIST
  rm -f "$work/messages.txt"
  (cd "$ROOT/$1" && SETUP_MESSAGE_LOG="$(winpath "$work/messages.txt")" timeout 200 "$WINE" Setup.exe >/dev/null 2>&1)
  touch "$work/messages.txt"
}
run_silent dist-silent
check "silent: the installed files are the kit's" installed_like_the_kit
check "silent: registry values, file types and the uninstall entry written" registry_written
check "silent: shortcuts and install log" eval 'shortcuts_made && logs_written'
check "silent: no message shown" test ! -s "$work/messages.txt"
check "silent: Uninstall.exe /S removes it again" uninstall_silently

# --- a damaged file: rollback ----------------------------------------------------------------
say "dist-damaged/Setup.exe: a damaged loose file"
"$WINE" reg add "HKLM\\$product" /f >/dev/null 2>&1
run_silent dist-damaged
tr -d '\r' <"$work/messages.txt" | sed 's/^/  message: /'
check "damaged file: the checksum error is reported" grep -qi 'server.cfg' "$work/messages.txt"
check "damaged file: rollback leaves no install folder" test ! -e "$game_u"
"$WINE" reg delete "HKLM\\$product" /f >/dev/null 2>&1
snapshot "$work/after"
check "after the rollback the prefix is as before" diff "$work/before" "$work/after"
rm -rf "$work"
finish
