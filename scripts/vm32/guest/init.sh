#!/bin/sh
# PID 1 of the guest's real root: basic mounts, loopback and the user-mode network up, then
# the command boot.sh put in /share/.vm32/command; its output goes to /share/.vm32/console.log
# and its exit code to /share/.vm32/exit-code. Powers the machine off afterwards.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
bb=/bin/busybox
$bb mount -t tmpfs -o size=768m tmpfs /tmp
$bb mount -t tmpfs tmpfs /run
mkdir -p /dev/shm /dev/pts
$bb mount -t tmpfs tmpfs /dev/shm
$bb mount -t devpts devpts /dev/pts
$bb ip link set lo up
if $bb ip link set eth0 up 2>/dev/null; then
  $bb ip addr add 10.0.2.15/24 dev eth0
  $bb ip route add default via 10.0.2.2
fi
$bb hostname vm32
cd /share || exit 1
echo "vm32: guest up after $(cut -d' ' -f1 /proc/uptime) s" >/share/.vm32/console.log
/bin/sh /share/.vm32/command >>/share/.vm32/console.log 2>&1
echo $? >/share/.vm32/exit-code
sync
$bb poweroff -f
