#!/usr/bin/env bash
# Setup.exe's temp folder against what another program of the user could have prepared. Older
# installers unpacked into "%TEMP%\<product> - Installer" and used whatever was already there
# before the medium's copy. Planted there and in %TEMP% itself: a DirectX setup library and an
# OpenAL installer that only record that they ran (planted-marker.dll / .exe), a loose source
# and a checksum list; and, in the old folder and in every folder the run makes, a link named
# "cache" to a victim folder (a Unix symbolic link inside the prefix stands for a junction). A
# silent installation with DirectX and OpenAL must use only the kit's files and leave the victim
# alone. Then a kit with DirectX and OpenAL in its embedded banks, under a product name and a
# temp folder outside ASCII; and the delete's own test on a tree with links.
# Prints "RESULT: N passed, M failed".
set -u
source "$(dirname "$0")/lib/e2e.sh"

SETUPKIT=$ROOT/out/host/setupkit
SETUP=$ROOT/out/win64/Setup.exe
STANDINS=$ROOT/out/win64/standins
MARKER_DLL=$ROOT/out/win64/test-programs/planted-marker.dll
MARKER_EXE=$ROOT/out/win64/test-programs/planted-marker.exe
FILES_TEST=$ROOT/out/win64/tests/setup_files_test.exe
require_files "$SETUPKIT" "$SETUP" "$STANDINS/dsetup.dll" "$STANDINS/OpenALwEAX.exe" "$MARKER_DLL" "$MARKER_EXE" \
  "$FILES_TEST"
e2e_own_prefix temp-e2e
e2e_workdir temp-e2e
work=$E2E_WORK
# Wine reads the names outside ASCII below as UTF-8 only under a UTF-8 locale.
export LC_ALL=C.UTF-8

tag=SecTemp$$
product="SecRev $tag"
install_rel=$tag
install_u=$WINEPREFIX/drive_c/$install_rel
victim_u=$WINEPREFIX/drive_c/VictimData$tag
temp_u=$(unixpath "$("$WINE" cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')")
old_u="$temp_u/$product - Installer"  # the fixed name older installers used
export PLANTED_MARKER_LOG STANDIN_DSETUP_LOG STANDIN_OPENAL_LOG
PLANTED_MARKER_LOG=$(winpath "$work/planted.txt")
STANDIN_DSETUP_LOG=$(winpath "$work/dsetup.txt")
STANDIN_OPENAL_LOG=$(winpath "$work/openal.txt")

# --- The kit: a loose source, a volume entry, DirectX and OpenAL ------------------------------
kit=$work/kit
mkdir -p "$kit/game" "$kit/DirectX" "$kit/bank" "$kit/redist"
echo "port=2302 from the kit" >"$kit/game/server.cfg"
echo "volume data" >"$kit/game/data.txt"
for folder in "$kit" "$kit/bank"; do cp "$STANDINS/OpenALwEAX.exe" "$folder/"; done
for folder in "$kit/DirectX" "$kit/redist"; do cp "$STANDINS/dsetup.dll" "$folder/"; done
crlf >"$kit/setup.csv" <<'EOF'
LANGUAGE,English
SETUP_STR_APP_NAME,%0 Setup
SETUP_STR_ERR_FILE_CRC,CRC %1
SETUP_STR_ERR_FILE_NOT_FOUND,NOTFOUND %1
SETUP_STR_OPEN_AL_ERROR_PATH,NO OPENAL
SETUP_STR_RESULT_DIRECTX_ERROR,DIRECTX ERROR
SETUP_STR_RESULT_ERROR,RESULT ERROR
EOF
# build_kit PRODUCT PREREQUISITES — into $work/dist, DirectX and OpenAL on the medium beside
# Setup.exe ("medium") or in the embedded banks with the checksum list ("banks"). The script is
# read in the ANSI code page (1252 here).
build_kit() {
  printf '%s\r\n' "A:$1" "R:Software\\$tag" "I:N:C:\\$install_rel" "L:100000" "Q:forceinstall:silent" \
    "Q:showresultok:no" "Q:directx:silent" "Q:openAL:silent" "F:game\\server.cfg:server.cfg" \
    "F:game\\data.txt:data.txt" | iconv -f UTF-8 -t CP1252 >"$kit/setup.dat"
  printf '%s\n' "setup $SETUP" "loose game/server.cfg" "volume 1 game/data.txt" >"$kit/kit.txt"
  case $2 in
    medium) printf '%s\n' "loose DirectX OpenALwEAX.exe" >>"$kit/kit.txt" ;;
    banks) printf '%s\n' "data bank" "directx redist" "crc" >>"$kit/kit.txt" ;;
  esac
  rm -rf "$work/dist"
  "$SETUPKIT" build "$kit" -o "$work/dist" >"$work/build.txt" 2>&1
}

