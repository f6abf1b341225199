#!/usr/bin/env bash
# The uninstaller against someone who can write the install folder (a folder outside Program
# Files is writable by its users) but not HKEY_LOCAL_MACHINE, under wine64 with the real
# Setup.exe and Uninstall.exe. A Unix symlink inside drive_c stands in for a junction.
#   - a script naming a drive root as install folder: Setup refuses it, nothing is installed;
#   - a log at a drive root beside a copy of the uninstaller: refused, the file it names stays;
#   - the add-on's log with its first line naming another program's uninstall entry: that entry
#     stays (the add-on's files still go);
#   - the game's "bin" folder replaced by a link to a victim folder holding files of the same
#     names, and the game's log given K: lines naming another vendor's key and another program's
#     uninstall entry and C: lines naming another program's class keys: the victim's files and
#     those keys stay, while the game's own files, keys and uninstall entry go.
# SCOPE_E2E_SETUP / SCOPE_E2E_UNINSTALL run it against other builds of the two programs.
# Prints "RESULT: N passed, M failed".
set -u
source "$(dirname "$0")/lib/e2e.sh"
source "$(dirname "$0")/lib/uninstall.sh"

SETUPKIT=$ROOT/out/host/setupkit
SETUP=${SCOPE_E2E_SETUP:-$ROOT/out/win64/Setup.exe}
UNINSTALL=${SCOPE_E2E_UNINSTALL:-$ROOT/out/win64/Uninstall.exe}
LAUNCH=$ROOT/out/win64/test-programs/uninstall_launch.exe
require_files "$SETUPKIT" "$SETUP" "$UNINSTALL" "$LAUNCH"
e2e_own_prefix uninst-scope

id="ScopeE2E-$$-$RANDOM"
work=$(mktemp -d /tmp/uninst-scope.XXXXXX)
drive_u="$WINEPREFIX/drive_c"
game_w="C:\\Games-$id\\Veskar"
game_u="$drive_u/Games-$id/Veskar"
victim_u="$drive_u/Victim-$id"
root_victim_u="$drive_u/$id-root-victim.txt"
uninst_key="Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
other_vendor="Software\\Other-$id\\Product"
other_entry="$uninst_key\\Other-$id"
other_class="Other-$id.Document"
other_ext=".oth$$"

cleanup() {
  rm -rf "$drive_u/Games-$id" "$victim_u" "$root_victim_u" "$drive_u/$id-root" "$drive_u/Uninstall-$id.exe" \
    "$drive_u/Uninstall-$id.log"
  e2e_cleanup_prefix
  rm -rf "$work"
}
trap cleanup EXIT

key_gone() { ! "$WINE" reg query "$1" >/dev/null 2>&1; }

# --- A kit: the game with the uninstaller, a nested add-on, a file type, registry values ----------
kit=$work/kit
game_kit_files "$kit" "$UNINSTALL"
script() {  # script INSTALLFOLDER
  crlf <<EOF
U:D:Uninstall.exe:$id:Veskar $id
A:Veskar $id
R:Software\\$id\\Veskar
I:N:$1
G:$id
L:1000000
Q:forceinstall:silent
Q:showresultok:no
Q:directx:no
Q:openAL:no
Q:filetype:.vq$$:$id.Save:game.exe:0
Q:registry:Maps:string:hklm:Software\\$id\\Veskar\\Settings:%(INSTALL_PATH)\\bin\\maps
F:game\\Uninstall.exe:Uninstall.exe
F:game\\game.exe:game.exe
D:game\\bin\\:bin\\
U:D:UninstallAddon.exe:$id-Addon:Veskar add-on $id
F:game\\Uninstall.exe:UninstallAddon.exe
D:addon\\:addon\\
U:N
EOF
}
echo "volume 1 game addon" >"$kit/kit.txt"
build_kit() {  # build_kit DIST INSTALLFOLDER
  script "$2" >"$kit/setup.dat"
  "$SETUPKIT" build "$kit" -o "$1" --setup-exe "$SETUP" >"$work/build.txt" 2>&1
}
install_from() {  # install_from DIST MESSAGELOG
  (cd "$1" && SETUP_MESSAGE_LOG="$(winpath "$2")" SETUP_MESSAGE_ANSWERS=ok,ok,ok timeout 180 "$WINE" Setup.exe >/dev/null 2>&1)
}
# A forced silent installation runs when the product key exists.
"$WINE" reg add "HKLM\\Software\\$id\\Veskar" /f >/dev/null 2>&1

# --- A drive root as install folder: refused by Setup -------------------------------------------
build_kit "$work/dist-root" 'C:\'
: >"$work/root-messages.txt"
install_from "$work/dist-root" "$work/root-messages.txt"
check "a drive root as install folder: Setup says so" grep -q "root of a drive or network share" "$work/root-messages.txt"
check "a drive root as install folder: nothing installed there" [ ! -e "$drive_u/game.exe" -a ! -e "$drive_u/Uninstall.log" ]
rm -f "$drive_u/game.exe" "$drive_u/Uninstall.exe" "$drive_u/UninstallAddon.exe" "$drive_u/Uninstall.log" \
  "$drive_u/UninstallAddon.log"

