#!/usr/bin/env bash
# Boots the 32-bit guest of image.sh and runs one command in it:
#   boot.sh IMAGE_DIR SHARE_DIR COMMAND [ARGS...]
# SHARE_DIR is the guest's /share (9p): files in, results out. The command runs as root with
# /share as working directory; its output lands in SHARE_DIR/.vm32/console.log. Exits with the
# command's exit code, or 124 when the guest did not finish within KIT_VM32_TIMEOUT seconds
# (default 1500). The root image is used read-only (-snapshot) unless KIT_VM32_WRITABLE=1.
# no_timer_check: under a busy emulator the kernel's check of the timer interrupt can fail and
# stop the boot. Without SMAP/SMEP: the emulator checks the stack reads of a user-mode iret as
# supervisor accesses, and wine's 32-bit context switches (an iret) die with a page fault.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
image=${1:?usage: boot.sh IMAGE_DIR SHARE_DIR COMMAND...}
share=${2:?usage: boot.sh IMAGE_DIR SHARE_DIR COMMAND...}
shift 2
[ $# -gt 0 ] || { echo "boot.sh: no command" >&2; exit 2; }
mkdir -p "$share/.vm32"
rm -f "$share/.vm32/exit-code" "$share/.vm32/console.log"
cp "$here/guest/init.sh" "$share/.vm32/init"
printf '%q ' "$@" >"$share/.vm32/command"
echo >>"$share/.vm32/command"
snapshot=,snapshot=on
[ "${KIT_VM32_WRITABLE:-0}" = 1 ] && snapshot=
timeout --kill-after=10 "${KIT_VM32_TIMEOUT:-1500}" qemu-system-i386 \
  -accel tcg,thread=multi -cpu max,-smap,-smep -m 2048 -smp 2 \
  -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
  -append "console=ttyS0 quiet panic=1 no_timer_check tsc=unstable" \
  -drive "file=$image/root.img,if=virtio,format=raw,cache=unsafe$snapshot" \
  -virtfs "local,path=$share,mount_tag=share,security_model=none,id=share" \
  -netdev user,id=net0 -device virtio-net-pci,netdev=net0 \
  -display none -monitor none -serial "file:$share/.vm32/serial.log" -no-reboot
rc=$?
if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
  echo "boot.sh: the guest did not finish within ${KIT_VM32_TIMEOUT:-1500} s" >&2
  exit 124
fi
[ -f "$share/.vm32/exit-code" ] || { echo "boot.sh: the guest stopped without running the command (qemu exit $rc)" >&2; tail -n 30 "$share/.vm32/serial.log" >&2; exit 1; }
exit "$(cat "$share/.vm32/exit-code")"
