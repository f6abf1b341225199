#!/usr/bin/env bash
# Uninstall.exe under wine64, against a real installation: a kit is built with `setupkit build`
# (game files, the uninstaller as a game file named in the 'U' lines, an add-on group nested in
# the game's group, start-menu and Send To links, simple and extended file types, the Game
# Explorer stand-in, registry values) and installed silently by Setup.exe. The uninstallers the
# installation wrote are then started the way the programs list starts their uninstall entries
# (the command line handed to Windows as written, its program path unquoted). The kit is
# installed twice, the second time over the first (a repeat installation must keep every undo
# entry of the first, registry keys included):
#   - a missing log: nothing removed;
#   - the add-on (inner group), silently, with lines pointing outside added to its real log: the
#     lines are refused, their targets untouched, the add-on goes and the game stays;
#   - the game (outer group), confirmed through the installed string table: everything goes but a
#     file the user added, and once the user removes it the machine is as before the installation
#     (file tree of the install and link folders, the registry keys the kit writes).
# Windows need a display (scripts/test provides one). Prints "RESULT: N passed, M failed".
set -u
source "$(dirname "$0")/lib/e2e.sh"
source "$(dirname "$0")/lib/uninstall.sh"

SETUPKIT=$ROOT/out/host/setupkit
SETUP=$ROOT/out/win64/Setup.exe
UNINSTALL=$ROOT/out/win64/Uninstall.exe
GAMEUX=$ROOT/out/win64/standins/GameuxInstallHelper.dll
DRIVER=$ROOT/out/win64/demo-driver.exe
LAUNCH=$ROOT/out/win64/test-programs/uninstall_launch.exe
require_files "$SETUPKIT" "$SETUP" "$UNINSTALL" "$GAMEUX" "$DRIVER" "$LAUNCH"
e2e_own_prefix uninst-e2e

id="UninstE2E-$$-$RANDOM"
work=$(mktemp -d /tmp/uninst-e2e.XXXXXX)

