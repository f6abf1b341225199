#!/usr/bin/env bash
# Uninstall.exe under wine64, against what the installer leaves behind: two games laid out
# exactly as the installer writes them (files, links, registry values, file types, Game Explorer
# stand-in, firewall entry, install logs with nested groups).
#   Game A: the add-on group (inner) is removed first and the game stays; then the game (outer)
#           group, after which the machine is as before: files, folders, links and keys gone.
#   Game B: files the user added stay; tampered log lines that point outside are refused and the
#           files they name are untouched; silent mode.
# Prints "RESULT: N passed, M failed".
set -u
ROOT=${ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
WINE=${WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"winemenubuilder.exe=d;mscoree,mshtml="}

passed=0
failed=0
check() {  # check "what" command...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok   - $what"
  else
    failed=$((failed + 1))
    echo "FAIL - $what"
  fi
}
finish() {
  echo "RESULT: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}

UNINSTALL=$ROOT/out/win64/Uninstall.exe
GAMEUX=$ROOT/out/win64/standins/GameuxInstallHelper.dll
for f in "$UNINSTALL" "$GAMEUX"; do
  if [ ! -f "$f" ]; then
    echo "missing $f"
    failed=$((failed + 1))
  fi
done
[ "$failed" -eq 0 ] || finish

if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$(mktemp -d /tmp/uninst-e2e-wine.XXXXXX)
  "$WINE" wineboot -i >/dev/null 2>&1
  own_prefix=1
fi

id="UninstE2E-$$-$RANDOM"
work=$(mktemp -d /tmp/uninst-e2e.XXXXXX)
winpath() { "$WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
unixpath() { "$WINE" winepath -u "$1" 2>/dev/null | tr -d '\r'; }

appdata=$("$WINE" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
menu_w="$appdata\\Microsoft\\Windows\\Start Menu\\Programs"
sendto_w="$appdata\\Microsoft\\Windows\\SendTo"
menu_u=$(unixpath "$menu_w")
temp_u=$(unixpath "$("$WINE" cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')")
sendto_u=$(unixpath "$sendto_w")
pf_u="$WINEPREFIX/drive_c/Program Files"
top_w="C:\\Program Files\\$id"
top_u="$pf_u/$id"
uninst_key="Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
victim_u="$WINEPREFIX/drive_c/$id-victim.txt"

cleanup() {
  rm -rf "$top_u" "$menu_u/$id" "$sendto_u/$id Addon.lnk" "$victim_u"
  # The self-delete's temporary copies wait for a restart; this prefix never has one.
  [ -n "$temp_u" ] && rm -f "$temp_u"/uninst-*.exe "$temp_u"/uninst-*.exe.txt
  cat >"$work.reg" <<REG
REGEDIT4

[-HKEY_LOCAL_MACHINE\\Software\\$id]
[-HKEY_CURRENT_USER\\Software\\$id]
[-HKEY_LOCAL_MACHINE\\$uninst_key\\$id]
[-HKEY_LOCAL_MACHINE\\$uninst_key\\$id-Addon]
[-HKEY_LOCAL_MACHINE\\$uninst_key\\$id-B]
[-HKEY_CLASSES_ROOT\\.uq$$]
[-HKEY_CLASSES_ROOT\\.uqx$$]
[-HKEY_CLASSES_ROOT\\$id.Save]
[-HKEY_CLASSES_ROOT\\$id.Ext]
REG
  "$WINE" regedit /s "$(winpath "$work.reg")" >/dev/null 2>&1
  rm -f "$work.reg"
  rm -rf "$work"
  [ -n "${own_prefix:-}" ] && rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# Registry keys as "present"/"absent" lines, all in one wine start: name=KEY [value].
registry_state() {  # registry_state "name|key|value" ...
  local bat="$work/state.bat"
  : >"$bat"
  for item in "$@"; do
    IFS='|' read -r name key value <<<"$item"
    if [ -n "$value" ]; then
      printf 'reg query "%s" /v "%s" >nul 2>&1 && (echo %s=present) || (echo %s=absent)\r\n' "$key" "$value" "$name" "$name" >>"$bat"
    else
      printf 'reg query "%s" >nul 2>&1 && (echo %s=present) || (echo %s=absent)\r\n' "$key" "$name" "$name" >>"$bat"
    fi
  done
  "$WINE" cmd /c "$(winpath "$bat")" 2>/dev/null | tr -d '\r' >"$work/state.txt"
}
state_is() { grep -qx "$1=$2" "$work/state.txt"; }

# Waits for the self-delete's second stage: until the path is gone (at most 30 s).
wait_gone() {
  local i
  for i in $(seq 1 60); do
    [ -e "$1" ] || return 0
    sleep 0.5
  done
  return 1
}

# --- Game A: the installation ------------------------------------------------------------
game_w="$top_w\\Veskar"
game_u="$top_u/Veskar"
mkdir -p "$game_u/bin" "$game_u/addon" "$menu_u/$id" "$sendto_u"
cp "$UNINSTALL" "$game_u/Uninstall.exe"
cp "$UNINSTALL" "$game_u/UninstallAddon.exe"
cp "$GAMEUX" "$game_u/GameuxInstallHelper.dll"
echo game >"$game_u/game.exe"
echo data >"$game_u/bin/data.pak"
echo addon >"$game_u/addon/addon.pak"
echo link >"$menu_u/$id/Play.lnk"
echo link >"$sendto_u/$id Addon.lnk"
guid="{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"

cat >"$work/a.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\$uninst_key\\$id]
"UninstallString"="C:\\\\Program Files\\\\$id\\\\Veskar\\\\Uninstall.exe"
"DisplayName"="Veskar $id"

[HKEY_LOCAL_MACHINE\\$uninst_key\\$id-Addon]
"UninstallString"="C:\\\\Program Files\\\\$id\\\\Veskar\\\\UninstallAddon.exe"
"DisplayName"="Veskar add-on $id"

[HKEY_LOCAL_MACHINE\\Software\\$id\\Veskar]
"MAIN"="C:\\\\Program Files\\\\$id\\\\Veskar"

[HKEY_LOCAL_MACHINE\\Software\\$id\\Addon]
"Path"="C:\\\\Program Files\\\\$id\\\\Veskar\\\\addon"

[HKEY_CURRENT_USER\\Software\\$id\\Veskar]
"Language"="English"

[HKEY_CLASSES_ROOT\\.uq$$]
@="$id.Save"

[HKEY_CLASSES_ROOT\\$id.Save\\shell\\open\\command]
@="\\"C:\\\\Program Files\\\\$id\\\\Veskar\\\\game.exe\\" \\"%1\\""

[HKEY_CLASSES_ROOT\\$id.Save\\DefaultIcon]
@="C:\\\\Program Files\\\\$id\\\\Veskar\\\\game.exe,0"

[HKEY_CLASSES_ROOT\\.uqx$$]
@="$id.Ext"
"fileVersion"=dword:00000003

[HKEY_CLASSES_ROOT\\.uqx$$\\AppsTable\\VeskarApp]
@="C:\\\\Program Files\\\\$id\\\\Veskar\\\\game.exe"
"fileVersion"=dword:00000003
"defaultIcon"="C:\\\\Program Files\\\\$id\\\\Veskar\\\\game.exe,1"

[HKEY_CLASSES_ROOT\\$id.Ext\\shell\\open\\command]
@="\\"C:\\\\Program Files\\\\$id\\\\Veskar\\\\game.exe\\" \\"%1\\""

[HKEY_CLASSES_ROOT\\$id.Ext\\DefaultIcon]
@="C:\\\\Program Files\\\\$id\\\\Veskar\\\\game.exe,1"
REG
"$WINE" regedit /s "$(winpath "$work/a.reg")" >/dev/null 2>&1

# The logs, as the installer writes them: UTF-8, CR LF, key name first. Files of the add-on are
# recorded in both groups; each log lists itself and is listed by the enclosing group.
log_lines() { printf '%s\r\n' "$@"; }
log_lines "$id-Addon" \
  "D:$top_w" "D:$game_w" "F:$game_w\\UninstallAddon.exe" "D:$game_w\\addon" "F:$game_w\\addon\\addon.pak" \
  "F:$sendto_w\\$id Addon.lnk" \
  "K:$uninst_key\\$id-Addon" "K:Software\\$id\\Addon" "Q:protect" \
  "F:$game_w\\UninstallAddon.log" >"$game_u/UninstallAddon.log"
log_lines "$id" \
  "D:C:\\Program Files" "D:$top_w" "D:$game_w" "F:$game_w\\Uninstall.exe" "F:$game_w\\UninstallAddon.exe" \
  "F:$game_w\\GameuxInstallHelper.dll" "F:$game_w\\game.exe" "D:$game_w\\bin" "F:$game_w\\bin\\data.pak" \
  "D:$game_w\\addon" "F:$game_w\\addon\\addon.pak" \
  "W:$game_w\\game.exe" \
  "D:$menu_w\\$id" "F:$menu_w\\$id\\Play.lnk" "F:$sendto_w\\$id Addon.lnk" \
  "K:$uninst_key\\$id" "K:$uninst_key\\$id-Addon" "K:Software\\$id\\Veskar" \
  "C:.uq$$" "C:$id.Save\\shell\\open\\command" "C:$id.Save\\DefaultIcon" "A:.uqx$$:VeskarApp" \
  "K:Software\\$id\\Addon" "U:Software\\$id\\Veskar:Language" \
  "G:$guid:$game_w\\GameuxInstallHelper.dll" "P:P:setup" "P:M:$game_w\\" "Q:protect" \
  "F:$game_w\\Uninstall.log" "F:$game_w\\UninstallAddon.log" >"$game_u/Uninstall.log"

keys=("uninstall|HKLM\\$uninst_key\\$id" "uninstall_addon|HKLM\\$uninst_key\\$id-Addon"
  "product|HKLM\\Software\\$id\\Veskar" "addon_key|HKLM\\Software\\$id\\Addon" "vendor|HKLM\\Software\\$id"
  "user_value|HKCU\\Software\\$id\\Veskar|Language" "user_vendor|HKCU\\Software\\$id"
  "ext|HKCR\\.uq$$" "type|HKCR\\$id.Save" "ext_x|HKCR\\.uqx$$" "type_x|HKCR\\$id.Ext")

# --- Game A: the add-on first (interactive, answered by the automation) -------------------
export SETUP_MESSAGE_LOG="$(winpath "$work/messages.txt")" SETUP_MESSAGE_ANSWERS=yes,ok
"$WINE" "$game_w\\UninstallAddon.exe" >/dev/null 2>&1
code=$?
check "add-on removal exits 0 (done)" [ "$code" -eq 0 ]
check "confirmation asked with the add-on's display name" grep -q "Veskar add-on $id" "$work/messages.txt"
check "add-on: its own program and log go by the self-delete" wait_gone "$game_u/UninstallAddon.exe"
check "add-on: log removed" [ ! -e "$game_u/UninstallAddon.log" ]
check "add-on: its file and folder removed" [ ! -e "$game_u/addon" ]
check "add-on: its Send To link removed" [ ! -e "$sendto_u/$id Addon.lnk" ]
check "add-on: the game's files stay" [ -f "$game_u/game.exe" -a -f "$game_u/bin/data.pak" -a -f "$game_u/Uninstall.exe" -a -f "$game_u/Uninstall.log" ]
check "add-on: the game's start-menu link stays" [ -f "$menu_u/$id/Play.lnk" ]
registry_state "${keys[@]}"
check "add-on: its uninstall entry and key removed" state_is uninstall_addon absent
check "add-on: its registry key removed" state_is addon_key absent
check "add-on: the game's keys stay" eval 'state_is uninstall present && state_is product present && state_is user_value present && state_is ext present && state_is ext_x present'

# --- Game A: the game -------------------------------------------------------------------
export STANDIN_GAMEUX_LOG="$(winpath "$work/gameux.txt")"
: >"$work/messages.txt"
"$WINE" "$game_w\\Uninstall.exe" >/dev/null 2>&1
code=$?
check "game removal exits 0 (done)" [ "$code" -eq 0 ]
check "the done message was shown" grep -q "was removed" "$work/messages.txt"
check "game: the whole folder tree goes once the self-delete ran" wait_gone "$top_u"
check "game: Program Files itself stays" [ -d "$pf_u" ]
check "game: start-menu folder and link removed" [ ! -e "$menu_u/$id" ]
check "game: the shell folders stay" [ -d "$menu_u" -a -d "$sendto_u" ]
check "game: Game Explorer registration removed with the game's GUID" grep -q "RemoveFromGameExplorer|$guid" "$work/gameux.txt"
check "game: Game Explorer tasks removed" grep -q "RemoveTasks|$guid" "$work/gameux.txt"
registry_state "${keys[@]}"
for k in uninstall uninstall_addon product addon_key vendor user_value user_vendor ext type ext_x type_x; do
  check "game: registry $k removed" state_is "$k" absent
done
unset STANDIN_GAMEUX_LOG

# --- Game B: user files stay, tampered lines are refused, silent ------------------------
gb_w="$top_w\\Bravo"
gb_u="$top_u/Bravo"
mkdir -p "$gb_u/saves"
cp "$UNINSTALL" "$gb_u/Remove.exe"
echo game >"$gb_u/game.exe"
echo mine >"$gb_u/saves/slot1.sav"
echo precious >"$victim_u"
log_lines "$id-B" "D:$top_w" "D:$gb_w" "F:$gb_w\\Remove.exe" "F:$gb_w\\game.exe" \
  "F:C:\\$id-victim.txt" "F:$gb_w\\..\\..\\..\\$id-victim.txt" "D:C:\\windows" \
  "K:Software\\Microsoft\\Windows\\CurrentVersion\\Run" "F:$gb_w\\Remove.log" >"$gb_u/Remove.log"
: >"$work/messages.txt"
"$WINE" "$gb_w\\Remove.exe" /S >/dev/null 2>&1
code=$?
check "tampered log: exit code 2 (refused lines)" [ "$code" -eq 2 ]
check "silent: no message shown" [ ! -s "$work/messages.txt" ]
check "tampered log: the file outside is untouched" grep -qx precious "$victim_u"
check "B: the game's files removed" wait_gone "$gb_u/Remove.exe"
check "B: game.exe and log removed" [ ! -e "$gb_u/game.exe" -a ! -e "$gb_u/Remove.log" ]
check "B: the user's save stays, with its folders" [ -f "$gb_u/saves/slot1.sav" ]
registry_state "run|HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
check "B: the system's Run key stays" state_is run present

# --- A missing log: nothing removed, code 3 ---------------------------------------------
cp "$UNINSTALL" "$gb_u/Remove.exe"
"$WINE" "$gb_w\\Remove.exe" /S >/dev/null 2>&1
code=$?
check "missing log: exit code 3 and the program stays" [ "$code" -eq 3 -a -f "$gb_u/Remove.exe" ]

finish
