#!/usr/bin/env bash
# Whole silent installs under wine64 of kits whose file names lie outside ASCII, with the
# installer's ANSI code page set through the locale: a German kit (code page 1252) and a
# Russian one (1251), each with such names in loose files (one of them gzip data under a name
# without ".gz"), volume entries, folder items from a volume and from loose files, and the
# checksum list; a UTF-8 kit (code page 65001, recorded in its banks) with Japanese, Russian,
# Polish and Greek names that installs the same names on a German and a Russian machine; and
# names a kit's code page cannot hold, refused by `setupkit build`.
#
# wine 8 takes the ANSI code page from LC_CTYPE (here LC_ALL) and ignores the registry's Nls
# CodePage values; and it can only make Unix file names outside ASCII when that glibc locale
# exists. The script therefore compiles de_DE.UTF-8 and ru_RU.UTF-8 with localedef into a
# folder of its own and points LOCPATH at it (package "locales" provides the sources).
set -u
source "$(dirname "$0")/lib/e2e.sh"

SETUPKIT=$ROOT/out/host/setupkit
HOST_EXE=$ROOT/out/win64/test-programs/engine_setup_host.exe
require_files "$SETUPKIT" "$HOST_EXE"
e2e_own_prefix names-e2e
work=$(mktemp -d /tmp/names-e2e.XXXXXX)
tag=Names$$
install_rel=QuellonNames$tag
install=$WINEPREFIX/drive_c/$install_rel
cleanup() {
  rm -rf "$work" "$install"
  e2e_cleanup_prefix
}
trap cleanup EXIT

export LOCPATH=$work/locales
mkdir -p "$LOCPATH"
for locale in de_DE ru_RU; do
  localedef -i "$locale" -f UTF-8 "$LOCPATH/$locale.UTF-8" >/dev/null 2>&1
done
check "the glibc locales for the code pages could be made (package locales)" \
  [ -d "$LOCPATH/de_DE.UTF-8" -a -d "$LOCPATH/ru_RU.UTF-8" ]

# The installer under a locale: the wine server is restarted so that nothing of the last
# locale stays; the transcript goes to $work/messages.
run_setup() {  # run_setup LOCALE DIST
  rm -f "$work/messages"
  "${WINE%/*}/wineserver" -k >/dev/null 2>&1
  (cd "$2" && LC_ALL=$1 SETUP_MESSAGE_LOG="$work/messages" timeout 300 "$WINE" Setup.exe >/dev/null 2>&1)
  touch "$work/messages"
}

script_head() {
  crlf <<END
U:D:Uninstall.exe:Quellon$tag:Quellon names
A:Quellon $tag
I:N:C:\\$install_rel
L:1000000
Q:forceinstall:silent
Q:showresultok:no
END
}

csv() {
  crlf <<'END'
LANGUAGE,English
SETUP_STR_APP_NAME,Names Setup
SETUP_STR_ERR_FILE_CRC,CRC %1
SETUP_STR_ERR_FILE_READ,READ %1
SETUP_STR_ERR_FILE_NOT_FOUND,NOTFOUND %1
SETUP_STR_BIN_FILE_NOT_FOUND,BIN MISSING
SETUP_STR_RESULT_ERROR,RESULT ERROR
END
}

# make_kit KIT CODEPAGE LOOSE GZIPPED SAVES SAVE GZSAVE MAPS MAP — every place a name can
# have in a kit: a loose file, a loose gzip file without ".gz", a volume folder with a stored
# and a ".gz" entry (a folder item), and a loose folder (another folder item); checksums for all.
make_kit() {
  local kit=$1
  mkdir -p "$kit/$5" "$kit/$8" "$kit/loose"
  echo "loose $3" >"$kit/loose/$3"
  printf "gzip $4 %s\n" $(seq 1 300) >"$work/$4.plain"
  gzip -c "$work/$4.plain" >"$kit/loose/$4"
  echo "save $6" >"$kit/$5/$6"
  echo "packed $7" | gzip -c >"$kit/$5/$7.gz"
  echo "map $9" >"$kit/$8/$9"
  { script_head; crlf <<END
F:loose\\$3:$3
F:loose\\$4:$4
D:$5:$5
D:$8:$8
END
  } >"$kit/setup.dat"
  csv >"$kit/setup.csv"
  printf 'setup %s\ncodepage %s\nloose loose %s\nvolume 1 %s\ncrc\n' "$HOST_EXE" "$2" "$8" "$5" >"$kit/kit.txt"
}

