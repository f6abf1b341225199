#!/usr/bin/env bash
# System integration seen from outside wine: a shell link saved by the installer's link code is
# read by an independent parser of the link format (lnkinfo) on the Linux side.
# Prints "RESULT: N passed, M failed".
set -u
source "$(dirname "$0")/lib/e2e.sh"

TEST=$ROOT/out/win64/tests/setup_integration_test.exe
require_files "$TEST"
if ! command -v lnkinfo >/dev/null; then
  echo "missing lnkinfo (liblnk-utils)"
  failed=$((failed + 1))
  finish
fi
e2e_own_prefix integration-e2e

work=$(mktemp -d /tmp/integration-e2e.XXXXXX)
trap 'rm -rf "$work"; e2e_cleanup_prefix' EXIT
link=$work/Veskar.lnk

# Z: is the Linux root inside wine.
INTEG_LINK_OUT="Z:${link//\//\\}" "$WINE" "$TEST" --gtest_filter=ShortcutFile.SavedForTheOutsideParser >"$work/run.txt" 2>&1
check "the link code saved a link file" test -s "$link"
lnkinfo "$link" >"$work/info.txt" 2>&1
check "lnkinfo reads the link" grep -q "Windows Shortcut information" "$work/info.txt"
check "the description is the caption" grep -Eq "Description[[:space:]]*: Veskar: Editor$" "$work/info.txt"
check "the arguments are stored" grep -Eq "Command line arguments[[:space:]]*: -window -safe$" "$work/info.txt"
check "the working folder is the target's folder" \
  grep -Eq 'Working directory[[:space:]]*: C:\\Games\\Veskar\\bin$' "$work/info.txt"
check "the target path is stored" grep -Fq 'game.exe' "$work/info.txt"
if [ "$failed" -ne 0 ]; then
  cat "$work/run.txt" "$work/info.txt"
fi
finish
