#!/usr/bin/env bash
# Builds (once) the 32-bit x86 Debian guest the win32 deliverables run in, and prints the folder
# that holds it: vmlinuz, initrd.img, root.img (ext4, with a ready 32-bit wine prefix) and ready.
#   KIT_VM32_CACHE=DIR   where images are kept (default /var/cache/tovrel-vm32, or
#                        $HOME/.cache/tovrel-vm32 when that is not writable); one folder per
#                        hash of the recipe, so a changed recipe builds a new image.
# The packages are only extracted (no maintainer scripts run under emulation, no initramfs is
# made by the kernel package); the few things their scripts would do are done here on the
# host, and a small initramfs (static busybox + the virtio, ext4 and 9p modules) is packed with
# the host's cpio. The first boot makes the wine prefix (about 200 s under emulation) and
# writes it into the image; later runs boot the image read-only (-snapshot).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# What goes into the guest. wine32 brings the 32-bit wine; the rest is what the guest-side
# scripts use.
packages=(
  wine32 fonts-wine xvfb x11-apps linux-image-686 busybox-static
  base-files base-passwd bash dash coreutils findutils grep sed mawk diffutils gzip tar
  util-linux procps libc-bin
)
suite=bookworm
modules=(virtio_pci virtio_blk virtio_net 9pnet_virtio 9p crc32c_generic ext4)

key=$( { printf '%s\n' "${packages[@]}" "${modules[@]}" "$suite"; cat "$here/image.sh" "$here/guest/prepare.sh" "$here/guest/initramfs-init.sh"; } |
  sha256sum | cut -c1-16)
if [ -z "${KIT_VM32_CACHE:-}" ]; then
  KIT_VM32_CACHE=/var/cache/tovrel-vm32
  mkdir -p "$KIT_VM32_CACHE" 2>/dev/null && [ -w "$KIT_VM32_CACHE" ] || KIT_VM32_CACHE=$HOME/.cache/tovrel-vm32
fi
dest=$KIT_VM32_CACHE/$key
if [ -f "$dest/ready" ]; then
  echo "$dest"
  exit 0
fi
log() { echo "vm32 image: $*" >&2; }
mkdir -p "$KIT_VM32_CACHE"
# One builder at a time per cache (a second run waits for the first).
exec 9>"$KIT_VM32_CACHE/.lock"
flock -w 3600 9 || { log "timed out waiting for another image build"; exit 1; }
if [ -f "$dest/ready" ]; then echo "$dest"; exit 0; fi

work=$KIT_VM32_CACHE/$key.work
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
rootfs=$work/rootfs

# --- the packages, extracted ----------------------------------------------------------------
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
  [ -s "$f" ] && sources+=("$f")
