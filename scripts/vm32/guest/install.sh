#!/bin/bash
# In the 32-bit guest: the win32 Setup.exe and Uninstall.exe on the sample game's distributions
# (volumes, gzip and LZ entries, the embedded bank, the checksum list, registry values,
# shortcuts, file types, install logs), staged by stage.sh:
#   dist-silent   forced silent over an existing product key: the files, keys, shortcuts and
#                 install log compared with the kit; then Uninstall.exe /S from the uninstall
#                 entry, after which the prefix is as it was before the installation;
#   dist-damaged  the silent kit with a damaged loose file: the checksum error and a rollback
#                 that leaves the prefix as it was;
#   dist-wizard   unattended (/VERYSILENT /DIR /LOG) with files planted in the temp folders
#                 installers used to share, then uninstalled; and
#                 the wizard, driven page by page by demo-driver.exe with a screenshot of each
#                 page (/share/results/screens/NAME.xwd), and the same comparison. It is not
#                 uninstalled: the guest's disk is thrown away.
# Every wine start costs seconds under emulation, and each reg.exe is one: the registry is read
# from the prefix's own files (system.reg, user.reg) once the wine server has written them at
# its end, and the product key a reinstall needs is written there too, while no server runs.
# Prints "RESULT: N passed, M failed". Runs on the machine outside under wine64 as well, on
# distributions made with the win64 programs, to try changes quickly: ROOT (the staged folder),
# WINE, WINEPREFIX, DISPLAY and RESULTS (default /share/results) set.
set -u
source "$ROOT/lib/e2e.sh"
BIN=$ROOT/bin
require_files "$ROOT/dist-wizard/Setup.exe" "$ROOT/dist-silent/Setup.exe" "$ROOT/dist-damaged/Setup.exe" \
  "$ROOT/expected-files.sha256" "$BIN/demo-driver.exe"
work=$(mktemp -d /tmp/install-vm32.XXXXXX)
trap 'rm -rf "$work"' EXIT
results=${RESULTS:-/share/results}
shots=$results/screens
mkdir -p "$shots" "$work/handshake"
say() { echo "--- $* ($(date +%T))"; }
part_start=$SECONDS

drive_c=$WINEPREFIX/drive_c
game_w='C:\Program Files\Quellon\Lantern Keep'
game_u="$drive_c/Program Files/Quellon/Lantern Keep"
product='Software\Quellon\Lantern Keep'
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\LanternKeep'
# The keys the kit writes, under HKLM (system.reg) and HKCU (user.reg); the file types go to
# HKCR, which is HKLM\Software\Classes overlaid by its HKCU twin.
key_prefixes=('Software\Quellon' "$uninstall_key" 'Software\Classes\.lksave' 'Software\Classes\.lkmap'
  'Software\Classes\LanternKeep.')

