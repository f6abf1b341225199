#!/usr/bin/env bash
# Whole silent installs under wine64 of distributions made by `setupkit build`: every
# kind of source, folder items, appended volumes, two discs, and failures that must end
# with a rollback leaving nothing behind. (The installer host here has the engine alone,
# without the system integration: no keys or links are written.)
set -u
source "$(dirname "$0")/lib/e2e.sh"

SETUPKIT=$ROOT/out/host/setupkit
HOST_EXE=$ROOT/out/win64/test-programs/engine_setup_host.exe
require_files "$SETUPKIT" "$HOST_EXE"
e2e_own_prefix install-e2e
work=$(mktemp -d)
tag=E2E$$
drive_c=$WINEPREFIX/drive_c
install_rel=QuellonInstall$tag
install=$drive_c/$install_rel
cleanup() {
  [ -e "$install" ] && chattr -R -i "$install" 2>/dev/null
  rm -rf "$work" "$install"
  rm -f "$WINEPREFIX/dosdevices/m:" "$WINEPREFIX/dosdevices/n:"
  "$WINE" reg delete "HKLM\\Software\\Quellon$tag" /f >/dev/null 2>&1
  e2e_cleanup_prefix
}
trap cleanup EXIT

# opened_times FOLDER NAME ACCESS — how often the last run opened FOLDER\NAME with ACCESS
# (GENERIC_READ, GENERIC_WRITE), from a run with WINEDEBUG=trace+file.
opened_times() {
  grep -cF -- "\\\\$1\\\\$2\" $3 " "$work/wine.err"
}

# A kit: setup.dat lines on stdin, kit.txt as $2.
make_kit() {
  local kit=$1 description=$2
  mkdir -p "$kit/game" "$kit/data" "$kit/res" "$kit/maps/deep"
  head -c 700000 /dev/urandom > "$kit/game/plain.bin"
  printf 'packed loose text\n%.0s' $(seq 1 2000) > "$work/packed.txt"
  gzip -c "$work/packed.txt" > "$kit/game/packed.dat"
  head -c 300000 /dev/urandom > "$kit/data/vol.bin"
  printf 'volume gz text\n%.0s' $(seq 1 500) > "$work/text.txt"
  gzip -c "$work/text.txt" > "$kit/data/text.txt.gz"
  echo "resource text" > "$kit/res/one.txt"
  echo "map one" > "$kit/maps/one.map"
  echo "map two" | gzip -c > "$kit/maps/deep/two.map.gz"
  crlf > "$kit/setup.dat"
  cat > "$kit/setup.csv" <<'EOF'
LANGUAGE,English
SETUP_STR_APP_NAME,E2E Setup
SETUP_STR_ERR_FILE_CRC,CRC %1
SETUP_STR_BIN_FILE_NOT_FOUND,BIN MISSING
SETUP_STR_ERR_CREATE_FILE,CREATE %1
SETUP_STR_ERR_FILE_READ,READ %1
SETUP_STR_ERR_FILE_NOT_FOUND,NOTFOUND %1
SETUP_STR_RESULT_ERROR,RESULT ERROR
SETUP_STR_RESULT_OK,RESULT OK
EOF
  printf '%s\n' "$description" > "$kit/kit.txt"
}

script_head() {
  cat <<EOF
R:Software\\Quellon$tag
U:D:Uninstall.exe:Quellon$tag:Quellon E2E
A:Quellon $tag
I:N:C:\\$install_rel
L:1000000
Q:forceinstall:silent
Q:showresultok:no
EOF
}

all_sources() {
  script_head
  cat <<'EOF'
F:game\plain.bin:plain.bin
F:game\packed.dat:packed.txt
F:data\vol.bin:vol.bin
F:data\text.txt.gz:text.txt
F:res\one.txt:one.txt
D:maps:levels
EOF
}

KIT_ALL="setup $HOST_EXE
loose game maps
volume 1 data
resource res
crc"

