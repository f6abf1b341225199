#!/bin/busybox sh
# The guest's initramfs: loads the virtio, ext4 and 9p modules, mounts the root image and the
# shared folder and hands over to /share/.vm32/init (which runs the command boot.sh was given).
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in $(cat /lib/modules/order); do insmod "/lib/modules/$m" 2>/dev/null; done
i=0
while [ ! -b /dev/vda ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
if ! mount -t ext4 /dev/vda /newroot; then echo "vm32: cannot mount the root image"; poweroff -f; fi
if ! mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=none share /newroot/share; then
  echo "vm32: cannot mount the shared folder"; poweroff -f
fi
mount --move /dev /newroot/dev
mount --move /proc /newroot/proc
mount --move /sys /newroot/sys
exec switch_root /newroot /bin/sh /share/.vm32/init