run_setup() {  # the transcript goes to $work/messages
  rm -f "$work/messages"
  "$WINE" reg add "HKLM\\Software\\$tag" /f >/dev/null 2>&1
  (cd "$work/dist" && SETUP_MESSAGE_LOG="$work/messages" timeout 300 "$WINE" Setup.exe >/dev/null 2>&1)
  touch "$work/messages"
}
after_run() {  # what failed is shown; the installation and the records go
  [ "$failed" -eq 0 ] || cat "$work/messages" "$work/planted.txt" "$work/dsetup.txt" "$work/openal.txt" 2>/dev/null
  rm -rf "$install_u" "$work/dsetup.txt" "$work/openal.txt" "$work/planted.txt"
  "$WINE" reg delete "HKLM\\Software\\$tag" /f >/dev/null 2>&1
}
every_line() {  # every_line FILE REGEX — FILE has lines, and each matches
  [ -s "$1" ] && ! tr -d '\r' <"$1" | grep -qv -- "$2"
}

# --- What an attacker prepares --------------------------------------------------------------
mkdir -p "$victim_u"
echo "mine" >"$victim_u/diary.txt"
for folder in "$old_u" "$temp_u"; do
  mkdir -p "$folder/DirectX" "$folder/game"
  cp "$MARKER_DLL" "$folder/DirectX/dsetup.dll"
  cp "$MARKER_EXE" "$folder/OpenALwEAX.exe"
  echo "port=6666 planted" >"$folder/game/server.cfg"
done
ln -sfn "$victim_u" "$old_u/cache"
# The folders the installer makes are those that were not there before (other tests of a shared
# prefix may have left some).
ls -d "$temp_u"/Setup-* >"$work/before.txt" 2>/dev/null
new_folders() { ls -d "$temp_u"/Setup-* 2>/dev/null | grep -vxF -f "$work/before.txt"; }
# While the installer runs, a link named "cache" goes into every folder it makes in %TEMP% (on
# Windows its access list keeps others out; wine does not enforce access lists).
(while [ ! -f "$work/stop" ]; do
  new_folders | while read -r folder; do
    [ -L "$folder/cache" ] || ln -sfn "$victim_u" "$folder/cache"
  done
  sleep 0.05
done) &
e2e_pids+=($!)

build_kit "$product" medium
check "setupkit builds the distribution" [ -f "$work/dist/Setup.exe" -a -f "$work/dist/DirectX/dsetup.dll" ]
run_setup
touch "$work/stop"
check "no planted DLL or program ran" [ ! -s "$work/planted.txt" ]
check "the medium's DirectX library ran" every_line "$work/dsetup.txt" '\\dist\\DirectX\\dsetup\.dll$'
check "the medium's OpenAL installer ran" every_line "$work/openal.txt" '\\dist\\OpenALwEAX\.exe|/s /r$'
check "the kit's loose source was installed, not the planted one" grep -qx "port=2302 from the kit" "$install_u/server.cfg"
check "installed without a message" eval '[ ! -s "$work/messages" ] && grep -qx "volume data" "$install_u/data.txt"'
check "the victim folder behind the links named cache survives" grep -qx mine "$victim_u/diary.txt"
# Wine cannot remove a link itself (it follows it): the planted one may stay, nothing else.
check "the run's temp folder is removed (but for a planted link)" \
  eval '[ -z "$(new_folders | while read -r f; do find "$f" -mindepth 1 ! -name cache; done)" ]'
after_run

# A checksum list that would fail every file, in the old folder and in %TEMP% (on its own: a
# failed check ends the installation before anything else could show).
for folder in "$old_u" "$temp_u"; do
  mkdir -p "$folder"
  printf 'game\\server.cfg 12345678\r\ngame\\data.txt 12345678\r\n' >"$folder/setup.crc"
