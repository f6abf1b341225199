#!/usr/bin/env bash
# The sample game kit (examples/sample-game): its string table holds every key that the installer
# and the uninstaller look up, and every "$" text its script uses, in all eight languages; the kit
# builds into a distribution with `setupkit build` whose volumes hold the game's files.
# Prints "RESULT: N passed, M failed".
set -u
source "$(dirname "$0")/lib/e2e.sh"
KIT=$ROOT/examples/sample-game
work=$(mktemp -d /tmp/sample-kit.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Keys named in the installer's and the uninstaller's code and dialog templates.
grep -rhoE 'SETUP_(STR|WIZARD|DIALOG|RESULTOK)_[A-Z0-9_]+|SETUP_INSERT_CDROM|UNINSTALL_STR_[A-Z0-9_]+' \
  "$ROOT/setup" "$ROOT/tools/uninstall" --include='*.cpp' --include='*.h' --include='*.rc' | sort -u >"$work/code-keys"
# "$" texts of the kit's script.
grep -aoE '\$[A-Za-z0-9_]+' "$KIT/setup.dat" | tr -d '$' | sort -u >"$work/script-keys"

table_misses() {  # key list file: prints every key without a non-empty text in each language
  python3 - "$KIT/setup.csv" "$1" <<'PY'
import csv, sys
lines = [l for l in open(sys.argv[1], encoding="utf-8") if not l.startswith("//")]
rows = {r[0].upper(): r[1:] for r in csv.reader(lines) if r}
languages = rows.get("LANGUAGE", [])
for key in open(sys.argv[2]).read().split():
    cells = rows.get(key.upper())
    if cells is None:
        print(key, "missing")
    elif len(cells) < len(languages) or any(not c for c in cells[:len(languages)]):
        print(key, "has an empty language cell")
PY
}
languages=$(grep -m1 '^LANGUAGE,' "$KIT/setup.csv" | tr -d '\r')
check "the table has the eight languages" \
  test "$languages" = "LANGUAGE,English,Czech,German,Spanish,French,Italian,Polish,Russian"
check "the code looks up keys (the key scan works)" test "$(wc -l <"$work/code-keys")" -gt 40
table_misses "$work/code-keys" >"$work/code-misses"
check "every key of the code has a text in every language" test ! -s "$work/code-misses"
sed 's/^/       /' "$work/code-misses"
table_misses "$work/script-keys" >"$work/script-misses"
check "every \"\$\" text of setup.dat has a text in every language" test ! -s "$work/script-misses"
sed 's/^/       /' "$work/script-misses"
for lang in English Czech German Spanish French Italian Polish Russian; do
  [ -s "$KIT/data/info#$lang" ] && [ -s "$KIT/data/license#$lang" ] || echo "$lang" >>"$work/texts-missing"
done
check "information and licence texts in every language" test ! -s "$work/texts-missing"

# The kit into a distribution (needs the host setupkit and the win64 programs).
SETUPKIT=$ROOT/out/host/setupkit
BIN=$ROOT/out/win64
if [ -x "$SETUPKIT" ] && [ -f "$BIN/Setup.exe" ] && [ -f "$BIN/LanternKeep.exe" ] && [ -f "$BIN/LanternServer.exe" ]; then
  bash "$KIT/prepare-kit.sh" "$work/kit" "$BIN" >"$work/prepare.log" 2>&1
  check "prepare-kit.sh makes the kit" test $? -eq 0
  "$SETUPKIT" build "$work/kit" -o "$work/dist" --setup-exe "$BIN/Setup.exe" >"$work/build.log" 2>&1
  check "setupkit build makes the distribution" test $? -eq 0
  check "the distribution has Setup.exe, both volumes and the loose server settings" \
    test -f "$work/dist/Setup.exe" -a -f "$work/dist/setup01.bin" -a -f "$work/dist/setup02.bin" \
    -a -f "$work/dist/game/server.cfg"
  "$SETUPKIT" list "$work/dist/setup01.bin" >"$work/list1" 2>&1
  check "volume 1 holds the programs" grep -qi 'game\\LanternKeep\.exe' "$work/list1"
  check "volume 1 holds the gzip-packed manual" grep -qi 'game\\docs\\manual\.txt\.gz' "$work/list1"
  size=$(tr -d '\r' <"$work/kit/setup.dat" | sed -n 's/^L://p')
  expected=$(( $(find "$work/kit/game" -type f ! -name '*.gz' -printf '%s\n' | paste -sd+ | bc) + $(gzip -dc "$work/kit/game/docs/manual.txt.gz" | wc -c) ))
  check "the script's install size is the size of the installed files" test "$size" = "$expected"
  "$SETUPKIT" verify "$work/dist" >"$work/verify.log" 2>&1
  check "setupkit verify reads the sample distribution without a problem" test $? -eq 0
  sed 's/^/       /' "$work/verify.log"
else
  echo "FAIL - the distribution cannot be built: out/host/setupkit or the win64 programs are missing"
  failed=$((failed + 1))
fi

finish
