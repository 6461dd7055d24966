#!/bin/sh
# What filtrace@.service asks of systemd, made by hand for one command, as
# far as a root shell can: run under `unshare -m -n` (its own mounts;
# PrivateNetwork), it makes the mounts and drops to the user.
#   service_sandbox.sh WRITABLE UID COMMAND...
# ProtectSystem=strict with ReadWritePaths=WRITABLE, ProtectHome, PrivateTmp,
# PrivateDevices, User/Group, NoNewPrivileges, CapabilityBoundingSet= and
# UMask=0027. The seccomp settings (SystemCallFilter, RestrictAddressFamilies,
# MemoryDenyWriteExecute...) need systemd itself.
set -eu
writable=$1 uid=$2
shift 2
mount --make-rprivate /
# The writable tree held open, to be put back where PrivateTmp covers it.
exec 3<"$writable"
# Every mount read-only, deepest first, but the kernel's own.
awk '{print $5}' /proc/self/mountinfo | sort -r | while read -r point; do
    case "$point" in
    /proc | /proc/* | /sys | /sys/* | /dev | /dev/*) ;;
    *) mount -o remount,bind,ro "$point" ;;
    esac
done
for dir in /tmp /var/tmp; do
    [ -d "$dir" ] && mount -t tmpfs -o mode=1777 tmpfs "$dir"
done
for dir in /home /root /run/user; do
    [ -d "$dir" ] && mount -t tmpfs -o ro,mode=755 tmpfs "$dir"
done
# PrivateDevices: the pseudo devices alone.
mount -t tmpfs -o mode=755 tmpfs /dev
mknod -m 666 /dev/null c 1 3
mknod -m 666 /dev/zero c 1 5
mknod -m 666 /dev/urandom c 1 9
mkdir -p "$writable"
mount --no-canonicalize --bind /proc/self/fd/3 "$writable"
mount -o remount,bind,rw "$writable"
exec 3<&-
if [ -w / ] || [ -w /usr ] || [ ! -w "$writable" ]; then
    echo "service_sandbox: the mounts are not as asked" >&2
    exit 97
fi
exec setpriv --no-new-privs --bounding-set=-all --inh-caps=-all \
    --reuid="$uid" --regid="$uid" --clear-groups \
    sh -c 'umask 0027; exec "$@"' sh "$@"