# --- A log at a drive root: the whole drive would be its scope -----------------------------------
echo precious >"$root_victim_u"
cp "$UNINSTALL" "$drive_u/Uninstall-$id.exe"
printf '%s\r\n' "Root-$id" "F:C:\\$id-root-victim.txt" >"$drive_u/Uninstall-$id.log"
timeout 120 "$WINE" "C:\\Uninstall-$id.exe" /S >/dev/null 2>&1
code=$?
check "a log at a drive root: refused, nothing removed (exit code 3)" [ "$code" -eq 3 ]
check "a log at a drive root: the file it names stays" grep -qx precious "$root_victim_u"

# --- The installation ---------------------------------------------------------------------------
# Keys of other programs, there before the game.
cat >"$work/others.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\$other_vendor]
"Keep"="yes"

[HKEY_LOCAL_MACHINE\\$other_entry]
"UninstallString"="C:\\\\Other\\\\uninst.exe"
"DisplayName"="Other $id"

[HKEY_CLASSES_ROOT\\$other_ext]
@="$other_class"

[HKEY_CLASSES_ROOT\\$other_class]
@="Other document"
REG
"$WINE" regedit /s "$(winpath "$work/others.reg")" >/dev/null 2>&1
check "other programs' keys are there" eval 'key_exists "HKLM\\$other_vendor" && key_exists "HKLM\\$other_entry" && key_exists "HKCR\\$other_class"'

build_kit "$work/dist" "$game_w"
: >"$work/messages.txt"
install_from "$work/dist" "$work/messages.txt"
outer_log="$game_u/Uninstall.log"
inner_log="$game_u/UninstallAddon.log"
check "installed: the game, the add-on and both logs" \
  [ -f "$game_u/bin/data.pak" -a -f "$game_u/addon/addon.pak" -a -f "$outer_log" -a -f "$inner_log" ]
check "installed: the game's uninstall entry lists its log's registry lines" \
  eval '"$WINE" reg query "HKLM\\$uninst_key\\$id" /v InstallLogKeys 2>/dev/null | grep -q "K:Software.$id.Veskar"'

# --- The add-on's log names another program's uninstall entry -----------------------------------
{ printf 'Other-%s\r\n' "$id"; tail -n +2 "$inner_log"; } >"$work/inner.log" && cp "$work/inner.log" "$inner_log"
run_entry "$(uninstall_string "$id-Addon") /S"
check "add-on: its files go" wait_gone "$game_u/addon/addon.pak"
check "add-on log naming another program's entry: that entry stays" key_exists "HKLM\\$other_entry"

# --- A link in place of the game's bin folder, and K:/C: lines naming other programs' keys -------
mkdir -p "$victim_u/maps"
echo victim-data >"$victim_u/data.pak"
echo victim-map >"$victim_u/maps/one.map"
rm -rf "$game_u/bin"
ln -s "$victim_u" "$game_u/bin"
printf '%s\r\n' "K:$other_vendor" "K:$other_entry" "C:$other_class" "C:$other_ext" >>"$outer_log"
run_entry "$(uninstall_string "$id") /S"
code=$?
check "game: the lines through the link are refused (exit code 2)" [ "$code" -eq 2 ]
check "game: its program goes by the self-delete" wait_gone "$game_u/Uninstall.exe"
check "link in the install folder: the victim's files stay" \
  eval 'grep -qx victim-data "$victim_u/data.pak" && grep -qx victim-map "$victim_u/maps/one.map"'
check "crafted K: line: another vendor's key stays" key_exists "HKLM\\$other_vendor"
check "crafted K: line: another program's uninstall entry stays" key_exists "HKLM\\$other_entry"
check "crafted C: lines: another program's class and extension keys stay" \
  eval 'key_exists "HKCR\\$other_class" && key_exists "HKCR\\$other_ext"'
check "game: its own files go" [ ! -e "$game_u/game.exe" ]
check "game: its own keys and uninstall entry go" \
  eval 'key_gone "HKLM\\Software\\$id\\Veskar\\Settings" && key_gone "HKLM\\$uninst_key\\$id" && key_gone "HKCR\\$id.Save"'

"$WINE" reg delete "HKLM\\$other_vendor" /f >/dev/null 2>&1
"$WINE" reg delete "HKLM\\Software\\Other-$id" /f >/dev/null 2>&1
"$WINE" reg delete "HKLM\\$other_entry" /f >/dev/null 2>&1
"$WINE" reg delete "HKLM\\$uninst_key\\$id-Addon" /f >/dev/null 2>&1
"$WINE" reg delete "HKCR\\$other_class" /f >/dev/null 2>&1
"$WINE" reg delete "HKCR\\$other_ext" /f >/dev/null 2>&1
finish