done
[ ${#sources[@]} -gt 0 ] || sources=(http://deb.debian.org/debian)
log "extracting ${#packages[@]} packages and their dependencies (i386, $suite)"
include=$(IFS=,; echo "${packages[*]}")
timeout 1800 mmdebstrap --quiet --variant=extract --arch=i386 --include="$include" \
  --aptopt='Acquire::Retries "3"' "$suite" "$rootfs" "${sources[@]}" >&2

# --- what the package scripts would have done -----------------------------------------------
cp "$rootfs/usr/share/base-passwd/passwd.master" "$rootfs/etc/passwd"
cp "$rootfs/usr/share/base-passwd/group.master" "$rootfs/etc/group"
printf 'root:*:19000:0:99999:7:::\n' >"$rootfs/etc/shadow"
echo vm32 >"$rootfs/etc/hostname"
printf '127.0.0.1 localhost\n10.0.2.15 vm32\n' >"$rootfs/etc/hosts"
[ -e "$rootfs/bin/sh" ] || ln -s dash "$rootfs/bin/sh"
ldconfig -r "$rootfs"
# libwine's script: zlib1.dll of the mingw zlib package, marked as a wine builtin, beside wine's
# own DLLs (user32 needs it).
for dir in "$rootfs"/usr/lib/i386-linux-gnu/wine/*-windows; do
  mingw_arch=${dir##*/}; mingw_arch=${mingw_arch%-windows}; [ "$mingw_arch" = i386 ] && mingw_arch=i686
  in=$rootfs/usr/$mingw_arch-w64-mingw32/lib/zlib1.dll
  [ -f "$in" ] || continue
  { head -c 64 "$in"; printf 'Wine builtin DLL'; head -c 16 /dev/zero; tail -c +97 "$in"; } >"$dir/zlib1.dll"
done
mkdir -p "$rootfs/share" "$rootfs/tmp" && chmod 1777 "$rootfs/tmp"
install -m 755 "$here/guest/prepare.sh" "$rootfs/sbin/vm32-prepare"

# --- kernel and a small initramfs -----------------------------------------------------------
kver=$(ls "$rootfs/lib/modules" | head -n1)
cp "$rootfs/boot/vmlinuz-$kver" "$work/vmlinuz"
initrd=$work/initrd
mkdir -p "$initrd/bin" "$initrd/lib/modules" "$initrd/dev" "$initrd/proc" "$initrd/sys" "$initrd/newroot"
cp "$rootfs/bin/busybox" "$initrd/bin/busybox"
# Every module the guest needs, after the modules it depends on (the "depends=" field of its
# .modinfo; the package's modules.dep is made by a script that did not run), in load order.
declare -A module_path
while read -r path; do
  base=${path##*/}
  module_path[${base%%.ko*}]=$path
done < <(find "$rootfs/lib/modules/$kver/kernel" -name '*.ko*')
module_file() {  # NAME: the module, unpacked, on stdout
  case "${module_path[$1]}" in
    *.xz) xz -dc "${module_path[$1]}" ;;
    *.zst) zstd -qdc "${module_path[$1]}" ;;
    *) cat "${module_path[$1]}" ;;
  esac
}
order=()
: >"$initrd/lib/modules/order"
add_module() {  # NAME (dashes and underscores are the same in module names)
  local name=${1//-/_} m dep
  for m in "${!module_path[@]}"; do [ "${m//-/_}" = "$name" ] && break; m=; done
  [ -n "$m" ] || { log "module $1 not found in $kver"; return 1; }
  case " ${order[*]:-} " in *" $m "*) return 0 ;; esac
  for dep in $(module_file "$m" | tr '\0' '\n' | sed -n 's/^depends=//p' | tr ',' ' '); do
    add_module "$dep" || return 1
  done
  order+=("$m")
}
for name in "${modules[@]}"; do add_module "$name" || exit 1; done
for m in "${order[@]}"; do
  module_file "$m" >"$initrd/lib/modules/$m.ko"
  echo "$m.ko" >>"$initrd/lib/modules/order"
done
install -m 755 "$here/guest/initramfs-init.sh" "$initrd/init"
(cd "$initrd" && find . | cpio --quiet -o -H newc | gzip -1) >"$work/initrd.img"
rm -rf "$initrd"

# --- the root file system -------------------------------------------------------------------
rm -rf "$rootfs/boot"/* "$rootfs/var/cache/apt/archives"/*.deb
size_mb=$(( $(du -sm "$rootfs" | cut -f1) + 1536 ))
mke2fs -q -t ext4 -L vm32root -d "$rootfs" "$work/root.img" "${size_mb}M" >&2
rm -rf "$rootfs"

# --- first boot: the wine prefix ------------------------------------------------------------
log "first boot: making the 32-bit wine prefix (a few minutes under emulation)"
mkdir -p "$work/share"
if ! KIT_VM32_WRITABLE=1 KIT_VM32_TIMEOUT=900 "$here/boot.sh" "$work" "$work/share" /sbin/vm32-prepare >&2 ||
  [ ! -f "$work/share/prepared" ]; then
  log "the first boot did not make the wine prefix"
  tail -n 40 "$work/share/console.log" >&2 2>/dev/null
  exit 1
fi
rm -rf "$work/share"
touch "$work/ready"
trap - EXIT
rm -rf "$dest"
mv "$work" "$dest"
# Older images of other recipes are not needed any more.
find "$KIT_VM32_CACHE" -mindepth 1 -maxdepth 1 -type d ! -name "$key" -exec rm -rf {} + 2>/dev/null || true
echo "$dest"