# Runs the distribution's Setup.exe from its folder; the transcript goes to $work/messages.
run_setup() {
  local dist=$1; shift
  rm -f "$work/messages"
  "$WINE" reg add "HKLM\\Software\\Quellon$tag" /f >/dev/null 2>&1
  (cd "$dist" && SETUP_MESSAGE_LOG="$work/messages" timeout 300 "$WINE" Setup.exe "$@" >/dev/null 2>"$work/wine.err")
  touch "$work/messages"
}

installed_all() {
  cmp -s "$install/plain.bin" "$kit/game/plain.bin" && cmp -s "$install/packed.txt" "$work/packed.txt" &&
    cmp -s "$install/vol.bin" "$kit/data/vol.bin" && cmp -s "$install/text.txt" "$work/text.txt" &&
    grep -q "resource text" "$install/one.txt" && grep -q "map one" "$install/levels/one.map" &&
    grep -q "map two" "$install/levels/deep/two.map"
}

# --- all sources from volume files -----------------------------------------------------
kit=$work/kit
all_sources | make_kit "$kit" "$KIT_ALL"
"$SETUPKIT" build "$kit" -o "$work/dist" > /dev/null
check "build writes Setup.exe, setup01.bin and the loose files" \
  eval '[ -f "$work/dist/Setup.exe" ] && [ -f "$work/dist/setup01.bin" ] && [ -f "$work/dist/game/plain.bin" ]'
run_setup "$work/dist"
check "loose, gzip, volume, gz entry, resource and folder items installed" installed_all
check "the install log lists the files, folders and itself" \
  eval 'grep -q "^F:C:.*plain.bin" "$install/Uninstall.log" && grep -q "^D:C:.*levels" "$install/Uninstall.log" && grep -q "Uninstall.log" "$install/Uninstall.log" && head -1 "$install/Uninstall.log" | grep -q "^Quellon$tag"$'"'"'\r'"'"
check "no message on success" eval '[ ! -s "$work/messages" ]'
rm -rf "$install"

# --- single-file installer ------------------------------------------------------------
"$SETUPKIT" build "$kit" -o "$work/single" > /dev/null 2>&1 || true
rm -rf "$work/single"
sed -i 's/^crc$/crc\nappend/' "$kit/kit.txt"
"$SETUPKIT" build "$kit" -o "$work/single" > /dev/null
check "appended volumes leave no volume file" eval '[ ! -f "$work/single/setup01.bin" ] && tail -c 17 "$work/single/Setup.exe" | head -c 4 | grep -q BANK'
run_setup "$work/single"
check "single-file installer installs everything" installed_all
rm -rf "$install"

# --- checksum mismatch on a loose file ------------------------------------------------
# wine's file trace shows every open the engine makes: ten reads of the source, ten
# rewrites of the destination.
printf 'X' | dd of="$work/dist/game/plain.bin" bs=1 seek=100 conv=notrunc 2>/dev/null
WINEDEBUG=-all,trace+file run_setup "$work/dist"
check "damaged loose file: CRC message with the destination path" eval 'grep -q "text=CRC C:\\\\\\\\$install_rel\\\\\\\\plain.bin" "$work/messages"'
check "damaged loose file: copied ten times before giving up" \
  eval '[ "$(opened_times game plain.bin GENERIC_READ)" = 10 ] && [ "$(opened_times $install_rel plain.bin GENERIC_WRITE)" = 10 ]'
check "damaged loose file: ERROR result shown" eval 'grep -q "text=RESULT ERROR" "$work/messages"'
check "damaged loose file: rollback leaves nothing" eval '[ ! -e "$install" ]'
cp "$kit/game/plain.bin" "$work/dist/game/plain.bin"

# --- missing volume ---------------------------------------------------------------------
mv "$work/dist/setup01.bin" "$work/setup01.bin.away"
run_setup "$work/dist"
check "missing volume: BIN_FILE_NOT_FOUND message" eval 'grep -q "text=BIN MISSING" "$work/messages"'
check "missing volume: rollback leaves nothing" eval '[ ! -e "$install" ]'
mv "$work/setup01.bin.away" "$work/dist/setup01.bin"

