#!/bin/bash
# The win32 GoogleTest programs, each with its own log in /share/results/gtest-NAME.log
# (counted on the host like every other GoogleTest run).
set -u
cd "$ROOT/bin/tests" || exit 1
for t in *.exe; do
  [ -f "$t" ] || continue
  start=$(date +%s)
  timeout 600 "$WINE" "$t" --gtest_color=no >"/share/results/gtest-${t%.exe}.log" 2>&1
  rc=$?
  echo "$rc" >"/share/results/gtest-${t%.exe}.rc"
  echo "$t: exit $rc after $(( $(date +%s) - start )) s"
done
