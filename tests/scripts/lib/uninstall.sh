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