# --- the registry in the prefix's files --------------------------------------------------------
# The files write a key with its backslashes doubled: "[Software\\Quellon] 1700000000".
key_in_file() { printf '%s' "${1//\\/\\\\}"; }
as_pattern() { sed 's/[][\.*^$/]/\\&/g'; }
# The wine server writes the registry when it ends: a few seconds after the last program.
registry_flushed() {
  timeout 120 "${WINE%/*}/wineserver" -w ||
    echo "  the wine server did not end within 120 s: what follows may read an old registry"
}
# The sections of the kit's keys in both files, each header marked HKLM\ or HKCU\, without time
# stamps and blank lines.
registry_of_kit() {
  local hive args=() k
  for k in "${key_prefixes[@]}"; do args+=(-e "/^\[$(key_in_file "$k" | as_pattern)/I,/^\$/p"); done
  for hive in HKLM:system HKCU:user; do
    sed -n "${args[@]}" "$WINEPREFIX/${hive#*:}.reg" |
      sed -e "s/^\[/[${hive%:*}\\\\\\\\/" -e 's/^\(\[.*\]\) [0-9]*$/\1/' -e '/^#time=/d' -e '/^$/d'
  done
}
# value_of SNAPSHOT 'HKLM\Some\Key' NAME ('@' for the default value): the data of a string value.
value_of() {
  local name=\"$3\"
  [ "$3" = @ ] && name=@
  sed -n "/^\[$(key_in_file "$2" | as_pattern)\]\$/I,/^\[/p" "$1.reg" |
    sed -n "s/^$(printf '%s' "$name" | as_pattern)=\(str([0-9]):\)\?\"\(.*\)\"\$/\2/p" | sed 's/\\"/"/g; s/\\\\/\\/g'
}
# A file type's value: HKCU's classes first, then HKLM's.
class_value() {  # SNAPSHOT KEY NAME
  local v
  v=$(value_of "$1" "HKCU\\Software\\Classes\\$2" "$3")
  [ -n "$v" ] || v=$(value_of "$1" "HKLM\\Software\\Classes\\$2" "$3")
  printf '%s\n' "$v"
}
# One of the user's shell folders (written by wineboot) as a Unix path: shell_folder Programs
shell_folder() {
  local w
  w=$(sed -n '/^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders\]/,/^$/p' \
    "$WINEPREFIX/user.reg" | sed -n "s/^\"$1\"=\"\(.*\)\"\$/\1/p" | sed 's/\\\\/\//g')
  [ -n "$w" ] && echo "$drive_c/${w#[Cc]:/}"
}
# A product key that exists before the installation (the reinstall the forced silent mode is
# for), written into system.reg while no wine server runs (the server writes a key without
# values only when it has no sub-keys, so the vendor key above it needs no line); and taken out
# the same way, with everything under the vendor key, once nothing else is left there.
add_product_key() {
  printf '\n[%s] 0\n' "$(key_in_file "$product")" >>"$WINEPREFIX/system.reg"
}
remove_product_key() {
  sed -i "/^\[$(key_in_file 'Software\Quellon' | as_pattern)[]\\\\]/I,/^\$/d" "$WINEPREFIX/system.reg"
}

# The prefix as far as the kit touches it: files under Program Files, the start menu and the
# desktop, and the kit's keys with their values (also in SNAPSHOT.reg). No wine server may run.
snapshot() {  # SNAPSHOT
  registry_of_kit >"$1.reg"
  {
    # (the desktop may be a link to the home folder, which holds the prefix: only its top)
    { find "$drive_c/Program Files" "$menu_u" && find -H "$desktop_u" -maxdepth 1; } 2>/dev/null |
      grep -i -e quellon -e lantern | sort
    cat "$1.reg"
  } >"$1"
}

# --- what an installation of the sample game must leave -------------------------------------
installed_like_the_kit() {
  (cd "$game_u" && sha256sum --quiet -c "$ROOT/expected-files.sha256")
}
registry_written() {  # SNAPSHOT
  local bad=0 what want got
  while IFS='|' read -r what want got; do
    [ "$got" = "$want" ] || { echo "  $what: \"$got\", not \"$want\""; bad=1; }
  done <<EOF
Path|$game_w|$(value_of "$1" "HKLM\\$product\\Settings" Path)
Maps|$game_w\\data\\maps|$(value_of "$1" "HKLM\\$product\\Settings" Maps)
Language set|yes|$([ -n "$(value_of "$1" "HKCU\\$product" Language)" ] && echo yes)
.lksave|LanternKeep.SaveGame|$(class_value "$1" .lksave @)
.lkmap|LanternKeep.Map|$(class_value "$1" .lkmap @)
save games open with the game|yes|$(class_value "$1" 'LanternKeep.SaveGame\shell\open\command' @ | grep -qiF "$game_w\\LanternKeep.exe" && echo yes)
UninstallString|"$game_w\\Uninstall.exe"|$(value_of "$1" "HKLM\\$uninstall_key" UninstallString)
EOF
  [ "$bad" = 0 ] || grep -i -e '^\[' -e lantern "$1.reg" | sed 's/^/    /'
  [ "$bad" = 0 ]
}
menu_links_made() {  # play, server, read-me and uninstall
  [ "$(ls "$menu_u/Quellon/Lantern Keep/"*.lnk 2>/dev/null | wc -l)" = 4 ]
}
logs_written() {
  tr -d '\r' <"$game_u/Uninstall.log" | grep -q 'LanternKeep.exe' &&
    tr -d '\r' <"$game_u/Uninstall.log" | grep -q 'manual.txt'
}
compare_with_kit() {  # WHAT SNAPSHOT
  check "$1: the installed files are the kit's (volumes, gzip and LZ entries, loose file)" installed_like_the_kit
  check "$1: registry values, file types and the uninstall entry written" registry_written "$2"
  check "$1: the start-menu shortcuts made" menu_links_made
  check "$1: the install log lists the files" logs_written
}
same_prefix() {  # BEFORE AFTER
  diff "$1" "$2" >"$work/diff" && return 0
  sed 's/^/    /' "$work/diff"
  return 1
}
# A program with a time limit; when it has to be stopped, what the screen showed is left in
# RESULTS/stuck-NAME.xwd.
limited() {  # SECONDS NAME PROGRAM [ARGS...]
  local limit=$1 name=$2 watchdog rc
  shift 2
  (
    trap 'kill "$nap" 2>/dev/null; exit 0' TERM
    sleep "$((limit - 5))" &
    nap=$!
    wait "$nap" && xwd -root -silent >"$results/stuck-$name.xwd"
  ) >/dev/null 2>&1 &
  watchdog=$!
  timeout "$limit" "$@"
  rc=$?
  kill "$watchdog" 2>/dev/null
  wait "$watchdog" 2>/dev/null
  if [ "$rc" = 124 ]; then
    echo "  $name did not end within $limit s: the screen it left is in stuck-$name.xwd"
  else
    rm -f "$results/stuck-$name.xwd"
  fi
  return "$rc"
}
gone() {  # PATH: gone, or gone within 60 s (the uninstaller's self-delete has a second stage)
  local end=$((SECONDS + 60))
  while [ -e "$1" ] && [ "$SECONDS" -lt "$end" ]; do sleep 0.5; done
  [ ! -e "$1" ]
}
run_silent() {  # DIST
  rm -f "$work/messages.txt"
  (cd "$ROOT/$1" && SETUP_MESSAGE_LOG="Z:${work//\//\\}\\messages.txt" limited 300 "$1" "$WINE" Setup.exe 2>/dev/null)
  local rc=$?
  touch "$work/messages.txt"
  return $rc
}