done
run_setup
check "the planted checksum list was not read: installed without a message" \
  eval '[ ! -s "$work/messages" ] && grep -qx "port=2302 from the kit" "$install_u/server.cfg"'
after_run

# --- The embedded banks, a product name and a temp folder outside ASCII -----------------------
# The folder's name lies outside the ANSI code page: only wide paths reach it.
wide_w='C:\tmp\Тест 日本'
wide_u="$WINEPREFIX/drive_c/tmp/Тест 日本"
mkdir -p "$wide_u"
set_temp() {  # set_temp TYPE VALUE — the user's TEMP and TMP; the wine server starts afresh
  local name
  for name in TEMP TMP; do "$WINE" reg add 'HKCU\Environment' /v $name /t "$1" /d "$2" /f >/dev/null 2>&1; done
  "${WINE%/*}/wineserver" -k >/dev/null 2>&1
}
# "    TEMP    REG_EXPAND_SZ    %USERPROFILE%\Temp": kept to be put back for the scripts after this one.
read -r _ temp_type temp_value < <("$WINE" reg query 'HKCU\Environment' /v TEMP 2>/dev/null | tr -d '\r' | grep TEMP)
set_temp REG_SZ "$wide_w"
build_kit "Spiel Ærø $tag" banks
run_setup
# The stand-ins record their own path through the ANSI calls: the folder's name comes out as '?'s.
check "banks, names outside ASCII: DirectX ran from what the run unpacked in the temp folder" \
  every_line "$work/dsetup.txt" '|C:\\tmp\\[^\\]*\\Setup-[0-9a-f]\{16\}\\DirectX\\dsetup\.dll$'
check "banks, names outside ASCII: OpenAL ran from what the run unpacked in the temp folder" \
  every_line "$work/openal.txt" '^C:\\tmp\\[^\\]*\\Setup-[0-9a-f]\{16\}\\OpenALwEAX\.exe|/s /r$'
check "banks, names outside ASCII: installed without a message" \
  eval '[ ! -s "$work/messages" ] && grep -qx "port=2302 from the kit" "$install_u/server.cfg"'
check "banks, names outside ASCII: nothing left in the temp folder" eval '[ -z "$(ls -A "$wide_u")" ]'
after_run
# The checksum list comes from the data bank unpacked there: a damaged loose file is caught (the
# error message). Its text is not checked: the string table still goes through a temporary file
# with an 8-bit name, which such a temp folder defeats.
printf 'damage' >>"$work/dist/game/server.cfg"
run_setup
check "banks, names outside ASCII: the kit's checksum list catches a damaged file" \
  grep -qx "flags=0x10" "$work/messages"
after_run
set_temp "$temp_type" "$temp_value"
new_folders | while read -r f; do rm -rf "$f"; done
rm -rf "$WINEPREFIX/drive_c/tmp/Тест 日本" "$old_u" "$temp_u/DirectX" "$temp_u/game" "$temp_u/OpenALwEAX.exe" \
  "$temp_u/setup.crc" "$victim_u"

# --- The delete itself on a tree with links ---------------------------------------------------
links=$WINEPREFIX/drive_c/links$tag
mkdir -p "$links/victim" "$links/tree/sub"
printf mine >"$links/victim/diary.txt"
printf ours >"$links/tree/sub/plain.txt"
ln -s "$links/victim" "$links/tree/keep-out"
ln -s "$links/victim/diary.txt" "$links/tree/note.txt"
ln -s "../../victim" "$links/tree/sub/inner"
SETUP_FILES_LINK_TREE="C:\\links$tag" "$WINE" "$FILES_TEST" --gtest_filter=SafeDelete.LinksAreNeverFollowed \
  >"$work/files_test.txt" 2>&1
check "the delete's test on a tree with links passes" grep -q "^\[  PASSED  \] 1 test" "$work/files_test.txt"
check "the tree's own file went, the victim behind its links stayed" \
  eval '[ ! -e "$links/tree/sub/plain.txt" ] && grep -qx mine "$links/victim/diary.txt"'
[ "$failed" -eq 0 ] || cat "$work/files_test.txt"
rm -rf "$links"
finish
