#!/usr/bin/env bash
# The win32 deliverables run for real: boots the 32-bit x86 Debian guest of image.sh under
# qemu-system-i386 and runs there, under Debian's 32-bit wine, the parts named in
# KIT_VM32_PARTS (default "unit anticheat install"; see guest/run-all.sh). Staged here on the
# machine outside: the win32 programs, the sample game's distributions made with setupkit, and
# the fake master the modules reach at 10.0.2.2. The wizard's screenshots land in
# out/demo/screens-win32/, the screen a stopped program left in out/vm32/stuck-NAME.png.
# Prints one line per part and "RESULT: N passed, M failed".
#   KIT_VM32_TIMEOUT=S  the guest's time limit (default 1800 s); see image.sh for KIT_VM32_CACHE.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/scripts/vm32
source "$root/scripts/lib/suites.sh"
out=$root/out/vm32
win32=$root/out/win32
parts=${KIT_VM32_PARTS:-unit anticheat install}
finish() {
  echo "RESULT: $KIT_PASSED passed, $KIT_FAILED failed"
  [ "$KIT_FAILED" -eq 0 ]
  exit $?
}
started=$(date +%s)
elapsed() { echo "$(( $(date +%s) - started )) s"; }

for tool in qemu-system-i386 mmdebstrap mke2fs cpio; do
  command -v "$tool" >/dev/null || { record_failure "$tool is missing (scripts/bootstrap installs it)"; finish; }
done
needed=()
case " $parts " in *" unit "*) needed+=(tests/anticheat_server_dll_test.exe tests/anticheat_client_dll_test.exe
  tests/intercept_recvfrom_test.exe TovrelServer.dll TovrelClient.dll) ;; esac
case " $parts " in *" anticheat "*) needed+=(TovrelServer.dll TovrelClient.dll tovrel-host.exe ../host/tovrel-fake-master) ;; esac
case " $parts " in *" install "*) needed+=(Setup.exe Uninstall.exe demo-driver.exe LanternKeep.exe LanternServer.exe
  test-programs/planted-marker.dll test-programs/planted-marker.exe ../host/setupkit) ;; esac
for f in "${needed[@]}"; do
  [ -f "$win32/$f" ] || { record_failure "out/win32/$f is missing (scripts/build ${f%%/*}; win32 unless named)"; finish; }
done

# --- the guest image (built once, then cached) --------------------------------------------
image=$("$here/image.sh") || { record_failure "the 32-bit guest image could not be built"; finish; }
echo "  guest image: $image (ready after $(elapsed))"

# --- what goes in -------------------------------------------------------------------------
rm -rf "$out"
share=$out/share
stage=$share/stage
mkdir -p "$stage/bin/tests" "$stage/lib" "$stage/guest" "$share/results"
for f in Setup.exe Uninstall.exe TovrelServer.dll TovrelClient.dll tovrel-host.exe demo-driver.exe; do
  [ -f "$win32/$f" ] && cp "$win32/$f" "$stage/bin/"
