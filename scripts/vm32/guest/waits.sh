# Sourced by the guest parts after tests/scripts/lib/e2e.sh. Under emulation a loop of greps
# runs far slower than its count of sleeps says, so the guest's waits go by the clock.
wait_for() {  # FILE PATTERN SECONDS
  local end=$((SECONDS + $3))
  while [ "$SECONDS" -lt "$end" ]; do
    grep -qE -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  grep -qE -- "$2" "$1" 2>/dev/null
}