appdata=$("$WINE" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
menu_u=$(unixpath "$appdata\\Microsoft\\Windows\\Start Menu\\Programs")
sendto_u=$(unixpath "$appdata\\Microsoft\\Windows\\SendTo")
temp_u=$(unixpath "$("$WINE" cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')")
pf_u="$WINEPREFIX/drive_c/Program Files"
top_u="$pf_u/$id"
game_w="C:\\Program Files\\$id\\Veskar"
game_u="$top_u/Veskar"
uninst_key="Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
victim_u="$WINEPREFIX/drive_c/$id-victim.txt"
ext=".uq$$"
ext_x=".uqx$$"
ext_shared=".uqs$$"
guid="{6B3C2E6A-1F2D-4C5B-9A8E-0123456789AB}"  # the stand-in's instance GUID

# Everything the kit writes in the registry, and the keys that were there before it.
reg_keys=("HKLM\\Software\\$id" "HKCU\\Software\\$id" "HKLM\\$uninst_key\\$id" "HKLM\\$uninst_key\\$id-Addon"
  "HKCR\\$ext" "HKCR\\$id.Save" "HKCR\\$ext_x" "HKCR\\$id.Ext" "HKCR\\$ext_shared" "HKCR\\$id.Shared")

cleanup() {
  rm -rf "$top_u" "$menu_u/$id" "$sendto_u/$id Addon.lnk" "$victim_u"
  # The self-delete's temporary copies wait for a restart; this prefix never has one.
  [ -n "$temp_u" ] && rm -rf "$temp_u"/Uninstall-*
  { echo REGEDIT4; for k in "${reg_keys[@]}"; do echo "[-${k/#HKLM/HKEY_LOCAL_MACHINE}]"; done; } |
    sed -e 's/^\[-HKCU/[-HKEY_CURRENT_USER/' -e 's/^\[-HKCR/[-HKEY_CLASSES_ROOT/' >"$work/clean.reg"
  "$WINE" regedit /s "$(winpath "$work/clean.reg")" >/dev/null 2>&1
  rm -rf "$work"
  e2e_cleanup_prefix
}
trap cleanup EXIT

# The machine's state as far as the kit touches it: the file tree of the install and link
# folders (paths naming the kit), then every key it writes with its values and sub-keys.
snapshot() {  # snapshot FILE
  local bat="$work/snapshot.bat" k
  : >"$bat"
  for k in "${reg_keys[@]}"; do
    printf 'echo == %s\r\nreg query "%s" /s 2>nul || echo absent\r\n' "$k" "$k" >>"$bat"
  done
  {
    find "$pf_u" "$menu_u" "$sendto_u" 2>/dev/null | grep -F "$id" | sort
    "$WINE" cmd /c "$(winpath "$bat")" 2>/dev/null | tr -d '\r' | grep -v '^$'
  } >"$1"
}

# --- The kit -------------------------------------------------------------------------------
kit=$work/kit
game_kit_files "$kit" "$UNINSTALL"
cp "$GAMEUX" "$kit/game/GameuxInstallHelper.dll"
# The uninstaller's texts, installed beside it.
crlf >"$kit/game/setup.csv" <<'EOF'
LANGUAGE,English
UNINSTALL_STR_TITLE,%0 removal
UNINSTALL_STR_CONFIRM,Remove %0 now?
UNINSTALL_STR_DONE,%0 is gone.
UNINSTALL_STR_REFUSED,%0 is gone; refused:%1
UNINSTALL_STR_NO_LOG,No log %1.
EOF
crlf >"$kit/setup.dat" <<EOF
U:D:Uninstall.exe:$id:Veskar $id
A:Veskar $id
R:Software\\$id\\Veskar
I:N:$game_w
G:$id
L:1000000
Q:forceinstall:silent
Q:showresultok:no
Q:directx:no
Q:openAL:no
Q:gameexplorer:game.exe
Q:geplaytask:Play:game.exe
Q:filetype:$ext:$id.Save:game.exe:0
Q:filetypeex:$ext_x:$id.Ext:game.exe:1:VeskarApp:3
Q:filetypeex:$ext_shared:$id.Shared:game.exe:2:VeskarApp:3
Q:registry:Language:string:hkcu:Software\\$id\\Veskar:English
Q:registry:Maps:string:hklm:Software\\$id\\Veskar\\Settings:%(INSTALL_PATH)\\bin\\maps
Q:registry:Common:string:hklm:Software\\$id\\Shared:yes
Q:firewall:Veskar $id:game.exe
U:P:P:setup
U:Q:protect
F:game\\Uninstall.exe:Uninstall.exe
F:game\\setup.csv:setup.csv
F:game\\GameuxInstallHelper.dll:GameuxInstallHelper.dll
F:game\\game.exe:game.exe
D:game\\bin\\:bin\\
S:Play Veskar:game.exe
U:D:UninstallAddon.exe:$id-Addon:Veskar add-on $id
F:game\\Uninstall.exe:UninstallAddon.exe
D:addon\\:addon\\
S:Veskar add-on:addon\\addon.pak
ST:$id Addon:addon\\addon.pak
U:N
E:+:A:createsendto|Send To link
EOF
echo "volume 1 game addon" >"$kit/kit.txt"
"$SETUPKIT" build "$kit" -o "$work/dist" --setup-exe "$SETUP" >"$work/build.txt" 2>&1
check "setupkit builds the distribution" [ -f "$work/dist/Setup.exe" -a -f "$work/dist/setup01.bin" ]

# --- Before the installation ------------------------------------------------------------------
# Already on the machine: another product of the same vendor, and an extended file type whose
# newer application (version 5) keeps the open command while the game's version 3 is installed.
other='C:\\\\Other\\\\other.exe'
cat >"$work/before.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\Software\\$id\\Other]
"Keep"="yes"

[HKEY_CURRENT_USER\\Software\\$id\\Other]
"Keep"="yes"

[HKEY_CLASSES_ROOT\\$ext_shared]
@="$id.Shared"
"fileVersion"=dword:00000005

[HKEY_CLASSES_ROOT\\$ext_shared\\AppsTable\\OtherApp]
@="$other"
"fileVersion"=dword:00000005
"defaultIcon"="$other,0"

[HKEY_CLASSES_ROOT\\$id.Shared\\shell\\open\\command]
@="\\"$other\\" \\"%1\\""

[HKEY_CLASSES_ROOT\\$id.Shared\\DefaultIcon]
@="$other,0"
REG
"$WINE" regedit /s "$(winpath "$work/before.reg")" >/dev/null 2>&1
snapshot "$work/before.txt"

# --- The installation -------------------------------------------------------------------------
# A forced silent installation runs when the product key exists (a reinstall): it is made here,
# after the snapshot, so the machine before it is the reference.
"$WINE" reg add "HKLM\\Software\\$id\\Veskar" /f >/dev/null 2>&1
export STANDIN_GAMEUX_LOG
STANDIN_GAMEUX_LOG=$(winpath "$work/gameux.txt")
# The result dialog (shown for the Send To action) is confirmed by the demo driver, which takes the
# ticked default; its screenshot requests are answered with nothing.
install_kit() {
  rm -rf "$work/driver"
  mkdir -p "$work/driver"
  "$WINE" "$DRIVER" "$(winpath "$work/driver")" 120 >"$work/driver/out.txt" 2>&1 &
  driver_pid=$!
  (while [ ! -f "$work/driver/stop" ]; do rm -f "$work/driver/request.txt"; sleep 0.2; done) &
  answer_pid=$!
  (cd "$work/dist" && SETUP_MESSAGE_LOG="$(winpath "$work/setup-messages.txt")" timeout 180 "$WINE" Setup.exe >/dev/null 2>&1)
  touch "$work/driver/stop"
  wait "$driver_pid" "$answer_pid" 2>/dev/null
}
install_kit
check "first installation: the shared key it created is recorded" grep -qxF "K:Software\\$id\\Shared"$'\r' "$game_u/Uninstall.log"
# The same kit again over the first installation: every key is there now.
install_kit

outer_log="$game_u/Uninstall.log"
check "repeat installation: the shared key and the uninstall entry are still recorded" \
  eval 'grep -qxF "K:Software\\$id\\Shared"$'"'"'\r'"'"' "$outer_log" && grep -qxF "K:$uninst_key\\$id"$'"'"'\r'"'"' "$outer_log"' 
inner_log="$game_u/UninstallAddon.log"
check "installed: the game, the add-on and both uninstallers" \
  [ -f "$game_u/game.exe" -a -f "$game_u/bin/maps/one.map" -a -f "$game_u/addon/addon.pak" -a -f "$game_u/Uninstall.exe" -a -f "$game_u/UninstallAddon.exe" ]
check "installed: no installer message" [ ! -s "$work/setup-messages.txt" ]
check "installed: start-menu and Send To links" [ -f "$menu_u/$id/Play Veskar.lnk" -a -f "$menu_u/$id/Veskar add-on.lnk" -a -f "$sendto_u/$id Addon.lnk" ]
check "installed: both logs, the add-on's nested in the game's" \
  eval 'grep -q "^F:.*addon.pak" "$outer_log" && grep -q "^F:.*UninstallAddon.log" "$outer_log" && head -1 "$inner_log" | grep -qx "$id-Addon"$'"'"'\r'"'"
check "installed: the Send To link is in the rewritten logs" eval 'grep -q "SendTo.*Addon.lnk" "$inner_log" && grep -q "SendTo.*Addon.lnk" "$outer_log"'
check "installed: registered with Game Explorer" grep -q "^G:$guid:" "$outer_log"
snapshot "$work/installed.txt"
check "installed: the snapshot sees the installation" eval '! cmp -s "$work/before.txt" "$work/installed.txt"'

# Messages go to a transcript and are answered from a list, as for Setup.exe.
export SETUP_MESSAGE_LOG SETUP_MESSAGE_ANSWERS=yes,ok
SETUP_MESSAGE_LOG=$(winpath "$work/messages.txt")

# --- A missing log: nothing removed, code 3 -------------------------------------------------
mv "$inner_log" "$work/inner.log"
addon_cmd=$(uninstall_string "$id-Addon")
check "the add-on's uninstall entry names its uninstaller in the install folder" [ "$addon_cmd" = "\"$game_w\\UninstallAddon.exe\"" ]
: >"$work/messages.txt"
run_entry "$addon_cmd"
code=$?
check "missing log: exit code 3, the program and the add-on stay" [ "$code" -eq 3 -a -f "$game_u/UninstallAddon.exe" -a -f "$game_u/addon/addon.pak" ]
inner_log_w="$game_w\\UninstallAddon.log"
check "missing log: the message names the add-on's log" grep -qxF "text=No log ${inner_log_w//\\/\\\\}." "$work/messages.txt"
mv "$work/inner.log" "$inner_log"

# --- The add-on: silent, with lines pointing outside added to its log ------------------------
echo precious >"$victim_u"
printf '%s\r\n' "F:C:\\$id-victim.txt" "F:$game_w\\..\\..\\..\\$id-victim.txt" "D:C:\\windows" \
  "K:Software\\Microsoft\\Windows\\CurrentVersion\\Run" >>"$inner_log"
: >"$work/messages.txt"
run_entry "$addon_cmd /S"
code=$?
check "tampered log: exit code 2 (refused lines)" [ "$code" -eq 2 ]
check "silent: no message shown" [ ! -s "$work/messages.txt" ]
check "tampered log: the file outside is untouched" grep -qx precious "$victim_u"
check "add-on: its program goes by the self-delete" wait_gone "$game_u/UninstallAddon.exe"
check "add-on: its log, files and folder removed" [ ! -e "$inner_log" -a ! -e "$game_u/addon" ]
check "add-on: its links removed" [ ! -e "$sendto_u/$id Addon.lnk" -a ! -e "$menu_u/$id/Veskar add-on.lnk" ]
check "add-on: the game's files and link stay" \
  [ -f "$game_u/game.exe" -a -f "$game_u/bin/maps/one.map" -a -f "$game_u/Uninstall.exe" -a -f "$outer_log" -a -f "$menu_u/$id/Play Veskar.lnk" ]
check "add-on: the game's uninstall entry stays, its own is gone" \
  eval '[ "$(uninstall_string "$id")" = "\"$game_w\\Uninstall.exe\"" ] && [ -z "$(uninstall_string "$id-Addon")" ]'
check "tampered log: the system's Run key stays" key_exists "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
check "add-on: the game's file types stay" key_exists "HKCR\\$ext_x\\AppsTable\\VeskarApp"

# --- The game: confirmed, a file the user added stays ----------------------------------------
mkdir -p "$game_u/saves"
echo mine >"$game_u/saves/slot1.sav"
: >"$work/messages.txt"
: >"$work/gameux.txt"
game_cmd=$(uninstall_string "$id")
run_entry "$game_cmd"
code=$?
check "game removal exits 0 (done)" [ "$code" -eq 0 ]
check "confirmation and done texts come from the installed table" \
  eval 'grep -qx "text=Remove Veskar $id now?" "$work/messages.txt" && grep -qx "text=Veskar $id is gone." "$work/messages.txt" && grep -qx "caption=Veskar $id removal" "$work/messages.txt"'
check "game: its program goes by the self-delete" wait_gone "$game_u/Uninstall.exe"
check "game: Game Explorer registration and tasks removed with the game's GUID" \
  eval 'grep -qF "RemoveFromGameExplorer|$guid" "$work/gameux.txt" && grep -qF "RemoveTasks|$guid" "$work/gameux.txt"'
check "game: the user's save stays" grep -qx mine "$game_u/saves/slot1.sav"
check "game: only the user's file is left in the install folders" \
  eval '[ "$(find "$top_u" -type f)" = "$game_u/saves/slot1.sav" ]'
check "game: Program Files and the shell folders stay" [ -d "$pf_u" -a -d "$menu_u" -a -d "$sendto_u" ]
# The user clears their save: the folders that held it are empty now.
rm "$game_u/saves/slot1.sav"
check "the user's folders are otherwise empty" rmdir "$game_u/saves" "$game_u" "$top_u"
snapshot "$work/after.txt"
check "the machine is as before the installation (files, folders, links, keys)" cmp -s "$work/before.txt" "$work/after.txt"
cmp -s "$work/before.txt" "$work/after.txt" || diff "$work/before.txt" "$work/after.txt" | head -40

finish
