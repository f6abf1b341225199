#!/usr/bin/env bash
# The installer's wizard end to end under wine64: the real Setup.exe of small distributions made
# by `setupkit build`, driven from outside the process by demo-driver.exe with window messages.
#   1. a whole install through every page (welcome, information, licence, folder, DirectX,
#      install with its slideshow): the files, the result dialog, the registry values and the
#      install log;
#   2. two discs, the second not in its drive: the insert-disc dialog waits, owned by the wizard
#      (disabled behind it); the wizard's Cancel, pressed as a tool does, asks its question and
#      No leaves the dialog waiting, without a second dialog; the dialog closes by itself once
#      the disc is in, and the installation ends with every file of both discs;
#   3. the same with Cancel pressed in the insert-disc dialog: ERROR, and the rollback leaves
#      nothing the installation created (files, folders, registry keys);
#   4. the same with the wizard's Cancel answered Yes while the dialog waits: the dialog goes,
#      ERROR, and the rollback leaves nothing.
# Windows need a display (scripts/test provides one; run alone, an Xvfb of its own is started).
# Prints "RESULT: N passed, M failed".
set -u
source "$(dirname "$0")/lib/e2e.sh"

SETUPKIT=$ROOT/out/host/setupkit
SETUP=$ROOT/out/win64/Setup.exe
DRIVER=$ROOT/out/win64/demo-driver.exe
require_files "$SETUPKIT" "$SETUP" "$DRIVER"
e2e_own_prefix wizard-e2e

id="WizE2E$$$RANDOM"
work=$(mktemp -d /tmp/wizard-e2e.XXXXXX)
top_w="C:\\$id"
top_u=$WINEPREFIX/drive_c/$id
uninst_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
reg_keys=("HKLM\\Software\\$id" "$uninst_key\\$id" "$uninst_key\\$id-Discs")
labels=("${id^^}_1" "${id^^}_2")  # the discs' volume labels (compared without regard to case)
letters=()
xvfb_pid=

x11_key='HKCU\Software\Wine\X11 Driver'
managed_set=0
managed_before=

