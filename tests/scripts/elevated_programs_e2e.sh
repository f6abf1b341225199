#!/usr/bin/env bash
# Setup.exe and Uninstall.exe run elevated, often from a downloads folder where anybody may have
# left files. This script checks that
#   1. every process they start goes through the one module that names the program by its full
#      path and quotes it (no raw process-start call anywhere else in their sources);
#   2. they import only KnownDLLs (always taken from the system folder), in the win64 and the
#      win32 build;
#   3. under wine64, DLLs planted beside them under the names of system DLLs they load (wine told
#      to prefer such native DLLs, as Windows' search order does for a DLL outside KnownDLLs)
#      are never loaded.
set -u
source "$(dirname "$0")/lib/e2e.sh"
# version.dll is not planted: wine's own system DLLs import it when the process starts and wine,
# unlike Windows for the dependencies of KnownDLLs, looks for it beside the program first.
planted_names="winmm uxtheme msacm32 userenv"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;${planted_names// /,}=n,b"

# --- 1. One way to start a process ------------------------------------------------------------
raw=$(cd "$ROOT" && grep -rnE '\b(CreateProcess(W|A|AsUserW|WithTokenW|WithLogonW)?|ShellExecute(W|A|ExW|ExA)?|WinExec)[[:space:]]*\(|->ShellExecute\(' \
  setup El tools/uninstall --include='*.cpp' --include='*.h' --include='*.c' | grep -v '^setup/core/process_start_win32\.cpp:')
check "no process is started outside setup/core/process_start_win32.cpp" [ -z "$raw" ]
[ -z "$raw" ] || echo "$raw" | sed 's/^/    /'

# --- 2. Import tables ---------------------------------------------------------------------------
# KnownDLLs of every supported Windows (the loader takes them, and what they import, from the
# system folder only). comctl32 is loaded by Setup.exe at run time (after WinMain limited the
# search), so it is no import here either.
allowed=' advapi32.dll comdlg32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll rpcrt4.dll setupapi.dll shell32.dll shlwapi.dll user32.dll ws2_32.dll '
imports_known() {  # objdump program
  local dll bad=
  require_files "$2"
  for dll in $("$1" -p "$2" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    case "$allowed" in *" $dll "*) ;; *) bad="$bad $dll" ;; esac
  done
  [ -z "$bad" ] || echo "    $(basename "$2") imports$bad"
  [ -z "$bad" ]
}
for program in Setup Uninstall; do
  check "win64 $program.exe imports only KnownDLLs" \
    imports_known x86_64-w64-mingw32-objdump "$ROOT/out/win64/$program.exe"
  check "win32 $program.exe imports only KnownDLLs" \
    imports_known i686-w64-mingw32-objdump "$ROOT/out/win32/$program.exe"
done

# --- 3. Planted DLLs under wine64 ---------------------------------------------------------------
PLANTED="$ROOT/out/win64/standins/planted_marker.dll"
require_files "$PLANTED"
e2e_workdir dll-planting
e2e_own_prefix dll-planting
plant() {  # folder: the planted DLLs beside the program copied there
  local name
  for name in $planted_names; do cp "$PLANTED" "$1/$name.dll"; done
}
none_ran() {  # folder
  local ran
  ran=$(cd "$1" && ls -- *.ran 2>/dev/null)
  [ -z "$ran" ] || echo "    loaded from beside the program: $ran"
  [ -z "$ran" ]
}
# Setup.exe with a script it refuses (no install size): it shows its error and ends.
mkdir setup
cp "$ROOT/out/win64/Setup.exe" setup/
printf '%s\r\n' 'LANGUAGE,English' 'SETUP_STR_APP_NAME,%0 Setup' 'SETUP_STR_RESULT_ERROR,Setup failed.' >setup/setup.csv
printf 'A:Veskar\r\n' >setup/setup.dat
plant setup
(cd setup && SETUP_MESSAGE_LOG=messages.txt timeout 120 "$WINE" Setup.exe >/dev/null 2>&1)
check "Setup.exe ran to its message" grep -q '^text=Setup failed\.$' setup/messages.txt
check "Setup.exe loads none of the DLLs planted beside it" none_ran setup
# Uninstall.exe without its log: it says so and ends.
mkdir uninstall
cp "$ROOT/out/win64/Uninstall.exe" uninstall/
plant uninstall
(cd uninstall && SETUP_MESSAGE_LOG=messages.txt timeout 120 "$WINE" Uninstall.exe >/dev/null 2>&1)
check "Uninstall.exe ran to its message" test -s uninstall/messages.txt
check "Uninstall.exe loads none of the DLLs planted beside it" none_ran uninstall
finish
