# Shared by the container checks (sourced, not run): a Debian 12 root file
# system made once with debootstrap, booted with systemd-nspawn on the
# host's network so that the host reaches its services on loopback, and
# powered off again when the sourcing script exits.
#
#   container_rootfs            makes the root file system when missing; prints its path
#   container_boot ROOTFS ARGS  boots it (ARGS go to systemd-nspawn); sets leader
#   in_container COMMAND...     runs a command inside
#   container_copy_in DIRECTORY copies a tree of files to the same paths inside
#   check DESCRIPTION EXPECTED ACTUAL   counts a failure when they differ
#   container_temporary         paths (an array) removed at exit
#
# QUORVEL_ROOTFS names the root file system (default
# /var/tmp/quorvel-systemd-rootfs); --volatile=overlay keeps each boot's
# changes in memory, so the file system stays as debootstrap made it: the
# checks copy what they test in after booting, never into ROOTFS.

container_rootfs() {
  local rootfs=${QUORVEL_ROOTFS:-/var/tmp/quorvel-systemd-rootfs}
  if ! command -v debootstrap >/dev/null || ! command -v systemd-nspawn >/dev/null; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2
    apt-get install -y -qq --no-install-recommends debootstrap systemd-container >/dev/null
  fi
  if [ ! -x "$rootfs/lib/systemd/systemd" ]; then
    echo "== debootstrap into $rootfs" >&2
    rm -rf "$rootfs.partial"
    debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus bookworm "$rootfs.partial" >/dev/null
    mv "$rootfs.partial" "$rootfs"
  fi
  echo "$rootfs"
}

nspawn_pid=""
leader=""
failures=0
container_temporary=()

container_cleanup() {
  if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2>/dev/null; then
    [ -n "$leader" ] && nsenter -t "$leader" -a systemctl poweroff >/dev/null 2>&1 || true
    for _ in $(seq 1 100); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$nspawn_pid" 2>/dev/null || true
    wait "$nspawn_pid" 2>/dev/null || true
  fi
  [ ${#container_temporary[@]} -eq 0 ] || rm -rf "${container_temporary[@]}"
}
trap container_cleanup EXIT

container_boot() {
  local rootfs=$1 state="" log
  shift
  log=$(mktemp)
  container_temporary+=("$log")
  echo "== booting the container"
  systemd-nspawn -b -D "$rootfs" --register=no --keep-unit --pipe --volatile=overlay "$@" >"$log" 2>&1 &
  nspawn_pid=$!
  # nspawn's first child is a short-lived helper; the leader is the child
  # that runs systemd.
  for _ in $(seq 1 100); do
    leader=$(ps --ppid "$nspawn_pid" -o pid=,comm= | awk '$2 == "systemd" {print $1; exit}' || true)
    [ -n "$leader" ] && break
    sleep 0.1
  done
  [ -n "$leader" ] || { cat "$log" >&2; echo "container did not start" >&2; exit 1; }
  for _ in $(seq 1 150); do
    state=$(in_container systemctl is-system-running 2>/dev/null || true)
    case "$state" in running|degraded) break ;; esac
    sleep 0.2
  done
  echo "system: $state"
}

in_container() { nsenter -t "$leader" -a "$@"; }

container_copy_in() {
  # Debian 12's /lib is a link to usr/lib: a directory of the tree must go
  # through such a link, never replace it.
  tar -C "$1" -cf - . | in_container tar -xf - -C / --no-overwrite-dir --keep-directory-symlink
}

check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok   $1: $3"; else echo "FAIL $1: expected '$2', got '$3'"; failures=$((failures + 1)); fi
}