# --- read-only destination of a volume entry --------------------------------------------
# Root, whom the tests run as, is stopped neither by the read-only attribute nor by file
# permissions, but by the immutable flag (no write, truncate or delete); anyone else by the
# read-only attribute. The file belongs to the user: the failed installation must leave it
# as it was.
mkdir -p "$install"
echo old > "$install/vol.bin"
chattr +i "$install/vol.bin" 2>/dev/null || "$WINE" cmd /c attrib +r "C:\\$install_rel\\vol.bin" >/dev/null 2>&1
if ! (echo probe > "$install/vol.bin") 2>/dev/null; then
  run_setup "$work/dist"
  check "read-only volume destination: CREATE_FILE message with its path" \
    eval 'grep -q "text=CREATE C:\\\\\\\\$install_rel\\\\\\\\vol.bin" "$work/messages" && grep -q "text=RESULT ERROR" "$work/messages"'
  check "read-only volume destination: rollback leaves only the user's file, unchanged" \
    eval '[ "$(ls -A "$install")" = vol.bin ] && [ "$(cat "$install/vol.bin")" = old ]'
else
  check "the volume destination could be made unwritable" false
fi
chattr -i "$install/vol.bin" 2>/dev/null
rm -rf "$install"

# --- two discs ----------------------------------------------------------------------------
disc1=$work/disc1; disc2=$work/disc2
mkdir -p "$disc1/files" "$disc2/files"
echo VESKAR_1 > "$disc1/.windows-label"; echo VESKAR_2 > "$disc2/.windows-label"
touch "$disc1/disc1.id" "$disc2/disc2.id"
echo "first disc" > "$disc1/files/a.txt"; echo "second disc" > "$disc2/files/b.txt"
mkdir -p "$disc2/files/more"; echo "folder on disc two" > "$disc2/files/more/c.txt"
mkdir -p "$work/dkit"
{ script_head; cat <<'EOF'
C:VESKAR_1:disc1.id:files\
F:a.txt:a.txt
C:veskar_2:disc2.id:files\
F:b.txt:b.txt
D:more:more
EOF
} | crlf > "$work/dkit/setup.dat"
cp "$kit/setup.csv" "$work/dkit/"
printf 'setup %s\n' "$HOST_EXE" > "$work/dkit/kit.txt"
"$SETUPKIT" build "$work/dkit" -o "$work/ddist" > /dev/null
ln -sfn "$disc1" "$WINEPREFIX/dosdevices/m:"; ln -sfn "$disc2" "$WINEPREFIX/dosdevices/n:"
# A running wine server keeps the drive list it had: let it start afresh.
"${WINE%/*}/wineserver" -k >/dev/null 2>&1 || wineserver -k >/dev/null 2>&1
run_setup "$work/ddist"
check "two discs: files of both discs and a folder item from the second installed" \
  eval 'grep -q "first disc" "$install/a.txt" && grep -q "second disc" "$install/b.txt" && grep -q "folder on disc two" "$install/more/c.txt"'
rm -rf "$install"
rm -f "$WINEPREFIX/dosdevices/n:"
"${WINE%/*}/wineserver" -k >/dev/null 2>&1 || wineserver -k >/dev/null 2>&1
run_setup "$work/ddist"
check "second disc absent: ERROR and the first disc's file rolled back" \
  eval 'grep -q "text=RESULT ERROR" "$work/messages" && [ ! -e "$install" ]'

# --- builder errors leave no output ------------------------------------------------------
echo "volume 200 data" >> "$kit/kit.txt"
"$SETUPKIT" build "$kit" -o "$work/broken" 2> "$work/err" >/dev/null
check "a bad kit description names the file and line, writes nothing" \
  eval 'grep -q "kit.txt: line .*volume" "$work/err" && [ ! -e "$work/broken" ] && [ ! -e "$work/broken.partial" ]'

finish