installed_all() {  # installed_all LOOSE GZIPPED SAVES SAVE GZSAVE MAPS MAP
  grep -qx "loose $1" "$install/$1" && cmp -s "$install/$2" "$work/$2.plain" &&
    grep -qx "save $4" "$install/$3/$4" && grep -qx "packed $5" "$install/$3/$5" &&
    grep -qx "map $7" "$install/$6/$7"
}

try_kit() {  # try_kit LABEL LOCALE CODEPAGE NAMES...
  local label=$1 locale=$2 codepage=$3
  shift 3
  local kit=$work/kit-$codepage dist=$work/dist-$codepage
  rm -rf "$dist"
  make_kit "$kit" "$codepage" "$@"
  "$SETUPKIT" build "$kit" -o "$dist" >/dev/null 2>"$work/build.err"
  check "$label: setupkit build writes the kit in code page $codepage" [ -f "$dist/Setup.exe" ]
  run_setup "$locale" "$dist"
  check "$label: every file installed under its right name" installed_all "$@"
  installed_all "$@" || { cat "$work/messages" "$work/build.err"; find "$install" -type f; }
  check "$label: no message" [ ! -s "$work/messages" ]
  # The checksum list names the loose file in the code page: a damaged copy is caught.
  rm -rf "$install"
  local damaged=$1
  printf 'X' | dd of="$dist/loose/$damaged" bs=1 seek=2 conv=notrunc 2>/dev/null
  run_setup "$locale" "$dist"
  check "$label: the checksum list matches the name (damaged file: CRC message, rollback)" \
    eval 'grep -qF "text=CRC C:\\\\$install_rel\\\\$damaged" "$work/messages" && grep -q "text=RESULT ERROR" "$work/messages" && [ ! -e "$install" ]'
  rm -rf "$install"
}

try_kit "German kit" de_DE.UTF-8 1252 "Lösung.txt" "Café.pak" "Spielstände" "Œuvre €.sav" "Größe.dat" "Karten" "Übersicht.map"
try_kit "Russian kit" ru_RU.UTF-8 1251 "Лог.txt" "Архив.pak" "Сохранения" "слот1.sav" "слот2.dat" "Карты" "Москва.map"
# The kit records its code page: the same names on machines whose ANSI code pages differ.
utf8_names=("日本語.txt" "Ελληνικά.pak" "Сохранения" "zażółć.sav" "Łódź.dat" "Χάρτες" "地図.map")
try_kit "UTF-8 kit on a German machine" de_DE.UTF-8 65001 "${utf8_names[@]}"
try_kit "UTF-8 kit on a Russian machine" ru_RU.UTF-8 65001 "${utf8_names[@]}"

# --- names a code page cannot hold -----------------------------------------------------------
sed -i 's/^codepage 1251$/codepage 1252/' "$work/kit-1251/kit.txt"
"$SETUPKIT" build "$work/kit-1251" -o "$work/refused" >/dev/null 2>"$work/err"
check "Cyrillic names in a 1252 kit: refused naming the file and the code page, nothing written" \
  eval 'grep -q "cannot be written in code page 1252" "$work/err" && [ ! -e "$work/refused" ] && [ ! -e "$work/refused.partial" ]'
"$SETUPKIT" build "$work/kit-1252" -o "$work/refused" --codepage 1251 >/dev/null 2>"$work/err"
check "German names with --codepage 1251: refused" \
  eval 'grep -q "cannot be written in code page 1251" "$work/err" && [ ! -e "$work/refused" ]'

finish
