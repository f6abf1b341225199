#!/usr/bin/env bash
# The installer demo on the sample game kit (examples/sample-game): builds the distribution with
# `setupkit build`, installs it under wine64 in a fresh prefix with the wizard driven by
# demo-driver.exe (a PNG screenshot of every page in out/demo/screens/), prints what got
# installed, then uninstalls through the uninstall entry and shows that nothing is left.
#   KIT_DEMO_INTERACTIVE=1   no driver and no Xvfb: click through on your own $DISPLAY
#   KIT_DEMO_LANG=de_DE.UTF-8 the user language wine reports (the German column of the texts)
#   KIT_DEMO_SETUP_EXE=PATH  another 64-bit Setup.exe to build the distribution with
# Needs out/host/setupkit and the win64 programs (scripts/demo builds them).
set -u
ROOT=${ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
WINE=${WINE:-/usr/lib/wine/wine64}
DEMO=$ROOT/out/demo
BIN=$ROOT/out/win64
SETUPKIT=$ROOT/out/host/setupkit
SETUP_EXE=${KIT_DEMO_SETUP_EXE:-$BIN/Setup.exe}
GAME_W='C:\Program Files\Quellon\Lantern Keep'
PRODUCT_KEY='Software\Quellon\Lantern Keep'
UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\LanternKeep'
interactive=${KIT_DEMO_INTERACTIVE:-0}

say() { echo "--- $*"; }
skip() { echo "*** $*"; }

# --- what has landed ------------------------------------------------------------------------
for f in "$SETUPKIT" "$SETUP_EXE" "$BIN/LanternKeep.exe" "$BIN/LanternServer.exe"; do
  [ -f "$f" ] || { skip "missing $f (build host and win64 first); no installer demo"; exit 0; }
done
if ! "$SETUPKIT" build 2>&1 | grep -q 'KITDIR'; then
  skip "this setupkit has no 'build' command yet; no installer demo"
  exit 0
fi
[ -f "$BIN/Uninstall.exe" ] || skip "Uninstall.exe not built: the kit ships without it and the uninstall stage is skipped"
if [ "$interactive" != 1 ] && [ ! -f "$BIN/demo-driver.exe" ]; then
  skip "demo-driver.exe not built: running Setup.exe without the driver is only possible with KIT_DEMO_INTERACTIVE=1"
  exit 0
fi

# --- the kit and the distribution -----------------------------------------------------------
rm -rf "$DEMO"
mkdir -p "$DEMO/screens" "$DEMO/handshake"
say "sample game kit -> out/demo/kit"
bash "$ROOT/examples/sample-game/prepare-kit.sh" "$DEMO/kit" "$BIN" || exit 1
say "setupkit build out/demo/kit -o out/demo/dist"
"$SETUPKIT" build "$DEMO/kit" -o "$DEMO/dist" --setup-exe "$SETUP_EXE" || exit 1
(cd "$DEMO/dist" && find . -type f -printf '  %-28P %10s bytes\n' | sort)
echo "  bank entries of setup01.bin:"
"$SETUPKIT" list "$DEMO/dist/setup01.bin" 2>&1 | sed 's/^/    /'
if [ -f "$ROOT/out/win32/Setup.exe" ] && [ -f "$ROOT/out/win32/LanternKeep.exe" ]; then
  # The shipping form: the same kit with the 32-bit programs (not run here: wine64 runs 64-bit only).
  if bash "$ROOT/examples/sample-game/prepare-kit.sh" "$DEMO/kit-win32" "$ROOT/out/win32" >/dev/null &&
    "$SETUPKIT" build "$DEMO/kit-win32" -o "$DEMO/dist-win32" --setup-exe "$ROOT/out/win32/Setup.exe" >/dev/null; then
    echo "  32-bit distribution for shipping: out/demo/dist-win32 ($(file -b "$DEMO/dist-win32/Setup.exe" | cut -d, -f1))"
  fi
fi

# --- wine prefix and display ----------------------------------------------------------------
export WINEPREFIX=$DEMO/prefix WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
[ -n "${KIT_DEMO_LANG:-}" ] && export LC_ALL=$KIT_DEMO_LANG LANG=$KIT_DEMO_LANG
pids=()
cleanup() {
  touch "$DEMO/handshake/stop" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  "$(dirname "$WINE")/wineserver" -k 2>/dev/null  # this prefix's wine processes only
}
trap cleanup EXIT
if [ "$interactive" = 1 ]; then
  [ -n "${DISPLAY:-}" ] || { skip "KIT_DEMO_INTERACTIVE=1 needs a display (DISPLAY is not set)"; exit 1; }
else
  for n in $(shuf -i 100-999 -n 50); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=$n; break; }
  done
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=:$display
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
fi
say "fresh wine prefix out/demo/prefix (display $DISPLAY)"
"$WINE" wineboot -i >/dev/null 2>&1
# Xvfb has no window manager: wine draws the title bars itself, so the screenshots show the titles.
[ "$interactive" = 1 ] || "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
winpath() { "$WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
unixpath() { "$WINE" winepath -u "$1" 2>/dev/null | tr -d '\r'; }

# Screenshots asked for by the driver: handshake/request.txt names the picture.
shooter() {  # prefix of the pictures' names
  while [ ! -e "$DEMO/handshake/stop" ]; do
    if [ -f "$DEMO/handshake/request.txt" ]; then
      name=$(cat "$DEMO/handshake/request.txt")
      import -window root "$DEMO/screens/$1$name.png" 2>/dev/null
      rm -f "$DEMO/handshake/request.txt"
    fi
    sleep 0.1
  done
}

# Runs a Windows program with the driver beside it (or alone in interactive mode).
run_driven() {  # screenshot prefix, log, program, args...
  local prefix=$1 log=$2
  shift 2
  rm -f "$DEMO/handshake/stop"
  if [ "$interactive" = 1 ]; then
    "$WINE" "$@" >"$log" 2>&1
    return
  fi
  shooter "$prefix" &
  local shooter_pid=$!
  "$WINE" "$BIN/demo-driver.exe" "$(winpath "$DEMO/handshake")" 600 >"$log.driver" 2>&1 &
  local driver_pid=$!
  timeout 600 "$WINE" "$@" >"$log" 2>&1
  sleep 1
  touch "$DEMO/handshake/stop"
  wait "$driver_pid" "$shooter_pid" 2>/dev/null
  tr -d '\r' <"$log.driver"
}

# --- installation -----------------------------------------------------------------------------
say "installing: Setup.exe from out/demo/dist$([ "$interactive" = 1 ] && echo ' (click through the wizard)')"
(cd "$DEMO/dist" && run_driven setup- "$DEMO/setup.log" "$DEMO/dist/Setup.exe")
if [ "$interactive" != 1 ] && ! grep -q 'wizard pages seen' "$DEMO/setup.log.driver"; then
  skip "no wizard window appeared: this Setup.exe installs without the wizard (it has not landed yet)"
fi
ls "$DEMO/screens"/*.png >/dev/null 2>&1 && echo "  screenshots: $(cd "$DEMO/screens" && ls | tr '\n' ' ')"

game_u=$(unixpath "$GAME_W")
if [ ! -d "$game_u" ]; then
  # Setup.exe without the install engine ends with its final message but copies nothing.
  skip "nothing was installed in $GAME_W: this Setup.exe has no install engine yet (or the installation failed, see above)"
  exit 0
fi
say "installed files ($GAME_W)"
(cd "$game_u" && find . -type f -printf '  %-30P %10s bytes\n' | sort)
say "registry"
for key in "HKLM\\$PRODUCT_KEY" "HKCU\\$PRODUCT_KEY" "$UNINSTALL_KEY" 'HKCR\.lksave' 'HKCR\LanternKeep.SaveGame' \
  'HKCR\.lkmap' 'HKCR\LanternKeep.Map'; do
  "$WINE" reg query "$key" /s 2>/dev/null | tr -d '\r' | sed '/^$/d; s/^/  /'
done
say "shortcuts"
appdata=$("$WINE" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
desktop=$("$WINE" cmd /c echo %USERPROFILE%\\Desktop 2>/dev/null | tr -d '\r')
for folder in "$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\Quellon\\Lantern Keep" "$desktop" \
  "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quellon\\Lantern Keep" "C:\\users\\Public\\Desktop"; do
  folder_u=$(unixpath "$folder")
  for link in "$folder_u"/*.lnk; do
    [ -f "$link" ] || continue
    echo "  $folder\\$(basename "$link")"
    lnkinfo "$link" 2>/dev/null | grep -E 'Local path|Command line arguments|Working directory|Description' | sed 's/^\s*/      /'
  done
done
say "install logs"
for log in "$game_u"/*.log; do
  [ -f "$log" ] || continue
  echo "  $(basename "$log"):"
  tr -d '\r' <"$log" | sed 's/^/    /'
done
say "the installed game, started with a saved game"
printf 'level=3\nlanterns=12\n' >"$DEMO/example.lksave"
"$WINE" "$GAME_W\\LanternKeep.exe" "$(winpath "$DEMO/example.lksave")" 2>/dev/null | tr -d '\r' | sed 's/^/  /'

# --- uninstallation ---------------------------------------------------------------------------
uninstall_cmd=$("$WINE" reg query "$UNINSTALL_KEY" /v UninstallString 2>/dev/null | tr -d '\r' |
  sed -n 's/.*UninstallString *REG_SZ *//p' | tr -d '"')  # the program path is quoted
if [ -z "$uninstall_cmd" ] || [ ! -f "$(unixpath "$uninstall_cmd")" ]; then
  skip "no uninstaller installed (Uninstall.exe has not landed): the game stays installed"
  exit 0
fi
say "uninstalling: $uninstall_cmd (from the uninstall entry)"
run_driven uninstall- "$DEMO/uninstall.log" "$uninstall_cmd"
for _ in $(seq 60); do [ -e "$game_u" ] || break; sleep 0.5; done  # the self-delete's second stage
say "what is left"
left=0
if [ -e "$game_u" ]; then
  echo "  left in the install folder:"; find "$game_u" | sed 's/^/    /'; left=1
fi
for key in "HKLM\\$PRODUCT_KEY" "HKCU\\$PRODUCT_KEY" "$UNINSTALL_KEY" 'HKCR\.lksave' 'HKCR\LanternKeep.SaveGame' \
  'HKCR\.lkmap' 'HKCR\LanternKeep.Map'; do
  if "$WINE" reg query "$key" >/dev/null 2>&1; then echo "  registry key still there: $key"; left=1; fi
done
for folder in "$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\Quellon" "$desktop"; do
  folder_u=$(unixpath "$folder")
  if ls "$folder_u"/*Lantern* >/dev/null 2>&1 || [ -e "$folder_u/Lantern Keep" ]; then
    echo "  shortcuts still there in $folder"; left=1
  fi
done
[ "$left" = 0 ] && echo "  nothing: files, folders, registry keys and shortcuts are gone"
echo "  screenshots in out/demo/screens: $(ls "$DEMO/screens" | wc -l)"
exit 0
