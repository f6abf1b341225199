# Helpers of the uninstaller's end-to-end scripts (source after e2e.sh; they use $WINE, $LAUNCH
# and $uninst_key).

# A key that is there: asked up to three times, since one `reg` start on a machine under load
# has been seen to fail on its own (a key that is gone fails every time).
key_exists() {  # key_exists KEY
  local try
  for try in 1 2 3; do
    "$WINE" reg query "$1" >/dev/null 2>&1 && return 0
    sleep 1
  done
  return 1
}

# Waits for the self-delete's second stage: until the path is gone (at most 30 s).
wait_gone() {
  local i
  for ((i = 0; i < 60; i++)); do
    [ -e "$1" ] || return 0
    sleep 0.5
  done
  return 1
}

# The uninstall entry's command line, and running it as the programs list does: the whole line
# handed to CreateProcess, the program path unquoted. (Wine quotes such a program part for the new
# process itself; the splitting Windows leaves to the program is covered by uninstall_test.)
run_entry() {  # run_entry COMMANDLINE
  timeout 120 "$WINE" "$LAUNCH" "$1" >/dev/null 2>&1
}
uninstall_string() {  # uninstall_string KEYNAME
  "$WINE" reg query "HKLM\\$uninst_key\\$1" /v UninstallString 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *UninstallString *REG_SZ *//p'
}

# The files of the test kits: the uninstaller as a game file, the game, its data and an add-on,
# and the installer's string table.
game_kit_files() {  # game_kit_files KITDIR UNINSTALLER
  mkdir -p "$1/game/bin/maps" "$1/addon"
  cp "$2" "$1/game/Uninstall.exe"
  echo game >"$1/game/game.exe"
  echo data >"$1/game/bin/data.pak"
  echo map >"$1/game/bin/maps/one.map"
  echo addon >"$1/addon/addon.pak"
  crlf >"$1/setup.csv" <<'EOF'
LANGUAGE,English
SETUP_STR_APP_NAME,%0 Setup
SETUP_STR_RESULT_ERROR,Setup failed.
EOF
}