cleanup() {
  local k l
  if [ "$managed_set" = 1 ] && [ -n "$managed_before" ]; then
    "$WINE" reg add "$x11_key" /v Managed /d "$managed_before" /f >/dev/null 2>&1
  elif [ "$managed_set" = 1 ]; then
    "$WINE" reg delete "$x11_key" /v Managed /f >/dev/null 2>&1
  fi
  for k in "${reg_keys[@]}"; do "$WINE" reg delete "$k" /f >/dev/null 2>&1; done
  for l in "${letters[@]}"; do rm -f "$WINEPREFIX/dosdevices/$l:"; done
  # The wine server keeps the drives it knew at its start: the next one starts without ours.
  [ ${#letters[@]} -gt 0 ] && "${WINE%/*}/wineserver" -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$top_u" "$work"
  e2e_cleanup_prefix
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  for n in $(shuf -i 100-999 -n 50); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=$n; break; }
  done
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=:$display
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
fi

# Xvfb has no window manager: wine would wait up to 2 s for one each time a window closes
# (the insert-disc dialog would stay a tick longer than on Windows). Restored on exit.
managed_before=$("$WINE" reg query "$x11_key" /v Managed 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
"$WINE" reg add "$x11_key" /v Managed /d N /f >/dev/null 2>&1
managed_set=1

# --- the kits -------------------------------------------------------------------------------------
# An English string table: the texts the wizard and its dialogs show, easy to recognise.
write_table() {
  crlf >"$1/setup.csv" <<'EOF'
LANGUAGE,English
SETUP_STR_APP_NAME,%0 Setup
SETUP_STR_ALREADY_INSTALLED,%0 is already installed. Install again?
SETUP_STR_RESULT_OK,%0 was installed.
SETUP_STR_RESULT_INTERERR,Internal error.
SETUP_STR_RESULT_CANCELUSER,Cancelled by the user.
SETUP_STR_RESULT_ERROR,The installation of %0 failed.
SETUP_STR_ERR_FILE_READ,Cannot read %1.
SETUP_STR_ERR_FILE_NOT_FOUND,Missing %1.
SETUP_STR_ERR_CREATE_FILE,Cannot create %1.
SETUP_STR_CANCEL_SETUP_VERIFY,Stop the installation?
SETUP_STR_NOT_ENOUGH_SPACE,Not enough space.
SETUP_STR_PLEASE_SELECT_DIRECTORY,Choose a folder.
SETUP_STR_DIRECTX_NOT_FOUND,none
SETUP_WIZARD_DIR_SPACE_AVAILABLE,Free: %.1f GB - needed: %.1f GB
SETUP_DIALOG_CANCEL,Cancel
SETUP_WIZARD_WELCOME_MESSAGE,Welcome to %0.
SETUP_WIZARD_ALL_USERS,For every user
SETUP_WIZARD_ALL_USERS_TITLE,%0 - Welcome
SETUP_WIZARD_LICENSE_TITLE,%0 - Licence
SETUP_WIZARD_LICENSE_AGREE,I agree
SETUP_WIZARD_LICENSE_DISAGREE,I do not agree
SETUP_WIZARD_DIR_TITLE,%0 - Folder
SETUP_WIZARD_DIR_MESSAGE,Install into:
SETUP_WIZARD_DIR_CHANGE,Change...
SETUP_WIZARD_DRX_TITLE,%0 - DirectX
SETUP_WIZARD_DRX_MESSAGE1,DirectX check
SETUP_WIZARD_DRX_MESSAGE2,Installed:
SETUP_WIZARD_DRX_DETECT,?
SETUP_WIZARD_DRX_SETUP,Install DirectX
SETUP_WIZARD_STP_TITLE,%0 - Installing
SETUP_WIZARD_STP_MESSAGE,Copying files
SETUP_WIZARD_STP_SOURCE,From:
SETUP_WIZARD_STP_DESTINATION,To:
SETUP_WIZARD_STP_COPY_FROM,-
SETUP_WIZARD_STP_COPY_TO,-
SETUP_RESULTOK_TITLE,%0
SETUP_RESULTOK_MESSAGE,%0 is ready to play.
SETUP_RESULTOK_OK,OK
SETUP_INSERT_CDROM,Please insert the disc
EOF
}

# A small 24-bit picture: bitmap FILE WIDTH HEIGHT
bitmap() {
  python3 - "$@" <<'PY'
import struct, sys
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
row = b"".join(bytes((x * 255 // w, 96, 255 - x * 255 // w)) for x in range(w))
row += b"\0" * ((4 - len(row) % 4) % 4)
data = row * h
header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
open(path, "wb").write(header + info + data)
PY
}

# Kit 1: a volume, loose files, the texts as resources, the pictures in the data bank.
kit=$work/kit
mkdir -p "$kit/game/data/maps" "$kit/data" "$kit/bank/data" "$kit/bank/slides"
head -c 6000000 /dev/urandom >"$kit/game/game.bin"  # a copy long enough for the driver to watch
echo "Read me first." >"$kit/game/readme.txt"
head -c 200000 /dev/urandom >"$kit/game/data/maps/one.map"
echo "second map" >"$kit/game/data/maps/two.map"
printf '\xef\xbb\xbfThe information text.\r\n' >"$kit/data/info"
printf 'The licence text.\r\n' >"$kit/data/license"
bitmap "$kit/bank/data/setupWelcome.bmp" 120 40
bitmap "$kit/bank/setup.bmp" 120 40
bitmap "$kit/bank/slides/one.bmp" 120 20
bitmap "$kit/bank/slides/two.bmp" 120 20
size=$(find "$kit/game" -type f -printf '%s\n' | paste -sd+ | bc)
crlf >"$kit/setup.dat" <<EOF
U:D:Uninstall.exe:$id:Wizard E2E
A:Wizard E2E
R:Software\\$id
I:N:$top_w\\Game
L:$size
Q:welcome:yes
Q:info:yes
Q:license:yes
Q:directx:dialog
Q:openAL:no
Q:registry:Path:string:hklm:Software\\$id\\Settings:%(INSTALL_PATH)
P:slides\\one.bmp:1
P:slides\\two.bmp:1
F:game\\game.bin:game.bin
F:game\\readme.txt:readme.txt
D:game\\data\\:data\\
EOF
write_table "$kit"
printf 'volume 1 game/game.bin game/data\nloose game/readme.txt\nresource data\ndata bank\ncompress\ncrc\n' >"$kit/kit.txt"
"$SETUPKIT" build "$kit" -o "$work/dist" --setup-exe "$SETUP" >"$work/build.txt" 2>&1
check "setupkit builds the wizard kit" test -f "$work/dist/Setup.exe" -a -f "$work/dist/setup01.bin"

# Kit 2: two discs; every file is read from the discs, nothing is placed in the distribution.
dkit=$work/dkit
mkdir -p "$dkit"
disc1=$work/disc1 disc2=$work/disc2 disc2_files=$work/disc2-files
mkdir -p "$disc1/files" "$disc2" "$disc2_files/files/more"
echo "${labels[0]}" >"$disc1/.windows-label"
echo "${labels[1]}" >"$disc2/.windows-label"
touch "$disc1/disc1.id"
head -c 300000 /dev/urandom >"$disc1/files/a.bin"
echo "second disc" >"$disc2_files/files/b.txt"
echo "folder on disc two" >"$disc2_files/files/more/c.txt"
touch "$disc2_files/disc2.id"
crlf >"$dkit/setup.dat" <<EOF
U:D:Uninstall.exe:$id-Discs:Wizard E2E discs
A:Wizard E2E
R:Software\\$id
I:N:$top_w\\Discs
L:300100
Q:welcome:no
Q:harddest:yes
Q:directx:no
Q:openAL:no
Q:registry:Discs:string:hklm:Software\\$id\\Settings:%(INSTALL_PATH)
C:${labels[0]}:disc1.id:files\\
F:a.bin:a.bin
C:${labels[1],,}:disc2.id:files\\
F:b.txt:b.txt
D:more:more
EOF
write_table "$dkit"
echo "# every file comes from the discs" >"$dkit/kit.txt"
"$SETUPKIT" build "$dkit" -o "$work/ddist" --setup-exe "$SETUP" >>"$work/build.txt" 2>&1
check "setupkit builds the two-disc kit" test -f "$work/ddist/Setup.exe"
[ "$failed" -eq 0 ] || { cat "$work/build.txt"; finish; }

# --- running the wizard with the driver ---------------------------------------------------------
# The driver asks for a screenshot before each action and waits until the request is gone; the
# answer here is a note of what the install folder held at that moment.
answer_requests() {
  local name
  while [ ! -e "$work/driver/stop" ]; do
    if [ -f "$work/driver/request.txt" ]; then
      name=$(cat "$work/driver/request.txt")
      find "$top_u" -type f 2>/dev/null | sed "s#^$top_u/##" | sort >"$work/driver/at-${name#*-}.txt"
      rm -f "$work/driver/request.txt"
    fi
    sleep 0.1
  done
}

# start_setup DIST [driver options]: Setup.exe from its folder, the driver beside it.
start_setup() {
  local dist=$1
  shift
  rm -rf "$work/driver"
  mkdir -p "$work/driver"
  "$WINE" "$DRIVER" "$(winpath "$work/driver")" 180 "$@" >"$work/driver/out.txt" 2>&1 &
  driver_pid=$!
  answer_requests &
  answer_pid=$!
  (cd "$dist" && timeout 180 "$WINE" Setup.exe >/dev/null 2>&1) &
  setup_pid=$!
}

# Waits for Setup.exe to end, then stops the driver; the driver's lines go to $work/driver.txt.
end_setup() {
  wait "$setup_pid"
  setup_status=$?
  sleep 1  # the driver's last look
  touch "$work/driver/stop"
  wait "$driver_pid" "$answer_pid" 2>/dev/null
  tr -d '\r' <"$work/driver/out.txt" >"$work/driver.txt"
}

said() { grep -qF -- "$1" "$work/driver.txt"; }

# The driver's lines while Setup.exe runs: the cancel question came, belonged to the wizard and
# was answered No.
question_answered_no() {
  wait_for "$work/driver/out.txt" 'answered No' 20 &&
    grep -A1 -F ': Stop the installation?' "$work/driver/out.txt" | grep -q 'message owner: the wizard'
}

# --- 1. every page --------------------------------------------------------------------------------
game_u=$top_u/Game
start_setup "$work/dist"
end_setup
check "Setup.exe ends with exit code 0" test "$setup_status" -eq 0
check "the driver went through welcome, information, licence, folder, DirectX and install" \
  said "wizard pages seen: welcome, information, licence, directory, directx, install"
check "the pages carry their localized titles" \
  said 'page licence (title "Wizard E2E - Licence")'
check "the folder page proposes the script's folder" said "install folder: $top_w\\Game"
check "the install page shows the slideshow's first picture (from the extracted data bank)" \
  said "slideshow picture 1 at"
check "the result dialog shows its localized message" said "result dialog: Wizard E2E is ready to play."
check "no message box came up" bash -c "! grep -q '^\[driver\] message' '$work/driver.txt'"
check "the volume, folder and loose files are installed" \
  bash -c "cmp -s '$kit/game/game.bin' '$game_u/game.bin' && cmp -s '$kit/game/data/maps/one.map' '$game_u/data/maps/one.map' &&
    grep -q 'second map' '$game_u/data/maps/two.map' && grep -q 'Read me first' '$game_u/readme.txt'"
check "the install log lists the files and the folders" \
  bash -c "grep -q '^F:.*game.bin' '$game_u/Uninstall.log' && grep -q '^F:.*one.map' '$game_u/Uninstall.log' &&
    grep -q '^D:.*maps' '$game_u/Uninstall.log'"
check "the registry value names the install folder" \
  bash -c "'$WINE' reg query 'HKLM\\Software\\$id\\Settings' /v Path 2>/dev/null | tr -d '\r' | grep -qF '$top_w\\Game'"
check "the uninstall entry is written" bash -c "'$WINE' reg query '$uninst_key\\$id' >/dev/null 2>&1"
[ "$failed" -eq 0 ] || cat "$work/driver.txt"
rm -rf "$top_u"
for k in "${reg_keys[@]}"; do "$WINE" reg delete "$k" /f >/dev/null 2>&1; done

# --- the drives -----------------------------------------------------------------------------------
# Two free drive letters: the first disc is in its drive, the second drive is empty. Wine reads
# the drives and their labels only when its server starts, so both drives (with the labels their
# discs carry) exist before Setup.exe runs; the second disc "goes in" when its check file and its
# files appear in the drive, which the presence test notices on its own.
for l in r s t u v w x y; do
  [ -e "$WINEPREFIX/dosdevices/$l:" ] || letters+=("$l")
  [ ${#letters[@]} -eq 2 ] && break
done
ln -sfn "$disc1" "$WINEPREFIX/dosdevices/${letters[0]}:"
ln -sfn "$disc2" "$WINEPREFIX/dosdevices/${letters[1]}:"
"${WINE%/*}/wineserver" -k >/dev/null 2>&1

# --- 2. the second disc arrives while the dialog waits -----------------------------------------
# While it waits the wizard's Cancel is pressed and answered No: the install page's tick that is
# waiting for the disc stays the only one (no second dialog, no next file taken).
discs_u=$top_u/Discs
start_setup "$work/ddist" --cancel-wizard-at-disc=no
if wait_for "$work/driver/out.txt" "insert-disc dialog: " 90; then
  check "the insert-disc dialog names the second disc" \
    grep -qF "insert-disc dialog: Please insert the disc \"${labels[1],,}\"." "$work/driver/out.txt"
  check "the insert-disc dialog belongs to the wizard, which is disabled behind it" \
    wait_for "$work/driver/out.txt" "insert-disc dialog owner: the wizard, disabled behind it" 10
  # (the note is written when the driver's screenshot request for the dialog is answered)
  check "the first disc's file was copied before the dialog opened" \
    wait_for "$work/driver/at-insert-disc.txt" "^Discs/a.bin$" 30
  check "the wizard's Cancel asks its question, which the wizard owns, and gets No" question_answered_no
  sleep 3  # at least one presence test without the disc, and many ticks of the install page
  check "the dialog stays while the disc is absent" bash -c "! grep -q 'dialog closed' '$work/driver/out.txt'"
  check "after No no second insert-disc dialog opened" \
    test "$(grep -c 'insert-disc dialog: Please' "$work/driver/out.txt")" -eq 1
  cp -r "$disc2_files/files" "$disc2/"
  mv "$disc2_files/disc2.id" "$disc2/"
  inserted=$(date +%s%N)
  wait_for "$work/driver/out.txt" "insert-disc dialog closed" 15
  check "the dialog closes by itself once the disc is in" test $? -eq 0
  echo "     (closed $((($(date +%s%N) - inserted) / 1000000)) ms after the disc went in)"
else
  check "the insert-disc dialog opens for the absent second disc" false
fi
end_setup
check "Setup.exe ends with exit code 0 after the disc change" test "$setup_status" -eq 0
check "files of both discs and the second disc's folder are installed" \
  bash -c "cmp -s '$disc1/files/a.bin' '$discs_u/a.bin' && grep -q 'second disc' '$discs_u/b.txt' &&
    grep -q 'folder on disc two' '$discs_u/more/c.txt'"
check "the result dialog ends the two-disc install" said "result dialog: Wizard E2E is ready to play."
check "the question was the only message" test "$(grep -c '^\[driver\] message "' "$work/driver.txt")" -eq 1
check "the install log of the two-disc install lists both discs' files" \
  bash -c "grep -q '^F:.*a.bin' '$discs_u/Uninstall.log' && grep -q '^F:.*c.txt' '$discs_u/Uninstall.log'"
[ "$failed" -eq 0 ] || cat "$work/driver.txt"

# --- 3. Cancel in the insert-disc dialog ----------------------------------------------------------
rm -rf "$top_u" "$disc2/files" "$disc2/disc2.id"
for k in "${reg_keys[@]}"; do "$WINE" reg delete "$k" /f >/dev/null 2>&1; done
start_setup "$work/ddist" --cancel-disc
end_setup
check "the driver cancelled the insert-disc dialog" said "insert-disc dialog: Cancel"
check "the first disc's file was there when the dialog asked" grep -qx "Discs/a.bin" "$work/driver/at-insert-disc.txt"
check "the installation ends with the ERROR message" said ": The installation of Wizard E2E failed."
check "no result dialog after the cancel" bash -c "! grep -q 'result dialog' '$work/driver.txt'"
check "the rollback removed the installed file and the folders it made" test ! -e "$top_u"
check "no registry key of the installation is left" \
  bash -c "! '$WINE' reg query 'HKLM\\Software\\$id' >/dev/null 2>&1 && ! '$WINE' reg query '$uninst_key\\$id-Discs' >/dev/null 2>&1"
[ "$failed" -eq 0 ] || cat "$work/driver.txt"

# --- 4. the wizard's Cancel answered Yes while the dialog waits -----------------------------------
rm -rf "$top_u"
for k in "${reg_keys[@]}"; do "$WINE" reg delete "$k" /f >/dev/null 2>&1; done
start_setup "$work/ddist" --cancel-wizard-at-disc=yes
end_setup
check "the wizard's Cancel was answered Yes while the disc was due" \
  bash -c "grep -q 'wizard: Cancel while the insert-disc dialog waits' '$work/driver.txt' && grep -q 'answered Yes' '$work/driver.txt'"
check "the insert-disc dialog went with the Yes" said "insert-disc dialog closed"
check "Yes ends the installation with the ERROR message" said ": The installation of Wizard E2E failed."
check "no result dialog after Yes" bash -c "! grep -q 'result dialog' '$work/driver.txt'"
check "the rollback after Yes leaves no file or folder" test ! -e "$top_u"
check "no registry key is left after Yes" \
  bash -c "! '$WINE' reg query 'HKLM\\Software\\$id' >/dev/null 2>&1 && ! '$WINE' reg query '$uninst_key\\$id-Discs' >/dev/null 2>&1"
[ "$failed" -eq 0 ] || cat "$work/driver.txt"

finish