# --- before ---------------------------------------------------------------------------------------
say "the prefix before"
registry_flushed
menu_u=$(shell_folder Programs)
desktop_u=$(shell_folder Desktop)
echo "  start menu: $menu_u; desktop: $desktop_u"
check "the prefix's start menu and desktop are found" test -d "$menu_u" -a -d "$desktop_u"
snapshot "$work/before"

# --- silent ---------------------------------------------------------------------------------------
# A forced silent installation runs at once over an existing product key (a reinstall).
add_product_key
snapshot "$work/before-silent"
say "dist-silent/Setup.exe, forced silent"
run_silent dist-silent
check "silent: Setup.exe ends with exit code 0" test $? -eq 0
check "silent: no message shown" test ! -s "$work/messages.txt"
registry_flushed
snapshot "$work/silent"
compare_with_kit silent "$work/silent"
say "Uninstall.exe /S from the uninstall entry"
uninstaller=$(value_of "$work/silent" "HKLM\\$uninstall_key" UninstallString)
uninstaller=${uninstaller//\"/}  # the entry's program path is quoted
limited 200 uninstall "$WINE" "${uninstaller:-missing}" /S 2>/dev/null
check "Uninstall.exe /S ends with exit code 0" test $? -eq 0
check "Uninstall.exe /S removes the install folder" gone "$game_u"
registry_flushed
snapshot "$work/after-uninstall"
# The uninstaller takes the product key with it, also one that was there before (a reinstall's).
check "after the uninstall the prefix is as before the first installation" \
  same_prefix "$work/before" "$work/after-uninstall"

# --- a damaged file: rollback ----------------------------------------------------------------
say "dist-damaged/Setup.exe: a damaged loose file"
add_product_key
run_silent dist-damaged
tr -d '\r' <"$work/messages.txt" | sed -n 's/^text=/  message: /p'
check "damaged file: the checksum error names the file" grep -qi 'server.cfg' "$work/messages.txt"
check "damaged file: the rollback leaves no install folder" test ! -e "$game_u"
registry_flushed
snapshot "$work/after-rollback"
check "damaged file: after the rollback the prefix is as before" \
  same_prefix "$work/before-silent" "$work/after-rollback"
remove_product_key
snapshot "$work/without-key"
check "without the product key the prefix is as before the first installation" \
  same_prefix "$work/before" "$work/without-key"

# --- unattended, with files planted where installers used to look -----------------------------
# /VERYSILENT /DIR /LOG on the wizard's kit (not forced silent). The temp folder older versions
# used ("%TEMP%\Lantern Keep - Installer") and %TEMP% itself hold a DirectX setup library, an
# OpenAL installer (programs that only record that they ran) and a loose source of someone
# else's; and a winmm.dll lies beside Setup.exe (wine told to prefer it, as Windows' search order
# would for a DLL outside the KnownDLLs): nothing of them may be used.
say "dist-wizard/Setup.exe /VERYSILENT /DIR /LOG with planted files"
cp "$BIN/planted-marker.dll" "$ROOT/dist-wizard/winmm.dll"
temp_w=$("$WINE" cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
temp_u="$drive_c/${temp_w:3}"
temp_u=${temp_u//\\//}
for folder in "$temp_u/Lantern Keep - Installer" "$temp_u"; do
  mkdir -p "$folder/DirectX" "$folder/game"
  cp "$BIN/planted-marker.dll" "$folder/DirectX/dsetup.dll"
  cp "$BIN/planted-marker.exe" "$folder/OpenALwEAX.exe"
  echo "port=6666 planted" >"$folder/game/server.cfg"
done
unattended_w='C:\Games\LanternUnattended'
unattended_u=$drive_c/Games/LanternUnattended
(cd "$ROOT/dist-wizard" &&
  PLANTED_MARKER_LOG="Z:${work//\//\\}\\planted.txt" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};winmm=n,b" \
    limited 300 unattended "$WINE" Setup.exe /VERYSILENT \
    "/DIR=$unattended_w" "/LOG=Z:${work//\//\\}\\unattended.log" 2>/dev/null)
check "unattended: Setup.exe /VERYSILENT ends with exit code 0" test $? -eq 0
check "unattended: the files are the kit's, in the /DIR folder (the loose source the kit's)" \
  bash -c "cd '$unattended_u' && sha256sum --quiet -c '$ROOT/expected-files.sha256'"
check "unattended: no planted DLL or program ran" test ! -s "$work/planted.txt"
check "unattended: the /LOG file tells the result" grep -q 'exit code 0.\?$' "$work/unattended.log"
[ -s "$work/unattended.log" ] || echo "  no log at $work/unattended.log"
limited 200 uninstall-unattended "$WINE" "$unattended_w\\Uninstall.exe" /S 2>/dev/null
check "unattended: Uninstall.exe /S removes that installation" gone "$unattended_u"
rm -rf "$temp_u/Lantern Keep - Installer" "$temp_u/DirectX" "$temp_u/game" "$temp_u/OpenALwEAX.exe" \
  "$ROOT/dist-wizard/winmm.dll"
registry_flushed

# --- the wizard -------------------------------------------------------------------------------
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
say "the wizard of dist-wizard/Setup.exe, driven by demo-driver.exe"
shooter &
shooter_pid=$!
timeout 330 "$WINE" "$BIN/demo-driver.exe" "Z:${work//\//\\}\\handshake" 300 >"$work/driver.out" 2>&1 &
driver_pid=$!
(cd "$ROOT/dist-wizard" && limited 300 dist-wizard "$WINE" Setup.exe 2>/dev/null)
check "wizard: Setup.exe ends with exit code 0" test $? -eq 0
sleep 1  # the driver's last look
touch "$work/handshake/stop"
wait "$driver_pid"
wait "$shooter_pid"
tr -d '\r' <"$work/driver.out" | sed 's/^/  /'
check "wizard: the driver went through every page" \
  grep -q 'wizard pages seen: welcome, information, licence, directory, directx, install' "$work/driver.out"
check "wizard: the install page's slideshow shows the pictures of the embedded bank" \
  grep -q 'slideshow picture 2 at' "$work/driver.out"
check "wizard: the result dialog ended the installation" grep -q 'result dialog: ' "$work/driver.out"
check "wizard: no message box came up" bash -c "! grep -q '^\[driver\] message' '$work/driver.out'"
check "wizard: a screenshot of each page" test "$(ls "$shots" | wc -l)" -ge 7
check "wizard: the ticked final action put the shortcut on the desktop" \
  test "$(ls "$desktop_u/"*.lnk 2>/dev/null | wc -l)" = 1
registry_flushed
snapshot "$work/wizard"
compare_with_kit wizard "$work/wizard"
echo "  the install part took $((SECONDS - part_start)) s"
finish
