# Shared set-up of the end-to-end scripts: paths, wine environment, the pass/fail tally and
# the waiting helpers. Source it first thing:  source "$(dirname "$0")/lib/e2e.sh"
# scripts/test sets ROOT, WINE, WINEPREFIX and DISPLAY; run alone, a script gets defaults
# (and, through e2e_own_prefix, a throwaway wine prefix).
ROOT=${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)}
WINE=${WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"winemenubuilder.exe=d;mscoree,mshtml="}

passed=0
failed=0

# check "what" command...  — runs the command and counts the outcome.
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok   - $what"
  else
    failed=$((failed + 1))
    echo "FAIL - $what"
  fi
}

# Prints the summary line scripts/test reads and exits non-zero on any failure.
finish() {
  echo "RESULT: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}

# require_files FILE... — counts each missing one as a failure and stops when any is missing.
require_files() {
  local f
  for f in "$@"; do
    if [ ! -e "$f" ]; then
      echo "missing $f"
      failed=$((failed + 1))
    fi
  done
  [ "$failed" -eq 0 ] || finish
}

# A script run on its own gets a wine prefix of its own, removed by e2e_cleanup_prefix.
e2e_own_prefix() {
  [ -n "${WINEPREFIX:-}" ] && return
  export WINEPREFIX
  WINEPREFIX=$(mktemp -d "/tmp/${1:-e2e}-wine.XXXXXX")
  "$WINE" wineboot -i >/dev/null 2>&1
  E2E_OWN_PREFIX=$WINEPREFIX
}
e2e_cleanup_prefix() {
  if [ -n "${E2E_OWN_PREFIX:-}" ]; then
    WINEPREFIX=$E2E_OWN_PREFIX /usr/lib/wine/wineserver -k >/dev/null 2>&1
    rm -rf "$E2E_OWN_PREFIX"
  fi
}

# wait_for FILE PATTERN SECONDS — until FILE has a line matching the extended regex.
wait_for() {
  local i
  for ((i = 0; i < $3 * 20; i++)); do
    grep -qE -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# wait_count FILE PATTERN N SECONDS — until FILE has exactly N matching lines, then checks
# that it stays so for a moment.
wait_count() {
  local i
  for ((i = 0; i < $4 * 20; i++)); do
    [ "$(grep -cE -- "$2" "$1" 2>/dev/null)" = "$3" ] && break
    sleep 0.05
  done
  sleep 1
  [ "$(grep -cE -- "$2" "$1" 2>/dev/null)" = "$3" ]
}

# Windows and Unix forms of a path inside the prefix.
winpath() { "$WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
unixpath() { "$WINE" winepath -u "$1" 2>/dev/null | tr -d '\r'; }

# Text files the installer reads use CR LF line ends.
crlf() { sed 's/$/\r/'; }

# A session's scratch folder and background processes: e2e_workdir NAME makes the folder and goes
# into it; add the pid of every process started with "&" to e2e_pids. At exit the processes are
# stopped and the folder and the script's own prefix are removed.
e2e_pids=()
e2e_workdir() {
  E2E_WORK=$(mktemp -d "/tmp/${1:-e2e}.XXXXXX")
  trap e2e_end_session EXIT
  cd "$E2E_WORK" || exit 1
}
e2e_end_session() {
  local p
  for p in "${e2e_pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$E2E_WORK"
  e2e_cleanup_prefix
}

# A script run on its own without DISPLAY gets an Xvfb of its own (Windows need a display);
# e2e_cleanup_display stops it.
e2e_own_display() {
  [ -n "${DISPLAY:-}" ] && return
  local n display=
  for n in $(shuf -i 100-999 -n 50); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=$n; break; }
  done
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  E2E_XVFB_PID=$!
  export DISPLAY=:$display
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
}
e2e_cleanup_display() {
  [ -n "${E2E_XVFB_PID:-}" ] && kill "$E2E_XVFB_PID" 2>/dev/null
}
