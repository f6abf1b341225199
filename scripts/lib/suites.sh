# Suite runners shared by scripts/test and scripts/demo. Each adds to KIT_PASSED / KIT_FAILED.
KIT_PASSED=0
KIT_FAILED=0
KIT_FAILURES=()
WINE=/usr/lib/wine/wine64

record_failure() { KIT_FAILED=$((KIT_FAILED + 1)); KIT_FAILURES+=("$1"); echo "FAILED: $1"; }
record_pass() { KIT_PASSED=$((KIT_PASSED + 1)); }

# Runs one GoogleTest program (optionally through a runner such as qemu-i386 or wine64)
# and counts its tests; a program that dies without a summary counts as one failure.
run_gtest() {
  local prog=$1 runner=${2:-} log rc
  log=$(mktemp)
  if [ -n "$runner" ]; then
    timeout 900 $runner "$prog" --gtest_color=no >"$log" 2>&1; rc=$?
  else
    timeout 900 "$prog" --gtest_color=no >"$log" 2>&1; rc=$?
  fi
  count_gtest_log "$log" "$(basename "$prog")" "$rc"
  rm -f "$log"
}

# count_gtest_log LOG NAME EXIT_CODE — counts the tests of one GoogleTest run from its output.
count_gtest_log() {
  local log=$1 name=$2 rc=$3 passed failed
  passed=$(grep -aoE '^\[  PASSED  \] [0-9]+ test' "$log" | grep -oE '[0-9]+' | tail -n1)
  failed=$(grep -aoE '^\[  FAILED  \] [0-9]+ test' "$log" | grep -oE '[0-9]+' | tail -n1)
  passed=${passed:-0}; failed=${failed:-0}
  KIT_PASSED=$((KIT_PASSED + passed))
  KIT_FAILED=$((KIT_FAILED + failed))
  if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then
    record_failure "$name exited with $rc"
  fi
  if [ "$rc" -ne 0 ]; then
    grep -aE '^\[  FAILED  \]|Failure|error' "$log" | head -n 40
    tail -n 20 "$log"
  fi
  echo "  $name: $passed passed, $failed failed"
}

# End-to-end scripts print "RESULT: N passed, M failed" as their last such line;
# a script without it counts as one test, passed when it exits 0. run_script SCRIPT [SECONDS]
run_script() {
  local script=$1 limit=${2:-1200} log rc
  log=$(mktemp)
  ROOT="$root" WINE="$WINE" timeout "$limit" bash "$script" >"$log" 2>&1; rc=$?
  # The failed checks first: the tail is mostly the logs a failing script prints.
  if [ "$rc" -ne 0 ]; then grep -a '^FAIL - ' "$log"; tail -n 40 "$log"; fi
  count_result_log "$log" "$(basename "$script")" "$rc"
  rm -f "$log"
}

# count_result_log LOG NAME EXIT_CODE — adds the counts of a "RESULT:" line of LOG.
count_result_log() {
  local log=$1 name=$2 rc=$3 line p f
  line=$(grep -aE '^RESULT: [0-9]+ passed, [0-9]+ failed' "$log" | tail -n1)
  if [ -n "$line" ]; then
    p=$(echo "$line" | awk '{print $2}'); f=$(echo "$line" | awk '{print $4}')
    KIT_PASSED=$((KIT_PASSED + p)); KIT_FAILED=$((KIT_FAILED + f))
    if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then record_failure "$name exited with $rc"; fi
  elif [ "$rc" -eq 0 ]; then record_pass; else record_failure "$name exited with $rc"; fi
  echo "  $name: exit $rc ${line:-}"
}

# Each fuzz target runs on its seeds for a fixed time; any crash or sanitizer report fails it.
run_fuzz() {
  local f=$1 name corpus work log rc
  name=$(basename "$f")
  work=$(mktemp -d)
  corpus="$root/fuzz/corpus/$name"
  [ -d "$corpus" ] && cp -r "$corpus/." "$work/" 2>/dev/null
  log=$(mktemp)
  timeout $(( ${KIT_FUZZ_SECONDS:-15} + 120 )) "$f" -max_total_time="${KIT_FUZZ_SECONDS:-15}" -rss_limit_mb=2048 \
    -timeout=10 "$work" >"$log" 2>&1; rc=$?
  if [ "$rc" -eq 0 ]; then record_pass; echo "  $name: ok ($(grep -aoE 'Done [0-9]+ runs' "$log" | tail -n1))"
  else record_failure "fuzz $name"; grep -aE 'ERROR|SUMMARY|runtime error' "$log" | head -n 20; fi
  rm -rf "$work" "$log"
}

# One throwaway wine prefix and one virtual display for every Windows-side suite.
start_wine() {
  [ -n "${KIT_WINE_STARTED:-}" ] && return
  export WINEPREFIX=$(mktemp -d /tmp/kit-wine.XXXXXX)
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
  if [ -z "${DISPLAY:-}" ]; then
    local n=$(( 90 + RANDOM % 400 ))
    Xvfb ":$n" -screen 0 1024x768x24 >/dev/null 2>&1 &
    KIT_XVFB_PID=$!
    export DISPLAY=":$n"
  fi
  "$WINE" wineboot -i >/dev/null 2>&1
  KIT_WINE_STARTED=1
}

stop_wine() {
  [ -z "${KIT_WINE_STARTED:-}" ] && return
  WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  [ -n "${KIT_XVFB_PID:-}" ] && kill "$KIT_XVFB_PID" 2>/dev/null
  rm -rf "$WINEPREFIX"
  unset KIT_WINE_STARTED
}

# The released binaries are 32-bit PE files; the modules export exactly Init and GetVer.
check_win32_deliverables() {
  local f exports
  for f in out/win32/*.exe out/win32/*.dll; do
    [ -f "$f" ] || continue
    if i686-w64-mingw32-objdump -f "$f" | grep -q 'file format pei-i386'; then record_pass
    else record_failure "$(basename "$f") is not PE32 i386"; fi
  done
  for f in out/win32/TovrelServer.dll out/win32/TovrelClient.dll; do
    [ -f "$f" ] || continue
    exports=$(i686-w64-mingw32-objdump -p "$f" | awk '/\[Ordinal\/Name Pointer\] Table/{on=1;next} on && /^[ \t]*\[/{print $NF} on && /^[ \t]*$/{on=0}' | sort | tr '\n' ' ')
    if [ "$exports" = "GetVer Init " ]; then record_pass; echo "  $(basename "$f") exports: $exports"
    else record_failure "$(basename "$f") exports '$exports', expected exactly 'GetVer Init'"; fi
  done
}