done
cp "$win32"/tests/*.exe "$stage/bin/tests/" 2>/dev/null
cp "$win32"/test-programs/planted-marker.* "$stage/bin/" 2>/dev/null
cp "$root/tests/scripts/lib/e2e.sh" "$stage/lib/"
cp "$here"/guest/*.sh "$stage/guest/"
echo "$parts" >"$stage/parts"
echo 900 >"$stage/limit-unit"
echo 600 >"$stage/limit-anticheat"
echo 600 >"$stage/limit-install"

# The sample game as a wizard kit, as a forced silent kit and as a silent kit with a damaged
# loose file (its checksum no longer matches the list), and the files an installation must
# leave (from the kit's F and D lines, gzip entries unpacked). The silent kit has no final
# actions: they would bring up the result dialog, which waits for its OK.
stage_distributions() {
  local setupkit=$root/out/host/setupkit
  bash "$root/examples/sample-game/prepare-kit.sh" "$out/kit" "$win32" >"$out/kit.log" 2>&1 &&
    "$setupkit" build "$out/kit" -o "$stage/dist-wizard" --setup-exe "$win32/Setup.exe" >>"$out/kit.log" 2>&1 &&
    cp -r "$out/kit" "$out/kit-silent" &&
    sed -i -e 's/^Q:showresultok:yes/Q:showresultok:no/' -e 's/^Q:directx:dialog/Q:directx:no/' -e '/^[EO]:/d' \
      -e 's/^\(L:[0-9]*\)\r$/\1\r\nQ:forceinstall:silent\r/' "$out/kit-silent/setup.dat" &&
    "$setupkit" build "$out/kit-silent" -o "$stage/dist-silent" --setup-exe "$win32/Setup.exe" >>"$out/kit.log" 2>&1 &&
    cp -r "$stage/dist-silent" "$stage/dist-damaged" || return 1
  printf 'X' | dd of="$stage/dist-damaged/game/server.cfg" bs=1 seek=3 conv=notrunc 2>/dev/null
  (
    cd "$out/kit" || exit 1
    tr -d '\r' <setup.dat | while IFS=: read -r kind from to _; do
      from=${from//\\//}; to=${to//\\//}
      case "$kind" in
        F) if [[ $from == *.gz ]] && [[ $to != *.gz ]]; then gzip -dc "$from"; else cat "$from"; fi |
             sha256sum | sed "s|-\$|$to|" ;;
        D) find "$from" -type f | sort | while read -r f; do sha256sum <"$f" | sed "s|-\$|$to${f#"$from"}|"; done ;;
      esac
    done
  ) >"$stage/expected-files.sha256"
}

# The fake master outside the guest (10.0.2.2 inside): the client version, the client message
# and one memory check over 256 bytes of the win32 tovrel-host.exe's code.
start_master() {
  local text_size text_offset crc
  read -r text_size text_offset < <(i686-w64-mingw32-objdump -h "$win32/tovrel-host.exe" |
    awk '/^ *[0-9]+ /{size=$3; off=$6} /CODE/{print size, off; exit}')
  [ $((16#${text_size:-0})) -ge 320 ] || return 1
  crc=$(dd if="$win32/tovrel-host.exe" bs=1 skip=$((16#$text_offset + 64)) count=256 2>/dev/null | gzip -c |
    tail -c 8 | head -c 4 | od -An -tx1 | tr -d ' \n')
  "$root/out/host/tovrel-fake-master" --port 0 --port-file "$out/master.port" --lifetime 3000 --client-version 130 \
    --client-message "Play fair" --check-entry "004000000000010000${crc}$(printf '0%.0s' {1..32})" \
    --report-log "$out/reports.log" >"$out/master.log" 2>&1 &
  master=$!
  for _ in $(seq 100); do [ -s "$out/master.port" ] && break; sleep 0.1; done
  [ -s "$out/master.port" ] || return 1
  printf '# the fake master outside the guest\nmaster_host=10.0.2.2\nmaster_port=%s\n' "$(cat "$out/master.port")" \
    >"$stage/tovrel.cfg"
}

master=
case " $parts " in *" install "*)
  stage_distributions || { cat "$out/kit.log"; record_failure "the sample game's distributions could not be built"; finish; } ;;
esac
case " $parts " in *" anticheat "*)
  start_master || { cat "$out/master.log"; record_failure "the fake master did not start"; finish; } ;;
esac

# --- the guest run --------------------------------------------------------------------------
echo "  booting the guest (parts: $parts)"
KIT_VM32_TIMEOUT=${KIT_VM32_TIMEOUT:-1800} "$here/boot.sh" "$image" "$share" bash /share/stage/guest/run-all.sh
rc=$?
if [ -n "$master" ]; then kill "$master" 2>/dev/null; wait "$master" 2>/dev/null; fi
sed 's/^/  guest: /' "$share/.vm32/console.log" 2>/dev/null
[ "$rc" -eq 0 ] || record_failure "the guest run ended with $rc (see out/vm32/share/.vm32/)"

# --- results ----------------------------------------------------------------------------------
for part in $parts; do
  if [ "$part" = unit ]; then
    for log in "$share"/results/gtest-*.log; do
      [ -f "$log" ] || continue
      count_gtest_log "$log" "$(basename "$log" .log | sed 's/^gtest-//').exe (win32)" \
        "$(cat "${log%.log}.rc" 2>/dev/null || echo 1)"
    done
    continue
  fi
  [ "$(cat "$share/results/$part.rc" 2>/dev/null || echo 1)" -eq 0 ] || tail -n 60 "$share/results/$part.log" 2>/dev/null
  count_result_log "$share/results/$part.log" "$part (win32, in the guest)" "$(cat "$share/results/$part.rc" 2>/dev/null || echo 1)"
done
if compgen -G "$share/results/screens/*.xwd" >/dev/null; then
  rm -rf "$root/out/demo/screens-win32"
  mkdir -p "$root/out/demo/screens-win32"
  for x in "$share"/results/screens/*.xwd; do
    convert "xwd:$x" "$root/out/demo/screens-win32/$(basename "$x" .xwd).png" 2>/dev/null
  done
  echo "  wizard screenshots: out/demo/screens-win32/ ($(ls "$root/out/demo/screens-win32" | wc -l))"
fi
for x in "$share"/results/stuck-*.xwd; do
  [ -f "$x" ] || continue
  convert "xwd:$x" "$out/$(basename "$x" .xwd).png" 2>/dev/null
  echo "  a program that had to be stopped left the screen in out/vm32/$(basename "$x" .xwd).png"
done
echo "  32-bit stage took $(elapsed)"
finish
